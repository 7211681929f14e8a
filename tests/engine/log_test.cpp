/*
 * Tests for the log filter, the line format and the installed logger. A filter is parsed from
 * comma-separated directives on top of a default level, then asked about pairs of level and
 * target. The last test installs a logger with a capturing layer and a file, logs through the free
 * functions and compares what reached both. Those functions use whichever logger was installed
 * last, so the test ends by installing default settings.
 */
#include "engine/log.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

using namespace engine;
using L = LogLevel;

TEST(LogFilter, LongestMatchingTargetWins) {
    std::vector<std::string> ignored;
    // A bare level replaces the default passed in, a bare target is opened up to Trace, and blanks
    // around a directive are dropped. Directives that do not parse land in ignored in the order
    // read, without spoiling the others.
    LogFilter f = LogFilter::parse(
        L::Info,
        "warn, dunevar::game=debug ,dunevar::game::graphics=error,wgpu,bad=loud,=info,a b",
        &ignored);
    struct Case {
        L level;
        const char* target;
        bool want;
    };
    // The graphics target matches both dunevar::game=debug and its own longer directive, so error
    // wins and Warn is refused. A match is a plain prefix: wgpu also covers wgpu_core. An event at
    // level Off is refused even where Debug passes.
    const Case cases[] = {
        {L::Info, "engine::world", false},          // default now warn
        {L::Warn, "engine::world", true},
        {L::Debug, "dunevar::game", true},
        {L::Trace, "dunevar::game", false},
        {L::Debug, "dunevar::game::loading", true},  // inherits the parent module's level
        {L::Warn, "dunevar::game::graphics", false},
        {L::Error, "dunevar::game::graphics", true},
        {L::Trace, "wgpu_core::device", true},       // a bare target lets everything through
        {L::Off, "dunevar::game", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + std::string(log_level_name(c.level)));
        EXPECT_EQ(f.enabled(c.level, c.target), c.want);
    }
    EXPECT_EQ(ignored, (std::vector<std::string>{"bad=loud", "=info", "a b"}));
    // The most verbose level of any directive counts, here Trace from wgpu, although the default
    // is only warn.
    EXPECT_EQ(f.max_level(), L::Trace);
}

TEST(LogFilter, ALaterDirectiveForTheSameTargetReplacesTheEarlier) {
    // Level names are read in any case: OFF becomes the default and silences y even for errors.
    LogFilter f = LogFilter::parse(L::Info, "x=debug,x=warn,OFF");
    EXPECT_FALSE(f.enabled(L::Info, "x"));
    EXPECT_TRUE(f.enabled(L::Warn, "x"));
    EXPECT_FALSE(f.enabled(L::Error, "y"));
    EXPECT_EQ(parse_log_level("Trace"), L::Trace);
    EXPECT_FALSE(parse_log_level("verbose"));
}

TEST(LogLine, DefaultFormat) {
    using namespace std::chrono;
    // 2026-10-13 08:15:00.25 UTC
    sys_days day = year{2026} / October / 13;
    LogEvent e{L::Info, "dunevar::game", "DUNEVAR build 2026.10.13-r27",
               day + hours{8} + minutes{15} + milliseconds{250}};
    // The fraction has six digits, so 250 ms prints as 250000, and the level is padded to five
    // characters.
    EXPECT_EQ(format_log_line(e, false),
              "2026-10-13T08:15:00.250000Z  INFO dunevar::game: DUNEVAR build 2026.10.13-r27");
    e.level = L::Error;
    // The timestamp takes 27 characters and a blank follows, so the level starts at 28. The 15
    // characters are 5 for the colour code, 5 for ERROR, 4 for the reset and 1 blank.
    EXPECT_EQ(format_log_line(e, true).substr(28, 15), "\x1b[31mERROR\x1b[0m ");
}

// Turns each event into one line of text in a vector shared with the test. The logger takes
// ownership of the layer, so the shared pointer is how the test still reads the lines afterwards.
struct Capture final : LogLayer {
    explicit Capture(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void on_event(const LogEvent& e) override {
        out_->push_back(std::string(log_level_name(e.level)) + " " + std::string(e.target) + " " +
                        std::string(e.message));
    }
    std::shared_ptr<std::vector<std::string>> out_;
};

TEST(Logger, RoutesPassingEventsToEveryLayer) {
    support::TempDir dir;
    auto path = dir.path() / "last-launch.log";
    { std::ofstream(path) << "old contents\n"; }

    auto lines = std::make_shared<std::vector<std::string>>();
    std::vector<std::unique_ptr<LogLayer>> extra;
    extra.push_back(std::make_unique<Capture>(lines));
    LogSettings s;
    // Only noisy gets a level of its own; dunevar::game falls back to the default level, which
    // passes Info and stops Debug.
    s.filter = "noisy=error,nonsense=???";
    s.console = false;
    s.file = path;
    LoggerSetup setup = install_logger(s, std::move(extra));
    EXPECT_EQ(setup.ignored_directives, (std::vector<std::string>{"nonsense=???"}));
    EXPECT_FALSE(setup.file_error);

    log_info("dunevar::game", "Race loading: preparing {}", "Luigi Raceway");
    log_warn("noisy", "dropped");
    log_debug("dunevar::game", "dropped too");
    EXPECT_TRUE(log_enabled(L::Info, "dunevar::game"));
    EXPECT_FALSE(log_enabled(L::Debug, "dunevar::game"));

    // The bad directive was reported through the log itself.
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0], "WARN engine::log ignoring `nonsense=???`: invalid filter directive");
    EXPECT_EQ((*lines)[1], "INFO dunevar::game Race loading: preparing Luigi Raceway");

    // The logger is still installed while the file is read, so a line has to be on its way to the
    // file by the time the log call returns.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string file = text.str();
    EXPECT_EQ(file.find("old contents"), std::string::npos);  // truncated
    EXPECT_NE(file.find(" INFO dunevar::game: Race loading: preparing Luigi Raceway\n"),
              std::string::npos);
    EXPECT_EQ(file.find("\x1b["), std::string::npos);

    // An unwritable file is reported, and logging goes on without it.
    LogSettings bad;
    bad.console = false;
    // The directory is never created, so opening the file fails.
    bad.file = dir.path() / "missing" / "x.log";
    EXPECT_TRUE(install_logger(bad).file_error);
    // Keeps the settings above from carrying over into tests that run later in this process.
    install_logger(LogSettings{});
}

}  // namespace
