#pragma once
// The web page as the pacer's host. The page hands its input over only while the browser has a
// turn, so taking input in is giving it a turn (unless the program has just slept through one),
// and a sleep ends after a while all the same. Nothing here knows the browser itself: the page's
// display supplies the turn and the sleep.
#include "platform/devices/poll_pacer.h"

namespace kleckso {

class BrowserHost : public PacerHost {
  public:
    // A sleep without input ends after this long all the same, should the program's idle rule
    // have been wrong once: a rare wake-up costs nothing, a page that waits for nothing would
    // hang.
    static constexpr int SafetyWakeMs = 1000;

    // The page's input callbacks call this for whatever they handed to the program.
    void Arrived() { inputArrived = true; }

    bool TakeIn(bool driveInput) override;
    void WaitForInput() override;

  protected:
    // The browser runs what it has waiting, the page's input callbacks among it.
    virtual void GiveTurn() = 0;
    // Until the page's input callbacks end it, or timeoutMs have passed.
    virtual void SleepUntilInput(int timeoutMs) = 0;

  private:
    bool inputArrived = false;
    bool justWoke = false;
};

} // namespace kleckso
