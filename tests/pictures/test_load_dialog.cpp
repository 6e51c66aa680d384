// The load dialog on directory trees made by the tests. The process's current directory changes
// during a test and is put back afterwards.
#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "pictures/load_dialog.h"
#include "platform/core/input_state.h"
#include "platform/graph.h"
#include "run_kleckso.h"
#include "shared_state.h"

using namespace kleckso;

namespace fs = std::filesystem;

namespace {

// Root may enter and read any directory; these tests need the refusals an ordinary user gets.
// Dropping the two file capabilities from the effective set (and back) does that.
class WithoutFileCapabilities {
  public:
    WithoutFileCapabilities() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutFileCapabilities() {
        if (active_) syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileCapabilities(const WithoutFileCapabilities&) = delete;
    WithoutFileCapabilities& operator=(const WithoutFileCapabilities&) = delete;

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

std::string Picture(std::initializer_list<uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A 640x480 header and one light red pixel at (100, 100).
const std::string OnePixelPicture = Picture({9, 0, 2, 0, 255, 100, 0, 100, 0, 12});

struct ShownEntry {
    std::string name;
    uint8_t colour; // 1 directory, 0 picture
};

// A text on a box's panel: left-justified at x, its glyphs centred on row y.
struct PanelText {
    int16_t x, y;
    std::string_view text; // code page 437
    uint8_t colour;
};

const Font& ShippedFont() {
    static const Font font = ShippedDriverFile().font;
    return font;
}

constexpr char HexDigits[] = "0123456789abcdef";

// The rectangle (both corners included) as hex rows: the panel's grey with the texts set in the
// shipped font, each glyph 8 pixels wide with its 5th row on y.
std::string OnPanel(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                    std::initializer_list<PanelText> texts) {
    const int width = x2 - x1 + 1;
    std::vector<std::string> rows(static_cast<std::size_t>(y2 - y1 + 1),
                                  std::string(static_cast<std::size_t>(width), HexDigits[7]));
    for (const PanelText& t : texts) {
        for (std::size_t i = 0; i < t.text.size(); ++i) {
            const Glyph& glyph = ShippedFont()[static_cast<uint8_t>(t.text[i])];
            for (int row = 0; row < 8; ++row) {
                for (int column = 0; column < 8; ++column) {
                    const int x = t.x + 8 * static_cast<int>(i) + column, y = t.y - 4 + row;
                    if ((glyph[row] & (0x80 >> column)) == 0 || x < x1 || x > x2 || y < y1 ||
                        y > y2) {
                        continue;
                    }
                    rows[y - y1][x - x1] = HexDigits[t.colour];
                }
            }
        }
    }
    std::string out;
    for (const std::string& row : rows) out += row + "\n";
    return out;
}

class LoadDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedCwd_ = fs::current_path();
        root_ = fs::canonical(MakeTempDir());
        outside_ = fs::canonical(MakeTempDir());
    }
    void TearDown() override {
        StopHeadless();
        fs::current_path(savedCwd_);
        std::error_code ignored;
        fs::permissions(root_ / "LOCKED", fs::perms::owner_all, ignored);
        fs::permissions(root_ / "SUB" / "NOX", fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
        fs::remove_all(outside_, ignored);
    }

    void Dir(const std::string& path) { fs::create_directories(root_ / path); }
    void File(const std::string& path, const std::string& bytes = OnePixelPicture) {
        WriteFileBytes((root_ / path).string(), bytes);
    }
    void Enter(const std::string& path) { fs::current_path(root_ / path); }

    // Script text that records the device state (and a shot) at the next wait for input.
    std::string Observe() {
        const std::string shot = ShotPath(shots_++);
        return "idle\nreport " + ReportPath() + "\nshot " + shot + "\n";
    }
    // Script lines in order; each "observe" stands for Observe().
    std::string Steps(std::initializer_list<std::string_view> lines) {
        std::string script;
        for (std::string_view line : lines) {
            script += line == "observe" ? Observe() : std::string(line) + "\n";
        }
        return script;
    }
    std::string ReportPath() const { return (outside_ / "report.txt").string(); }
    std::string ShotPath(int n) const {
        return (outside_ / ("shot" + std::to_string(n) + ".png")).string();
    }

    std::vector<std::string> Reports() const {
        std::ifstream in(ReportPath());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::string Field(const std::string& report, const std::string& name) {
        std::istringstream in(report);
        for (std::string field; in >> field;) {
            if (field.rfind(name + "=", 0) == 0) return field.substr(name.size() + 1);
        }
        return "?";
    }

    // Runs the dialog with the script; the script must let it return.
    void RunDialog(const std::string& script) {
        StartHeadless(script);
        LoadDialog();
        EXPECT_TRUE(Mouse.shown) << "the pointer is shown on return";
    }

    // What the name field of shot n shows: the glyphs of name in the colour, on the panel.
    void ExpectShown(int n, const ShownEntry& entry) {
        const Shot shot = ReadShot(ShotPath(n));
        EXPECT_EQ(ShotRect(shot, 131, 26, 226, 33),
                  OnPanel(131, 26, 226, 33, {{131, 30, entry.name, entry.colour}}))
            << "shot " << n << " should show \"" << entry.name << "\" in colour "
            << int(entry.colour);
    }

    static std::vector<ShownEntry> Listed() {
        std::vector<ShownEntry> list;
        for (int i = 1; i <= FileList.FileCount; ++i) {
            list.push_back({FileList.Entries[i].Name, FileList.Entries[i].IsDirectory});
        }
        return list;
    }

    fs::path savedCwd_, root_, outside_;
    int shots_ = 0;
};

bool operator==(const ShownEntry& a, const ShownEntry& b) {
    return a.name == b.name && a.colour == b.colour;
}
void PrintTo(const ShownEntry& e, std::ostream* os) {
    *os << "{\"" << e.name << "\", " << int(e.colour) << "}";
}

// The colours of a name: blue for a directory, black for a picture.
constexpr uint8_t Blue = 1, Black = 0;

TEST_F(LoadDialogTest, ListsDirectoriesThenPicturesAndEmptiesTheRest) {
    Dir("SUB/A");
    Dir("SUB/B");
    File("SUB/X.KL!");
    File("SUB/Y.KL!");
    File("SUB/NOTES.TXT", "text");
    Enter("SUB");
    StartHeadless("");
    FileList.Entries[7] = {"STALE", 0};
    BuildFileList();
    const std::vector<ShownEntry> expected = {
        {"..", Blue}, {"A", Blue}, {"B", Blue}, {"X", Black}, {"Y", Black}};
    EXPECT_EQ(Listed(), expected);
    for (int i = 6; i <= MaxFileEntries; ++i) {
        EXPECT_EQ(FileList.Entries[i].Name, "") << i;
        EXPECT_EQ(FileList.Entries[i].IsDirectory, 1) << i;
    }
}

// Attributes decide what the first search lists; the second lists every match as a picture.
TEST_F(LoadDialogTest, ListsByAttributesAndPattern) {
    Dir("SUB/.HIDDEN");
    Dir("SUB/REAL");
    fs::create_directory_symlink(root_ / "SUB" / "REAL", root_ / "SUB" / "LINK");
    fs::create_symlink(root_ / "SUB" / "MISSING", root_ / "SUB" / "BROKEN");
    Dir("SUB/PIC.KL!");
    File("SUB/.KL!");
    File("SUB/LOWER.kl!");
    File("SUB/RO.KL!");
    fs::permissions(root_ / "SUB" / "RO.KL!", fs::perms::owner_read);
    File("SUB/TWO.DOTS.KL!");
    File("SUB/NOEXT");
    Enter("SUB");
    StartHeadless("");
    BuildFileList();
    const std::vector<ShownEntry> expected = {{"..", Blue},   {"LINK", Blue}, {"PIC.KL!", Blue},
                                              {"REAL", Blue}, {"", Black},    {"LOWER", Black},
                                              {"PIC", Black}, {"RO", Black}};
    EXPECT_EQ(Listed(), expected);
}

TEST_F(LoadDialogTest, ListsAtMost99EntriesDirectoriesFirst) {
    struct Case {
        int directories, pictures;
        int listedDirectories, listedPictures; // ".." included
    };
    const Case cases[] = {{60, 50, 61, 38}, {120, 3, 99, 0}, {0, 98, 1, 98}, {0, 99, 1, 98}};
    for (const Case& c : cases) {
        fs::current_path(savedCwd_);
        fs::remove_all(root_ / "SUB");
        Dir("SUB");
        for (int i = 0; i < c.directories; ++i) Dir("SUB/D" + std::to_string(1000 + i));
        for (int i = 0; i < c.pictures; ++i) File("SUB/P" + std::to_string(1000 + i) + ".KL!");
        Enter("SUB");
        StartHeadless("");
        BuildFileList();
        SCOPED_TRACE(std::to_string(c.directories) + " directories, " + std::to_string(c.pictures) +
                     " pictures");
        ASSERT_EQ(FileList.FileCount, c.listedDirectories + c.listedPictures);
        for (int i = 1; i <= FileList.FileCount; ++i) {
            EXPECT_EQ(FileList.Entries[i].IsDirectory, i <= c.listedDirectories ? 1 : 0) << i;
        }
        if (c.listedPictures > 0) {
            EXPECT_EQ(FileList.Entries[99].Name, "P" + std::to_string(1000 + c.listedPictures - 1));
        }
        StopHeadless();
    }
}

// Each row: keys after the dialog opened, then the entry shown. The list is
// "..", A, B, X, Y with X selected.
TEST_F(LoadDialogTest, StepsThroughTheListWithoutWrapping) {
    struct Case {
        std::string keys;
        ShownEntry shown;
    };
    const Case cases[] = {
        {"", {"X", Black}},     {"Up", {"B", Blue}},
        {"Down", {"Y", Black}}, {"Down Down", {"Y", Black}},
        {"Home", {"..", Blue}}, {"Home Up", {"..", Blue}},
        {"End", {"Y", Black}},  {"Up Up Up Up Up Down", {"A", Blue}},
        {"a", {"X", Black}},    {"F5 Tab", {"X", Black}},
    };
    Dir("SUB/A");
    Dir("SUB/B");
    File("SUB/X.KL!");
    File("SUB/Y.KL!");
    for (const Case& c : cases) {
        SCOPED_TRACE("keys: " + c.keys);
        Enter("SUB");
        const int first = shots_;
        std::string script = Observe(); // the first entry shown
        std::istringstream keys(c.keys);
        for (std::string key; keys >> key;) script += "key " + key + "\n" + Observe();
        script += "key Esc\n";
        RunDialog(script);
        EXPECT_EQ(State.FileName, c.shown.name);
        EXPECT_EQ(State.EntryResult, 27);
        ExpectShown(first, {"X", Black});
        ExpectShown(shots_ - 1, c.shown);
        EXPECT_EQ(Field(Reports().back(), "colour"), std::to_string(c.shown.colour));
        EXPECT_EQ(fs::current_path(), root_ / "SUB");
        StopHeadless();
    }
}

// A click counts in the band 24 < y < 36 and is decided by where the buttons come up.
TEST_F(LoadDialogTest, ClicksAreDecidedAtTheRelease) {
    struct Point {
        int x, y;
    };
    struct Case {
        std::vector<Point> path; // pressed at the first point, released at the last
        std::string shown;
    };
    const Case cases[] = {
        {{{253, 30}}, "Y"}, // next
        {{{243, 30}}, "B"}, // previous
        {{{239, 30}}, "B"}, // the edges of both arrows
        {{{248, 30}}, "B"},
        {{{249, 30}}, "Y"},
        {{{258, 30}}, "Y"},
        {{{253, 30}, {243, 30}}, "B"},            // pressed on next, released on previous
        {{{243, 31}, {253, 31}}, "Y"},            // and the other way
        {{{253, 30}, {253, 45}, {243, 45}}, "B"}, // the last position counts, wherever
        {{{253, 25}}, "Y"},                       // top row of the band
        {{{253, 35}}, "Y"},                       // bottom row
        {{{253, 24}}, "X"},                       // above the band
        {{{253, 36}}, "X"},                       // below it
        {{{253, 30}, {253, 45}}, "Y"},            // the band counts at the press only
        {{{228, 30}}, "X"},                       // left of the marks
        {{{270, 30}}, "X"},                       // right of them
        {{{253, 30}, {300, 30}}, "X"},            // released off the marks
        {{{130, 30}}, "X"},                       // on the name
    };
    Dir("SUB/A");
    Dir("SUB/B");
    File("SUB/X.KL!");
    File("SUB/Y.KL!");
    for (const Case& c : cases) {
        std::string script = "idle\n";
        std::string trace;
        for (const Point& p : c.path) {
            const std::string at = std::to_string(p.x) + " " + std::to_string(p.y);
            script += "move " + at + "\n" + (trace.empty() ? "press R\n" : "");
            trace += "(" + at + ")";
        }
        SCOPED_TRACE(trace);
        fs::remove(ReportPath());
        Enter("SUB");
        RunDialog(script + "release\nidle\nreport " + ReportPath() + "\nkey Esc\n");
        EXPECT_EQ(State.FileName, c.shown);
        EXPECT_EQ(Reports().size(), 1u) << "the browser stayed open until Esc";
        StopHeadless();
    }
}

// The tick reaches from x 229 to 238, the X from 259 to 269.
TEST_F(LoadDialogTest, TheEdgesOfTheTickAndTheCancelMark) {
    struct Case {
        int x;
        int16_t result;
    };
    const Case cases[] = {{229, 13}, {238, 13}, {259, 27}, {269, 27}};
    Dir("SUB");
    File("SUB/X.KL!");
    for (const Case& c : cases) {
        SCOPED_TRACE("click at x " + std::to_string(c.x));
        Enter("SUB");
        // A load ends with the success box, which the last key acknowledges.
        RunDialog("idle\nclick " + std::to_string(c.x) + " 30\nidle\nkey x\n");
        EXPECT_EQ(State.EntryResult, c.result);
        EXPECT_EQ(GetPixel(100, 100), c.result == 13 ? 12 : 0);
        StopHeadless();
    }
}

TEST_F(LoadDialogTest, TheCancelMarkClosesWithoutLoading) {
    Dir("SUB");
    File("SUB/X.KL!");
    Enter("SUB");
    RunDialog("idle\nclick 264 31\n");
    EXPECT_EQ(State.EntryResult, 27);
    EXPECT_EQ(GetPixel(100, 100), 0) << "nothing loaded";
    for (int16_t y = 20; y <= 40; ++y) {
        for (int16_t x = 20; x <= 277; ++x)
            ASSERT_EQ(GetPixel(x, y), 0) << "box left at " << x << "," << y;
    }
}

// Entering directories changes the current directory for good; each new list selects anew.
TEST_F(LoadDialogTest, EntersDirectoriesAndStaysThere) {
    Dir("TOP/DEEP");
    Dir("TOP/EMPTY");
    File("TOP/DEEP/INNER.KL!");
    Enter("TOP");
    // TOP: "..", DEEP, EMPTY, no picture: the last directory is shown.
    std::string script = Observe();                       // 0: EMPTY
    script += "key Enter\n" + Observe();                  // 1: in EMPTY, ".."
    script += "key Enter\n" + Observe();                  // 2: back in TOP, EMPTY
    script += "key Up\nidle\nclick 233 30\n" + Observe(); // 3: in DEEP, INNER
    script += "key Esc\n";
    RunDialog(script);
    ExpectShown(0, {"EMPTY", Blue});
    ExpectShown(1, {"..", Blue});
    ExpectShown(2, {"EMPTY", Blue});
    ExpectShown(3, {"INNER", Black});
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 4u);
    const std::string cwds[] = {"TOP", "TOP/EMPTY", "TOP", "TOP/DEEP"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Field(reports[i], "cwd"), (root_ / cwds[i]).string()) << i;
    EXPECT_EQ(fs::current_path(), root_ / "TOP" / "DEEP") << "the change is not undone";
    EXPECT_EQ(GetPixel(100, 100), 0) << "nothing loaded";
}

TEST_F(LoadDialogTest, EntersASymlinkToADirectory) {
    Dir("SUB/REAL");
    File("SUB/REAL/INNER.KL!");
    fs::create_directory_symlink(root_ / "SUB" / "REAL", root_ / "SUB" / "LINK");
    Enter("SUB");
    // "..", LINK, REAL: REAL is shown, LINK is one up.
    RunDialog("idle\nkey Up Enter\n" + Observe() + "key Esc\n");
    ExpectShown(0, {"INNER", Black});
    EXPECT_EQ(fs::canonical(fs::current_path()), root_ / "SUB" / "REAL");
}

TEST_F(LoadDialogTest, ADirectoryThatCannotBeEnteredListsTheSameAgain) {
    Dir("SUB/NOX");
    Dir("SUB/OTHER");
    fs::permissions(root_ / "SUB" / "NOX", fs::perms::owner_read);
    Enter("SUB");
    WithoutFileCapabilities asAUser;
    if (chdir("NOX") == 0) {
        fs::current_path(root_ / "SUB");
        GTEST_SKIP() << "this process may enter any directory";
    }
    // "..", NOX, OTHER: OTHER shown; Up to NOX, Enter fails, the list starts again at OTHER.
    RunDialog(Steps({"idle", "key Up", "observe", "key Enter", "observe", "key Esc"}));
    ExpectShown(0, {"NOX", Blue});
    ExpectShown(1, {"OTHER", Blue});
    EXPECT_EQ(fs::current_path(), root_ / "SUB");
}

// A directory that cannot be read lists nothing: no name, the moves do nothing, Enter and the
// tick only list it again, Esc leaves.
TEST_F(LoadDialogTest, AnUnreadableDirectoryGivesAnEmptyList) {
    Dir("LOCKED");
    Enter("LOCKED");
    fs::permissions(root_ / "LOCKED", fs::perms::owner_exec);
    WithoutFileCapabilities asAUser;
    if (DIR* readable = opendir(".")) {
        closedir(readable);
        GTEST_SKIP() << "this process may read any directory";
    }
    std::string script = Observe();
    for (const char* action :
         {"key Down", "key Up", "key End", "key Home", "key Enter", "click 233 30"}) {
        script += std::string(action) + "\n" + Observe();
    }
    script += "key Esc\n";
    RunDialog(script);
    EXPECT_EQ(FileList.FileCount, 0);
    EXPECT_EQ(State.FileName, "");
    for (int n = 0; n < shots_; ++n) ExpectShown(n, {"", Blue});
    EXPECT_EQ(fs::current_path(), root_ / "LOCKED");
}

TEST_F(LoadDialogTest, LoadsThePictureAfterTheBoxHasClosed) {
    struct Case {
        std::string name, bytes;
        bool success;  // the success box follows the load
        uint8_t pixel; // at (100, 100) afterwards
    };
    const Case cases[] = {
        {"GOOD.KL!", OnePixelPicture, true, 12},
        {"EMPTY.KL!", "", true, 0},
        {"OTHER.KL!", Picture({3, 0, 1, 0, 255, 100, 0, 100, 0, 5}), true, 5}, // a notice first
        {"BADHEAD.KL!", Picture({100, 0, 100, 0, 12}), false, 0},
        {"CUT.KL!", OnePixelPicture + Picture({1, 0, 1}), false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::current_path(savedCwd_);
        fs::remove_all(root_ / "SUB");
        Dir("SUB");
        File("SUB/" + c.name, c.bytes);
        Enter("SUB");
        std::string script = "idle\nkey Enter\n";
        if (c.name == "OTHER.KL!") script += Observe() + "key x\n"; // the resolution notice
        script += Observe() + "key x\n"; // the success box, or the error box
        fs::remove(ReportPath());
        RunDialog(script);
        const std::vector<std::string> reports = Reports();
        ASSERT_FALSE(reports.empty());
        // The success box waits with the pointer shown, an error box with it hidden.
        EXPECT_EQ(Field(reports.back(), "cursor"), c.success ? "shown" : "hidden");
        EXPECT_EQ(Field(reports.back(), "colour"), c.success ? "0" : "12");
        EXPECT_EQ(GetPixel(100, 100), c.pixel);
        EXPECT_EQ(GetPixel(30, 30), 0) << "the boxes are gone";
        EXPECT_EQ(State.DialogAnswer, 0);
        StopHeadless();
    }
}

TEST_F(LoadDialogTest, ADirectoryNamedLikeAPictureFailsToLoad) {
    Dir("SUB/PIC.KL!");
    Enter("SUB");
    // "..", PIC.KL! (directory), PIC (picture): the picture is shown first.
    RunDialog(Steps({"observe", "key Enter", "observe", "key x"}));
    ExpectShown(0, {"PIC", Black});
    EXPECT_EQ(Field(Reports().back(), "cursor"), "hidden") << "an error box, no success box";
    EXPECT_EQ(fs::current_path(), root_ / "SUB");
}

// The label and the marks are drawn once; only the name is erased and drawn again.
TEST_F(LoadDialogTest, DrawsTheBrowserAndErasesTheNameCompletely) {
    Dir("SUB/A");
    File("SUB/LONGNAME.KL!");
    Enter("SUB");
    RunDialog(Steps({"observe", "key Up", "observe", "key Esc"}));
    ExpectShown(0, {"LONGNAME", Black});
    ExpectShown(1, {"A", Blue});
    const Shot shot = ReadShot(ShotPath(1));
    // The label and the marks in black at their places: the tick, the arrows up and down, X;
    // nothing else on the panel beside the name field.
    const std::initializer_list<PanelText> marks = {{30, 30, "Laden Datei:", Black},
                                                    {230, 30, "\xFB", Black},
                                                    {240, 31, "\x1E", Black},
                                                    {250, 31, "\x1F", Black},
                                                    {261, 31, "X", Black}};
    EXPECT_EQ(ShotRect(shot, 25, 25, 130, 35), OnPanel(25, 25, 130, 35, marks));
    EXPECT_EQ(ShotRect(shot, 227, 25, 272, 35), OnPanel(227, 25, 272, 35, marks));
}

} // namespace

namespace {

// The whole road in the program: L opens the browser, a directory is entered, a picture loaded,
// and a later save goes to the directory the browser left.
TEST(LoadDialogEndToEnd, LoadsFromASubdirectoryAndSavesThere) {
    const std::string dir = MakeTempDir();
    fs::create_directory(dir + "/SUB");
    WriteFileBytes(dir + "/SUB/P.KL!", OnePixelPicture);
    RunOptions options;
    options.cwd = dir;
    options.script = "idle\nkey x\n"                            // greeting
                     "idle\nkey l\nidle\nkey Enter\n"           // SUB is shown; enter it
                     "idle\nkey Enter\nidle\nshot loaded.png\n" // P is shown; load it
                     "key x\nidle\nkey s\nidle\ntext NEU\nkey Enter\nidle\nkey x\n"
                     "idle\nkey q\nidle\nkey j\nidle\nkey x\n";
    const RunResult result = RunKleckso(options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Shot loaded = ReadShot(dir + "/loaded.png");
    EXPECT_EQ(loaded.At(100, 100), 12);
    EXPECT_EQ(loaded.At(25, 38), 7) << "the success box";
    EXPECT_EQ(ReadFileBytes(dir + "/SUB/NEU.KL!"), OnePixelPicture);
    EXPECT_FALSE(fs::exists(dir + "/NEU.KL!"));
}

} // namespace
