// The Linux file chooser through a stand-in zenity on PATH: the fixed
// argument vector, the chosen path read back, cancel, and where none can run.
// The Windows common dialog, answered from another thread as a person would.

#include "platform/file_dialog.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_settings.hpp"
#include "support/temp_dir.hpp"
#ifdef _WIN32
#include "support/win32/dialog_driver.hpp"
#endif

namespace {

namespace fs = std::filesystem;
using platform::FileFilter;

// The patterns are written with semicolons; the zenity test expects them separated by spaces, and
// "*.*" turned into "*".
constexpr FileFilter rom_filters[] = {{"Nintendo 64 ROMs", "*.z64;*.v64;*.n64"}, {"All files", "*.*"}};

// Runs the chooser in an environment where PATH holds only a temporary folder, so no installed
// zenity can be picked up by accident. Each test decides whether a fake one is there.
class FileDialog : public testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        // A skip in SetUp also keeps the test body from running.
        GTEST_SKIP() << "Linux only: the zenity file chooser";
#endif
    }

    // A zenity that records its arguments one per line, prints `out` and
    // exits with `status`. Only shell built-ins: PATH holds nothing else.
    void fake_zenity(const std::string& out, int status) {
        // Both the arguments path and `out` stand between single quotes in the script, so neither
        // may contain one. The first printf repeats its format for each argument, which gives one
        // line apiece; the second adds no newline, so `out` must bring its own if the test wants
        // one.
        const fs::path script = bin.path() / "zenity";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args_file.string() << "'\nprintf '%s' '"
                              << out << "'\nexit " << status << "\n";
        // Without the execute permission the script could not be started. Calling this again in
        // the same test overwrites the earlier script.
        fs::permissions(script, fs::perms::owner_all);
    }
    std::string recorded_args() const { return support::read_text_file(args_file).value_or("<not run>"); }

    // Members are initialised in the order they are declared, and the two below use the path of
    // this folder, so it has to stay first. It is also destroyed last, after the environment
    // override.
    support::TempDir bin;
    fs::path args_file = bin.path() / "args.txt";
    support::EnvOverride env{{{"PATH", bin.path().string()},
                              {"DISPLAY", ":0"},
                              {"WAYLAND_DISPLAY", std::nullopt},
                              {"SDL_VIDEODRIVER", std::nullopt}}};
};

TEST_F(FileDialog, ChosenPathFromZenity) {
    // The output ends in a newline, as a command's output does, and the path compared below has
    // none: the newline must be stripped while spaces, brackets and the UTF-8 bytes of the
    // accented letter stay.
    fake_zenity("/home/me/N64/Mario Kart 64 (USA) \xC3\xA9.z64\n", 0);
    // The title reaches zenity as one argument, whatever it holds.
    auto picked = platform::pick_open_file("DUNEVAR \xE2\x80\x94 pick; $(echo no) `x` 'q'", rom_filters);
    ASSERT_TRUE(picked.ok()) << picked.error().short_form();
    EXPECT_EQ(*picked, fs::path("/home/me/N64/Mario Kart 64 (USA) \xC3\xA9.z64"));
    EXPECT_EQ(recorded_args(),
              "--file-selection\n"
              "--title=DUNEVAR \xE2\x80\x94 pick; $(echo no) `x` 'q'\n"
              "--file-filter=Nintendo 64 ROMs | *.z64 *.v64 *.n64\n"
              "--file-filter=All files | *\n");
}

TEST_F(FileDialog, CancelAndFailureGiveNothing) {
    struct Case {
        const char* name;
        std::string out;
        int status;
    };
    // All three count as success without a value, not as errors. The second shows that the exit
    // status decides: a path was printed, but with status 255 it must not be used.
    const Case cases[] = {
        {"cancelled", "", 1},
        {"failed", "/half/chosen.z64\n", 255},
        {"no path printed", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_zenity(c.out, c.status);
        auto picked = platform::pick_open_file("t", rom_filters);
        ASSERT_TRUE(picked.ok());
        EXPECT_EQ(*picked, std::nullopt);
    }
}

TEST_F(FileDialog, NoChooserOrNoDisplayIsAnError) {
    // Has to come before fake_zenity, while the folder on PATH is still empty.
    auto missing = platform::pick_open_file("t", rom_filters);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), "zenity is not installed");

    fake_zenity("/a.z64\n", 0);
    // The fixture sets DISPLAY to ":0" and clears WAYLAND_DISPLAY, so the first change leaves no
    // display at all. The other two keep DISPLAY but choose an SDL driver that shows nothing,
    // which must be refused as well.
    for (const auto& change : std::vector<std::vector<std::pair<std::string, std::optional<std::string>>>>{
             {{"DISPLAY", std::nullopt}}, {{"SDL_VIDEODRIVER", "offscreen"}}, {{"SDL_VIDEODRIVER", "dummy"}}}) {
        SCOPED_TRACE(change[0].first);
        support::EnvOverride no_display(change);
        auto picked = platform::pick_open_file("t", rom_filters);
        ASSERT_FALSE(picked.ok());
        EXPECT_EQ(picked.error().short_form(), "no display to show a file chooser on");
    }
    // A working fake was in place for the whole loop, so this proves the display check comes
    // before the chooser is started.
    EXPECT_EQ(recorded_args(), "<not run>");
}

TEST(WindowsDialog, OpenFileReturnsTheChosenFileOrNothing) {
#ifndef _WIN32
    GTEST_SKIP() << "Windows only: the common open-file dialog";
#else
    support::TempDir dir;
    const fs::path rom = dir.path() / "Mario Kart 64 (USA) \xC3\xA9.z64";
    std::ofstream(rom) << "x";
    const std::string title = "DUNEVAR \xE2\x80\x94 pick";
    for (const std::optional<fs::path>& answer : {std::optional<fs::path>(rom), std::optional<fs::path>()}) {
        SCOPED_TRACE(answer ? "chosen" : "cancelled");
        // Must exist before the call below, which does not return until the dialog has been
        // answered.
        support::DialogDriver driver(title, answer);
        auto picked = platform::pick_open_file(title, rom_filters);
        // Finished before the driver is asked what it saw, and before the skip that depends on it.
        driver.finish();
        if (!driver.dialog_seen()) GTEST_SKIP() << "no dialog can show here (Wine without a display)";
        ASSERT_TRUE(picked.ok()) << picked.error().short_form();
        // Covers both rounds: the chosen path must come back, or an empty optional after a cancel.
        EXPECT_EQ(*picked, answer);
        EXPECT_EQ(driver.file_types(), (std::vector<std::string>{"Nintendo 64 ROMs", "All files"}));
        EXPECT_EQ(driver.selected_type(), "Nintendo 64 ROMs");
    }
    // The working folder stays where it was.
    EXPECT_NE(fs::current_path(), dir.path());
#endif
}

}  // namespace
