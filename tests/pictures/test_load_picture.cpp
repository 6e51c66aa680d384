/*
 * Feeds LoadPictureFile hand-built byte strings on a headless screen and compares what it leaves
 * behind: the pixels, State.DialogAnswer, Mouse.shown and the screenshots of its boxes. A round
 * starts the headless screen with a script of answers, writes the picture file, loads it, checks,
 * and stops the screen again. The script has to be given before the load, because the boxes are
 * answered while LoadPictureFile is still running. The rounds of a test share one scratch
 * directory, so what one leaves on disk must be cleared or overwritten before it can mislead the
 * next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "load_model.h"
#include "picture_test_support.h"
#include "pictures/file_error_box.h"
#include "pictures/load_picture.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "shared_state.h"

using namespace kleckso;

namespace {

struct Pixel {
    int16_t x, y;
    uint8_t colour;
};

// Walks column by column, so the result is ordered by x and then y, whatever the order of the
// records. Expected lists must be written in that order: a file with (639,479) before (7,3) is
// still expected as (7,3), (639,479).
std::vector<Pixel> NonBlackPixels() {
    std::vector<Pixel> pixels;
    for (int16_t x = 0; x <= GetMaxX(); ++x)
        for (int16_t y = 0; y <= GetMaxY(); ++y)
            if (const uint8_t c = GetPixel(x, y); c != 0) pixels.push_back({x, y, c});
    return pixels;
}

// The boxes a script answers, one shot each: "idle, shot, key Enter" per box.
std::string AnswerBoxes(const ScratchDirectory& scratch, int count) {
    // The shot is taken before Enter closes the box, so the existence of box1.png is the tests'
    // proof that a second box appeared. Asking for more answers than expected boxes is intended:
    // it lets a surplus box be photographed and reported.
    std::string script;
    for (int i = 0; i < count; ++i) {
        script +=
            "idle\nshot " + scratch.Shot("box" + std::to_string(i) + ".png") + "\nkey Enter\n";
    }
    return script;
}

class LoadPicture : public ::testing::Test {
  protected:
    ScratchDirectory scratch;
    // Needed when an ASSERT leaves a test before its own StopHeadless. After a loop that ran to
    // its end this is a second call in a row, so StopHeadless has to bear being repeated.
    void TearDown() override { StopHeadless(); }
};

// Every outcome of the reading rules on a blank screen: the boxes in order, DialogAnswer, and
// what is drawn.
TEST_F(LoadPicture, OutcomesOfTheReadingRules) {
    struct Case {
        const char* what;
        // Not the same as an empty string: without a file the load shows box 2 and answers 'J',
        // while a file of no bytes is an empty picture with no box.
        std::optional<std::string> file; // none: there is no file
        int16_t driver, mode;            // the screen it is loaded on
        // Codes for FileErrorMessage in the order shown: 2 for a missing file, 100 for a record
        // cut short, 0 for a refused header, or one of the resolution notices.
        std::vector<int16_t> boxes;
        // 'J' after a failed load, 0 after one that reached the end. A notice alone leaves it 0.
        uint8_t answer;
        std::vector<Pixel> drawn;
    };
    // Records drawn before a failure stay, which is why a cut file can have both box 100 and
    // pixels. Rows are clipped to the running mode: on 640x350 the last row is 349, so the record
    // at 350 vanishes. The mode 0x0102 raises no notice on mode 0 although its low byte is 2. Of
    // the large colours, 0xFA keeps 10, while 0x10 keeps 0, paints black and so is missing from
    // the expected list.
    const Case cases[] = {
        {"no such file", std::nullopt, 9, 2, {2}, 'J', {}},
        {"empty file", "", 9, 2, {}, 0, {}},
        {"1 byte", Bytes({9}), 9, 2, {100}, 'J', {}},
        {"2 bytes", Bytes({9, 0}), 9, 2, {100}, 'J', {}},
        {"3 bytes", Bytes({9, 0, 2}), 9, 2, {100}, 'J', {}},
        {"4 bytes", Bytes({9, 0, 2, 0}), 9, 2, {100}, 'J', {}},
        {"header only", Header(9, 2), 9, 2, {}, 0, {}},
        {"7 bytes", Header(9, 2) + Bytes({1, 0}), 9, 2, {100}, 'J', {}},
        {"last record cut short",
         Header(9, 2) + Record(4, 5, 6) + Bytes({1, 0, 1}),
         9,
         2,
         {100},
         'J',
         {{4, 5, 6}}},
        {"driver 1", Header(1, 2) + Record(4, 5, 6), 9, 2, {0}, 'J', {}},
        {"driver 0", Header(0, 2) + Record(4, 5, 6), 9, 2, {0}, 'J', {}},
        {"marker 254", Record(9, 2, 254) + Record(4, 5, 6), 9, 2, {0}, 'J', {}},
        {"body record first", Record(4, 5, 6) + Record(5, 5, 6), 9, 2, {0}, 'J', {}},
        {"three records",
         Header(9, 2) + Record(0, 0, 1) + Record(639, 479, 15) + Record(7, 3, 8),
         9,
         2,
         {},
         0,
         {{0, 0, 1}, {7, 3, 8}, {639, 479, 15}}},
        {"640x480 file on 640x350",
         Header(9, 2) + Record(3, 349, 4) + Record(3, 350, 4),
         3,
         1,
         {NoticeFor640x480},
         0,
         {{3, 349, 4}}},
        {"640x350 file on 640x480",
         Header(3, 1) + Record(3, 3, 4),
         9,
         2,
         {NoticeFor640x350},
         0,
         {{3, 3, 4}}},
        {"640x200 file on 640x480",
         Header(3, 0) + Record(3, 3, 4),
         9,
         2,
         {NoticeFor640x200},
         0,
         {{3, 3, 4}}},
        {"640x200 file on 640x350",
         Header(4, 0) + Record(3, 3, 4),
         3,
         1,
         {NoticeFor640x200},
         0,
         {{3, 3, 4}}},
        {"mode 5 header", Header(9, 5) + Record(3, 3, 4), 9, 2, {}, 0, {{3, 3, 4}}},
        {"mode 0x0102 header", Header(3, 0x102) + Record(3, 3, 4), 3, 0, {}, 0, {{3, 3, 4}}},
        {"driver 4 file on driver 3", Header(4, 0) + Record(3, 199, 4), 3, 0, {}, 0, {{3, 199, 4}}},
        {"driver 3 file on driver 4", Header(3, 0) + Record(3, 199, 4), 4, 0, {}, 0, {{3, 199, 4}}},
        {"notice, then a record cut short",
         Header(3, 1) + Record(1, 1, 2) + Bytes({5}),
         9,
         2,
         {NoticeFor640x350, 100},
         'J',
         {{1, 1, 2}}},
        {"positions off the screen",
         Header(9, 2) + Record(640, 0, 15) + Record(0, 480, 15) + Record(0xFFFF, 0xFFFF, 15) +
             Record(0x8000, 5, 15) + Record(5, 0x8000, 15) + Record(2, 2, 3),
         9,
         2,
         {},
         0,
         {{2, 2, 3}}},
        {"row 200 on 640x200",
         Header(3, 0) + Record(9, 200, 15) + Record(9, 199, 14),
         3,
         0,
         {},
         0,
         {{9, 199, 14}}},
        {"the later record wins",
         Header(9, 2) + Record(7, 7, 1) + Record(7, 7, 2),
         9,
         2,
         {},
         0,
         {{7, 7, 2}}},
        {"colours above 15 keep their low four bits",
         Header(9, 2) + Record(3, 3, 0x1F) + Record(4, 4, 0xFA) + Record(5, 5, 0x10),
         9,
         2,
         {},
         0,
         {{3, 3, 15}, {4, 4, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects more than two boxes, so the third answer is there to catch one too many.
        StartHeadless(AnswerBoxes(scratch, 3), c.driver, c.mode);
        // Shot names repeat from case to case; a box0.png left by the previous one would pass for
        // a box of this one.
        std::filesystem::remove_all(scratch.shots);
        std::filesystem::create_directory(scratch.shots);
        if (c.file) WriteFileBytes("BILD.KL!", *c.file);

        LoadPictureFile("BILD", false);

        EXPECT_EQ(State.DialogAnswer, c.answer);
        EXPECT_FALSE(Mouse.shown);
        const std::vector<Pixel> drawn = NonBlackPixels();
        // Must be an ASSERT, since the loop below indexes both lists with the same i.
        ASSERT_EQ(drawn.size(), c.drawn.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].x, c.drawn[i].x);
            EXPECT_EQ(drawn[i].y, c.drawn[i].y);
            EXPECT_EQ(drawn[i].colour, c.drawn[i].colour);
        }
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            const std::string shot = scratch.Shot("box" + std::to_string(i) + ".png");
            ASSERT_TRUE(FileExists(shot)) << "box " << i << " not shown";
            ExpectFileErrorBox(ReadShot(shot), FileErrorMessage(c.boxes[i]));
        }
        // Boxes count from 0, so after two expected ones box2.png is the first that must not
        // exist.
        EXPECT_FALSE(FileExists(scratch.Shot("box" + std::to_string(c.boxes.size()) + ".png")))
            << "one box too many";
        StopHeadless();
        // Removing a file that was never written just returns false, so the case without a file
        // needs no check here.
        std::filesystem::remove("BILD.KL!");
    }
}

// The file's non-black pixels go over the drawing; where the file has nothing, the drawing
// stays; a record of colour 0 paints black.
TEST_F(LoadPicture, MergesOntoTheDrawingOnTheScreen) {
    StartHeadless("");
    SetColor(4);
    Line(0, 10, 639, 10);
    WriteFileBytes("BILD.KL!",
                   Header(9, 2) + Record(5, 10, 14) + Record(6, 10, 0) + Record(5, 11, 2));
    LoadPictureFile("BILD", true);
    EXPECT_EQ(State.DialogAnswer, 0);
    EXPECT_EQ(GetPixel(4, 10), 4);
    EXPECT_EQ(GetPixel(5, 10), 14);
    EXPECT_EQ(GetPixel(6, 10), 0);
    EXPECT_EQ(GetPixel(7, 10), 4);
    EXPECT_EQ(GetPixel(5, 11), 2);
    // The line gives 640 pixels; (6,10) turns black and takes one away, (5,11) adds one, and
    // (5,10) merely changes colour.
    EXPECT_EQ(NonBlackPixels().size(), 640u - 1 + 1);
    EXPECT_FALSE(Mouse.shown) << "a load that reached the end leaves the cursor hidden";
}

// The cursor comes back after an error box only when the caller asks for it.
TEST_F(LoadPicture, CursorAfterAnErrorOnlyWhenAsked) {
    struct Case {
        std::optional<std::string> file;
        bool showMouseAfterError;
        bool shown;
    };
    // The same truncated file runs with both flags, so the flag alone decides there. The last two
    // rows ask for the cursor too, but their loads reach the end and leave it hidden.
    const Case cases[] = {
        {std::nullopt, true, true},
        {std::nullopt, false, false},
        {Bytes({9, 0}), true, true},
        {Header(1, 2), true, true},
        {Header(9, 2) + Bytes({1}), true, true},
        {Header(9, 2) + Bytes({1}), false, false},
        {Header(3, 1), true, false}, // the resolution notice is no error
        {Header(9, 2), true, false},
    };
    for (const Case& c : cases) {
        StartHeadless(AnswerBoxes(scratch, 2));
        if (c.file) WriteFileBytes("BILD.KL!", *c.file);
        LoadPictureFile("BILD", c.showMouseAfterError);
        EXPECT_EQ(Mouse.shown, c.shown)
            << (c.file ? c.file->size() : 0) << " bytes, " << c.showMouseAfterError;
        StopHeadless();
        std::filesystem::remove("BILD.KL!");
    }
}

// A key or a click during the replay asks whether to stop; J stops after the records drawn so
// far, N and Esc go on to the end.
TEST_F(LoadPicture, StopQuestionDuringTheReplay) {
    struct Case {
        const char* interrupt;
        const char* answer;
        // 27 is the Esc character; a small j or n is expected back as the capital.
        uint8_t dialogAnswer;
        bool complete;
    };
    const Case cases[] = {
        {"key x", "key J", 'J', false},
        {"key x", "key j", 'J', false},
        {"key x", "key N", 'N', true},
        {"key Space", "key Esc", 27, true},
        {"press L\nrelease", "key J", 'J', false},
        {"press R\nrelease", "key n", 'N', true},
    };
    // More than one screen row: record 700 lands at (60,1). The replay has to be long enough for
    // the scripted interrupt to arrive before its end, or the cases that stop would fail.
    constexpr int Records = 1000;
    std::string file = Header(9, 2);
    for (int i = 0; i < Records; ++i)
        file += Record(static_cast<uint16_t>(i % 640), static_cast<uint16_t>(i / 640), 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.interrupt) + " then " + c.answer);
        // The first key or click only raises the question; the second, after the idle, answers it.
        StartHeadless(std::string("polls 300\n") + c.interrupt + "\nidle\n" + c.answer + "\n");
        WriteFileBytes("BILD.KL!", file);
        LoadPictureFile("BILD", true);
        EXPECT_EQ(State.DialogAnswer, c.dialogAnswer);
        EXPECT_FALSE(Mouse.shown);
        EXPECT_EQ(KeysWaiting(), 0u) << "the interrupting key answers nothing";
        // Whatever was drawn is a beginning of the file, and the stop came after some records.
        int drawn = 0;
        // Counts the unbroken run from the start of the file, in record order, and ends at the
        // first pixel not drawn.
        while (drawn < Records &&
               GetPixel(static_cast<int16_t>(drawn % 640), static_cast<int16_t>(drawn / 640)) == 9)
            ++drawn;
        // Equal totals mean that nothing was drawn beyond the first gap.
        EXPECT_EQ(NonBlackPixels().size(), static_cast<std::size_t>(drawn));
        if (c.complete) {
            EXPECT_EQ(drawn, Records);
        } else {
            EXPECT_GT(drawn, 0);
            EXPECT_LT(drawn, Records);
        }
        StopHeadless();
    }
}

// The name is given without the extension; the file is found whatever the case on disk.
TEST_F(LoadPicture, AddsTheExtensionAndIgnoresCase) {
    StartHeadless("");
    WriteFileBytes("bild.kl!", Header(9, 2) + Record(1, 2, 3));
    LoadPictureFile("BILD", true);
    EXPECT_EQ(State.DialogAnswer, 0);
    EXPECT_EQ(GetPixel(1, 2), 3);
}

TEST_F(LoadPicture, ReadOnlyPictureLoads) {
    StartHeadless("");
    WriteFileBytes("BILD.KL!", Header(9, 2) + Record(1, 2, 3));
    // Without write permission, a load that opened the file for writing would fail here, unless
    // the test runs as root.
    ASSERT_EQ(chmod("BILD.KL!", 0444), 0);
    LoadPictureFile("BILD", true);
    EXPECT_EQ(State.DialogAnswer, 0);
    EXPECT_EQ(GetPixel(1, 2), 3);
}

// Seeded random files, most of them near the valid format, against the reading rules.
TEST_F(LoadPicture, RandomFilesFollowTheReadingRules) {
    // The fixed seed repeats the same files on the same build, so a reported round can be run
    // again. An added or removed call to random() changes all the files after it.
    std::mt19937 random(20240611);
    const std::pair<int16_t, int16_t> modes[] = {{9, 2}, {3, 1}, {3, 0}};
    for (int round = 0; round < 150; ++round) {
        const auto [driver, mode] = modes[round % 3];
        std::string bytes;
        const int shape = static_cast<int>(random() % 4);
        if (shape == 0) { // any bytes at all
            const std::size_t length = random() % 40;
            for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(random()));
        } else {
            // Driver 1 is the one the reader refuses, so some headers fail although their marker
            // is right.
            const uint16_t drivers[] = {9, 4, 3, 1};
            bytes = Header(drivers[random() % 4], static_cast<uint16_t>(random() % 4));
            // Byte 4 of the header is its marker; a random value there is still 255 once in 256
            // times.
            if (shape == 3) bytes[4] = static_cast<char>(random());
            const int records = static_cast<int>(random() % 60);
            for (int i = 0; i < records; ++i) {
                // Three records in four lie on the screen or just past it, with x up to 699 and y
                // up to 519; the rest use the whole 16-bit range.
                const bool near = random() % 4 != 0;
                bytes += Record(static_cast<uint16_t>(near ? random() % 700 : random()),
                                static_cast<uint16_t>(near ? random() % 520 : random()),
                                static_cast<uint8_t>(random()));
            }
            // Cuts up to four bytes in about a third of the files. The header alone has five, so
            // the size cannot fall below one.
            bytes.resize(bytes.size() - (random() % 3 == 0 ? random() % 5 : 0));
        }

        StartHeadless(AnswerBoxes(scratch, 2), driver, mode);
        SetColor(static_cast<uint16_t>(round % 16));
        // The far end stays within rows 0 to 199, which exist even on the 200-line screen. In
        // rounds where the colour is 0 the background stays black.
        Line(0, 0, 639, static_cast<int16_t>(round % 200)); // something to merge onto
        const int maxY = GetMaxY();
        // Copied before the load, row by row: pixel (3,2) is at 2 * 640 + 3 = 1283.
        // ApplyReadingRules then turns this copy into the screen the load should produce.
        std::vector<uint8_t> expected;
        for (int y = 0; y <= maxY; ++y)
            for (int x = 0; x < 640; ++x)
                expected.push_back(GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)));
        const ExpectedLoad outcome =
            ApplyReadingRules(bytes, static_cast<uint16_t>(mode), maxY, expected);
        WriteFileBytes("BILD.KL!", bytes);

        LoadPictureFile("BILD", false);

        EXPECT_EQ(State.DialogAnswer, outcome.failed ? 'J' : 0) << "round " << round;
        // Counting gives one failure per round instead of up to 307200 messages.
        int wrong = 0;
        for (int y = 0; y <= maxY; ++y)
            for (int x = 0; x < 640; ++x)
                if (GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) !=
                    expected[static_cast<std::size_t>(y) * 640 + x])
                    ++wrong;
        EXPECT_EQ(wrong, 0) << "round " << round;
        EXPECT_EQ(FileExists(scratch.Shot("box0.png")), outcome.boxes >= 1) << "round " << round;
        EXPECT_EQ(FileExists(scratch.Shot("box1.png")), outcome.boxes >= 2) << "round " << round;
        StopHeadless();
        // The shots must go because their absence is checked; BILD.KL! may stay, as the next round
        // writes it again.
        std::filesystem::remove(scratch.Shot("box0.png"));
        std::filesystem::remove(scratch.Shot("box1.png"));
    }
}

} // namespace
