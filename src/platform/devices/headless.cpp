#include "platform/devices/poll.h"
#include "platform/display.h"

namespace kleckso {

namespace {

// Shows nothing; only a script can be its mouse and keyboard.
struct HeadlessDisplay final : Display {
    bool Open(std::string&) override { return true; }
    void Close() override {}
    bool HasMouse() override { return ScriptDrivesInput(); }
    void Poll(PollKind, bool, bool) override {}
    // A few at a time, so that a Ctrl+C still reaches the program soon.
    uint32_t PollsToLetPass() override { return 256; }
};

} // namespace

std::unique_ptr<Display> MakeHeadlessDisplay() {
    return std::make_unique<HeadlessDisplay>();
}

} // namespace kleckso
