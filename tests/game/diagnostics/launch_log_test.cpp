// The launch log file and the diagnostics switch.

#include <gtest/gtest.h>

#include "game/diagnostics/launch_log.hpp"
#include "platform/files.hpp"
#include "support/scratch_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dunevar::game;
namespace fs = std::filesystem;

// The argument must match exactly, so another case or an added "=1" is refused, while letter case
// in the executable's file name is ignored. Either source is enough alone: the last case has no
// path at all and still asks for diagnostics.
TEST(DiagnosticsSwitch, ArgumentOrExecutableName) {
    struct Case {
        platform::Arguments args;
        std::optional<fs::path> executable;
        bool requested;
    };
    const Case cases[] = {
        {{"dunevar", "--diagnostics"}, fs::path("/opt/dunevar"), true},
        {{"dunevar", "--diagnostics=1"}, fs::path("/opt/dunevar"), false},
        {{"dunevar", "--Diagnostics"}, fs::path("/opt/dunevar"), false},
        {{"dunevar"}, fs::path("/opt/DUNEVAR-DIAGNOSTICS.exe"), true},
        {{"dunevar"}, fs::path("/opt/dunevar-Diagnostics"), true},
        {{"dunevar"}, fs::path("/opt/diagnostics/dunevar"), false},  // the folder does not count
        {{"dunevar"}, fs::path("/opt/diagnostic"), false},
        {{"dunevar"}, fs::path("/"), false},
        {{"dunevar"}, std::nullopt, false},
        {{"dunevar", "--diagnostics"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable ? c.executable->string() : "(no path)");
        EXPECT_EQ(diagnostics_requested(c.args, c.executable), c.requested);
    }
}

TEST(LaunchLog, EveryLineGoesToAFreshFile) {
    support::TempDir dir;
    const fs::path folder = dir.path() / "new" / "dunevar";
    ASSERT_TRUE(platform::create_folder_all(folder).ok());
    // Old content goes in first, so that a log opened for appending would fail the search for
    // "previous" below.
    ASSERT_TRUE(platform::write_file(folder / "last-launch.log", "the previous run\n").ok());
    {
        // The inner block destroys the layer before the file is read, so the check does not depend
        // on when the layer flushes.
        auto layer = create_launch_log_layer(folder);
        ASSERT_TRUE(layer);
        layer->on_event({engine::LogLevel::Info, "dunevar::game", "Scene Menu", std::chrono::system_clock::now()});
    }
    const auto text = support::read_text_file(folder / "last-launch.log");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("previous"), std::string::npos);
    // The match starts at the level, because the event carries the current time and a whole line
    // could not be compared with fixed text.
    EXPECT_NE(text->find("  INFO dunevar::game: Scene Menu\n"), std::string::npos) << *text;
    EXPECT_EQ(text->find('\x1b'), std::string::npos) << "no colour";
}

TEST(LaunchLog, NoLayerWithoutAWritableFolder) {
    support::TempDir dir;
    // A regular file stands where a parent folder is needed, so the folder below it cannot be
    // created.
    ASSERT_TRUE(platform::write_file(dir.path() / "file", "").ok());
    EXPECT_FALSE(create_launch_log_layer(dir.path() / "file" / "dunevar"));
    fs::create_directories(dir.path() / "d" / "last-launch.log");  // a folder where the file goes
    EXPECT_FALSE(create_launch_log_layer(dir.path() / "d"));

    support::ScratchSettings scratch;
    // The overload without a folder writes to the settings folder. ScratchSettings has to exist
    // before the call, and the log file outlives the temporary layer.
    EXPECT_TRUE(create_launch_log_layer());
    EXPECT_TRUE(fs::exists(scratch.folder() / "last-launch.log")) << "the settings folder is created";
}

}  // namespace
