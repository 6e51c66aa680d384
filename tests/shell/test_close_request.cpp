// A close request (the window's close button, Ctrl+C) while a dialog waits: the dialog ends as Esc
// ends it, and the main loop then gets the Esc that asks "Ende (J/N) ?". The quit question itself
// is answered N, and nothing follows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dialogs/colour_picker.h"
#include "dialogs/help_box.h"
#include "dialogs/yes_no.h"
#include "fake_display.h"
#include "harness.h"
#include "pictures/file_error_box.h"
#include "pictures/load_dialog.h"
#include "pictures/save_picture.h"
#include "platform/core/close_request.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/display.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "run_kleckso.h"
#include "shared_state.h"
#include "shell/greeting.h"

using namespace kleckso;

namespace {

// Shows nothing; asks to close the program at the first poll at which the program waits.
struct ClosingDisplay final : FakeDisplay {
    int requests = 1;
    void Poll(PollKind, bool waiting, bool) override {
        if (waiting && requests > 0) {
            --requests;
            RequestClose();
        }
    }
};

// The script only holds the program's polls; the display brings the request.
void Start() {
    StartHeadless("polls 1000000\n");
    ResetCloseRequest();
    SetDisplay(std::make_unique<ClosingDisplay>());
}

void Stop() {
    ResetCloseRequest();
    StopHeadless();
}

class CloseRequest : public ::testing::Test {
  protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
};

// The keys a main loop that waits for input reads, at most count of them, polled for a bounded
// number of times.
std::string KeysOfTheMainLoop(std::size_t count = 16) {
    std::string keys;
    for (uint32_t poll = 0; poll < 4 * QuietPollsForWaiting && keys.size() < count; ++poll) {
        if (KeyPressed()) keys += static_cast<char>(ReadKey());
    }
    return keys;
}

// The main loop meets the request's Esc and asks the quit question, answered N here: the
// request is then done.
void MainLoopAsksTheQuestion() {
    EXPECT_EQ(KeysOfTheMainLoop(1), "\x1B");
    QueueKey('n');
    ConfirmQuit();
    EXPECT_EQ(State.DialogAnswer, 'n');
    EXPECT_FALSE(CloseRequestCarried);
    EXPECT_EQ(KeysOfTheMainLoop(), "") << "nothing after the question";
}

TEST(CloseRequestInADialog, EveryDialogEndsAsEscEndsItAndTheMainLoopGetsEsc) {
    struct Case {
        const char* name;
        std::function<void()> dialog;
        std::function<void()> check; // what Esc leaves behind
    };
    const Case cases[] = {
        {"greeting", ShowGreeting, [] {}},
        {"help box", ShowHelpBox, [] {}},
        {"colour picker", PickColour, [] { EXPECT_EQ(State.DrawColour, 15); }},
        {"clear question", ConfirmClear, [] { EXPECT_EQ(State.DialogAnswer, KeyEsc); }},
        {"save name", SavePicture, [] { EXPECT_EQ(State.EntryResult, 27); }},
        {"load browser", LoadDialog, [] { EXPECT_EQ(State.EntryResult, 27); }},
        {"abort question", ConfirmAbort, [] { EXPECT_EQ(State.DialogAnswer, KeyEsc); }},
        {"file error box", [] { ShowFileError(5); }, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        State.DrawColour = 15;
        c.dialog();
        EXPECT_FALSE(State.BoxOpen);
        c.check();
        MainLoopAsksTheQuestion();
        Stop();
    }
}

TEST_F(CloseRequest, WhileTheQuitQuestionIsShownItAnswersNAndNothingFollows) {
    ConfirmQuit();
    EXPECT_EQ(State.DialogAnswer, KeyEsc);
    EXPECT_FALSE(State.BoxOpen);
    EXPECT_EQ(KeysOfTheMainLoop(), "");
}

TEST_F(CloseRequest, ABusyProgramGetsEscOnlyWhenItWaits) {
    RequestClose();
    for (uint32_t poll = 0; poll < 4 * QuietPollsForWaiting; ++poll) {
        EXPECT_FALSE(KeyPressed()) << "poll " << poll;
        GetPixel(0, 0); // working between polls, as a save does
    }
    MainLoopAsksTheQuestion();
}

TEST_F(CloseRequest, AKeyTypedBeforeTheRequestIsReadFirst) {
    RequestClose();
    QueueKey('x');
    EXPECT_EQ(KeysOfTheMainLoop(1), "x");
    MainLoopAsksTheQuestion();
}

} // namespace
