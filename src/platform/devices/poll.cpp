#include "platform/devices/poll.h"

#include <cstdint>

#include "platform/core/key_buffer.h"
#include "platform/core/key_codes.h"
#include "platform/devices/active_display.h"
#include "platform/display.h"

namespace kleckso {

namespace {

ScriptRunner Runner = nullptr;

} // namespace

void SetScriptRunner(ScriptRunner runner) {
    Runner = runner;
}

bool ScriptDrivesInput() {
    return Runner != nullptr;
}

// Called twice per pixel by the save scan: no clock, no allocation, no strings here.
void Poll(PollKind kind) {
    if (Quiet.polls != UINT32_MAX) ++Quiet.polls;
    const ScriptRunner script = Runner;
    DisplayInUse->Poll(kind, Quiet.polls >= QuietPollsForWaiting, script == nullptr);
    if (script != nullptr) script(kind);
    if (InterruptPending) {
        InterruptPending = 0;
        QueueKey(KeyEsc);
    }
}

} // namespace kleckso
