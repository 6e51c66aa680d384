/*
 * Gives a fuzz target a directory of its own to work in and has the kernel forbid writes
 * elsewhere. EnterFuzzScratchDirectory creates the directory once and keeps its path in Scratch,
 * on which the functions that fill, empty and confine depend. ConfineWritesToScratch builds a
 * Landlock ruleset that exempts this directory and the fuzzer's own output directories, then
 * applies it; the restriction cannot be lifted again.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

// Older system headers lack the rights of later kernels; their values are fixed.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace fs = std::filesystem;

namespace {

std::string Scratch;

void RemoveScratchDirectory() {
    std::error_code ec;
    if (!Scratch.empty()) fs::remove_all(Scratch, ec);
}

[[noreturn]] void Refuse(const char* what) {
    std::perror(what);
    std::abort();
}

// Every right that makes or changes something; reading and running stay free.
constexpr uint64_t WriteRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                 LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                 LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                 LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                 LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
constexpr uint64_t ReferRight = LANDLOCK_ACCESS_FS_REFER;       // from version 2
constexpr uint64_t TruncateRight = LANDLOCK_ACCESS_FS_TRUNCATE; // from version 3

// The rights must be a subset of those the ruleset handles, or the kernel rejects the rule; the
// caller therefore uses the same set for both. The descriptor only identifies the directory and
// may be closed once the rule is in.
void AllowBeneath(int ruleset, const std::string& dir, uint64_t rights) {
    const int fd = open(dir.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return; // a directory the fuzzer has not made yet cannot be written either
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = fd;
    if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
        Refuse("landlock_add_rule");
    }
    close(fd);
}

// The directories the fuzzer itself writes: the corpus directories and the artifact prefix.
std::vector<std::string> FuzzerDirectories(int argc, char** argv) {
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view prefix = "-artifact_prefix=";
        if (arg.substr(0, prefix.size()) == prefix) {
            // "/out/crash-" has a file name part and yields "/out"; "/out/" has none and is taken
            // as it is.
            const fs::path path(std::string(arg.substr(prefix.size())));
            dirs.push_back(path.has_filename() ? path.parent_path().string() : path.string());
        } else if (!arg.empty() && arg[0] != '-' && fs::is_directory(arg)) {
            dirs.emplace_back(arg);
        }
    }
    return dirs;
}

} // namespace

const std::string& EnterFuzzScratchDirectory() {
    // Later calls make no new directory but still change into the first one.
    if (Scratch.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string name =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kleckso-fuzz-XXXXXX";
        if (mkdtemp(name.data()) == nullptr) Refuse("mkdtemp");
        Scratch = name;
        std::atexit(RemoveScratchDirectory);
    }
    if (chdir(Scratch.c_str()) != 0) Refuse("chdir");
    return Scratch;
}

// EnterFuzzScratchDirectory must have run first: while Scratch is empty, the path would start at
// the root. An existing file of that name is replaced.
void WriteScratchFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(Scratch + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ClearScratchDirectory() {
    std::error_code ec;
    // Only the contents go. The directory itself is the working directory, and the Landlock rule
    // is bound to it rather than to its path, so one made anew under the same name would not be
    // writable.
    for (const auto& entry : fs::directory_iterator(Scratch, ec)) fs::remove_all(entry.path(), ec);
}

void ConfineWritesToScratch(int argc, char** argv) {
    EnterFuzzScratchDirectory();
    const long version =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version < 1) {
        // Never unconfined: a fuzzed script could save anywhere the user may write.
        std::fprintf(stderr, "not run: this kernel cannot confine the fuzzer (no Landlock)\n");
        _exit(0);
    }
    uint64_t rights = WriteRights;
    // A kernel refuses a ruleset with rights it does not know, so these two are added by version.
    if (version >= 2) rights |= ReferRight;
    if (version >= 3) rights |= TruncateRight;
    landlock_ruleset_attr attr{};
    // A handled right is denied everywhere except where a rule grants it; rights not listed, such
    // as reading, are left alone.
    attr.handled_access_fs = rights;
    const long ruleset = syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
    if (ruleset < 0) Refuse("landlock_create_ruleset");
    const int fd = static_cast<int>(ruleset);
    AllowBeneath(fd, Scratch, rights);
    for (const std::string& dir : FuzzerDirectories(argc, argv)) AllowBeneath(fd, dir, rights);
    // Without this flag the kernel does not let an unprivileged process restrict itself, so it has
    // to be set before the next call.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Refuse("prctl");
    if (syscall(SYS_landlock_restrict_self, fd, 0) != 0) Refuse("landlock_restrict_self");
    close(fd);
}
