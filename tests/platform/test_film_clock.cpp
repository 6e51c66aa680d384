// The film's clock read from a recording: nominal time between the marks stretched to the
// marks' time, in one pass however many marks, a clock that goes back counted as midnight.
#include <gtest/gtest.h>

#include <string>

#include "platform/services/film_timetable.h"
#include "platform/services/script_commands.h"

namespace kleckso {
namespace {

TEST(FilmClock, MarksInEitherFormAndEverythingElseNone) {
    struct Case {
        std::string_view line;
        double seconds;
    };
    const Case cases[] = {
        {"# 10:00:01", 36001},
        {"# 10:00:01.25", 36001.25},
        {"  # 23:59:59.99\r", 86399.99},
        {"# 24:00:00", -1},
        {"# 10:60:00", -1},
        {"# 10:00:01.2", -1},
        {"# 10:00:01.250", -1},
        {"# 1:00:01", -1},
        {"#10:00:01", -1},
        {"# 10:00:01 x", -1},
        {"idle", -1},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ClockMarkSeconds(c.line), c.seconds) << c.line;
}

TEST(FilmClock, PollsBetweenMarksShareTheTimeThatPassed) {
    // A wait of 30,000 polls and a stroke of 60 moves, each between its own marks.
    const ScriptText text(std::string_view("seed 1\n# 10:00:00.00\nidle\npolls 30000\n"
                                           "# 10:00:04.00\nmove 1 1\npolls 10\nmove 2 2\n"
                                           "# 10:00:05.00\nidle\n"));
    FilmClock clock(text);
    EXPECT_DOUBLE_EQ(clock.SecondsAt(0, 0), 0);
    EXPECT_NEAR(clock.SecondsAt(2, 15000), 2.0, 0.01) << "half the wait's polls, half its time";
    EXPECT_NEAR(clock.SecondsAt(3, 0), 4.0, 1e-9);
    EXPECT_NEAR(clock.SecondsAt(4, 5), 4.5, 0.05);
    EXPECT_NEAR(clock.SecondsAt(6, 0), 5.0, 1e-9);
    EXPECT_NEAR(clock.SecondsAt(7, 0), 5.0 + 0.5, 1e-9) << "after the last mark, nominal time";
}

TEST(FilmClock, AClockGoingBackIsMidnightOnceEachTime) {
    // 50,000 times a second back: each a day later, read in one pass.
    std::string recording = "seed 1\n";
    for (int i = 0; i < 50'000; ++i) recording += "# 10:00:01\nkey a\n# 10:00:00\nkey b\n";
    recording += "idle\n";
    const ScriptText text{std::string_view(recording)};
    FilmClock clock(text);
    const double end = clock.SecondsAt(100'001, 0);
    EXPECT_NEAR(end, 50'000 * 86400.0 - 1, 1.0);
}

} // namespace
} // namespace kleckso
