/*
 * Starts the program under test as a child process with its own environment, input script and
 * working directory, collects what it prints and how it ended, and reads back the files it leaves.
 * RunKleckso prepares the strings, spawns the child and hands the pipes to Collect, which returns
 * once both have closed and the child is reaped. ReadPngInfo and ReadShot share ReadPng and differ
 * in what they accept. Trouble with a run or a picture becomes a failure of the current test plus
 * a default result, so the caller carries on. Directories from MakeTempDir gather in one
 * mutex-guarded list that the cleanup goes through after the last test.
 */
#include "run_kleckso.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

extern char** environ;

namespace {

// Only a hung run takes this long; it never decides a test otherwise.
constexpr auto RunTimeLimit = std::chrono::seconds(60);

std::vector<std::string>& TempDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

// Pupils of one test run on threads of their own, each making its directories.
std::mutex TempDirsMutex;

// Temporary directories go when the test program ends, except after a failure, so that the
// shots and scripts of a failed test can be looked at.
struct TempDirCleanup : ::testing::Environment {
    // GoogleTest calls this once the tests have run. A directory that cannot be removed is passed
    // over, because the error code overload of remove_all does not throw for it.
    void TearDown() override {
        if (::testing::UnitTest::GetInstance()->Failed()) return;
        for (const std::string& dir : TempDirs()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
        TempDirs().clear();
    }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const cleanup =
    ::testing::AddGlobalTestEnvironment(new TempDirCleanup);

// An entry shorter than the prefix differs at its terminating null, where strncmp stops, so it is
// not read past its end.
bool StartsWith(const char* entry, std::string_view prefix) {
    return std::strncmp(entry, prefix.data(), prefix.size()) == 0;
}

// The environment of the test, without its KLECKSO_* settings, plus those of the run; a
// variable of options.env replaces the setting of the same name. The user's settings file is
// looked for in the run's directory, where there is none unless the test writes one.
std::vector<std::string> ChildEnvironment(const RunOptions& options, const std::string& script,
                                          const std::string& cwd) {
    // Settings are gathered by name first, so that one from options.env can displace a default:
    // with KLECKSO_DISPLAY=:5 there, the "headless" entry is erased and ":5" added. If options.env
    // names a variable twice, the later value stays.
    std::vector<std::pair<std::string, std::string>> settings;
    settings.emplace_back("XDG_CONFIG_HOME", cwd + "/.config");
    if (!options.display.empty()) settings.emplace_back("KLECKSO_DISPLAY", options.display);
    if (!script.empty()) settings.emplace_back("KLECKSO_SCRIPT", script);
    if (!options.adapter.empty()) settings.emplace_back("KLECKSO_ADAPTER", options.adapter);
    for (const auto& entry : options.env) {
        std::erase_if(settings, [&](const auto& s) { return s.first == entry.first; });
        settings.push_back(entry);
    }

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (StartsWith(*e, "KLECKSO_")) continue;
        // The "=" belongs to the comparison: a setting named HOME must drop "HOME=/x" but keep
        // "HOMEPAGE=y". Dropping the inherited entry leaves one value for the name instead of two.
        bool overridden = false;
        for (const auto& [name, value] : settings)
            overridden = overridden || StartsWith(*e, name + "=");
        if (!overridden) env.emplace_back(*e);
    }
    for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
    return env;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the strings
// themselves, so the vector passed in must outlive the result and must not change meanwhile.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads standard output and standard error together, so neither pipe can fill up and stall the
// program; kills it when the time is up.
void Collect(pid_t pid, int outFd, int errFd, RunResult& result) {
    const auto deadline = std::chrono::steady_clock::now() + RunTimeLimit;
    // A descriptor is set to -1 once its stream has ended; poll skips negative descriptors, and
    // the loop ends when both are negative.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    bool killed = false;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // The remaining time is worked out anew in each round, so steady output or interrupted
        // calls cannot extend the limit. It is held at 0 or more, since a negative timeout would
        // make poll wait without end. That is wanted only after the kill, when the loop just
        // drains the pipes until they close.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready =
            poll(fds, 2, killed ? -1 : static_cast<int>(std::max<long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
            ADD_FAILURE() << "kleckso did not end within " << RunTimeLimit.count()
                          << " s and was killed";
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report POLLHUP alone,
            // and the read returning 0 is what shows the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            // One read a round is enough and does not block, as poll has just reported the
            // descriptor; whatever is left makes the next poll return at once.
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    int status = 0;
    // Reaps the child, so that no zombie stays behind and its status can be read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A normal exit gives its own code, a signal 128 plus its number: a run killed at the time
    // limit by SIGKILL (9) gives 137.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
}

} // namespace

RunResult RunKleckso(const RunOptions& options) {
    RunResult result;
    result.cwd = options.cwd.empty() ? MakeTempDir() : options.cwd;

    std::string scriptPath;
    if (!options.script.empty()) {
        // The script gets a directory of its own, so a test that lists the run's directory does
        // not find it there.
        scriptPath = MakeTempDir() + "/script.txt";
        WriteFileBytes(scriptPath, options.script);
    }

    std::vector<std::string> argStrings;
    argStrings.push_back(options.binary.empty() ? std::string(KLECKSO_BINARY) : options.binary);
    for (const std::string& a : options.args) argStrings.push_back(a);
    std::vector<std::string> envStrings = ChildEnvironment(options, scriptPath, result.cwd);
    // Taken only after both string vectors are complete: a later push_back could move the strings
    // and leave these pointers dangling.
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<char*> envp = Pointers(envStrings);

    int outPipe[2], errPipe[2];
    // With O_CLOEXEC the pipe ends do not leak into children that other threads spawn at the same
    // time. A stray copy of a write end would keep Collect from seeing the end of the output. The
    // dup2 actions below give the child descriptors 1 and 2 without that flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Changes directory in the child alone; the threads of the test share one working directory,
    // which must stay put. The child does this before the program is loaded, so a relative
    // options.binary would be looked up from result.cwd.
    posix_spawn_file_actions_addchdir_np(&actions, result.cwd.c_str());

    pid_t pid = 0;
    // Returns the error number itself rather than setting errno, hence strerror(spawned) below.
    // PATH is not searched.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the write ends must go before Collect, or its reads would not come to
    // an end when the child exits.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return result;
    }
    // Runs on this thread, before any output is read and before the time limit starts, so the
    // callback has to return promptly and leave longer work to another thread.
    if (options.started) options.started(pid);
    Collect(pid, outPipe[0], errPipe[0], result);
    return result;
}

namespace {

// libpng reports errors by longjmp: each step runs on its own, with no C++ object alive across it.
bool ReadPngHeader(png_structp png, png_infop info, FILE* file, PngInfo& out) {
    // The jump target is valid only while this function is active, which is why ReadPngRows sets
    // its own. After a libpng error, control comes back here with a nonzero value.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.bitDepth = png_get_bit_depth(png, info);
    out.colourType = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        out.palette.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            out.palette[static_cast<size_t>(i)] = {colours[i].red, colours[i].green,
                                                   colours[i].blue};
    }
    // Has to come before png_read_update_info, which settles the transformations the rows are read
    // with.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool ReadPngRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_read_image(png, rows);
    // Reading on to the end chunk makes a file that is cut off after its picture data fail too.
    png_read_end(png, nullptr);
    return true;
}

// In this format a pixel is exactly one byte, which the row layout in ReadPng depends on; a 4-bit
// palette would pack two pixels into a byte.
bool IsPalette8(const PngInfo& info) {
    return info.colourType == PNG_COLOR_TYPE_PALETTE && info.bitDepth == 8;
}

// Gives true for any PNG with a readable header, but decodes pixels only for an 8-bit palette; for
// others out.pixels stays empty. On failure error holds the reason, and once reading has begun out
// is reset, so no half-read picture gets out.
bool ReadPng(const std::string& path, PngInfo& out, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path;
        return false;
    }
    // With no handlers given, libpng uses its own, which jump to the buffer set by setjmp.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(file);
        error = "libpng failed to start";
        return false;
    }
    bool ok = ReadPngHeader(png, info, file, out);
    if (ok && IsPalette8(out)) {
        // One block holds the picture and the row pointers lead into it: at a width of 640, row 2
        // starts at byte 1280. The block must not be resized before the rows are read.
        out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
        std::vector<png_bytep> rows(static_cast<size_t>(out.height));
        for (int y = 0; y < out.height; ++y)
            rows[static_cast<size_t>(y)] = &out.pixels[static_cast<size_t>(y) * out.width];
        ok = ReadPngRows(png, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!ok) {
        error = path + ": not a readable PNG";
        out = PngInfo{};
    }
    return ok;
}

} // namespace

PngInfo ReadPngInfo(const std::string& path) {
    PngInfo info;
    std::string error;
    if (!ReadPng(path, info, error)) ADD_FAILURE() << error;
    return info;
}

// After a failure the empty Shot still answers At with 255 for any point, so a test can go on
// comparing.
Shot ReadShot(const std::string& path) {
    PngInfo info;
    std::string error;
    if (!ReadPng(path, info, error)) {
        ADD_FAILURE() << error;
        return Shot{};
    }
    if (!IsPalette8(info)) {
        ADD_FAILURE() << path << ": colour type " << info.colourType << ", bit depth "
                      << info.bitDepth << " (want 3 and 8)";
        return Shot{};
    }
    return Shot{info.width, info.height, std::move(info.pixels), std::move(info.palette)};
}

DriverFile ShippedDriverFile() {
    std::ifstream in(KLECKSO_SOURCE_DIR "/data/KLECKSO.DRV", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    DriverFile out;
    int line = 0;
    std::string error;
    EXPECT_TRUE(ParseDriverFile(text.str(), out, line, error)) << "line " << line << ": " << error;
    return out;
}

// mkdtemp replaces the X's in place, so pattern is the finished path afterwards. An empty TMPDIR
// counts as unset. On failure the result is empty and nothing is listed for cleanup.
std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/kleckso-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return {};
    }
    // Only the shared list needs the lock; mkdtemp itself gives concurrent callers different
    // names.
    const std::lock_guard lock(TempDirsMutex);
    TempDirs().push_back(pattern);
    return pattern;
}

// A file that cannot be opened gives an empty string, without failing the test.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// Drops empty lines and those whose first character is "#"; an indented "#" is kept. Lines kept
// end in a newline even if the last had none: "# a", "", "key x" gives "key x" and a newline.
std::string ScriptCommands(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') out += line + "\n";
    }
    return out;
}

// Index 10 becomes "a". Indices of 16 and more have no single digit and show as "?", just like
// points outside.
std::string ShotRect(const Shot& shot, int x1, int y1, int x2, int y2) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) out += shot.At(x, y) < 16 ? Hex[shot.At(x, y)] : '?';
        out += '\n';
    }
    return out;
}

// Words are split at white space and then at their first "=", so "a=b=c" gives field a the value
// "b=c". Words without "=" are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> LastReport(const std::string& path) {
    std::istringstream lines(ReadFileBytes(path));
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    std::map<std::string, std::string> fields;
    std::istringstream words(last);
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    EXPECT_FALSE(fields.empty()) << "no report in " << path;
    return fields;
}

// Returning a text for a missing field lets a comparison fail with a message that names the field
// and file.
std::string ReportField(const std::string& path, const std::string& name) {
    const std::map<std::string, std::string> fields = LastReport(path);
    const auto field = fields.find(name);
    return field != fields.end() ? field->second : "(no " + name + " in " + path + ")";
}

// Looks at dir itself, not below it; directory_iterator throws if dir cannot be opened.
bool HasTemporaryFile(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(".kleckso")) return true;
    }
    return false;
}
