/*
 * Turns a command line into a film request and has the program itself replay the recording.
 * RunTimelapse lets AnswerToolInformation deal with help and version, then ParseCall fills a Call,
 * with ReadNumber and ReadTime checking the values. The Call goes into a FilmRequest, and
 * RunKleckso starts only after PlatformStartFilm has accepted it. A wrong call or a failed start
 * is told through Complain and ends in a nonzero exit code before the replay begins.
 */
#include "shell/entries/timelapse.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/picture_file.h"
#include "platform/files.h"
#include "platform/film.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/screen_format.h"
#include "platform/version.h"
#include "shell/startup.h"

namespace kleckso {

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view VersionLine = "kleckso-timelapse (KLECKSO!) " KLECKSO_VERSION "\n";

// The literal is broken after \x9F because a hex escape takes every hex digit that follows, and
// the "e" would be one.
constexpr std::string_view Usage =
    "usage: kleckso-timelapse [OPTIONS] AUFNAHME.script FILM.gif\n"
    "  Replays a recorded session (KLECKSO_RECORD) headless and writes an animated GIF of\n"
    "  what the screen showed, each frame the screen at one moment of the replay.\n"
    "  --tempo N      N times faster than painted (default 30: ten minutes last 20 s)\n"
    "  --ohne-boxen   leave out the time a dialog box is open: only the picture grows\n"
    "  --halten S     the last frame stays S seconds (default 3)\n"
    "  --gr\xC3\xB6\xC3\x9F"
    "e K     each screen pixel K x K (1 to 8, default 1), in a 4:3 frame\n"
    "  --von T, --bis T   only this part of the session: seconds, M:SS or H:MM:SS from its start\n"
    "  --bilder DIR   the pictures the recording loads (default: the recording's directory)\n"
    "  The replay runs in a scratch directory of its own and writes nothing outside it.\n";

// The option is spelt with the German letters; "--groesse" is the same for a keyboard without.
constexpr std::string_view SizeOption = "--gr\xC3\xB6\xC3\x9F"
                                        "e";
constexpr std::string_view SizeOptionAscii = "--groesse";
constexpr int LargestScale = 8;

// The largest picture file a mode can hold: the header and one record for every pixel.
constexpr std::size_t LargestPicture = (LargestPictureRecords + 1) * RecordSize;

// A plain decimal number, not negative.
bool ReadNumber(std::string_view text, double& value) {
    const std::optional<double> number = ReadDecimalNumber(text);
    // Infinity and NaN are turned away here; value is written only on success.
    if (!number || !std::isfinite(*number)) return false;
    value = *number;
    return true;
}

// Seconds, M:SS or H:MM:SS.
bool ReadTime(std::string_view text, double& seconds) {
    // Each further part moves the earlier ones up by a factor of 60: "1:02:03" gives 1, then 1 *
    // 60 + 2 = 62, then 62 * 60 + 3 = 3723.
    seconds = 0;
    std::size_t parts = 0;
    while (true) {
        const std::size_t colon = text.find(':');
        double part = 0;
        // Without a colon, substr takes all the remaining text as the last part. A fourth part
        // fails.
        if (!ReadNumber(text.substr(0, colon), part) || ++parts > 3) return false;
        // The first part has no upper limit, so "90" and "90:00" both pass, while "1:75" does not.
        if (parts > 1 && part >= 60) return false;
        seconds = seconds * 60 + part;
        if (colon == std::string_view::npos) return true;
        text.remove_prefix(colon + 1);
    }
}

// What ParseCall gathers: names holds the recording, then the film; pictures stays empty unless
// --bilder sets it.
struct Call {
    FilmOptions options;
    std::string pictures;
    std::vector<std::string> names;
};

// False with what is wrong.
bool ParseCall(int argc, char** argv, Call& call, std::string& wrong) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool valueFollows = i + 1 < argc;
        const std::string_view value = valueFollows ? argv[i + 1] : "";
        double number = 0;
        if (arg == "--ohne-boxen") {
            call.options.withoutBoxes = true;
            continue;
        }
        if (arg != "--tempo" && arg != "--halten" && arg != SizeOption && arg != SizeOptionAscii &&
            arg != "--von" && arg != "--bis" && arg != "--bilder") {
            // An argument with a single dash or none counts as a file name.
            if (arg.starts_with("--")) {
                wrong = std::string(arg) + ": unknown option";
                return false;
            }
            call.names.emplace_back(arg);
            continue;
        }
        if (!valueFollows) {
            wrong = std::string(arg) + ": a value must follow";
            return false;
        }
        // Steps over the value, so the loop does not read it again as a name or an option.
        ++i;
        bool good = true;
        if (arg == "--tempo") {
            good = ReadNumber(value, call.options.tempo) && call.options.tempo > 0;
        } else if (arg == "--halten") {
            good = ReadNumber(value, call.options.holdSeconds);
        } else if (arg == SizeOption || arg == SizeOptionAscii) {
            // The range is checked before the cast, which keeps the cast within int; the
            // comparison then refuses fractions, as 2.5 becomes 2.
            good = ReadNumber(value, number) && number >= 1 && number <= LargestScale &&
                   number == static_cast<int>(number);
            call.options.scale = static_cast<int>(number);
        } else if (arg == "--von") {
            good = ReadTime(value, call.options.fromSeconds);
        } else if (arg == "--bis") {
            good = ReadTime(value, call.options.toSeconds);
        } else {
            call.pictures = value;
        }
        if (!good) {
            wrong = std::string(arg) + " " + std::string(value) + ": not a value it takes";
            return false;
        }
    }
    if (call.names.size() != 2) {
        wrong = "a recording and a film are named";
        return false;
    }
    // Checked after the loop, so the two options may come in either order. Equal times are refused
    // too; a negative toSeconds skips the check.
    if (call.options.toSeconds >= 0 && call.options.toSeconds <= call.options.fromSeconds) {
        wrong = "--bis lies before --von";
        return false;
    }
    return true;
}

// A line on standard error. The page runs this program too, where the stream library would
// double the size of what it sends.
void Complain(const std::string& text) {
    // The text is an argument, not the format, so a percent sign in a file name prints as it is.
    // The caller supplies the line end.
    std::fprintf(stderr, "kleckso-timelapse: %s", text.c_str());
}

} // namespace

// A request for help or the version is the whole call, as for the converter.
int RunTimelapse(int argc, char** argv) {
    // Must come before ParseCall, which would refuse a call without two names.
    if (AnswerToolInformation(argc, argv, Usage, VersionLine)) return ExitOk;
    Call call;
    std::string wrong;
    if (!ParseCall(argc, argv, call, wrong)) {
        Complain(wrong + "\n" + std::string(Usage));
        return ExitUsage;
    }
    FilmRequest request;
    request.recording = call.names[0];
    request.film = call.names[1];
    request.picturesFrom = call.pictures;
    if (request.picturesFrom.empty()) {
        // A bare "a.script" has an empty parent path and gives "."; "tag/a.script" gives "tag".
        const std::filesystem::path directory =
            std::filesystem::path(request.recording).parent_path();
        request.picturesFrom = directory.empty() ? "." : directory.string();
    }
    request.pictureExtension = PictureExtension;
    request.largestPicture = LargestPicture;
    request.options = call.options;
    std::string error;
    if (!PlatformStartFilm(request, error)) {
        Complain(error + "\n");
        return ExitFailed;
    }
    // The program runs the replay; the film ends the process.
    RunKleckso(CommandLine{});
}

} // namespace kleckso
