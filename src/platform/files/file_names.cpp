#include "platform/files/file_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "platform/core/io_result.h"
#include "platform/cp437.h"
#include "platform/files/storage.h"

namespace kleckso {

namespace {

// The code page 437 forms of the handed paths and the disk paths they stand for.
std::map<std::string, std::string, std::less<>> HandedFiles;

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The components of a name; an empty last one (a trailing "/", or no name at all) stands for
// the directory itself.
std::vector<std::string_view> Components(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash - start);
        if (slash == std::string_view::npos) {
            parts.push_back(part.empty() ? std::string_view(".") : part);
            return parts;
        }
        if (!part.empty()) parts.push_back(part);
        start = slash + 1;
    }
}

// The disk name of one component in dir: the name as given when it exists (or cannot be looked
// up), otherwise an entry that matches it without regard to case, otherwise the name as given.
std::string MatchComponent(const std::string& dir, std::string_view component) {
    const std::string asGiven = Cp437ToUtf8(component);
    if (component == "." || component == "..") return asGiven;
    struct stat st {};
    if (lstat(Join(dir, asGiven).c_str(), &st) == 0 || errno != ENOENT) return asGiven;
    const std::string match = FindEntryIgnoringCase(dir, component);
    return match.empty() ? asGiven : match;
}

// The part of a name before its extension; the whole name when it has none.
std::string_view Stem(std::string_view name) {
    return name.substr(0, name.rfind('.'));
}

// How closely an entry that matches without regard to case matches as written: the same name,
// then the same part before the extension, then neither.
int Closeness(std::string_view entry, std::string_view name) {
    if (entry == name) return 0;
    return Stem(entry) == Stem(name) ? 1 : 2;
}

} // namespace

std::string FindEntryIgnoringCase(const std::string& dir, std::string_view name) {
    DIR* stream = opendir(dir.empty() ? "." : dir.c_str());
    if (stream == nullptr) return {};
    std::string best;
    int bestCloseness = 0;
    std::string entryCp437;
    while (const dirent* entry = readdir(stream)) {
        const std::string_view diskName = entry->d_name;
        if (!Utf8ToCp437(diskName, entryCp437) || !SameNameIgnoringCase(entryCp437, name)) {
            continue;
        }
        const int closeness = Closeness(entryCp437, name);
        if (best.empty() || closeness < bestCloseness ||
            (closeness == bestCloseness && diskName < best)) {
            best = diskName;
            bestCloseness = closeness;
        }
    }
    closedir(stream);
    return best;
}

bool IsHandedFile(const std::string& diskPath) {
    struct stat st {};
    return diskPath.starts_with('/') && diskPath.find('/', 1) != std::string::npos &&
           stat(diskPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void HandOverFile(const std::string& cp437Path, const std::string& diskPath) {
    HandedFiles[cp437Path] = diskPath;
}

void ForgetHandedFiles() {
    HandedFiles.clear();
}

int16_t ResolveName(std::string_view cp437Name, std::string& diskPath) {
    diskPath.clear();
    if (const auto handed = HandedFiles.find(cp437Name); handed != HandedFiles.end()) {
        diskPath = handed->second;
        return ioOk;
    }
    if (cp437Name.find('\0') != std::string_view::npos) return ioPathNotFound;
    AwaitStoredNames(std::string(cp437Name));
    std::string path = cp437Name.starts_with('/') ? "/" : "";
    const std::vector<std::string_view> parts = Components(cp437Name);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        path = Join(path, MatchComponent(path, parts[i]));
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return ioPathNotFound;
            return IoResultFromErrno(errno, IoDirection::Reading);
        }
        if (!S_ISDIR(st.st_mode)) return ioPathNotFound;
    }
    diskPath = Join(path, MatchComponent(path, parts.back()));
    return ioOk;
}

bool MayWrite(const std::string& diskPath, unsigned mode) {
    return (mode & S_IWUSR) != 0 && access(diskPath.c_str(), W_OK) == 0;
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace kleckso
