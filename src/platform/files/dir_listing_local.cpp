// The current directory on a local disk: its names read whole, each entry looked at only when
// the search wants it.
#include <dirent.h>
#include <sys/stat.h>

#include "platform/files/dir_listing.h"
#include "platform/files/file_names.h"

namespace kleckso {

std::vector<DirectoryEntry> ListCurrentDirectory() {
    std::vector<DirectoryEntry> entries;
    DIR* stream = opendir(".");
    if (stream == nullptr) return entries;
    while (const dirent* entry = readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != ".") entries.push_back({.diskName = std::string(name)});
    }
    closedir(stream);
    return entries;
}

bool LookAt(DirectoryEntry& entry) {
    struct stat st {};
    if (lstat(entry.diskName.c_str(), &st) != 0) return false;
    entry.link = S_ISLNK(st.st_mode);
    // A link is what it leads to; one that leads nowhere, or round in a loop, is neither.
    if (entry.link && stat(entry.diskName.c_str(), &st) != 0) {
        entry.kind = EntryKind::Other;
        entry.mayWrite = false;
        return true;
    }
    entry.kind = S_ISDIR(st.st_mode)   ? EntryKind::Directory
                 : S_ISREG(st.st_mode) ? EntryKind::File
                                       : EntryKind::Other;
    entry.mayWrite = entry.kind == EntryKind::File && MayWrite(entry.diskName, st.st_mode);
    return true;
}

} // namespace kleckso
