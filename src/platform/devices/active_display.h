#pragma once
// Inside the platform: the display in use, kept where the poll reaches it without a call.

namespace kleckso {

struct Display;

// Never null: the headless display until one is set.
extern Display* DisplayInUse;

} // namespace kleckso
