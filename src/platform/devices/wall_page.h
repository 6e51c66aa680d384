#pragma once
// Inside the platform, the page only: the class wall's messages handed to the page.

#include "platform/devices/wall_feed.h"

namespace kleckso {

// A batch's time, rounded up: how long after a change the feed could not take yet the screen
// is looked at again.
constexpr int WallLookMs = static_cast<int>(WallFeed::BatchUs / 1000) + 1;

// Hands the page every message the feed has queued, while the class's server is reached; true
// when it handed over any (the screen is then looked at again soon, for what changed after).
bool SendWallMessages();
// The wall is set and its server reached: the page is to be handed what changes.
bool WallSending();

} // namespace kleckso
