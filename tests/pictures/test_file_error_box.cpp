#include <gtest/gtest.h>

#include <string>

#include "picture_test_support.h"
#include "pictures/file_error_box.h"
#include "platform/mouse.h"
#include "shared_state.h"

using namespace kleckso;

namespace {

TEST(FileErrorMessage, NoticesAndErrorCodes) {
    struct Case {
        int16_t code;
        std::string message;
    };
    const Case cases[] = {
        {-32768, "Datei f\x81r 640x480"},
        {-32767, "Datei f\x81r 640x350"},
        {-32766, "Datei f\x81r 640x200"},
        {-32765, "Datei-Fehler -32765 !"}, // the first code past the notices
        {-1, "Datei-Fehler -1 !"},
        {0, "Datei-Fehler 0 !"},
        {2, "Datei-Fehler 2 !"},
        {100, "Datei-Fehler 100 !"},
        {101, "Datei-Fehler 101 !"},
        {32767, "Datei-Fehler 32767 !"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileErrorMessage(c.code), c.message) << c.code;
}

class FileErrorBox : public ::testing::Test {
  protected:
    ScratchDirectory scratch;
    void TearDown() override { StopHeadless(); }
};

// The box for each kind of message, seen while it waits; afterwards the picture is back.
TEST_F(FileErrorBox, DrawnFromTheMessageWidthAndRestoresThePicture) {
    const int16_t codes[] = {2, 100, -32768, -32766};
    for (int16_t code : codes) {
        const std::string shot = scratch.Shot("box" + std::to_string(code) + ".png");
        StartHeadless("idle\nshot " + shot + "\nkey Enter\n");
        SetFillStyle(SolidFill, 5);
        Bar(0, 0, 639, 100); // a picture under the box
        SetFillStyle(SolidFill, 7);
        const std::string before = ScreenRect(0, 0, 639, 100);
        ShowFileError(code);
        EXPECT_EQ(ScreenRect(0, 0, 639, 100), before) << code;
        const Shot box = ReadShot(shot);
        const std::string message = FileErrorMessage(code);
        ExpectFileErrorBox(box, message);
        const int right = 8 * static_cast<int>(message.size()) + 45;
        EXPECT_EQ(box.At(right + 1, 35), 5) << "the box ends at x " << right;
        EXPECT_EQ(box.At(24, 35), 5);
        EXPECT_EQ(box.At(35, 46), 5);
        StopHeadless();
    }
    // The widths the messages give.
    EXPECT_EQ(8 * FileErrorMessage(2).size() + 45, 173u);
    EXPECT_EQ(8 * FileErrorMessage(100).size() + 45, 189u);
}

// Colour and justification stay as the box left them; the cursor and DialogAnswer are not
// touched, whichever key acknowledges it.
TEST_F(FileErrorBox, LeavesCursorAndDialogAnswerAlone) {
    for (bool shown : {false, true}) {
        const std::string during = scratch.Shot(shown ? "during-shown" : "during-hidden");
        const std::string after = scratch.Shot(shown ? "after-shown" : "after-hidden");
        StartHeadless("idle\nreport " + during + "\nkey J\nidle\nreport " + after +
                      "\npolls 1000\n");
        if (shown) MouseShow();
        State.DialogAnswer = 'N';
        ShowFileError(5);
        PollQuietly();
        EXPECT_EQ(State.DialogAnswer, 'N');
        const std::string cursor = shown ? "shown" : "hidden";
        for (const std::string& report : {during, after}) {
            EXPECT_EQ(ReportField(report, "cursor"), cursor) << report;
            EXPECT_EQ(ReportField(report, "colour"), "12") << report;
            EXPECT_EQ(ReportField(report, "justify"), "0,1") << report;
            EXPECT_EQ(ReportField(report, "xrange"), "0..639") << report;
            EXPECT_EQ(ReportField(report, "yrange"), "0..479") << report;
        }
        StopHeadless();
    }
}

// Keys typed before the box opened end the wait at once, and all of them are used up.
TEST_F(FileErrorBox, TypedAheadKeysEndTheWaitAndAreConsumed) {
    StartHeadless("key a b scan:72\n");
    ShowFileError(2);
    EXPECT_FALSE(KeyPressed());
}

} // namespace
