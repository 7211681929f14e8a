// The server's console lines: each kind prints 20 lines a minute, and the
// minute's rest becomes one closing line when it is over or the server stops.

#include "network/rooms/console.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using dunevar::rooms::ConsoleLines;
using dunevar::rooms::console_line;

// Drives the line limiter with a hand-moved clock, so no test waits for real time. A Printed
// collects what the limiter passes on, console_line feeds it and advance moves its time. The text
// is compared whole, so an extra, missing or misplaced line fails. The limiter's callback holds
// this, so a Printed must stay where it was built.
struct Printed {
    std::string text;
    ConsoleLines console{[this](std::string_view line) { text += line; }};
};

std::string repeat(const std::string& line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
}

TEST(ConsoleLines, EachKindPrintsTwentyLinesAMinute) {
    Printed p;
    for (int i = 0; i < 25; ++i) console_line(&p.console, "Slot {} joined with {}\n", i % 8 + 1, "CAR_A");
    // Another format has its own allowance, so it prints although the first kind has used up its
    // 20.
    console_line(&p.console, "Returned to lobby for race {}\n", 7);
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += fmt::format("Slot {} joined with CAR_A\n", i % 8 + 1);
    expected += "Returned to lobby for race 7\n";
    EXPECT_EQ(p.text, expected);

    p.console.advance(59.9);
    console_line(&p.console, "Slot {} joined with {}\n", 1, "CAR_B");
    EXPECT_EQ(p.text, expected);  // still the same minute
    p.console.advance(0.1);
    // 5 lines held from the loop and the CAR_B line at 59.9 s make 6.
    expected += "\u2026 and 6 more like it\n";
    EXPECT_EQ(p.text, expected);

    // A new minute starts with the kind's next line.
    console_line(&p.console, "Slot {} joined with {}\n", 2, "CAR_B");
    expected += "Slot 2 joined with CAR_B\n";
    EXPECT_EQ(p.text, expected);
    p.console.advance(60.0);
    EXPECT_EQ(p.text, expected);  // nothing was held back
}

TEST(ConsoleLines, StoppingPrintsWhatIsHeldBack) {
    const struct Case {
        const char* name;
        int lines;
        std::string after_flush;
    } cases[] = {
        {"under the limit", 3, ""},
        {"at the limit", 20, ""},
        {"one over", 21, "\u2026 and 1 more like it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Printed p;
        for (int i = 0; i < c.lines; ++i) console_line(&p.console, "Host ended the round early\n");
        // With 21 lines, 20 print at once and flush adds the closing line for 1.
        const std::string printed = repeat("Host ended the round early\n", std::min(c.lines, 20));
        EXPECT_EQ(p.text, printed);
        p.console.flush();
        EXPECT_EQ(p.text, printed + c.after_flush);
    }
}

TEST(ConsoleLines, WithoutALimiterLinesGoToStandardOutput) {
    testing::internal::CaptureStdout();
    // 30 is past the limit of 20, so a limit applied without a limiter would show here.
    for (int i = 0; i < 30; ++i) console_line(nullptr, "Race begins with {} humans and {} CPUs\n", 1, 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), repeat("Race begins with 1 humans and 7 CPUs\n", 30));
}

}  // namespace
