#pragma once
#include <cstdint>

#include "platform/keyboard.h"

namespace kleckso {

// Polls, draws and dispatches until the quit question is answered J.
void MainLoop();

// The keys that start the commands, as typed (the letters upper case; lower case counts too).
struct CommandKeys {
    uint8_t colour, help, clear, save, load, quit, undo;
};
constexpr CommandKeys Commands{'F', 'H', 'N', 'S', 'L', 'Q', KeyCtrlZ};

} // namespace kleckso
