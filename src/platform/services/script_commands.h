#pragma once
// Inside the script module: the commands of a script as the parser reads them and the runner
// carries them out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mouse.h"

namespace kleckso {

enum class ScriptOp { Move, Press, Release, Click, Keys, Idle, Polls, Shot, Report, Seed, Setting };

struct ScriptKey {
    uint8_t code;
    bool extended;
};

struct ScriptCommand {
    ScriptOp op = ScriptOp::Idle;
    int line = 0;
    int16_t x = 0, y = 0;
    uint16_t buttons = 0;
    uint64_t count = 0;
    std::vector<ScriptKey> keys;
    std::string file; // as written, UTF-8; a setting's "name = value"
};

// A release without buttons, and the last step of a click, let go of every button.
constexpr uint16_t AllButtons = LeftButton | RightButton | MiddleButton;

// No command needs more; a longer line is refused rather than taken in.
constexpr std::size_t MaxScriptLineLength = 4096;

// The commands of a script's text; false with "line N: what is wrong" in error.
bool ParseScript(std::string_view text, std::vector<ScriptCommand>& commands, std::string& error);

// The word of a `key` command that gives this key back.
std::string ScriptKeyWord(uint8_t code, bool extended);
// The letters of a `press` or `release` command for these buttons.
std::string ScriptButtonWord(uint16_t mask);

} // namespace kleckso
