#pragma once
// DOS file services on Linux: code page 437 names (UTF-8 on disk), found without regard to case,
// numeric I/O results. Picture files are files of 5-byte records. A name may carry a path ('/'
// between components), relative to the current directory unless it starts with '/'.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/io_result.h"

namespace kleckso {

constexpr std::size_t RecordSize = 5;
using RecordBytes = uint8_t[RecordSize];

struct RecordFileState; // the platform's own
struct RecordFile {
    std::unique_ptr<RecordFileState> state;
    RecordFile();
    ~RecordFile();
    RecordFile(RecordFile&&) noexcept;
    RecordFile& operator=(RecordFile&&) noexcept;
};

// Reading: opened read-only, read in batches; anything but a regular file is refused with 5.
// Opening or creating closes what the RecordFile held before.
int16_t OpenRecordFile(RecordFile& file, std::string_view name);
bool AtEnd(const RecordFile& file);                        // read position = length at the open
int16_t ReadRecord(RecordFile& file, RecordBytes& record); // 100 for a record cut short
// A fault the system did not see (a file that holds no picture) told on standard error like the
// system's: "kleckso: PATH: REASON".
void ReportFileFault(const RecordFile& file, std::string_view reason);

// Writing goes to a temporary file beside the target, which only CommitRecordFile puts in
// place; a failed save thus never harms an earlier picture of that name. An existing target
// that may not be written is refused with 5; a replaced picture keeps its permissions, a new one
// gets 0666 less the umask. Records are batched: the record whose write fills the batch reports
// the batch's result, and after a failure every later write repeats it.
int16_t CreateRecordFile(RecordFile& file, std::string_view name);
int16_t WriteRecord(RecordFile& file, const RecordBytes& record);
// Flush, sync, rename over the target. The file is closed afterwards; on a failure the
// temporary file is gone too.
int16_t CommitRecordFile(RecordFile& file);

// Its result is not examined; a write file that was not committed is discarded. Destroying a
// RecordFile closes it the same way.
void CloseRecordFile(RecordFile& file);

// Directory search.
constexpr uint8_t faReadOnly = 0x01;
constexpr uint8_t faHidden = 0x02;
constexpr uint8_t faSysFile = 0x04;
constexpr uint8_t faVolumeId = 0x08;
constexpr uint8_t faDirectory = 0x10;
constexpr uint8_t faArchive = 0x20;
constexpr uint8_t faAnyFile = 0x3F;

constexpr int16_t dosNoMoreFiles = 18;

struct SearchState; // the platform's own
struct SearchRec {
    uint8_t Attr = 0;
    std::string Name; // code page 437, at most 12 characters
    std::shared_ptr<SearchState> state;
};

// The current directory in name order (".." first, "." never), read whole by FindFirst.
// "*" and "?" stand for characters other than a full stop; "*.*" matches every name. Only names
// of at most 12 characters with a code page 437 form are found.
int16_t FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec); // 0: found
int16_t FindNext(SearchRec& rec);     // dosNoMoreFiles at the end
int16_t ChDir(std::string_view name); // one entry name, or ".."
// ChDir keeps to this directory and those beneath it, as a replay of someone else's session
// must (ioPathNotFound for one outside); empty: it goes anywhere.
void KeepDirectoryChangesWithin(const std::string& top);

} // namespace kleckso
