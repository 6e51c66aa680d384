// The queue of host mouse changes between the window's events and the MouseStatus polls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/input_state.h"
#include "platform/devices/mouse_queue.h"

using namespace kleckso;

namespace {

// A host report: a move to (x, y), or a button going down or up there.
struct Report {
    // Down and Up carry the position as well as the button, so a click at a new place needs no
    // Move before it.
    enum Kind { Move, Down, Up } kind;
    int16_t x, y;
    // A mask bit rather than a button number, read for Down and Up only. Cases that leave it out
    // concern the button with mask 1.
    uint16_t bit = 1;
};

// A copy of the global Mouse taken just after a change was handed out. The defaulted comparison is
// what lets whole vectors of answers be checked in one EXPECT_EQ.
struct Answer {
    uint16_t buttons;
    int16_t x, y;
    bool operator==(const Answer&) const = default;
};

// Used for failure messages only: {1, 100, 100} becomes "(1 100,100)".
std::string Describe(const std::vector<Answer>& answers) {
    std::string out;
    for (const Answer& a : answers) {
        out += "(" + std::to_string(a.buttons) + " " + std::to_string(a.x) + "," +
               std::to_string(a.y) + ")";
    }
    return out;
}

// Nothing is polled between the reports, so the whole list is queued before the first answer is
// taken. No times are passed on either, so tests about the chord window call ButtonChanged
// themselves.
void Feed(MouseQueue& queue, const std::vector<Report>& reports) {
    for (const Report& r : reports) {
        if (r.kind == Report::Move) {
            queue.Moved(r.x, r.y);
        } else {
            queue.ButtonChanged(r.bit, r.kind == Report::Down, r.x, r.y);
        }
    }
}

// What successive MouseStatus polls answer until the queue is empty.
std::vector<Answer> Answers(MouseQueue& queue) {
    // HandOut writes the change into Mouse and returns true if there was one, so Mouse must be
    // copied after each successful call, before the next overwrites it.
    std::vector<Answer> answers;
    while (queue.HandOut()) answers.push_back({Mouse.buttons, Mouse.x, Mouse.y});
    return answers;
}

class MouseQueueTest : public ::testing::Test {
  protected:
    // Mouse is global and outlives a test, so it is made anew here. It and the queue must start
    // from the same position, 10,10 with no button; cases that report 10,10 rely on that counting
    // as no movement.
    void SetUp() override {
        Mouse = MouseCore{};
        Mouse.x = 10;
        Mouse.y = 10;
        queue.Reset({10, 10, 0});
    }
    MouseQueue queue;
};

TEST_F(MouseQueueTest, EachPollTakesOneChangeInTheOrderTheHostReportedThem) {
    using R = Report;
    struct Case {
        const char* what;
        std::vector<Report> host;
        std::vector<Answer> answers;
    };
    // Buttons are expected as the mask after each change. With two buttons, bit 2 down gives 2,
    // bit 1 down gives 3, bit 2 up leaves 1, bit 1 up leaves 0. An empty answer list means the
    // first HandOut must already return false.
    const Case cases[] = {
        {"a quick V while the button is held",
         {{R::Down, 100, 100}, {R::Move, 200, 300}, {R::Move, 300, 100}, {R::Up, 300, 100}},
         {{1, 100, 100}, {1, 200, 300}, {1, 300, 100}, {0, 300, 100}}},
        {"without a button only the last of several moves",
         {{R::Move, 20, 20}, {R::Move, 30, 30}, {R::Move, 40, 45}},
         {{0, 40, 45}}},
        {"the moves before a press, then each one while held",
         {{R::Move, 20, 20},
          {R::Move, 30, 30},
          {R::Down, 30, 30},
          {R::Move, 31, 30},
          {R::Move, 32, 31}},
         {{0, 30, 30}, {1, 30, 30}, {1, 31, 30}, {1, 32, 31}}},
        {"a press somewhere else moves with it",
         {{R::Down, 50, 60}, {R::Up, 50, 60}},
         {{1, 50, 60}, {0, 50, 60}}},
        {"the release keeps its place before the moves after it",
         {{R::Down, 10, 10},
          {R::Move, 12, 10},
          {R::Up, 14, 10},
          {R::Move, 90, 90},
          {R::Move, 95, 95}},
         {{1, 10, 10}, {1, 12, 10}, {0, 14, 10}, {0, 95, 95}}},
        {"a click shorter than a poll is seen whole",
         {{R::Down, 10, 10}, {R::Up, 10, 10}},
         {{1, 10, 10}, {0, 10, 10}}},
        {"two buttons, one change a poll",
         {{R::Down, 10, 10, 2}, {R::Down, 10, 10, 1}, {R::Up, 10, 10, 2}, {R::Up, 10, 10, 1}},
         {{2, 10, 10}, {3, 10, 10}, {1, 10, 10}, {0, 10, 10}}},
        {"a move within the same screen pixel is none", {{R::Move, 10, 10}}, {}},
        {"a button of no meaning to the driver is none", {{R::Down, 10, 10, 0}}, {}},
        {"a press of a button already down is only its position",
         {{R::Down, 10, 10}, {R::Down, 11, 10}},
         {{1, 10, 10}, {1, 11, 10}}},
    };
    for (const Case& c : cases) {
        // The fixture runs SetUp once per test, not per case. Some cases end with a button held,
        // which would change how the next case's moves are queued.
        SetUp();
        Feed(queue, c.host);
        const std::vector<Answer> answers = Answers(queue);
        EXPECT_EQ(answers, c.answers) << c.what << ": " << Describe(answers);
    }
}

TEST_F(MouseQueueTest, PositionsAreKeptWithinTheRangesInForceAtThePoll) {
    Feed(queue, {{Report::Down, 5, 5}, {Report::Move, 700, 300}, {Report::Move, 50, 500}});
    ASSERT_TRUE(queue.HandOut());
    EXPECT_EQ((Answer{Mouse.buttons, Mouse.x, Mouse.y}), (Answer{1, 5, 5}));
    // The ranges are narrowed while two moves are still queued. Handing out clamps them: 700,300
    // becomes 200,199 and 50,500 becomes 100,199. Clamping on arrival would have missed these
    // ranges.
    Mouse.xMin = 100;
    Mouse.xMax = 200;
    Mouse.yMin = 0;
    Mouse.yMax = 199;
    EXPECT_EQ(Answers(queue), (std::vector<Answer>{{1, 200, 199}, {1, 100, 199}}));
    EXPECT_EQ(queue.Given(), (HostMouse{50, 500, 1})) << "the host's own position is kept";
}

TEST_F(MouseQueueTest, AProgramMoveVoidsThePositionsBeforeItButNotTheButtons) {
    Feed(queue, {{Report::Move, 20, 20},
                 {Report::Down, 30, 30},
                 {Report::Move, 40, 40},
                 {Report::Up, 50, 50},
                 {Report::Move, 60, 60}});
    // Of the five queued reports the three moves vanish, while the press and the release stay and
    // lose their own positions. They then answer with 300,200 instead of 30,30 and 50,50.
    queue.PointerMovedTo(300, 200);
    Mouse.x = 300;
    Mouse.y = 200;
    EXPECT_EQ(Answers(queue), (std::vector<Answer>{{1, 300, 200}, {0, 300, 200}}));
    EXPECT_EQ(queue.Latest(), (HostMouse{300, 200, 0}));
    queue.Moved(300, 200);
    EXPECT_TRUE(queue.Empty()) << "the host pointer arriving where it was put is no move";
}

// A program that stopped polling for a while finds every position of a held button, up to a
// bound; beyond it the newest position stands for the ones it replaced.
TEST_F(MouseQueueTest, ABacklogIsBoundedAndEndsAtTheNewestPosition) {
    // The button must be held first, because without one successive moves collapse into the last
    // and no backlog would build up.
    queue.ButtonChanged(1, true, 0, 0);
    const int moves = static_cast<int>(MouseQueue::Limit) + 500;
    for (int i = 1; i <= moves; ++i) {
        // Successive positions always differ, also at the wrap: 639 gives 639,0 and 640 gives 0,1.
        // A repeated position would not count as a move and would spoil the count.
        queue.Moved(static_cast<int16_t>(i % 640), static_cast<int16_t>(i / 640));
    }
    EXPECT_EQ(queue.Size(), MouseQueue::Limit);
    queue.ButtonChanged(1, false, 5, 5);
    EXPECT_EQ(queue.Size(), MouseQueue::Limit + 1) << "a button change is never dropped";
    std::vector<Answer> answers = Answers(queue);
    // Stops the test here if there are too few answers, since the indexes below, size minus 2
    // among them, would run outside the vector.
    ASSERT_GE(answers.size(), 3u);
    EXPECT_EQ(answers[1], (Answer{1, 1, 0})) << "the oldest positions come first";
    const Answer newest{1, static_cast<int16_t>(moves % 640), static_cast<int16_t>(moves / 640)};
    // The release is the last answer, so the newest move stands just before it.
    EXPECT_EQ(answers[answers.size() - 2], newest);
    EXPECT_EQ(answers.back(), (Answer{0, 5, 5}));
}

// Buttons that a hand presses together go down some milliseconds apart; the first press waits
// for the others, so that the program sees them together. The host reports and the polls run on
// one clock of milliseconds: a poll each millisecond, after the reports of that millisecond.
TEST_F(MouseQueueTest, APressWithNoButtonHeldWaitsForItsChord) {
    using R = Report;
    struct Timed {
        int atMs;
        Report report;
    };
    struct Seen {
        int atMs;
        Answer answer;
        bool operator==(const Seen&) const = default;
    };
    struct Case {
        const char* what;
        std::vector<Timed> host;
        std::vector<Seen> seen;
    };
    // The window runs from the first press and is not extended by later ones: presses at 0 and 15
    // ms are answered together at 30, not 45. Positions queued behind a waiting press follow one
    // per poll, hence 30, 31 and 32.
    const Case cases[] = {
        {"right 15 ms after left: both in one change, at the window's end",
         {{0, {R::Down, 10, 10, 1}},
          {15, {R::Down, 10, 10, 2}},
          {50, {R::Up, 10, 10, 2}},
          {60, {R::Up, 10, 10, 1}}},
         {{30, {3, 10, 10}}, {50, {1, 10, 10}}, {60, {0, 10, 10}}}},
        {"three buttons within the window",
         {{0, {R::Down, 10, 10, 1}}, {10, {R::Down, 10, 10, 4}}, {25, {R::Down, 10, 10, 2}}},
         {{30, {7, 10, 10}}}},
        {"a press alone goes at the window's end where it happened, the motion since after it",
         {{0, {R::Down, 10, 10}}, {10, {R::Move, 12, 10}}, {20, {R::Move, 14, 11}}},
         {{30, {1, 10, 10}}, {31, {1, 12, 10}}, {32, {1, 14, 11}}}},
        {"a second button after the window is a change of its own, handed on at once",
         {{0, {R::Down, 10, 10, 1}}, {40, {R::Down, 10, 10, 2}}},
         {{30, {1, 10, 10}}, {40, {3, 10, 10}}}},
        {"a release ends the wait, so a quick click is seen whole at once",
         {{0, {R::Down, 10, 10}}, {5, {R::Up, 10, 10}}},
         {{5, {1, 10, 10}}, {6, {0, 10, 10}}}},
        {"the position before the press is not held back",
         {{0, {R::Move, 20, 20}}, {5, {R::Down, 20, 20}}},
         {{0, {0, 20, 20}}, {35, {1, 20, 20}}}},
    };
    for (const Case& c : cases) {
        SetUp();
        // The queue counts in microseconds, the cases in milliseconds, so this is a window of 30
        // ms.
        queue.SetChordWindow(30000);
        std::vector<Seen> seen;
        // Runs through the reports once across all milliseconds, so a case must list them in order
        // of time.
        std::size_t next = 0;
        for (int ms = 0; ms <= 100; ++ms) {
            for (; next < c.host.size() && c.host[next].atMs == ms; ++next) {
                const Report& r = c.host[next].report;
                if (r.kind == Report::Move) {
                    queue.Moved(r.x, r.y);
                } else {
                    queue.ButtonChanged(r.bit, r.kind == Report::Down, r.x, r.y,
                                        {int64_t{ms} * 1000, std::nullopt});
                }
            }
            // At most one change is taken per millisecond. A press and release both reported by 5
            // are therefore seen at 5 and 6.
            if (queue.HandOut(ms * 1000)) seen.push_back({ms, {Mouse.buttons, Mouse.x, Mouse.y}});
        }
        EXPECT_EQ(seen, c.seen) << c.what;
        // Once the press has gone out, no due time may remain.
        EXPECT_FALSE(queue.ChordEndsAt()) << c.what;
    }
}

TEST_F(MouseQueueTest, AWaitingPressSaysWhenItIsDue) {
    queue.SetChordWindow(30000);
    queue.ButtonChanged(1, true, 10, 10, {1000, std::nullopt});
    // The press at 1000 plus the window of 30000. The end itself counts as due: one microsecond
    // earlier nothing is handed out.
    EXPECT_EQ(queue.ChordEndsAt(), 31000);
    EXPECT_FALSE(queue.HandOut(30999));
    EXPECT_TRUE(queue.HandOut(31000));
    EXPECT_FALSE(queue.ChordEndsAt());
}

// A program kept from looking at the host (a busy machine) sees the second button late; it
// came after the host's previous look, within the window, and so it joins.
TEST_F(MouseQueueTest, APressSeenLateJoinsByWhenItMayHaveCome) {
    queue.SetChordWindow(30000);
    queue.ButtonChanged(1, true, 10, 10, {0, std::nullopt});
    // Seen at 40000, but possibly pressed as early as 20000, which lies before the first press's
    // window ends at 30000. The masks 1 and 2 then go out as 3 in a single change, leaving the
    // queue empty.
    queue.ButtonChanged(2, true, 10, 10, {40000, 20000});
    ASSERT_TRUE(queue.HandOut(40000));
    EXPECT_EQ(Mouse.buttons, 3);
    EXPECT_TRUE(queue.Empty());

    SetUp();
    queue.SetChordWindow(30000);
    queue.ButtonChanged(1, true, 10, 10, {0, std::nullopt});
    // Here the earliest possible time, 35000, is already past the window's end at 30000, so the
    // first press goes out alone.
    queue.ButtonChanged(2, true, 10, 10, {40000, 35000});
    ASSERT_TRUE(queue.HandOut(40000));
    EXPECT_EQ(Mouse.buttons, 1) << "after the window it is a change of its own";
}

} // namespace
