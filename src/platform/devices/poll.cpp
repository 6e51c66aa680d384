#include "platform/devices/poll.h"

#include <cstdint>

#include "platform/core/close_request.h"
#include "platform/devices/active_display.h"
#include "platform/devices/wall_feed.h"
#include "platform/display.h"

namespace kleckso {

namespace {

ScriptRunner Runner = nullptr;
const PollWatcher* Watcher = nullptr;
FirstWaitTask AtFirstWait = nullptr;
PrintTaker Printing = nullptr;

void RunFirstWaitTask() {
    if (AtFirstWait == nullptr) return;
    const FirstWaitTask task = AtFirstWait;
    AtFirstWait = nullptr;
    task();
}

} // namespace

void SetScriptRunner(ScriptRunner runner) {
    Runner = runner;
    ShortWay.Close();
}

bool ScriptDrivesInput() {
    return Runner != nullptr;
}

void SetPollWatcher(const PollWatcher* watcher) {
    Watcher = watcher;
    ShortWay.Close();
}

void ShotKeyPressed() {
    if (Watcher != nullptr) Watcher->shotKey();
}

void SetPrintTaker(PrintTaker taker) {
    Printing = taker;
}

bool PrintKeyTaken() {
    return Printing != nullptr;
}

void PrintKeyPressed() {
    if (Printing != nullptr) Printing();
}

void InputWaitBegins() {
    // The display has shown what the program drew; the task comes before the sleep, so that the
    // person's first input does not wait for it.
    RunFirstWaitTask();
    if (Watcher != nullptr) Watcher->sleeps();
}

void WhenFirstWaiting(FirstWaitTask task) {
    AtFirstWait = task;
}

namespace {

// Only the display may need the next polls; it says how many it can let pass.
void OpenShortWay() {
    const bool nothingDue = !CloseRequestCarried && InterruptPending == 0;
    ShortWay.left = nothingDue ? DisplayInUse->PollsToLetPass() : 0;
}

} // namespace

// Called twice per pixel by the save scan whenever the short way is closed: no clock, no
// allocation, no strings here.
void FullPoll(PollKind kind) {
    if (Quiet.polls != UINT32_MAX) ++Quiet.polls;
    const PollWatcher* watcher = Watcher;
    if (watcher != nullptr) watcher->begins();
    const ScriptRunner script = Runner;
    const bool waiting = Quiet.polls >= QuietPollsForWaiting;
    DisplayInUse->Poll(kind, waiting, script == nullptr);
    if (ActiveWallFeed.load(std::memory_order_relaxed) != nullptr) WallAtPoll();
    if (waiting) RunFirstWaitTask(); // a display that did not sleep (a script drives it)
    if (InterruptPending) {
        InterruptPending = 0;
        RequestClose();
    }
    if (CloseRequestCarried) DeliverCloseRequest(waiting);
    if (script != nullptr) script(kind);
    if (watcher != nullptr) watcher->ends(kind);
    if (script == nullptr && watcher == nullptr) OpenShortWay();
}

} // namespace kleckso
