// The current directory on the web page: every entry and what it is, read from the page's file
// system in one call. A stored picture that stands in the folder as an empty file is only
// looked at, never brought in.
#include <emscripten.h>

#include <cstdlib>
#include <string_view>

#include "platform/files/dir_listing.h"

namespace kleckso {

namespace {

// An entry's byte in the listing the page writes: its kind, and the marks added to it.
constexpr uint8_t ListedFile = 1;
constexpr uint8_t ListedDirectory = 2;
constexpr uint8_t ListedOther = 3;
constexpr uint8_t ListedKinds = 3;
constexpr uint8_t ListedLink = 4;
constexpr uint8_t ListedMayWrite = 8;

// The entries but ".", each its byte, its name in UTF-8 and a zero byte, the list ended by a
// zero byte, in memory the caller frees; none when the directory cannot be read. An entry is
// what stat and access would see of it there: a link followed (one that leads nowhere is
// "other"), a file writable when its owner's write bit is set and the file system allows it.
EM_JS(char*, JsListCurrentDirectory, (int file, int directory, int other, int link, int mayWrite), {
    let here;
    let names;
    try {
        here = FS.lookupPath(".", {follow : true}).node;
        names = FS.readdir(".");
    } catch (error) {
        return 0;
    }
    // One string, encoded once: encoding each name apart would cost more than the rest.
    const zero = String.fromCharCode(0);
    let listing = "";
    for (const name of names) {
        if (name == ".") continue;
        let facts = 0;
        let node = null;
        try {
            node = name == ".." ? FS.lookupPath("..", {follow : true}).node
                                : FS.lookupNode(here, name);
            if (FS.isMountpoint(node)) node = node.mounted.root;
            if (FS.isLink(node.mode)) {
                facts = link;
                node = FS.lookupPath(name, {follow : true}).node;
            }
        } catch (error) {
            if (facts == 0) continue;
            node = null;
        }
        if (node == null) {
            facts |= other;
        } else if (FS.isDir(node.mode)) {
            facts |= directory;
        } else if (FS.isFile(node.mode)) {
            facts |= file;
            if ((node.mode & 0o200) != 0 && FS.nodePermissions(node, "w") == 0) facts |= mayWrite;
        } else {
            facts |= other;
        }
        listing += String.fromCharCode(facts) + name + zero;
    }
    // The browser's own encoder: the glue's is a loop over every character in script, which a
    // page's first listing runs before the browser has made it fast. A zero byte ends the list.
    const bytes = new TextEncoder().encode(listing);
    const at = _malloc(bytes.length + 1);
    if (at == 0) return 0;
    HEAPU8.set(bytes, at);
    HEAPU8[at + bytes.length] = 0;
    return at;
});

EntryKind KindOf(uint8_t facts) {
    switch (facts & ListedKinds) {
    case ListedFile:
        return EntryKind::File;
    case ListedDirectory:
        return EntryKind::Directory;
    default:
        return EntryKind::Other;
    }
}

} // namespace

std::vector<DirectoryEntry> ListCurrentDirectory() {
    std::vector<DirectoryEntry> entries;
    char* listing = JsListCurrentDirectory(ListedFile, ListedDirectory, ListedOther, ListedLink,
                                           ListedMayWrite);
    if (listing == nullptr) return entries;
    for (const char* at = listing; *at != '\0';) {
        const auto facts = static_cast<uint8_t>(*at++);
        const std::string_view name(at);
        at += name.size() + 1;
        entries.push_back({std::string(name), KindOf(facts), (facts & ListedLink) != 0,
                           (facts & ListedMayWrite) != 0});
    }
    std::free(listing);
    return entries;
}

// The listing has looked at every entry already.
bool LookAt(DirectoryEntry&) {
    return true;
}

} // namespace kleckso
