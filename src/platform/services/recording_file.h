#pragma once
// Inside the recorder: the file a recording goes to. Lines wait in a buffer of plain memory and
// reach the file whole, also from a signal handler or a crash.
#include <string>
#include <string_view>

namespace kleckso {

// Creates the file, or empties an older one, as the save's rules allow. False with a reason.
bool OpenRecordingFile(const std::string& path, std::string& error);
// Writes what is left and closes the file.
void CloseRecordingFile();
bool RecordingFileOpen();
// The file's absolute path, so that shots go beside it whatever the current directory.
const std::string& RecordingFilePath();

// One line, without its line end.
void WriteRecordingLine(std::string_view line);
// The whole lines written so far go to the file.
void FlushRecordingFile();
// From a signal handler that ends the process: writes the complete lines not yet written.
// Async-signal-safe.
void FlushRecordingFromSignal();

} // namespace kleckso
