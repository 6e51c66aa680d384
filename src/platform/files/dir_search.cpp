// The DOS directory search over the current directory, and the change of directory.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/core/input_state.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/files/dir_listing.h"
#include "platform/files/file_names.h"
#include "platform/files/storage.h"

namespace kleckso {

std::string PicturesRoot;

namespace {

constexpr std::size_t MaxSearchNameLength = 12;
// Entries with these bits are found only when the mask asks for them.
constexpr uint8_t SelectiveAttributes = faHidden | faSysFile | faVolumeId | faDirectory;

// A name the search found, at most 12 characters of the code page: kept in place with its case
// folded beside it, for the order. A listing of thousands sorts them, and a string of its own
// for each would cost more than the rest of the search.
struct FoundEntry {
    uint8_t Attr = 0;
    uint8_t Length = 0;
    bool DotDot = false;
    std::array<char, MaxSearchNameLength> Name{};
    std::array<char, MaxSearchNameLength> Folded{};

    std::string_view NameText() const { return {Name.data(), Length}; }
    std::string_view FoldedText() const { return {Folded.data(), Length}; }
};

// '*' stands for any run of characters and '?' for one, neither of them a full stop; every
// other character of the pattern matches itself without regard to case.
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) return name.empty();
    const char p = pattern.front();
    if (p == '*') {
        for (std::size_t run = 0; run <= name.size(); ++run) {
            if (MatchesWildcard(pattern.substr(1), name.substr(run))) return true;
            if (run < name.size() && name[run] == '.') return false;
        }
        return false;
    }
    if (name.empty()) return false;
    const bool same = p == '?' ? name.front() != '.'
                               : Cp437UpperCase(static_cast<uint8_t>(p)) ==
                                     Cp437UpperCase(static_cast<uint8_t>(name.front()));
    return same && MatchesWildcard(pattern.substr(1), name.substr(1));
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    return pattern == "*.*" || MatchesWildcard(pattern, name);
}

// The attribute byte of an entry of the current directory, once looked at.
uint8_t AttributeOf(const DirectoryEntry& entry, std::string_view name) {
    uint8_t attr = entry.kind == EntryKind::Directory ? faDirectory
                   : entry.kind == EntryKind::File    ? faArchive
                                                      : faSysFile;
    if (name.starts_with('.') && name != "..") attr |= faHidden;
    // Read-only is a mark of files proper: links that lead nowhere, pipes and devices get 0x04.
    if (entry.kind == EntryKind::File && !entry.mayWrite) attr |= faReadOnly;
    return attr;
}

bool SameEntry(const char* a, const char* b) {
    struct stat sa {
    }, sb{};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The top of the file system, or of the picture folder, which no pupil may climb out of.
bool AtRoot() {
    return SameEntry(".", "..") || (!PicturesRoot.empty() && SameEntry(".", PicturesRoot.c_str()));
}

// Within the directory `root` (none: anywhere) once links and ".." on the way are resolved, so
// that no spelling of a path leads out of it. A path that leads nowhere leads out of nothing.
bool Within(const std::string& root, const std::string& path) {
    if (root.empty() || root == "/") return true;
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return true;
    const std::string real(resolved);
    std::free(resolved);
    return real == root || (real.starts_with(root) && real[root.size()] == '/');
}

// Inside the picture folder (where there is one) once every link on the way is followed.
bool InsidePictures(const std::string& diskName) {
    return Within(PicturesRoot, diskName);
}

FoundEntry Found(uint8_t attr, std::string_view name) {
    FoundEntry entry;
    entry.Attr = attr;
    entry.Length = static_cast<uint8_t>(name.size());
    entry.DotDot = name == "..";
    for (std::size_t i = 0; i < name.size(); ++i) {
        entry.Name[i] = name[i];
        entry.Folded[i] = static_cast<char>(Cp437UpperCase(static_cast<uint8_t>(name[i])));
    }
    return entry;
}

// "..", then by name without regard to case, then as written. Names compare their bytes
// unsigned, as the code page's order has them.
bool ComesBefore(const FoundEntry& a, const FoundEntry& b) {
    if (a.DotDot != b.DotDot) return a.DotDot;
    const int folded = a.FoldedText().compare(b.FoldedText());
    return folded != 0 ? folded < 0 : a.NameText() < b.NameText();
}

std::vector<FoundEntry> ReadCurrentDirectory(std::string_view pattern, uint8_t attrMask) {
    std::vector<FoundEntry> found;
    std::vector<DirectoryEntry> entries = ListCurrentDirectory();
    found.reserve(entries.size());
    const bool atRoot = AtRoot();
    // Only a link or ".." can lead out of a directory that is inside the picture folder; where
    // the current one is not, every entry is looked at.
    const bool hereInside = InsidePictures(".");
    std::string name;
    for (DirectoryEntry& entry : entries) {
        if (entry.diskName == ".." && atRoot) continue;
        if (!Utf8ToCp437(entry.diskName, name) || name.size() > MaxSearchNameLength) continue;
        if (!MatchesPattern(pattern, name) || !LookAt(entry)) continue;
        const bool mayLeadOut = entry.link || entry.diskName == ".." || !hereInside;
        if (mayLeadOut && !InsidePictures(entry.diskName)) continue;
        const uint8_t attr = AttributeOf(entry, name);
        if ((attr & SelectiveAttributes & ~attrMask) != 0) continue;
        found.push_back(Found(attr, name));
    }
    std::sort(found.begin(), found.end(), ComesBefore);
    return found;
}

} // namespace

struct SearchState {
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
};

int16_t FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec) {
    NoteWork();
    AwaitStoredNames(".");
    rec.state = std::make_shared<SearchState>();
    rec.state->entries = ReadCurrentDirectory(pattern, attrMask);
    return FindNext(rec);
}

int16_t FindNext(SearchRec& rec) {
    NoteWork();
    SearchState* s = rec.state.get();
    if (s == nullptr || s->next >= s->entries.size()) {
        rec.state.reset();
        return dosNoMoreFiles;
    }
    const FoundEntry& entry = s->entries[s->next++];
    rec.Attr = entry.Attr;
    rec.Name.assign(entry.NameText());
    return 0;
}

namespace {

std::string Top; // the directory ChDir keeps to, as the system names it; empty: none

} // namespace

void KeepDirectoryChangesWithin(const std::string& top) {
    Top.clear();
    if (top.empty()) return;
    if (char* resolved = realpath(top.c_str(), nullptr)) {
        Top = resolved;
        std::free(resolved);
    } else {
        Top = top;
    }
}

int16_t ChDir(std::string_view name) {
    NoteWork();
    std::string path;
    if (const int16_t result = ResolveName(name, path); result != ioOk) return result;
    if (!Within(Top, path) || !InsidePictures(path) || (name == ".." && AtRoot()))
        return ioPathNotFound;
    if (chdir(path.c_str()) == 0) return ioOk;
    if (errno == ENOENT) return ioPathNotFound;
    return IoResultFromErrno(errno, IoDirection::Reading);
}

} // namespace kleckso
