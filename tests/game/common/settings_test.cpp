// settings.ini: each line read on its own with the key's clamp or mapping,
// the ten lines written back, and the save through settings.tmp.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "game/common/settings.hpp"
#include "platform/files.hpp"
#include "support/scratch_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dunevar::game;
namespace lap_rule = dunevar::network::lap_rule;
namespace fs = std::filesystem;

// Starts from the defaults and applies one change, so a row names just the fields its text should
// alter. The comparison covers the whole struct, so a line that also touched another setting would
// fail its row. The parameter is a plain function pointer, so a lambda passed here can't capture
// anything.
GameSettings with(void (*change)(GameSettings&)) {
    GameSettings s;
    change(s);
    return s;
}

// Parses each text separately, so no setting carries over from row to row. A row that expects
// plain defaults has two possible meanings: "speed_mph = 500" is dropped because of its spaces,
// while laps=0 and ai_difficulty=1 give the values the defaults already hold.
TEST(SettingsFile, EachLineIsReadByItsKeysRule) {
    struct Case {
        const char* text;
        GameSettings expected;
    };
    // Out-of-range numbers are treated differently by key. Speed is clamped to 200..20000, so 50
    // becomes 200 and 1e9 becomes 20000, but 1e99 is not finite as a float and leaves the default.
    // Laps drop their fraction (2.9 gives 2), 99 is the highest count, 100 means infinite and 101
    // leaves the default. Difficulty also drops the fraction, so 0.5 is Easy, while
    // permanent_star=1.5 matches no target. When a key repeats, the later value wins.
    const Case cases[] = {
        {"", GameSettings{}},
        {"speed_mph=50\n", with([](GameSettings& s) { s.speed_mph = 200; })},
        {"speed_mph=1e9\n", with([](GameSettings& s) { s.speed_mph = 20000; })},
        {"speed_mph=+500\n", with([](GameSettings& s) { s.speed_mph = 500; })},
        {"speed_mph = 500\n", GameSettings{}},
        {" speed_mph=500\n", GameSettings{}},
        {"speed_mph=500 \n", GameSettings{}},
        {"Speed_mph=500\n", GameSettings{}},
        {"music=inf\nmusic=NaN\nmusic=\nmusic=loud\n", GameSettings{}},
        {"speed_mph=1e99\n", GameSettings{}},  // an infinity as a float
        {"music=1.5\n", with([](GameSettings& s) { s.music = 1.0f; })},
        {"drift=-1\n", with([](GameSettings& s) { s.drift = 0; })},
        {"stunt_boost=7\n", with([](GameSettings& s) { s.stunt_boost = 2; })},
        {"laps=0\n", GameSettings{}},
        {"laps=2.9\n", with([](GameSettings& s) { s.laps = lap_rule::Count{2}; })},
        {"laps=99\n", with([](GameSettings& s) { s.laps = lap_rule::Count{99}; })},
        {"laps=100\n", with([](GameSettings& s) { s.laps = lap_rule::Infinite{}; })},
        {"laps=101\n", GameSettings{}},
        {"laps=-5\n", GameSettings{}},
        {"laps=5e9\n", GameSettings{}},  // saturates at the largest unsigned 32-bit number
        {"ai_difficulty=0.5\n", with([](GameSettings& s) { s.ai_difficulty = AiDifficulty::Easy; })},
        {"ai_difficulty=1\n", GameSettings{}},
        {"ai_difficulty=4\n", GameSettings{}},
        {"ai_difficulty=-2\n", with([](GameSettings& s) { s.ai_difficulty = AiDifficulty::Easy; })},
        {"ai_difficulty=3\n", with([](GameSettings& s) { s.ai_difficulty = AiDifficulty::Expert; })},
        {"permanent_star=1.0\n", with([](GameSettings& s) { s.permanent_star = StarTarget::Humans; })},
        {"permanent_star=1.5\n", GameSettings{}},
        {"permanent_star=2\n", with([](GameSettings& s) { s.permanent_star = StarTarget::Ai; })},
        {"permanent_star=3\n", with([](GameSettings& s) { s.permanent_star = StarTarget::Everyone; })},
        {"road_lock=0.0\n", with([](GameSettings& s) { s.road_lock = false; })},
        {"road_lock=-3\n", GameSettings{}},
        {"performance=1\nfinish_music=0\n", with([](GameSettings& s) {
             // Both values differ from the defaults, so the row passes only if both lines are
             // read.
             s.performance = true;
             s.finish_music = false;
         })},
        {"drift=0.5\ndrift=1.25\n", with([](GameSettings& s) { s.drift = 1.25f; })},
        {"drift=1=2\n", GameSettings{}},
        {"#speed_mph=500\n", GameSettings{}},
        {"no equals sign\nspeed_mph=300", with([](GameSettings& s) { s.speed_mph = 300; })},
        {"speed_mph=300\r\nmusic=0.5\r\n", with([](GameSettings& s) {
             // The carriage return has to go together with its line feed on both lines. Left in
             // place, it would make "300\r" something other than a number, as the next row shows.
             s.speed_mph = 300;
             s.music = 0.5f;
         })},
        {"speed_mph=300\r", GameSettings{}},  // a carriage return without its line feed stays in the value
    };
    for (const Case& c : cases) {
        // Puts the row's text into a failure message; without it, the rows would all report the
        // same source line.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_settings(c.text), c.expected);
    }
}

// Pins the exact bytes: key order, a line feed after every line including the last, and switches
// written as 1 or 0. Whole floats carry no decimal point (400, 1), and 0.8 is written in its short
// form, not with the extra digits of the nearest float.
TEST(SettingsFile, TheTenLinesInFileOrder) {
    EXPECT_EQ(settings_text(GameSettings{}),
              "speed_mph=400\nroad_lock=1\ndrift=1\nstunt_boost=1\nmusic=0.8\nfinish_music=1\nperformance=0\n"
              "permanent_star=0\nlaps=0\nai_difficulty=1\n");
    GameSettings s;
    s.drift = 1.25f;
    // Infinite has no count of its own and is written as 100, the number the parser maps back to
    // Infinite.
    s.laps = lap_rule::Infinite{};
    s.permanent_star = StarTarget::Host;  // never read from the file: saved as Off
    s.ai_difficulty = AiDifficulty::Easy;
    s.road_lock = false;
    EXPECT_EQ(settings_text(s),
              "speed_mph=400\nroad_lock=0\ndrift=1.25\nstunt_boost=1\nmusic=0.8\nfinish_music=1\nperformance=0\n"
              "permanent_star=0\nlaps=100\nai_difficulty=0\n");
}

// A full round trip through the file. The final comparison is exact, so 0.35 and 1234.5 must be
// written with enough digits to read back as the same floats.
TEST(SettingsFile, SavedSettingsReadBackAndThePanelStaysInMemory) {
    support::TempDir dir;
    GameSettings s;
    s.laps = lap_rule::Count{7};
    s.permanent_star = StarTarget::Everyone;
    s.music = 0.35f;
    s.speed_mph = 1234.5f;
    // These two fields are not among the ten lines, so they are set here to show that saving and
    // loading drops them.
    s.panel_open = true;
    s.selected_row = 4;
    save_settings(s, dir.path());
    const auto text = support::read_text_file(dir.path() / "settings.ini");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("laps=7\n"), std::string::npos);
    EXPECT_NE(text->find("permanent_star=3\n"), std::string::npos);
    // The staging file must not remain beside settings.ini once a save has succeeded.
    EXPECT_FALSE(fs::exists(dir.path() / "settings.tmp"));

    // The two unsaved fields go back to their defaults; everything else must match what was saved.
    GameSettings expected = s;
    expected.panel_open = false;
    expected.selected_row = 0;
    EXPECT_EQ(load_settings(dir.path()), expected);
}

TEST(SettingsFile, MissingOrNonUtf8FileGivesTheDefaults) {
    support::TempDir dir;
    // The folder is still empty here, so loading must cope with a missing file.
    EXPECT_EQ(load_settings(dir.path()), GameSettings{});
    // The byte 0xff never occurs in UTF-8. The first line would be valid by itself, so getting the
    // defaults and not 300 shows that one bad byte rejects the whole file, not just its own line.
    ASSERT_TRUE(platform::write_file(dir.path() / "settings.ini", "speed_mph=300\n\xff\n").ok());
    EXPECT_EQ(load_settings(dir.path()), GameSettings{});
}

TEST(SettingsFile, SavingRecreatesADeletedFolder) {
    support::TempDir dir;
    // Two levels are missing, "gone" and "dunevar", so the save has to create the parent as well.
    const fs::path folder = dir.path() / "gone" / "dunevar";
    GameSettings s;
    // Must differ from the default: loading a missing file also returns settings, and only a true
    // value here proves that the file was written.
    s.performance = true;
    save_settings(s, folder);
    EXPECT_TRUE(load_settings(folder).performance);
}

// save_settings returns nothing that is checked here, so the message on standard error is how a
// failure shows. Both halves cause a real file system error, first at the staging file and then at
// the folder.
TEST(SettingsFile, AFailedSaveIsReportedAndKeepsTheOldFile) {
    support::TempDir dir;
    ASSERT_TRUE(platform::write_file(dir.path() / "settings.ini", "speed_mph=300\n").ok());
    fs::create_directory(dir.path() / "settings.tmp");  // the staging name is taken by a folder
    testing::internal::CaptureStderr();
    save_settings(GameSettings{}, dir.path());
    const std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test. The rest of the message is left open because it depends on the system's error.
    EXPECT_EQ(err.rfind("dunevar: saving settings: ", 0), 0u) << err;
    EXPECT_TRUE(err.ends_with("\n"));
    // 300 is the old file's value and the rejected save held the default 400, so this tells an
    // untouched file from an overwritten one.
    EXPECT_EQ(load_settings(dir.path()).speed_mph, 300);

    support::TempDir other;
    ASSERT_TRUE(platform::write_file(other.path() / "file", "").ok());
    testing::internal::CaptureStderr();
    save_settings(GameSettings{}, other.path() / "file" / "dunevar");  // a file where the folder must go
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("dunevar: saving settings: ", 0), 0u);
}

// Without a folder argument, save and load must agree on the same default folder, which
// ScratchSettings supplies for the test. It has to stay alive across both calls.
TEST(SettingsFile, TheSettingsFolderIsUsedWithoutAFolderGiven) {
    support::ScratchSettings scratch;
    GameSettings s;
    s.speed_mph = 900;
    save_settings(s);
    EXPECT_TRUE(fs::exists(scratch.folder() / "settings.ini"));
    EXPECT_EQ(load_settings().speed_mph, 900);
}

}  // namespace
