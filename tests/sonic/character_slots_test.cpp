// Finding and loading a character's file: the places in their order, the
// first file that parses wins, and one report line for each place that
// fails before it.

#include "sonic/character_slots.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "character_file.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dunevar;
namespace fs = std::filesystem;

// The paths are made up and just compared, so no files are needed. The order matters because
// loading stops at the first candidate that parses: the settings folder wins over the program's
// folder, and that over the working folder.
TEST(CharacterCandidates, SettingsThenBesideTheProgramThenTheWorkingFolder) {
    const fs::path settings = "/home/ann/.config/dunevar";
    const fs::path exe = "/opt/dunevar/bin/dunevar";
    struct Case {
        const char* name;
        const sonic::CharacterKind& kind;
        std::optional<fs::path> settings;
        std::optional<fs::path> exe;
        std::vector<fs::path> expected;
    };
    // A missing place drops out instead of leaving an empty entry. The bare program path "dunevar"
    // has an empty parent folder, and joining to that would merely repeat the relative place, so
    // the case expects two entries rather than three.
    const Case cases[] = {
        {"every place",
         sonic::sonic_character,
         settings,
         exe,
         {settings / "sonic.bin.z", "/opt/dunevar/bin/assets/sonic/sonic.bin.z", "assets/sonic/sonic.bin.z"}},
        {"another character",
         sonic::deviljin_character,
         settings,
         exe,
         {settings / "deviljin.bin.z", "/opt/dunevar/bin/assets/deviljin/deviljin.bin.z",
          "assets/deviljin/deviljin.bin.z"}},
        {"no settings folder", sonic::flash_character, std::nullopt, exe,
         {"/opt/dunevar/bin/assets/flash/flash.bin.z", "assets/flash/flash.bin.z"}},
        {"a program path without a folder", sonic::shadow_character, settings, fs::path("dunevar"),
         {settings / "shadow.bin.z", "assets/shadow/shadow.bin.z"}},
        {"neither", sonic::sonic_character, std::nullopt, std::nullopt, {"assets/sonic/sonic.bin.z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sonic::character_candidates(c.kind, c.settings, c.exe), c.expected);
    }
}

struct Loaded {
    std::shared_ptr<const sonic::CharacterImport> import;
    std::string err;
};

// Fetching the captured text also ends the capture, so the load has to finish first. import is
// null when no candidate loads; err holds what was written to standard error meanwhile.
Loaded load(const sonic::CharacterKind& kind, const std::vector<fs::path>& candidates) {
    testing::internal::CaptureStderr();
    auto import = sonic::load_character_import(kind, candidates);
    return {std::move(import), testing::internal::GetCapturedStderr()};
}

TEST(LoadCharacterImport, TheFirstFileThatParsesWins) {
    const support::TempDir dir;
    fixture::CharacterFile first = fixture::plain_character();
    // The size serves as a mark: 3 or 5 in the loaded model tells which file it came from.
    first.size = 3.0f;
    fixture::CharacterFile third = fixture::plain_character();
    third.size = 5.0f;
    const fs::path good_first = dir.write("first.bin.z", first.file());
    const fs::path good_third = dir.write("third.bin.z", third.file());
    // As a zlib header these bytes fail the check: 1 * 256 + 2 = 258, which leaves 10 when divided
    // by 31 instead of 0. Hence the "incorrect header check" expected below.
    const std::vector<std::uint8_t> garbage{1, 2, 3};
    const fs::path broken = dir.write("broken.bin.z", garbage);
    fixture::CharacterFile wrong = fixture::plain_character();
    // Well formed but for the magic: the file is refused for Sonic and Devil Jin below and
    // accepted for Shadow, so the kind asked for decides.
    wrong.magic = "DNVSHD01";
    const fs::path shadow_file = dir.write("shadow.bin.z", wrong.file());
    const fs::path missing = dir.path() / "missing.bin.z";
    const fs::path folder = dir.path() / "sonic.bin.z";
    fs::create_directory(folder);
    const std::string broken_text = platform::path_text(broken);
    const std::string shadow_text = platform::path_text(shadow_file);

    // A good file first: the broken one after it is never read.
    Loaded l = load(sonic::sonic_character, {good_first, broken});
    ASSERT_TRUE(l.import);
    EXPECT_EQ(l.import->model->size, 3.0f);
    EXPECT_EQ(l.err, "");

    // A broken file first: one line for it, then the good one.
    l = load(sonic::sonic_character, {shadow_file, missing, good_third});
    ASSERT_TRUE(l.import);
    EXPECT_EQ(l.import->model->size, 5.0f);
    EXPECT_EQ(l.err, "Sonic import " + shadow_text + ": unsupported character import\n");

    // Missing files and folders are passed over without a word.
    l = load(sonic::sonic_character, {missing, folder});
    EXPECT_FALSE(l.import);
    EXPECT_EQ(l.err, "");

    // Every place fails: a line for each, with the character's own label.
    l = load(sonic::flash_character, {broken, good_first});
    EXPECT_FALSE(l.import);
    // The lines follow candidate order and come from different stages: the first file fails to
    // inflate, the second inflates but is a Sonic file. The inner text says "Sonic import" even
    // under The Flash's label.
    EXPECT_EQ(l.err, "The Flash import " + broken_text + ": Sonic import decompression: incorrect header check\n" +
                         "The Flash import " + platform::path_text(good_first) + ": unsupported character import\n");
    l = load(sonic::shadow_character, {shadow_file});
    EXPECT_TRUE(l.import);
    l = load(sonic::deviljin_character, {shadow_file});
    EXPECT_EQ(l.err, "Devil Jin import " + shadow_text + ": unsupported character import\n");
}

TEST(LoadCharacterImport, AFileOverTheLimitIsRefusedUnreadPastIt) {
    const support::TempDir dir;
    const fs::path big = dir.path() / "sonic.bin.z";
    {
        // Opening and closing the stream creates the empty file that resize_file needs, since it
        // cannot create one itself.
        std::ofstream out(big, std::ios::binary);
    }
    // The added bytes are zeros, no valid character either; the message about size shows that the
    // limit is tested before decompression.
    fs::resize_file(big, sonic::max_character_file_bytes + 4096);
    const Loaded l = load(sonic::sonic_character, {big});
    EXPECT_FALSE(l.import);
    EXPECT_EQ(l.err, "Sonic import " + platform::path_text(big) + ": Sonic import too large\n");
}

// A regular file whose reading fails: Sonic's line carries its own
// context before the system's error, the others the system's error alone.
TEST(LoadCharacterImport, AReadFailureIsReportedAndPassedOver) {
    // The memory of the process at address 0 reads as an I/O error.
    const fs::path unreadable = "/proc/self/mem";
    std::error_code ec;
    if (!fs::is_regular_file(unreadable, ec)) GTEST_SKIP() << "no file that fails to read";
    const support::TempDir dir;
    const fs::path good = dir.write("sonic.bin.z", fixture::plain_character().file());
    const std::string at = platform::path_text(unreadable);

    Loaded l = load(sonic::sonic_character, {unreadable, good});
    EXPECT_TRUE(l.import);
    const std::string sonic_line = "Sonic import " + at + ": reading private Sonic import: ";
    // Just the prefix is compared, since the system's error text varies. substr stops at the end
    // of a shorter string, so a missing message fails here without throwing.
    EXPECT_EQ(l.err.substr(0, sonic_line.size()), sonic_line);
    EXPECT_EQ(std::count(l.err.begin(), l.err.end(), '\n'), 1);

    l = load(sonic::shadow_character, {unreadable});
    EXPECT_FALSE(l.import);
    const std::string shadow_line = "Shadow import " + at + ": ";
    EXPECT_EQ(l.err.substr(0, shadow_line.size()), shadow_line);
    EXPECT_EQ(l.err.find("reading private Sonic import"), std::string::npos);
    // The 1 stands for the closing newline, so at least one character of the system's error must
    // follow the label.
    EXPECT_GT(l.err.size(), shadow_line.size() + 1);
}

TEST(ImportedCharacters, ExactIdsOnly) {
    for (const char* id : {"SONIC", "SHADOW", "DEVILJIN", "FLASH"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(sonic::is_imported_character(id));
    }
    // Near misses for looser matching: other case, a trailing space or digit that a prefix test
    // would accept, a leading letter that a suffix test would accept.
    for (const char* id : {"sonic", "Shadow", "SONIC ", "XFLASH", "DEVILJIN2", "", "ARWING"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(sonic::is_imported_character(id));
    }
}

}  // namespace
