#pragma once
// Inside the script module: the commands of a script as the parser reads them and the runner
// carries them out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mouse.h"

namespace kleckso {

enum class ScriptOp {
    Move,
    Press,
    Release,
    Click,
    QueueKeys,
    Idle,
    Polls,
    Shot,
    Report,
    Seed,
    Setting
};

// How a command takes what follows its word: blank-separated words, the rest of the line
// as typed text, or the rest of the line as a file name (blanks and all).
enum class ScriptArguments { Words, Text, FileName };

// A command of the script language: its word, the op it gives, how many arguments it takes
// and how a refusal says what it takes.
struct ScriptCommandForm {
    std::string_view word;
    ScriptOp op;
    ScriptArguments arguments;
    std::size_t fewest, most;
    std::string_view usage;
};

constexpr std::size_t AnyNumber = SIZE_MAX;

// Every command once, in the order the language lists them. `key` stands before `text`, as
// the writer spells the keys it queues with `key`.
constexpr ScriptCommandForm ScriptCommandForms[] = {
    {"move", ScriptOp::Move, ScriptArguments::Words, 2, 2, "X Y"},
    {"press", ScriptOp::Press, ScriptArguments::Words, 1, 1, "the buttons (any of L, M, R)"},
    {"release", ScriptOp::Release, ScriptArguments::Words, 0, 1, "[buttons]"},
    {"click", ScriptOp::Click, ScriptArguments::Words, 2, 3, "X Y [buttons]"},
    {"key", ScriptOp::QueueKeys, ScriptArguments::Words, 1, AnyNumber, "one key or more"},
    {"text", ScriptOp::QueueKeys, ScriptArguments::Text, 0, AnyNumber, ""},
    {"idle", ScriptOp::Idle, ScriptArguments::Words, 0, 0, "nothing"},
    {"polls", ScriptOp::Polls, ScriptArguments::Words, 1, 1, "a number of polls"},
    {"shot", ScriptOp::Shot, ScriptArguments::FileName, 1, AnyNumber, "a file name"},
    {"report", ScriptOp::Report, ScriptArguments::FileName, 1, AnyNumber, "a file name"},
    {"seed", ScriptOp::Seed, ScriptArguments::Words, 1, 1, "a number"},
    {"setting", ScriptOp::Setting, ScriptArguments::FileName, 1, AnyNumber, "NAME = VALUE"},
};

// A line of the language: the op's word, then its arguments after one blank (none: the word
// alone).
std::string ScriptLine(ScriptOp op, std::string_view arguments = {});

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
