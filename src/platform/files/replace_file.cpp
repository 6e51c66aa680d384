#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/files/file_names.h"

namespace kleckso {

namespace {

std::string SystemError() {
    return std::strerror(errno);
}

// Like a save of the program, which will not replace a file that may not be written.
bool CheckReplaceable(const std::string& path, std::string& error) {
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
        error = "cannot be written: " + SystemError();
        return false;
    }
    return true;
}

} // namespace

bool WriteFileReplacing(const std::string& target, const FileWriter& write, std::string& error) {
    if (!CheckReplaceable(target, error)) return false;
    const std::filesystem::path targetPath(target);
    const std::filesystem::path directory =
        targetPath.has_parent_path() ? targetPath.parent_path() : std::filesystem::path(".");
    std::string temp = (directory / ("." + targetPath.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot be written: " + SystemError();
        return false;
    }
    fchmod(fd, NewFileMode());
    close(fd);

    bool ok = write(temp, error);
    if (ok) {
        const int syncFd = open(temp.c_str(), O_RDONLY);
        ok = syncFd >= 0 && fsync(syncFd) == 0;
        if (syncFd >= 0) close(syncFd);
        if (!ok) error = "cannot be written: " + SystemError();
    }
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot be written: " + SystemError();
        ok = false;
    }
    if (!ok) unlink(temp.c_str());
    return ok;
}

} // namespace kleckso
