#pragma once
// Inside the script module: the commands of a script as the parser reads them and the runner
// carries them out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// A script's text: held in memory, or a regular file read as the script runs, so that a long
// recording costs no more memory than a short one. Copies share it.
class ScriptText {
  public:
    ScriptText() = default;
    explicit ScriptText(std::string_view text);
    // A regular file is kept open, as large as it is now; anything else (a pipe) is read whole.
    // False with the reason, as for any host file read with MaxScriptSize as its bound.
    bool Open(const std::string& path, std::string& error);
    // Up to size bytes from offset; fewer at the end, none on a read that fails.
    std::size_t Read(uint64_t offset, char* into, std::size_t size) const;

  private:
    struct Held;
    std::shared_ptr<const Held> held;
};

// The lines of a script's text in order, each without its line end (nor a CR before it), the
// byte order mark at its head passed over.
class ScriptLines {
  public:
    explicit ScriptLines(ScriptText text);
    // False at the end.
    bool Next(std::string_view& line);
    int Number() const { return number; } // of the line last given

  private:
    ScriptText text;
    uint64_t offset = 0; // of the first byte not in the buffer
    std::string buffer;
    std::size_t begin = 0, end = 0; // what the buffer holds that is not given yet
    bool atEnd = false;
    int number = 0;
};

enum class ScriptRead { Command, End, Fault };
// The next command of the lines; comments and blank lines are passed over, each comment line
// (without the blanks before it) handed to `comment` where one is given. A fault gives "line
// N: what is wrong" in error.
ScriptRead ReadScriptCommand(ScriptLines& lines, ScriptCommand& command, std::string& error,
                             const std::function<void(std::string_view)>& comment = {});

// Loads the script as LoadScriptText does; a replay for a film leaves out its shots and
// reports (they still count as commands, done at once).
enum class FileCommands { Run, LeftOut };
bool LoadScript(const ScriptText& text, FileCommands fileCommands, std::string& error);

// The commands of a script's text; false with "line N: what is wrong" in error.
bool ParseScript(std::string_view text, std::vector<ScriptCommand>& commands, std::string& error);

// The word of a `key` command that gives this key back.
std::string ScriptKeyWord(uint8_t code, bool extended);
// The letters of a `press` or `release` command for these buttons.
std::string ScriptButtonWord(uint16_t mask);

} // namespace kleckso
