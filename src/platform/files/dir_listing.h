#pragma once
// Inside the platform's file services: the entries of the current directory and what each of
// them is. On a local disk a name is looked at when the search wants it, a system call or two
// apiece; on the web page, where every such call resolves its path from the root, the whole
// directory is read in one call.
#include <cstdint>
#include <string>
#include <vector>

namespace kleckso {

// What an entry is once a link is followed: a link that leads nowhere is neither a file nor a
// directory, as pipes and devices are not.
enum class EntryKind : uint8_t { File, Directory, Other };

struct DirectoryEntry {
    std::string diskName; // UTF-8, never "."
    EntryKind kind = EntryKind::Other;
    bool link = false;     // a symbolic link, whether it leads anywhere or not
    bool mayWrite = false; // for a file: MayWrite of what it leads to
};

// The current directory's entries but ".", in the system's order; none when it cannot be read.
// On the web page each comes with what it is; on a local disk only its name, until LookAt.
std::vector<DirectoryEntry> ListCurrentDirectory();

// Fills in what the entry is where the listing did not; false when it has vanished since.
bool LookAt(DirectoryEntry& entry);

} // namespace kleckso
