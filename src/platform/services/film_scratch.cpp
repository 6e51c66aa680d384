/*
 * Gives a replay a directory of its own to run in and takes it away again. The path is kept once
 * for the process: making the directory sets it, copying builds on it and removal clears it, so
 * the directory must be made before pictures are copied.
 */
#include "platform/services/film_scratch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/cp437.h"
#include "platform/host_files.h"
#include "platform/replace_file.h"

namespace kleckso {

namespace {

std::string Directory;

bool EndsWithNoCase(std::string_view name, std::string_view end) {
    return name.size() > end.size() &&
           SameNameIgnoringCase(name.substr(name.size() - end.size()), end);
}

} // namespace

bool MakeScratchDirectory(std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kleckso-timelapse-XXXXXX";
    // mkdtemp replaces the six X in place, so the pattern is the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "no scratch directory " + pattern + ": " + std::strerror(errno);
        return false;
    }
    Directory = pattern;
    // std::_Exit skips this, so an ending by that way has to call the removal itself.
    std::atexit(RemoveScratchDirectory);
    return true;
}

const std::string& ScratchDirectory() {
    return Directory;
}

void RemoveScratchDirectory() {
    // Empty means never made or removed already, so a second call does nothing.
    if (Directory.empty()) return;
    std::error_code ec;
    // The process may stand in the directory, so it steps out first.
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(Directory, ec);
    Directory.clear();
}

bool CopyPictures(const std::string& from, std::string_view extension, std::size_t largest,
                  std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) {
        error = from + ": " + ec.message();
        return false;
    }
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::path copy = fs::path(Directory) / name;
        // The entry gets an error code of its own, since an error in ec would end the loop.
        std::error_code kind;
        if (it->is_directory(kind)) {
            fs::create_directory(copy, kind);
            continue;
        }
        if (!EndsWithNoCase(name, extension)) continue;
        std::string bytes, why;
        if (ReadHostFile(it->path().string(), largest, bytes, why) != ReadOutcome::Read ||
            !WriteBytesReplacing(copy.string(), bytes, why)) {
            std::fprintf(stderr, "kleckso-timelapse: %s: %s; the replay goes without it\n",
                         it->path().c_str(), why.c_str());
        }
    }
    return true;
}

} // namespace kleckso
