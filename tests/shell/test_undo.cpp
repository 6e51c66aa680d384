// Undo step by step, in-process: every step puts back exactly the screen before it, however
// little or much the command drew, wherever it drew (off the edges, across many squares), in
// either height of screen.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "harness.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "shell/undo.h"

using namespace kleckso;

namespace {

using Pixels = std::array<uint8_t, ScreenPixels>;

struct Point {
    int16_t x, y;
};

// A stroke as the main loop draws one: a line to every point the mouse gave.
void Stroke(UndoHistory& history, const std::vector<Point>& points, uint16_t colour) {
    BeginChange(history, Drawing::ByLines);
    SetColor(colour);
    for (std::size_t i = 1; i < points.size(); ++i) {
        BeforeLine(history, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
        Line(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    }
    EndChange(history);
}

class Undo : public ::testing::Test {
  protected:
    void Start(int16_t driver, int16_t mode, uint16_t steps) {
        StartHeadless("", driver, mode);
        Config.undo = true;
        Config.steps = steps;
    }
    void TearDown() override { StopHeadless(); }
};

// A hundred strokes, every seventeenth command a clear, and each Ctrl+Z gives back the screen
// before the newest step left, to the first; then there is nothing more to undo.
TEST_F(Undo, EachOfAHundredStepsComesBackExactly) {
    struct Case {
        const char* what;
        int16_t driver, mode;
        int reach; // the farthest a stroke's next point lies from the one before
    };
    const Case cases[] = {
        {"short strokes", VGA, 2, 12},
        {"strokes of long single lines, also off the screen", VGA, 2, 700},
        {"short strokes on a screen of 350 rows", EGA, 1, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.driver, c.mode, 100);
        std::mt19937 random(7);
        auto within = [&](int low, int high) {
            return static_cast<int16_t>(std::uniform_int_distribution<int>(low, high)(random));
        };
        UndoHistory history;
        std::vector<Pixels> before;
        for (int step = 0; step < 100; ++step) {
            before.push_back(Screen.pixels);
            if (step % 17 == 16) {
                BeginChange(history, Drawing::Anywhere);
                ClearDevice();
                EndChange(history);
                continue;
            }
            std::vector<Point> points{{within(-20, 660), within(-20, GetMaxY() + 20)}};
            for (int n = within(1, 5); n > 0; --n)
                points.push_back(
                    {static_cast<int16_t>(points.back().x + within(-c.reach, c.reach)),
                     static_cast<int16_t>(points.back().y + within(-c.reach, c.reach))});
            // Every stroke changes the screen: its first point is on it, in a colour new there.
            points.front() = {within(0, 639), within(0, GetMaxY())};
            Stroke(history, points,
                   static_cast<uint16_t>(GetPixel(points[0].x, points[0].y) % 15 + 1));
        }
        ASSERT_EQ(history.steps.size(), 100u);
        for (int step = 99; step >= 0; --step) {
            UndoLastChange(history);
            ASSERT_EQ(Screen.pixels, before[static_cast<std::size_t>(step)]) << "step " << step;
        }
        UndoLastChange(history);
        EXPECT_EQ(Screen.pixels, before[0]);
    }
}

// A command that leaves the screen as it was is no step, and takes none of the kept ones away;
// the oldest goes only when a new one comes.
TEST_F(Undo, OnlyChangesAreSteps) {
    Start(VGA, 2, 2);
    UndoHistory history;
    const std::vector<Point> strokes[] = {{{10, 10}, {40, 10}}, {{10, 20}, {40, 20}}};
    std::vector<Pixels> before;
    for (const std::vector<Point>& stroke : strokes) {
        before.push_back(Screen.pixels);
        Stroke(history, stroke, 15);
    }
    Stroke(history, strokes[1], 15); // drawn again over itself
    BeginChange(history, Drawing::Anywhere);
    EndChange(history); // a clear answered with no
    ASSERT_EQ(history.steps.size(), 2u);
    UndoLastChange(history);
    EXPECT_EQ(Screen.pixels, before[1]);
    UndoLastChange(history);
    EXPECT_EQ(Screen.pixels, before[0]);

    for (const std::vector<Point>& stroke : strokes) Stroke(history, stroke, 15);
    Stroke(history, {{10, 30}, {40, 30}}, 15);
    UndoLastChange(history);
    UndoLastChange(history);
    UndoLastChange(history);
    EXPECT_EQ(GetPixel(20, 10), 15) << "the oldest of three steps is gone";
    EXPECT_EQ(GetPixel(20, 20), 0);
}

} // namespace
