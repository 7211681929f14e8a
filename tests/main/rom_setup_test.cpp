// The first-run setup: the dialogs in order, roms.ini only after a good
// load, and the program's start with no images.

#include "main/rom_setup.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/rom_location.hpp"
#include "support/cartridge.hpp"
#include "support/program_run.hpp"
#include "support/scratch_settings.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"
#ifdef _WIN32
#include "support/win32/dialog_driver.hpp"
#endif

namespace {

namespace fs = std::filesystem;
using namespace dunevar::main;
using testing::HasSubstr;
using testing::StartsWith;

// Both images are made in memory, so a load that succeeds in these tests needs no ROM on disk. The
// table goes into the Exotica image before it is read, because read_exotica_data parses the
// finished image and value() needs a good result.
RomHandles synthetic_handles() {
    support::ImageBuilder exotica(support::Game::Cruisn);
    support::write_exotica_table(exotica, {});
    return make_rom_handles(support::ImageBuilder(support::Game::Mk64).image(),
                            dunevar::cruisn::read_exotica_data(exotica.image()).value());
}

class RomSetup : public testing::Test {
protected:
    // Steps that record what the setup asked and answer from `answers`.
    RomSetupSteps steps() {
        RomSetupSteps s;
        s.inform = [this](std::string_view title, std::string_view body) {
            informed.push_back(std::string(title) + " | " + std::string(body));
        };
        // The title is recorded before the outcome is chosen, so a refused or cancelled dialog
        // still counts in `picked`. The outcomes are an error where no dialog can show, an empty
        // optional for a cancel, and otherwise a path.
        s.pick = [this](std::string_view title) -> base::Result<std::optional<fs::path>> {
            picked.emplace_back(title);
            if (no_dialog) return base::fail("no display to show a file chooser on");
            if (answers.empty()) return std::optional<fs::path>();
            // Answers are used up from the front, the first dialog taking the first path. A test
            // that calls setup() again has to refill the list, or its first dialog counts as
            // cancelled.
            fs::path p = answers.front();
            answers.erase(answers.begin());
            return p;
        };
        // Both paths are recorded as one entry before a failure is returned, so `loaded` tells
        // whether a load was tried, and in which order the files were passed, even when it fails.
        s.load = [this](const fs::path& mk64, const fs::path& cruisn) -> base::Result<RomHandles> {
            loaded.push_back(mk64.string() + " + " + cruisn.string());
            // The text goes in as an argument and not as the format string, so braces in a message
            // would be printed as they are.
            if (load_error) return base::fail("{}", *load_error);
            return synthetic_handles();
        };
        return s;
    }

    // The result has three states: an error, success without handles after a cancel, and success
    // with handles. Tests check ok() before they look into the optional.
    base::Result<std::optional<RomHandles>> setup() { return run_rom_setup(steps(), why); }

    support::ScratchSettings settings;
    std::vector<fs::path> answers;
    bool no_dialog = false;
    // The failed load the setup runs for.
    const base::Error why = base::fail("No such file or directory (os error 2)").wrap("reading mk64.z64");
    // When set, the load step fails with exactly this text; when empty, it returns the synthetic
    // handles.
    std::optional<std::string> load_error;
    std::vector<std::string> informed, picked, loaded;
};

// Title and body are joined with " | ", the form in which the inform step records them.
const std::string intro =
    "DUNEVAR setup | Select your Mario Kart 64 (USA) and Cruis'n Exotica (USA) ROM files. DUNEVAR remembers their "
    "locations. Your files stay where they are.";
// The three escaped bytes are an em dash in UTF-8. A hex escape takes in every hex digit that
// follows, so the space after it also marks its end.
const std::string mk64_title = "DUNEVAR \xE2\x80\x94 select Mario Kart 64 (USA)";
const std::string cruisn_title = "DUNEVAR \xE2\x80\x94 select Cruis'n Exotica (USA)";

TEST_F(RomSetup, ChosenFilesAreLoadedThenSaved) {
    // The load step never opens these paths, so no such files are needed. Their spaces, brackets
    // and apostrophe show that names pass through unchanged.
    answers = {"/roms/Mario Kart 64 (USA).z64", "/roms/Cruis'n Exotica (USA).v64"};
    auto result = setup();
    ASSERT_TRUE(result.ok()) << result.error().short_form();
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE((*result)->courses && (*result)->cars);
    EXPECT_EQ(informed, std::vector<std::string>{intro});
    EXPECT_EQ(picked, (std::vector<std::string>{mk64_title, cruisn_title}));
    EXPECT_EQ(loaded, std::vector<std::string>{"/roms/Mario Kart 64 (USA).z64 + /roms/Cruis'n Exotica (USA).v64"});
    // The paths are written bare, without quotes or escapes, one key to a line and mk64 first.
    EXPECT_EQ(settings.read("roms.ini"),
              "mk64=/roms/Mario Kart 64 (USA).z64\ncruisn=/roms/Cruis'n Exotica (USA).v64\n");
}

TEST_F(RomSetup, CancellingEitherDialogEndsQuietly) {
    // `chosen` is how many dialogs get an answer before one is cancelled. With 0 the first is
    // cancelled and one title is recorded; with 1 the second is cancelled and two are.
    for (std::size_t chosen : {0u, 1u}) {
        SCOPED_TRACE(chosen);
        answers.assign(chosen, fs::path("/roms/mk64.z64"));
        // The fixture lasts through both passes, so the titles of the first have to go. `loaded`
        // is kept, which lets the single check after the loop cover both passes.
        picked.clear();
        auto result = setup();
        // A cancel is a success without a value, which tells it apart from a failed load.
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(result->has_value());
        EXPECT_EQ(picked.size(), chosen + 1);
    }
    EXPECT_TRUE(loaded.empty());
    // Even the folder must be missing: it is made only when there is something to save.
    EXPECT_FALSE(fs::exists(settings.folder()));
}

TEST_F(RomSetup, FailedLoadSavesNothing) {
    answers = {"/roms/a.z64", "/roms/b.z64"};
    load_error = "reading /roms/b.z64: No such file or directory (os error 2)";
    auto result = setup();
    ASSERT_FALSE(result.ok());
    // The loader's text comes back whole, with no context put in front of it by the setup.
    EXPECT_EQ(result.error().short_form(), *load_error);
    EXPECT_FALSE(fs::exists(settings.folder()));
}

TEST_F(RomSetup, SavingFailuresNameTheStep) {
    answers = {"/a.z64", "/b.z64"};
    // The settings folder's parent is a file.
    {
        // The temporary stream closes at the end of this statement, so the file is in place before
        // the setup tries to make a folder beneath it.
        std::ofstream(settings.root() / "blocker") << "x";
        // The override belongs to this block alone; the second half of the test needs the scratch
        // settings folder again.
        support::EnvOverride env{{{"XDG_CONFIG_HOME", (settings.root() / "blocker").string()}}};
        auto result = setup();
        ASSERT_FALSE(result.ok());
        EXPECT_THAT(result.error().short_form(), StartsWith("creating DUNEVAR settings folder: "));
    }
    // The first setup took both answers, so they are given anew. Without them the second would end
    // as a cancel, and not as an error.
    answers = {"/a.z64", "/b.z64"};
    // Making the folder tree here also lets the folder step succeed, so the failure falls on the
    // save and the error names that step.
    fs::create_directories(settings.folder() / "roms.ini");  // a folder where the file goes
    auto result = setup();
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().short_form(), StartsWith("saving selected ROM locations: "));
}

// The save has to replace the directory entry itself. Writing through the link would change the
// file it points to and leave the link in place, which the two checks on `victim` and on the link
// would catch.
TEST_F(RomSetup, SavingReplacesALinkPlantedAtRomsIni) {
    answers = {"/a.z64", "/b.z64"};
    fs::create_directories(settings.folder());
    const fs::path victim = settings.root() / "victim";
    std::ofstream(victim) << "precious";
    // Creating symlinks can need a special right on Windows, so the test is skipped where the
    // system refuses it.
    if (!support::can_create_symlinks()) GTEST_SKIP() << support::no_symlinks;
    fs::create_symlink(victim, settings.folder() / "roms.ini");
    auto result = setup();
    ASSERT_TRUE(result.ok()) << result.error().short_form();
    EXPECT_EQ(support::read_text_file(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(settings.folder() / "roms.ini"));
    EXPECT_EQ(settings.read("roms.ini"), "mk64=/a.z64\ncruisn=/b.z64\n");
}

// Where no dialog can be shown the player never chose to cancel: the setup
// fails with the load that called for it, and nothing is saved.
TEST_F(RomSetup, WithoutADialogTheLoadErrorStands) {
    no_dialog = true;
    auto result = setup();
    ASSERT_FALSE(result.ok());
    // This is `why` with its context in front of its cause, not the chooser's own "no display"
    // error.
    EXPECT_EQ(result.error().short_form(), "reading mk64.z64: No such file or directory (os error 2)");
    // The setup gives up after the first dialog that cannot show and does not try the second.
    EXPECT_EQ(picked, std::vector<std::string>{mk64_title});
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(fs::exists(settings.folder()));
}

TEST(PickRomFile, WithoutADisplayTellsHowElseToNameTheImages) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: a Windows desktop always has a dialog to show";
#endif
    // SDL's offscreen driver has no display, which gives the real chooser the same condition on a
    // desktop and on a build machine. It must be set before the call.
    support::EnvOverride env{{{"SDL_VIDEODRIVER", "offscreen"}}};
    testing::internal::CaptureStderr();
    const auto picked = pick_rom_file(mk64_title);
    ASSERT_FALSE(picked.ok());
    EXPECT_EQ(picked.error().short_form(), "no display to show a file chooser on");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, StartsWith("dunevar: "));
    EXPECT_THAT(err, HasSubstr("--mk64"));
    // One newline in all, and at the very end, means the hint is a single complete line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_TRUE(err.ends_with("\n"));
}

TEST(WindowsDialog, PickRomFileAsksForOneImage) {
#ifndef _WIN32
    GTEST_SKIP() << "Windows only: the common open-file dialog";
#else
    support::TempDir dir;
    // One byte is enough, as the test only compares the path that comes back.
    const fs::path rom = dir.write("mk64.v64", std::vector<std::uint8_t>{1});
    // The driver has to exist before the call below, which holds this thread until the dialog is
    // answered.
    support::DialogDriver driver(std::string(mk64_title), rom);
    const auto picked = pick_rom_file(mk64_title);
    driver.finish();
    // This comes before the checks on `picked`, since without a dialog there is no choice to
    // judge.
    if (!driver.dialog_seen()) GTEST_SKIP() << "no dialog can show here (Wine without a display)";
    ASSERT_TRUE(picked.ok()) << picked.error().short_form();
    EXPECT_EQ(*picked, rom);
    EXPECT_EQ(driver.file_types(), (std::vector<std::string>{"Nintendo 64 ROMs", "All files"}));
    EXPECT_EQ(driver.selected_type(), "Nintendo 64 ROMs");
#endif
}

// The shipped program with no images anywhere and no display.
class FirstRun : public testing::Test {
protected:
    // The three variables are added as nullopt, not as empty text, so that images named in the
    // tester's own environment do not reach the child.
    support::ProgramRun run(const std::vector<std::string>& args) {
        support::ProgramOptions options;
        options.env = scratch.child_env();
        options.env.insert(options.env.end(), {{"DUNEVAR_MK64_ROM", std::nullopt},
                                               {"DUNEVAR_CRUISN_ROM", std::nullopt},
                                               {"DUNEVAR_SHOT", std::nullopt}});
        options.working_dir = scratch.root();
        return support::run_program(DUNEVAR_PATH, args, options);
    }
    std::string mk64_default() const {
        return (scratch.root() / "Games/Nintendo 64/Mario Kart 64/Mario Kart 64 (USA).z64").string();
    }

    support::ScratchSettings scratch;
};

// Without a dialog the setup cannot run: the hint and the load error that
// called for it are printed, and the start fails.
TEST_F(FirstRun, PlainStartWithoutADialogFailsWithTheLoadError) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: a Windows desktop always has a dialog to show";
#endif
    // The full chain, context and cause, is what the log must hold. The "Error:" line on stderr
    // ends after the context, as the newline checked behind the path shows.
    const std::string load_error = "reading " + mk64_default() + ": No such file or directory (os error 2)";
    // The second list shows that asking for a server does not get round the setup. The traces read
    // 0 and 3, the sizes of the two lists.
    for (const auto& args : {std::vector<std::string>{}, {"--connect", "example.org:5000", "--no-update-once"}}) {
        SCOPED_TRACE(args.size());
        const auto r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_THAT(r.err, StartsWith("dunevar: cannot ask for the ROM files here"));
        EXPECT_THAT(r.err, HasSubstr("\nError: reading " + mk64_default() + "\n"));
        EXPECT_EQ(scratch.read("last-error.log"), load_error + "\n\n");
        EXPECT_FALSE(scratch.read("roms.ini"));
        // A missing log becomes empty text, so the check below fails with a message instead of
        // reading an empty optional.
        const std::string log = scratch.read("startup.log").value_or("");
        EXPECT_THAT(log, HasSubstr("\nLoading saved ROM paths\n"));
        EXPECT_THAT(log, testing::Not(HasSubstr("ROMs loaded")));
    }
}

// These modes skip the setup, so stderr carries no hint about asking for files. The cause comes
// from the system's own text for a missing folder, which lets the test run on Windows too.
TEST_F(FirstRun, ToolOptionsReturnTheLoadError) {
    for (const char* option : {"--check", "--server"}) {
        SCOPED_TRACE(option);
        const auto r = run({option});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(scratch.read("last-error.log"),
                  "reading " + mk64_default() + ": " + support::os_error_text(support::missing_folder_code) + "\n\n");
        EXPECT_THAT(r.err, testing::Not(HasSubstr("cannot ask")));
    }
}

}  // namespace
