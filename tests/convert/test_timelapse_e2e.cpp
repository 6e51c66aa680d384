// kleckso-timelapse: a session recorded headless (strokes in two colours, the colour picker,
// help, a save, a clear and a load) made into films, which giflib decodes again and the test
// lays frame over frame; bad and hostile recordings.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/pop_up_box.h"
#include "platform/film.h"
#include "run_kleckso.h"

namespace {

namespace fs = std::filesystem;

constexpr int StrokeLeft = 100, StrokeRight = 300, StrokeY = 200;

struct Frame {
    int x = 0, y = 0, width = 0, height = 0, delay = 0;
    std::vector<uint8_t> screen; // the whole film's area once this frame is laid down
};

struct Film {
    int width = 0, height = 0;
    std::vector<Rgb> palette;
    std::vector<Frame> frames;
    uint8_t At(std::size_t frame, int x, int y) const {
        return frames[frame].screen[static_cast<std::size_t>(y) * width + x];
    }
};

Film ReadFilm(const std::string& path) {
    Film film;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        ADD_FAILURE() << path << ": " << GifErrorString(error);
        return film;
    }
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << path << ": " << GifErrorString(gif->Error);
    film.width = gif->SWidth;
    film.height = gif->SHeight;
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType c = gif->SColorMap->Colors[i];
            film.palette.push_back({c.Red, c.Green, c.Blue});
        }
    }
    std::vector<uint8_t> screen(static_cast<std::size_t>(film.width) * film.height, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        EXPECT_EQ(d.ColorMap, nullptr) << "frame " << i << " has a palette of its own";
        EXPECT_TRUE(d.Left >= 0 && d.Top >= 0 && d.Left + d.Width <= film.width &&
                    d.Top + d.Height <= film.height)
            << "frame " << i << " lies outside the film";
        Frame frame{d.Left, d.Top, d.Width, d.Height, 0, {}};
        GraphicsControlBlock control{};
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) frame.delay = control.DelayTime;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                screen[static_cast<std::size_t>(d.Top + y) * film.width + d.Left + x] =
                    image.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
            }
        }
        frame.screen = screen;
        film.frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    return film;
}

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
    return ReadFilm(film);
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
    ASSERT_EQ(film.palette.size(), palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i) {
        EXPECT_TRUE(film.palette[i].r == palette[i].r && film.palette[i].g == palette[i].g &&
                    film.palette[i].b == palette[i].b)
            << "colour " << i;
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
    const Film film = ReadFilm(dir + "/ega.gif");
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
        WriteFileBytes(dir + "/film.gif", "the earlier film");
        const RunResult run = Timelapse({dir + "/a.script", dir + "/film.gif"});
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(dir + "/film.gif"), "the earlier film");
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
        {{"--version"}, 0, "kleckso-timelapse (KLECKSO!) 1.0", ""},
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
    const Film film = ReadFilm(README_FILM);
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
