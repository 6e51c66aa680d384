// kleckso-timelapse: a session recorded headless (strokes in two colours, the colour picker,
// help, a save, a clear and a load) made into films, which giflib decodes again and the test
// lays frame over frame; bad and hostile recordings.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/pop_up_box.h"
#include "film_reader.h"
#include "limited_run.h"
#include "platform/film.h"
#include "platform/version.h"
#include "run_kleckso.h"

namespace {

namespace fs = std::filesystem;

constexpr int StrokeLeft = 100, StrokeRight = 300, StrokeY = 200;

std::string Stroke(int y) {
    std::string s = "move " + std::to_string(StrokeLeft) + " " + std::to_string(y) + "\npress L\n";
    for (int x = StrokeLeft + 5; x <= StrokeRight; x += 5) {
        s += "move " + std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    return s + "release\nidle\n";
}

// What the painter does; its recording is what the films are made of. It ends on the picture,
// with no box open, and the shot of that last screen.
std::string Painting() {
    return "idle\nkey x\nidle\n" + Stroke(StrokeY) +
           "key f\nidle\nkey Home\nkey Right\nkey Right\nkey Right\nkey Enter\nidle\n" +
           Stroke(StrokeY + 50) + "key h\nidle\nkey Esc\nidle\n" +
           "key s\nidle\ntext BILD\nkey Enter\nidle\nkey Esc\nidle\n" +
           "key l\nidle\nkey Enter\nidle\nkey Esc\nidle\n" + Stroke(StrokeY + 100) +
           "shot final.png\n";
}

struct Session {
    std::string dir, recording;
    Shot final;
};

const Session& Recorded() {
    static const Session session = [] {
        Session s;
        s.dir = MakeTempDir();
        s.recording = s.dir + "/sitzung.script";
        RunOptions options;
        options.cwd = s.dir;
        options.script = Painting();
        options.env = {{"KLECKSO_RECORD", s.recording}};
        const RunResult run = RunKleckso(options);
        EXPECT_EQ(run.exitCode, 124) << run.err;
        s.final = ReadShot(s.dir + "/final.png");
        // A headless session takes no time worth filming: without its clock marks the film
        // spreads the time by the polls, as for a recording of an earlier version.
        std::string kept;
        std::istringstream lines(ReadFileBytes(s.recording));
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("# ")) kept += line + "\n";
        }
        WriteFileBytes(s.recording, kept);
        // The pictures saved in the session are not what the films load.
        fs::remove(s.dir + "/BILD.KL!");
        return s;
    }();
    return session;
}

RunResult Timelapse(std::vector<std::string> args, const std::string& cwd = "",
                    std::vector<std::pair<std::string, std::string>> env = {}) {
    RunOptions options;
    options.binary = KLECKSO_TIMELAPSE_BINARY;
    options.args = std::move(args);
    options.cwd = cwd;
    options.env = std::move(env);
    return RunKleckso(options);
}

// A film of the session with these options, decoded.
Film Filmed(std::vector<std::string> options) {
    const std::string film = MakeTempDir() + "/film.gif";
    options.push_back(Recorded().recording);
    options.push_back(film);
    const RunResult run = Timelapse(options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadFilm(film, ShippedDriverFile().palette);
}

bool SameScreen(const Film& film, std::size_t frame, const Shot& shot, int scale = 1) {
    for (int y = 0; y < film.height; ++y) {
        for (int x = 0; x < film.width; ++x) {
            if (film.At(frame, x, y) != shot.At(x / scale, y / scale)) return false;
        }
    }
    return true;
}

bool HasColour(const Film& film, std::size_t frame, std::set<uint8_t> colours) {
    return std::any_of(film.frames[frame].screen.begin(), film.frames[frame].screen.end(),
                       [&](uint8_t c) { return colours.contains(c); });
}

TEST(Timelapse, EveryFrameInTheDriverFilesColoursAndTheLastTheFinalScreen) {
    const Film film = Filmed({});
    ASSERT_GT(film.frames.size(), 5u);
    EXPECT_EQ(film.width, ScreenWidth);
    EXPECT_EQ(film.height, MaxScreenHeight);
    const Palette palette = ShippedDriverFile().palette;
    // The driver file's colours, as many as the film shows, the most used first.
    ASSERT_LE(film.palette.size(), palette.size());
    auto key = [](Rgb c) { return c.r << 16 | c.g << 8 | c.b; };
    std::set<int> inFilm, inDriver;
    for (const Rgb c : palette) inDriver.insert(key(c));
    for (const Rgb c : film.palette) {
        EXPECT_TRUE(inDriver.contains(key(c))) << key(c);
        EXPECT_TRUE(inFilm.insert(key(c)).second) << "twice: " << key(c);
    }
    const Frame& first = film.frames.front();
    EXPECT_TRUE(first.x == 0 && first.y == 0 && first.width == film.width &&
                first.height == film.height);
    for (const Frame& frame : film.frames) {
        EXPECT_GE(frame.delay, ShortestFrame);
        EXPECT_TRUE(std::all_of(frame.screen.begin(), frame.screen.end(),
                                [](uint8_t c) { return c < 16; }));
    }
    // Only the changed rectangle: no frame after the first is the whole screen.
    EXPECT_TRUE(std::all_of(film.frames.begin() + 1, film.frames.end(), [&](const Frame& f) {
        return f.width * f.height < film.width * film.height;
    }));
    EXPECT_TRUE(SameScreen(film, film.frames.size() - 1, Recorded().final));
    EXPECT_GE(film.frames.back().delay, 300) << "the last frame stays three seconds";
}

// The first stroke grows from its start to its end, a few pixels a frame, never a gap.
TEST(Timelapse, AStrokeGrowsFrameByFrame) {
    const Film film = Filmed({"--tempo", "1"});
    int drawn = 0, steps = 0;
    for (std::size_t f = 0; f < film.frames.size(); ++f) {
        int lit = 0;
        while (StrokeLeft + lit <= StrokeRight && film.At(f, StrokeLeft + lit, StrokeY) == 15) {
            ++lit;
        }
        for (int x = StrokeLeft + lit; x <= StrokeRight; ++x) {
            ASSERT_EQ(film.At(f, x, StrokeY), 0) << "frame " << f << " x " << x;
        }
        ASSERT_GE(lit, drawn) << "frame " << f;
        if (lit > drawn && lit < StrokeRight - StrokeLeft + 1) ++steps;
        drawn = lit;
        // Later the boxes cover the row.
        if (drawn == StrokeRight - StrokeLeft + 1) break;
    }
    EXPECT_EQ(drawn, StrokeRight - StrokeLeft + 1);
    EXPECT_GE(steps, 10);
}

// The panel's grey and its frame's dark grey appear only in a box; the painting has neither.
TEST(Timelapse, WithoutBoxesNoFrameShowsABox) {
    const std::set<uint8_t> boxColours = {PanelColour, 8};
    struct Case {
        std::vector<std::string> options;
        bool boxes;
    };
    for (const Case& c : {Case{{}, true}, Case{{"--ohne-boxen"}, false}}) {
        const Film film = Filmed(c.options);
        bool anyBox = false;
        for (std::size_t f = 0; f < film.frames.size(); ++f) {
            anyBox = anyBox || HasColour(film, f, boxColours);
        }
        EXPECT_EQ(anyBox, c.boxes) << (c.boxes ? "with" : "without") << " boxes";
        EXPECT_TRUE(SameScreen(film, film.frames.size() - 1, Recorded().final));
    }
}

TEST(Timelapse, SizeHoldAndTempo) {
    const Film whole = Filmed({"--tempo", "1"});
    const Film doubled = Filmed({"--gr\xC3\xB6\xC3\x9F"
                                 "e",
                                 "2", "--tempo", "2", "--halten", "7"});
    EXPECT_EQ(doubled.width, 2 * ScreenWidth);
    EXPECT_EQ(doubled.height, 2 * MaxScreenHeight);
    EXPECT_TRUE(SameScreen(doubled, doubled.frames.size() - 1, Recorded().final, 2));
    EXPECT_GE(doubled.frames.back().delay, 700);
    auto played = [](const Film& film) {
        int total = 0;
        for (std::size_t f = 0; f + 1 < film.frames.size(); ++f) total += film.frames[f].delay;
        return total;
    };
    // Twice as fast is half as long, give or take a frame's rounding each.
    const int once = played(whole), twice = played(doubled);
    EXPECT_GT(once, 200);
    EXPECT_NEAR(twice * 2, once, 2 * static_cast<double>(whole.frames.size()));
}

// A session in time, as the recorder writes it: the clock marked where it moved.
class TimedRecording {
  public:
    void Mark(double seconds) {
        const long c = std::lround(seconds * 100) + 10 * 360000;
        char line[20];
        std::snprintf(line, sizeof line, "# %02ld:%02ld:%02ld.%02ld\n", c / 360000 % 24,
                      c / 6000 % 60, c / 100 % 60, c % 100);
        text += line;
    }
    // A stroke along a row, one second long, marked every quarter of it as the recorder does.
    void Stroke(double at, int y) {
        Mark(at);
        text += "move 100 " + std::to_string(y) + "\npress L\n";
        for (int i = 1; i <= 40; ++i) {
            if (i % 10 == 0) Mark(at + i * 0.025);
            text += "polls 3\nmove " + std::to_string(100 + 5 * i) + " " + std::to_string(y) + "\n";
        }
        text += "release\nidle\n";
    }
    std::string text = "seed 1\n";
};

// Cumulative delays: when each frame begins, in hundredths of the film.
std::vector<int> FrameStarts(const Film& film) {
    std::vector<int> starts;
    int at = 0;
    for (const Frame& f : film.frames) {
        starts.push_back(at);
        at += f.delay;
    }
    starts.push_back(at);
    return starts;
}

// A box that waits for a key holds hundreds of thousands of polls, a stroke a few between its
// moves: the film shows each for the time it took, whatever the polls.
TEST(Timelapse, FramesStandForTheSessionTimeTheyShow) {
    TimedRecording r;
    r.Mark(0);
    r.text += "idle\npolls 2000\n";
    r.Mark(1);
    r.text += "key x\nidle\npolls 500\n";
    r.Stroke(1.5, 60); // 1.5 s to 2.5 s
    r.text += "polls 30000\n";
    r.Mark(4);
    r.text += "key s\nidle\npolls 40000\n";
    r.Mark(6); // the name typed: the save's box, held a second
    r.text += "text BILD\nkey Enter\nidle\npolls 200000\n";
    r.Mark(7);
    r.text += "key Esc\nidle\npolls 5000\n";
    r.Stroke(8, 400);
    r.text += "polls 1000\n";
    r.Mark(10);
    const std::string dir = MakeTempDir();
    WriteFileBytes(dir + "/zeit.script", r.text);
    ASSERT_EQ(Timelapse({"--tempo", "1", dir + "/zeit.script", dir + "/zeit.gif"}).exitCode, 0);
    const Film film = ReadFilm(dir + "/zeit.gif", ShippedDriverFile().palette);
    const std::vector<int> starts = FrameStarts(film);
    const int oneFrame = ShortestFrame;
    // What changed the screen, in hundredths of the session: the greeting, the key that ends
    // it, the strokes, the save's name box, its success box, and its end.
    auto changesThen = [&](int at) {
        const bool stroke = (at >= 150 && at <= 250) || (at >= 800 && at <= 900);
        return stroke || at == 0 || at == 100 || at == 400 || at == 600 || at == 700;
    };
    int strokeFrames = 0;
    for (std::size_t f = 0; f < film.frames.size(); ++f) {
        bool near = false;
        for (int d = -oneFrame; d <= oneFrame; ++d) near = near || changesThen(starts[f] + d);
        EXPECT_TRUE(near) << "frame " << f << " begins at " << starts[f];
        if (starts[f] >= 150 && starts[f] <= 250) ++strokeFrames;
    }
    for (const int at : {0, 100, 150, 400, 600, 700, 800}) {
        EXPECT_TRUE(std::any_of(starts.begin(), starts.end() - 1,
                                [&](int s) { return std::abs(s - at) <= oneFrame; }))
            << "a frame begins at " << at;
    }
    EXPECT_GE(strokeFrames, 10) << "the stroke grows over its second";
    for (std::size_t f = 0; f < film.frames.size(); ++f) {
        if (std::abs(starts[f] - 600) <= oneFrame) {
            EXPECT_NEAR(film.frames[f].delay, 100, oneFrame) << "the save's box held a second";
        }
    }
    // The session's ten seconds, and the last frame's three.
    EXPECT_NEAR(starts.back(), 1000 + 300, 100);
}

// The same session twice as fast, and from a recording of an earlier version (a mark every
// five seconds, to the second): a film as before, its time spread by the polls.
TEST(Timelapse, TempoDividesTheSessionAndOldRecordingsStillFilm) {
    TimedRecording r;
    r.Mark(0);
    r.text += "idle\nkey x\nidle\npolls 100000\n";
    r.Stroke(4, 60);
    r.Mark(8);
    const std::string dir = MakeTempDir();
    WriteFileBytes(dir + "/zeit.script", r.text);
    ASSERT_EQ(Timelapse({"--tempo", "4", dir + "/zeit.script", dir + "/zeit.gif"}).exitCode, 0);
    const Film fast = ReadFilm(dir + "/zeit.gif", ShippedDriverFile().palette);
    EXPECT_NEAR(FrameStarts(fast).back(), 200 + 300, 25);
    const std::string old =
        "seed 1\n# 10:00:00\nidle\nkey x\nidle\n" + Stroke(StrokeY) + "# 10:00:05\nidle\n";
    WriteFileBytes(dir + "/alt.script", old);
    ASSERT_EQ(Timelapse({"--tempo", "1", dir + "/alt.script", dir + "/alt.gif"}).exitCode, 0);
    const Film film = ReadFilm(dir + "/alt.gif", ShippedDriverFile().palette);
    EXPECT_GT(film.frames.size(), 10u);
    EXPECT_NEAR(FrameStarts(film).back(), 500 + 300, 60);
}

// An EGA mode fills the window's 4:3 frame, each row as often as the window repeats it.
TEST(Timelapse, AnEgaSessionInItsFourToThreeFrame) {
    const std::string dir = MakeTempDir();
    const std::string script = "idle\nkey x\nidle\n" + Stroke(340);
    RunOptions live;
    live.cwd = dir;
    live.adapter = "ega";
    live.script = script + "shot final.png\n";
    ASSERT_EQ(RunKleckso(live).exitCode, 124);
    const Shot shot = ReadShot(dir + "/final.png");
    ASSERT_EQ(shot.height, 350);
    WriteFileBytes(dir + "/ega.script", script);
    const RunResult run =
        Timelapse({dir + "/ega.script", dir + "/ega.gif"}, "", {{"KLECKSO_ADAPTER", "ega"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Film film = ReadFilm(dir + "/ega.gif", ShippedDriverFile().palette);
    ASSERT_EQ(film.height, MaxScreenHeight);
    int differ = 0;
    for (int y = 0; y < film.height; ++y) {
        for (int x = 0; x < film.width; ++x) {
            if (film.At(film.frames.size() - 1, x, y) != shot.At(x, y * 350 / MaxScreenHeight)) {
                ++differ;
            }
        }
    }
    EXPECT_EQ(differ, 0);
}

// A part of the session begins and ends with screens the whole film shows.
TEST(Timelapse, APartOfTheSession) {
    const Film whole = Filmed({"--tempo", "1"});
    const Film part = Filmed({"--tempo", "1", "--von", "2", "--bis", "0:04"});
    ASSERT_FALSE(part.frames.empty());
    EXPECT_LT(part.frames.size(), whole.frames.size());
    auto shownInWhole = [&](std::size_t frame) {
        for (const Frame& f : whole.frames) {
            if (f.screen == part.frames[frame].screen) return true;
        }
        return false;
    };
    EXPECT_TRUE(shownInWhole(0));
    EXPECT_TRUE(shownInWhole(part.frames.size() - 1));
    EXPECT_NE(part.frames.back().screen, whole.frames.back().screen);
}

// A recording that does not replay to its end leaves no film, and an earlier one as it was; a
// wrong call is refused before anything is read.
TEST(Timelapse, BadRecordingsAndCallsLeaveNoFilm) {
    struct Case {
        std::string recording, message;
    };
    const Case cases[] = {
        {"idle\nmove 10 20 30\n", "line 2"},
        {"\xFF\xFE\x00\x01", "line 1"},
        {"idle\nkey x\nidle\nmove 100 100\npress L\nmove 120 100\n", "in the middle of a stroke"},
    };
    for (const Case& c : cases) {
        const std::string dir = MakeTempDir();
        WriteFileBytes(dir + "/a.script", c.recording);
        WriteFileBytes(dir + "/film.gif", "GIF89a, the earlier film");
        const RunResult run = Timelapse({dir + "/a.script", dir + "/film.gif"});
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(dir + "/film.gif"), "GIF89a, the earlier film");
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename());
        EXPECT_EQ(left, (std::set<std::string>{"a.script", "film.gif"})) << c.message;
    }
    const RunResult missing = Timelapse({"/nonexistent/a.script", MakeTempDir() + "/f.gif"});
    EXPECT_EQ(missing.exitCode, 1);
    struct Call {
        std::vector<std::string> args;
        int exitCode;
        std::string out, err; // found in standard output and error
    };
    const Call calls[] = {
        {{"--help"}, 0, "usage: kleckso-timelapse", ""},
        {{"--version"}, 0, "kleckso-timelapse (KLECKSO!) " KLECKSO_VERSION, ""},
        {{"--tempo", "0", "a.script", "f.gif"}, 2, "", "usage"},
        {{"--bis", "1:75", "a.script", "f.gif"}, 2, "", "usage"},
        {{"--von", "10", "--bis", "5", "a.script", "f.gif"}, 2, "", "--bis"},
        {{"--gr\xC3\xB6\xC3\x9F"
          "e",
          "9", "a.script", "f.gif"},
         2,
         "",
         "usage"},
        {{"--schnell", "a.script", "f.gif"}, 2, "", "unknown option"},
        {{"a.script"}, 2, "", "usage"},
    };
    for (const Call& c : calls) {
        const RunResult run = Timelapse(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0];
        EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args[0] << ": " << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args[0] << ": " << run.err;
    }
}

std::map<std::string, std::string> FilesUnder(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        files[e.path().string()] = e.is_regular_file() ? ReadFileBytes(e.path()) : "(directory)";
    }
    return files;
}

// A recording from someone else tries to climb out of the load dialog's directory, to save over
// a picture beside it, to take shots and reports onto the user's files, and ends mid-stroke.
TEST(Timelapse, AHostileRecordingTouchesNothingOutside) {
    // The scratch directory is made beneath the user's, so that every way out leads there.
    const std::string home = MakeTempDir(), scratch = home + "/tmp";
    fs::create_directory(scratch);
    fs::create_directory(home + "/Bilder");
    const std::string picture("\x09\x00\x02\x00\xFF", 5);
    WriteFileBytes(home + "/Bilder/HAUS.KL!", picture);
    WriteFileBytes(home + "/HAUS.KL!", picture + "the user's own");
    WriteFileBytes(home + "/notizen.txt", "meine Notizen\n");
    WriteFileBytes(home + "/bild.png", "no shot");
    // The load dialog's first entry is "..", which Enter would enter; Esc and J end the dialog.
    const std::string up = "key l\nidle\nkey Home\nkey Enter\nidle\nkey Esc\nidle\nkey j\nidle\n";
    const std::string save = "key s\nidle\ntext HAUS\nkey Enter\nidle\nkey x\nidle\n";
    const std::string recording = "idle\nkey x\nidle\n" + up + up + save + "shot " + home +
                                  "/bild.png\nreport " + home + "/notizen.txt\nshot ../x.png\n" +
                                  "report ../../y.txt\nmove 100 100\npress L\nmove 120 100\n";
    WriteFileBytes(home + "/Bilder/fremd.script", recording);
    const auto before = FilesUnder(home);
    const RunResult run = Timelapse({home + "/Bilder/fremd.script", MakeTempDir() + "/film.gif"},
                                    "", {{"TMPDIR", scratch}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("in the middle of a stroke"), std::string::npos) << run.err;
    const auto after = FilesUnder(home);
    EXPECT_TRUE(after == before) << after.size() << " files, " << before.size() << " before";
    EXPECT_TRUE(fs::is_empty(scratch)) << "the scratch directory is gone";
}

// Ended by a signal in the middle, it leaves neither a film nor its scratch directory.
// A film replaces a GIF or an empty file, never the recording or another file of the user's;
// a replay saves a few dozen pictures at most, the next save failing as on a full disk.
TEST(Timelapse, AFilmReplacesOnlyAFilmAndAReplaySavesWithinALimit) {
    const std::string dir = MakeTempDir();
    const std::string recording = dir + "/sitzung.script";
    WriteFileBytes(recording, "idle\nkey x\nidle\n");
    WriteFileBytes(dir + "/notizen.txt", "meine Notizen\n");
    WriteFileBytes(dir + "/HAUS.KL!", std::string("\x09\x00\x02\x00\xFF", 5));
    for (const std::string name : {"sitzung.script", "notizen.txt", "HAUS.KL!"}) {
        const std::string before = ReadFileBytes(dir + "/" + name);
        const RunResult run = Timelapse({recording, dir + "/" + name});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(dir + "/" + name), before) << name;
    }
    WriteFileBytes(dir + "/leer.gif", "");
    EXPECT_EQ(Timelapse({recording, dir + "/leer.gif"}).exitCode, 0);
    EXPECT_EQ(Timelapse({recording, dir + "/leer.gif"}).exitCode, 0) << "a film over a film";

    std::string saves = "idle\nkey x\nidle\n";
    for (int i = 1; i <= 60; ++i) {
        saves += "key s\nidle\ntext B" + std::to_string(i) + "\nkey Enter\nidle\nkey x\nidle\n";
    }
    WriteFileBytes(dir + "/saves.script", saves);
    const std::string scratch = dir + "/tmp";
    fs::create_directory(scratch);
    const RunResult run =
        Timelapse({dir + "/saves.script", dir + "/saves.gif"}, "", {{"TMPDIR", scratch}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(std::strerror(ENOSPC)), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(scratch));
}

// The film reads the recording as the replay goes: 16 MB of `idle` lines film within 64 MB of
// address space, where holding them took some 400 MB.
TEST(Timelapse, ALongRecordingFilmsInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under a bound on the address space";
#endif
    const std::string dir = MakeTempDir();
    std::string recording;
    while (recording.size() < (16 << 20)) recording += "idle\n";
    WriteFileBytes(dir + "/lang.script", recording);
    LimitedRun run;
    run.argv = {KLECKSO_TIMELAPSE_BINARY, dir + "/lang.script", dir + "/lang.gif"};
    run.addressSpace = 64 << 20;
    const LimitedResult result = RunLimited(run);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::exists(dir + "/lang.gif"));
}

TEST(Timelapse, ASignalLeavesNothingBehind) {
    const std::string dir = MakeTempDir(), scratch = MakeTempDir();
    // A replay of some seconds: the program polls through a long hold.
    WriteFileBytes(dir + "/lang.script", "idle\nkey x\nidle\npolls 2000000000\n");
    RunOptions options;
    options.binary = KLECKSO_TIMELAPSE_BINARY;
    options.args = {dir + "/lang.script", dir + "/film.gif"};
    options.env = {{"TMPDIR", scratch}};
    options.started = [&](int pid) {
        // Once the replay has its scratch directory, it is told to end.
        for (int i = 0; i < 10000 && fs::is_empty(scratch); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, SIGTERM);
    };
    const RunResult run = RunKleckso(options);
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
    EXPECT_NE(run.err.find("not written"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(scratch)) << "the scratch directory is gone";
    EXPECT_FALSE(fs::exists(dir + "/film.gif"));
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename());
    EXPECT_EQ(left, std::set<std::string>{"lang.script"}) << "no temporary film";
}

// The README's film: the screenshot's picture painted, as a time-lapse without the boxes, so that
// it ends on the picture the screenshot shows beneath its help box.
TEST(Timelapse, TheReadmeFilm) {
    const RunResult run = Timelapse({"--tempo", "3", "--ohne-boxen",
                                     KLECKSO_SOURCE_DIR "/docs/screenshot.script", README_FILM});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Film film = ReadFilm(README_FILM, ShippedDriverFile().palette);
    ASSERT_FALSE(film.frames.empty());
    const Shot shot = ReadShot(KLECKSO_SOURCE_DIR "/docs/screenshot.png");
    int left = ScreenWidth, top = MaxScreenHeight, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (shot.At(x, y) != PanelColour) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    int differ = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const bool inBox = x >= left && x <= right && y >= top && y <= bottom;
            if (!inBox && film.At(film.frames.size() - 1, x, y) != shot.At(x, y)) ++differ;
        }
    }
    EXPECT_EQ(differ, 0);
}

} // namespace
