#pragma once
// Where the screen is shown. The window, headless and browser displays are interchangeable behind
// this.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/input_state.h"

namespace kleckso {

struct Display {
    virtual ~Display() = default;
    // InitGraph: false with a reason when there is nothing to show the screen on.
    virtual bool Open(std::string& reason) = 0;
    virtual void Close() = 0;
    // MouseReset's answer: is there a mouse?
    virtual bool HasMouse() = 0;
    // At every poll. waiting: the program waits for input (see QuietCounter). driveInput:
    // host mouse and keys feed the cores (false while a script drives them).
    virtual void Poll(PollKind kind, bool waiting, bool driveInput) = 0;
    // After a poll with no script: how many of the next polls, each after work of the program,
    // the display need not see (see PollGate).
    virtual uint32_t PollsToLetPass() { return 0; }
    // A picture file was written or read whole: the screen now shows what that file holds.
    // name: code page 437, with its extension.
    virtual void PictureKept(std::string_view /*name*/, bool /*saved*/) {}
};

std::unique_ptr<Display> MakeWindowDisplay();
std::unique_ptr<Display> MakeHeadlessDisplay();
std::unique_ptr<Display> MakeBrowserDisplay(); // only in the browser build

// The display in use; set by PlatformStart or by a test.
void SetDisplay(std::unique_ptr<Display> display);
Display& ActiveDisplay();

// The one record of which picture the screen shows: a picture saved (or else loaded) whole
// names it, and the display in use is told; "Neu" leaves the screen showing none. A file
// refused, a load stopped or a file kept elsewhere (an upload) changes nothing of it.
void NotePictureKept(std::string_view name, bool saved);
void NoteScreenCleared();

} // namespace kleckso
