// The record layer alone: 307,201 records (1,536,005 bytes, a screen with no black pixel and its
// header) written and read through the file services, against the same records through one
// buffered stream. Prints the median of each and the ratios.
//
//   record_files_bench [rounds] [directory]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

using namespace kleckso;

namespace {

using Clock = std::chrono::steady_clock;
// Times writing and reading the same records through the RecordFile calls and through stdio; a
// ratio above 1 means the record layer took longer. RecordAt produces the bytes for both sides, so
// the cost of making them is shared. Within a round the synced writes come last before the reads,
// so both read timings start from complete files already flushed to disk. A file that cannot be
// opened, or a record that cannot be written, ends the program instead of spoiling the medians.
constexpr std::size_t Records = 307201;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Sorts its own copy, so the caller's order stays. values must not be empty, and an even count
// gives the upper of the two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Returns the same static buffer each time, so a record must be used before the next call
// overwrites it.
RecordBytes& RecordAt(std::size_t i) {
    static RecordBytes record;
    // Runs column by column, low byte first: i = 123,000 is x 256 and y 120, stored as 0, 1, 120,
    // 0, with colour 123,000 % 15 + 1 = 1.
    record[0] = static_cast<uint8_t>(i / 480 % 256);
    record[1] = static_cast<uint8_t>(i / 480 / 256);
    record[2] = static_cast<uint8_t>(i % 480 % 256);
    record[3] = static_cast<uint8_t>(i % 480 / 256);
    record[4] = static_cast<uint8_t>(i % 15 + 1);
    return record;
}

// sync: end with the flush to disk (a save), or leave it out to see the record path alone.
double TimeRecordWrite(bool sync) {
    const auto start = Clock::now();
    RecordFile file;
    if (CreateRecordFile(file, "RECORDS.KL!") != ioOk) std::exit(1);
    for (std::size_t i = 0; i < Records; ++i) {
        if (WriteRecord(file, RecordAt(i)) != ioOk) std::exit(1);
    }
    if (sync) {
        // The commit ends the write in place of CloseRecordFile, not in addition to it.
        if (CommitRecordFile(file) != ioOk) std::exit(1);
    } else {
        CloseRecordFile(file);
    }
    return Seconds(start);
}

double TimeStreamWrite(bool sync) {
    const auto start = Clock::now();
    FILE* out = std::fopen("STREAM.KL!", "wb");
    if (out == nullptr) std::exit(1);
    for (std::size_t i = 0; i < Records; ++i) {
        if (std::fwrite(RecordAt(i), RecordSize, 1, out) != 1) std::exit(1);
    }
    // Must precede fsync, which sees only what has left the stdio buffer. Without sync the clock
    // still covers handing the bytes to the kernel.
    std::fflush(out);
    if (sync) fsync(fileno(out));
    std::fclose(out);
    return Seconds(start);
}

unsigned Checksum = 0; // keeps the reads from being optimised away

double TimeRecordRead() {
    const auto start = Clock::now();
    RecordFile file;
    if (OpenRecordFile(file, "RECORDS.KL!") != ioOk) std::exit(1);
    RecordBytes record;
    // The end is tested before each read, because any result of ReadRecord other than ioOk ends
    // the program.
    while (!AtEnd(file)) {
        if (ReadRecord(file, record) != ioOk) std::exit(1);
        Checksum += record[4];
    }
    CloseRecordFile(file);
    return Seconds(start);
}

double TimeStreamRead() {
    const auto start = Clock::now();
    FILE* in = std::fopen("STREAM.KL!", "rb");
    if (in == nullptr) std::exit(1);
    unsigned char record[RecordSize];
    while (std::fread(record, RecordSize, 1, in) == 1) Checksum += record[4];
    std::fclose(in);
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and is raised to 1, so Median has a value to return. The
    // default of 9 is odd and has a true middle.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    // The file names used here are relative, so this decides which disk is measured. The directory
    // must exist, or current_path throws.
    std::filesystem::current_path(dir);

    std::vector<double> recordWrite, streamWrite, recordPath, streamPath, recordRead, streamRead;
    for (int round = 0; round < rounds; ++round) {
        // The Path vectors hold the writes without a flush to disk, the Write vectors those with
        // it.
        recordPath.push_back(TimeRecordWrite(false));
        streamPath.push_back(TimeStreamWrite(false));
        recordWrite.push_back(TimeRecordWrite(true));
        streamWrite.push_back(TimeStreamWrite(true));
        recordRead.push_back(TimeRecordRead());
        streamRead.push_back(TimeStreamRead());
    }
    std::filesystem::remove("RECORDS.KL!");
    std::filesystem::remove("STREAM.KL!");

    const auto line = [](const char* what, const std::vector<double>& ours,
                         const std::vector<double>& stream) {
        const double a = Median(ours), b = Median(stream);
        std::printf("%-30s %9.3f ms  stream %9.3f ms  ratio %5.2f\n", what, a * 1e3, b * 1e3,
                    a / b);
    };
    std::printf("%zu records, %zu bytes, median of %d rounds, in %s\n", Records,
                Records * RecordSize, rounds, dir.c_str());
    line("write + flush to disk", recordWrite, streamWrite);
    line("write, records only", recordPath, streamPath);
    line("read", recordRead, streamRead);
    // The exit status depends on Checksum, so its value is needed to the end. It adds up over both
    // readers and all rounds and is no comparison of the two files.
    return Checksum == 0 ? 1 : 0;
}
