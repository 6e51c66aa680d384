// Saving and loading a screen with no black pixel, each against the same bytes written and read
// through one buffered stream; and the peak memory of loading a large file against a tiny one.
//
//   picture_files_bench [rounds]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "full_screen_save.h"
#include "harness.h"
#include "pictures/load_picture.h"
#include "pictures/save_picture.h"
#include "shared_state.h"

using namespace kleckso;

// Times SavePicture and LoadPictureFile against plain stdio passes over the same bytes, then
// compares the peak memory of loading a file of ten million records with that of loading a single
// one. Each round in main saves BENCH.KL!, writes its bytes as STREAM.KL!, and then reads both
// back, so the writes must come before the reads. For the memory figures the program starts itself
// again with --load, because the peak a process reports does not fall again and an earlier load
// would hide a smaller later one.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double TimeSave() {
    return TimeFullScreenSave([](std::string_view script) { StartHeadless(script); });
}

// Needs the BENCH.KL! that TimeSave left in the current directory. Switching headless graphics on
// and off stays outside the clock.
double TimeLoad() {
    StartHeadless("");
    const auto start = Clock::now();
    LoadPictureFile("BENCH", false);
    const double seconds = Seconds(start);
    StopHeadless();
    return seconds;
}

// One buffered stream, record by record, ending with the same flush to disk as a save.
double TimeStreamWrite(const std::string& bytes) {
    const auto start = Clock::now();
    FILE* out = std::fopen("STREAM.KL!", "wb");
    // Each step takes a whole record, so bytes.size() must be a multiple of 5.
    for (std::size_t at = 0; at < bytes.size(); at += 5) std::fwrite(bytes.data() + at, 5, 1, out);
    // fflush hands the stdio buffer to the kernel, and fsync can only push to disk what the kernel
    // has. In the other order the last buffer would miss the sync.
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
    return Seconds(start);
}

double TimeStreamRead() {
    const auto start = Clock::now();
    FILE* in = std::fopen("STREAM.KL!", "rb");
    unsigned char record[5];
    unsigned sum = 0;
    while (std::fread(record, 5, 1, in) == 1) sum += record[4];
    std::fclose(in);
    const double seconds = Seconds(start);
    // Testing sum gives the additions a use, so the compiler cannot drop them; the clock has
    // already been read, so printing is not timed.
    if (sum == 0) std::puts("(empty)");
    return seconds;
}

// Peak resident memory of this process in KiB.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind from position 0 matches only at the start of the line. The number begins after the
        // six characters of the label, and strtol skips the blanks and stops at the unit: "VmHWM:
        // 5120 kB" gives 5120.
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Loads one file in a fresh process, which prints its peak memory (-1 when the load failed).
int LoadAndReportPeak(const char* name) {
    StartHeadless("");
    LoadPictureFile(name, false);
    // The outcome comes from the shared State, where J counts as a failed load, and is copied
    // before StopHeadless.
    const bool failed = State.DialogAnswer == 'J';
    StopHeadless();
    std::printf("%ld\n", failed ? -1L : PeakKiB());
    return 0;
}

// Runs this program as "--load name" with its standard output on a pipe and parses the number it
// prints. Gives -1 when the pipe or the spawn fails or the child reports -1, and 0 when the child
// prints nothing.
long PeakOfLoadInChild(const std::string& self, const std::string& name) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string mode = "--load";
    std::string file = name;
    char* argv[] = {const_cast<char*>(self.c_str()), mode.data(), file.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before the read loop: while it stays open, read never
    // reports the end and the loop would hang after the child is done.
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while (spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
    close(pipeFds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    // Reaps the child only after its output is drained, so it cannot block on a full pipe while
    // the parent waits.
    waitpid(pid, &status, 0);
    return std::strtol(out.c_str(), nullptr, 10);
}

void WriteLargeFile(const std::string& path, std::size_t records) {
    FILE* out = std::fopen(path.c_str(), "wb");
    const unsigned char header[5] = {9, 0, 2, 0, 255};
    std::fwrite(header, 5, 1, out);
    for (std::size_t i = 0; i < records; ++i) {
        // Points run row by row and start again after 307,200 records, so each lies on the screen.
        // Record 1000 has x 360 and y 1, stored low byte first as 104, 1, 1, 0, and colour 1000 %
        // 15 + 1 = 11.
        const unsigned x = static_cast<unsigned>(i % 640), y = static_cast<unsigned>(i / 640 % 480);
        const unsigned char record[5] = {
            static_cast<unsigned char>(x & 0xFF), static_cast<unsigned char>(x >> 8),
            static_cast<unsigned char>(y & 0xFF), static_cast<unsigned char>(y >> 8),
            static_cast<unsigned char>(i % 15 + 1)};
        std::fwrite(record, 5, 1, out);
    }
    std::fclose(out);
}

} // namespace

int main(int argc, char** argv) {
    // Child mode comes before the scratch directory is made: the child inherits the parent's
    // directory, where the file to load lies.
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return LoadAndReportPeak(argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // An absolute path, so it still names this program after the chdir below.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();

    // A writable array, because mkdtemp replaces the X's in place; remove_all later needs the
    // resulting name.
    char dir[] = "/tmp/kleckso-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
        std::perror("scratch directory");
        return 1;
    }

    // Best of several rounds for each, all in this one run.
    double save = 1e9, load = 1e9, streamWrite = 1e9, streamRead = 1e9;
    std::string bytes;
    for (int round = 0; round < rounds; ++round) {
        save = std::min(save, TimeSave());
        // One reading is enough, as each round saves the same painting.
        if (bytes.empty()) bytes = ReadAll("BENCH.KL!");
        streamWrite = std::min(streamWrite, TimeStreamWrite(bytes));
        load = std::min(load, TimeLoad());
        streamRead = std::min(streamRead, TimeStreamRead());
    }
    std::printf("picture file: %zu bytes, %zu records (best of %d rounds)\n", bytes.size(),
                bytes.size() / 5 - 1, rounds);
    std::printf("save   %8.2f ms   buffered stream write + fsync %8.2f ms   ratio %.2f\n",
                save * 1e3, streamWrite * 1e3, save / streamWrite);
    std::printf("load   %8.2f ms   buffered stream read          %8.2f ms   ratio %.2f\n",
                load * 1e3, streamRead * 1e3, load / streamRead);

    WriteLargeFile("LARGE.KL!", 10'000'000);
    std::FILE* tiny = std::fopen("TINY.KL!", "wb");
    std::fwrite("\x09\x00\x02\x00\xFF", 5, 1, tiny);
    std::fclose(tiny);
    const auto start = Clock::now();
    const long largePeak = PeakOfLoadInChild(self, "LARGE");
    const double largeSeconds = Seconds(start);
    const long tinyPeak = PeakOfLoadInChild(self, "TINY");
    std::printf("peak memory loading a %zu-byte file: %ld KiB (%.2f s)\n",
                static_cast<std::size_t>(std::filesystem::file_size("LARGE.KL!")), largePeak,
                largeSeconds);
    std::printf("peak memory loading a 5-byte file:        %ld KiB\n", tinyPeak);

    // Steps out of the scratch directory before deleting it.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
