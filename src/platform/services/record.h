#pragma once
// Recording: the session written as an input script while it runs, so that replaying the file
// reaches every change the program saw at the same poll.
//
// The recorder stands between the input cores and the program: the displays and the script
// feed the mouse core and the keyboard buffer as always; while recording, MouseStatus answers
// what the recorder lets through, one change of the mouse per answer, because a script command
// changes either the position or the buttons, never both in one poll.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/core/input_state.h"
#include "platform/recording.h"

namespace kleckso {

// True between StartRecording and StopRecording.
extern bool RecordingOn;

// Creates (or replaces) the file and writes its first command, the seed the session will use.
// False with a reason when the file cannot be created.
bool StartRecording(const std::string& path, std::string& error);
// Writes what is left and closes the file; also runs at exit.
void StopRecording();

// The poll, the keyboard buffer and the shot key of the displays reach the recorder through
// the watchers it installs.

// A command that takes no poll, run by the script being replayed (shot, report, seed), as a
// line of the script language.
void RecordScriptCommand(std::string_view line);
// A command that takes no poll, from the program between two polls: the replay runs it at the
// next poll, after what the program did since the last one.
void RecordCommandForNextPoll(std::string_view line);

// The program moved the pointer (MouseReset, MouseSetPosition) or changed the ranges.
void RecordProgramMove();
void RecordRangeChange();
// What MouseStatus answers while recording.
void RecordedMouseStatus(uint16_t& buttons, int16_t& x, int16_t& y);

// The clock the recorder marks the session's time by: the system's wall clock, or for a test
// one of its own (nullptr: the system's again).
using RecordingClock = void (*)(timespec& now);
void SetRecordingClock(RecordingClock clock);

} // namespace kleckso
