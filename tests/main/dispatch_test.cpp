/*
 * Checks how the command line picks one mode and what happens around loading the ROM images.
 * Doubles fills a Services with functions that append to a list of calls, so a test compares the
 * list with the arms it expects to run, in order. Its fields decide whether the load works, how
 * the setup ends and what the game returns. The Dispatch fixture supplies a scratch folder with an
 * empty startup.log, and the tests read that log to see how far the startup came.
 */
#include "main/dispatch.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_settings.hpp"

namespace {

using dunevar::main::Arguments;
using dunevar::main::RomHandles;
using dunevar::main::Services;
using Calls = std::vector<std::string>;

// Handles that are only compared, never used: the dispatch passes them on.
RomHandles marked_handles(const std::shared_ptr<int>& owner) {
    // Each pointer shares ownership with the owner but points at its int under another type.
    // Comparing such a pointer is fine; dereferencing it is not.
    return {std::shared_ptr<dunevar::world::CourseSource>(
                owner, reinterpret_cast<dunevar::world::CourseSource*>(owner.get())),
            std::shared_ptr<dunevar::cruisn::CarSource>(owner,
                                                        reinterpret_cast<dunevar::cruisn::CarSource*>(owner.get()))};
}

// Chosen gives handles, Cancelled gives an empty optional, Fails gives an error of its own, and
// NoDialog hands back the load error it was given.
enum class SetupOutcome { Chosen, Cancelled, Fails, NoDialog };

// Services that record which arm ran. Every arm checks it was handed the
// handles of the load or the setup.
struct Doubles {
    bool roms_load = true;
    SetupOutcome setup = SetupOutcome::Chosen;
    std::uint8_t game_code = 0;
    Calls calls;
    std::string printed;
    // Only the two addresses tell the handles apart; the numbers stored there are not read.
    std::shared_ptr<int> loaded_owner = std::make_shared<int>(1);
    std::shared_ptr<int> chosen_owner = std::make_shared<int>(2);

    // The functions hold a pointer to this object, so it must outlive the Services. They read the
    // fields when they are called, not when they are made.
    Services services() {
        Services s;
        s.load_saved_roms = [this](const Arguments&) -> base::Result<RomHandles> {
            calls.push_back("load");
            if (!roms_load) return base::Error("No such file or directory (os error 2)").wrap("reading mk64.z64");
            return marked_handles(loaded_owner);
        };
        s.run_rom_setup = [this](const base::Error& load_error) -> base::Result<std::optional<RomHandles>> {
            calls.push_back("setup");
            if (setup == SetupOutcome::Fails) return base::fail("wrong image");
            if (setup == SetupOutcome::NoDialog) return load_error;
            if (setup == SetupOutcome::Cancelled) return std::optional<RomHandles>();
            return std::optional<RomHandles>(marked_handles(chosen_owner));
        };
        s.update_probe_worker = [this](base::Sender<dunevar::update::UpdateMessage> to, bool force) {
            calls.push_back(force ? "probe download" : "probe");
            // A message is sent so that a reader of the channel gets an answer.
            to.send(dunevar::update::UpToDate{});
        };
        s.apply_update_job = [this](std::string_view job) {
            calls.push_back("apply " + std::string(job));
            return base::ok();
        };
        const auto mode = [this](std::string name) {
            // The name is copied into the inner function, which lives on after this call has
            // returned.
            return [this, name](const Arguments&, RomHandles roms) {
                calls.push_back(name + handles_text(roms));
                return base::ok();
            };
        };
        s.rom_check = mode("check");
        s.selftest = mode("selftest");
        s.audio_probe = mode("audio-probe");
        s.sfx = mode("sfx");
        s.music = mode("music");
        s.sound_summary = mode("sound");
        s.layers = mode("layers");
        s.export_mode = [this](const Arguments&, RomHandles roms, const std::string& folder) {
            calls.push_back("export " + folder + handles_text(roms));
            return base::ok();
        };
        s.racetest = mode("racetest");
        s.server = mode("server");
        s.game = [this](const Arguments&, RomHandles roms) {
            calls.push_back("game" + handles_text(roms));
            // Unlike the other modes, the game returns a number, which the dispatch has to turn
            // into a result.
            return game_code;
        };
        s.print = [this](std::string_view text) { printed += text; };
        // None of the expected call lists contains a box, so a message box shown during those runs
        // fails the comparison.
        s.show_message_box = [this](std::string_view, std::string_view, bool) { calls.push_back("box"); };
        return s;
    }

    std::string handles_text(const RomHandles& roms) const {
        const void* courses = roms.courses.get();
        // Handles from the load add nothing, which keeps the usual entries short, such as "game".
        // Both pointers must come from the same owner; a mixed or foreign pair is marked and
        // matches no expected list.
        if (courses == loaded_owner.get() && roms.cars.get() == courses) return "";
        if (courses == chosen_owner.get() && roms.cars.get() == courses) return " (chosen)";
        return " (unknown handles)";
    }
};

class Dispatch : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(scratch.folder());
        // The file is created empty, so an empty log means that nothing was written, while a lost
        // file reads as <missing>.
        std::ofstream(scratch.folder() / "startup.log");
    }
    std::string startup_log() const { return scratch.read("startup.log").value_or("<missing>"); }

    support::ScratchSettings scratch;
};

TEST_F(Dispatch, Precedence) {
    struct Case {
        Arguments args;
        Calls calls;
    };
    // The winner does not depend on the order of the arguments: --selftest --check runs the check.
    // The version, the probes and the update job run without a load. An --export without a folder
    // is passed over, so --racetest wins there, and of two folders the first counts. Names must
    // match exactly, which is why --Check and --check=1 end in the game.
    const Case cases[] = {
        {{"dunevar", "--check", "--version"}, {}},
        {{"dunevar", "--apply-update", "job.json", "--update-probe"}, {"probe"}},
        {{"dunevar", "--update-probe-download"}, {"probe download"}},
        {{"dunevar", "--update-probe", "--update-probe-download"}, {"probe download"}},
        {{"dunevar", "--check", "--apply-update", "job.json"}, {"apply job.json"}},
        {{"dunevar", "--selftest", "--check"}, {"load", "check"}},
        {{"dunevar", "--music", "--sfx", "--audio-probe", "--selftest"}, {"load", "selftest"}},
        {{"dunevar", "--music", "--sfx", "--audio-probe"}, {"load", "audio-probe"}},
        {{"dunevar", "--music", "--sfx"}, {"load", "sfx"}},
        {{"dunevar", "--sound", "--music"}, {"load", "music"}},
        {{"dunevar", "--layers", "--sound"}, {"load", "sound"}},
        {{"dunevar", "--export", "out", "--layers"}, {"load", "layers"}},
        {{"dunevar", "--server", "--racetest", "--export", "out", "--export", "later"}, {"load", "export out"}},
        {{"dunevar", "--racetest", "--export"}, {"load", "racetest"}},
        {{"dunevar", "--server", "--racetest"}, {"load", "racetest"}},
        {{"dunevar", "--server", "--bind", "0.0.0.0:5000"}, {"load", "server"}},
        {{"dunevar", "--connect", "host:5000"}, {"load", "game"}},
        {{"dunevar", "--Check", "--check=1", "-check"}, {"load", "game"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A fresh object for each row starts with an empty list of calls.
        Doubles d;
        // The call needs no namespace, because the compiler finds the function through the type of
        // the Services argument.
        EXPECT_TRUE(run_command_line(c.args, d.services()).ok());
        EXPECT_EQ(d.calls, c.calls);
    }
}

// An option that is nothing without its value is an error naming it, not a
// reason to carry on without it.
TEST_F(Dispatch, OptionsWithoutTheirValue) {
    struct Case {
        Arguments args;
        const char* error;
        Calls calls;
    };
    // The missing value is reported before any arm runs, even with --check on the line. Only
    // --version comes earlier, so its row succeeds.
    const Case cases[] = {
        {{"dunevar", "--check", "--apply-update"}, "option --apply-update needs a value", {}},
        {{"dunevar", "--apply-update"}, "option --apply-update needs a value", {}},
        {{"dunevar", "--version", "--apply-update"}, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Doubles d;
        const auto result = run_command_line(c.args, d.services());
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().short_form(), c.error);
        } else {
            EXPECT_TRUE(result.ok());
        }
        EXPECT_EQ(d.calls, c.calls);
        // The log is not emptied between the rows, so a line written by an earlier one would show
        // up here too.
        EXPECT_EQ(startup_log(), "");
    }
}

TEST_F(Dispatch, VersionLoadsNothing) {
    Doubles d;
    ASSERT_TRUE(run_command_line({"dunevar", "--version", "--check"}, d.services()).ok());
    // The whole text is compared, so this line has to change together with the version.
    EXPECT_EQ(d.printed, "DUNEVAR 2026.10.13-r27\n");
    EXPECT_EQ(startup_log(), "");
}

TEST_F(Dispatch, StartupLogAroundTheLoad) {
    Doubles d;
    ASSERT_TRUE(run_command_line({"dunevar", "--check"}, d.services()).ok());
    // The first line is written before the load and the second only after handles were obtained,
    // so a log that ends after the first points at the load.
    EXPECT_EQ(startup_log(), "Loading saved ROM paths\nROMs loaded\n");
}

TEST_F(Dispatch, GameExitCode) {
    Doubles d;
    d.game_code = 3;
    const auto result = run_command_line({"dunevar"}, d.services());
    ASSERT_FALSE(result.ok());
    // A code other than 0 becomes an error that carries the number; with 0, as in the other tests,
    // the run succeeds.
    EXPECT_EQ(result.error().short_form(), "exited with code 3");
}

TEST_F(Dispatch, FirstRunRule) {
    struct Case {
        Arguments args;
        SetupOutcome setup;
        Calls calls;
        const char* error;  // nullptr: success
        const char* log;
    };
    // The wrapped text stands in front of the inner error, joined by a colon.
    const char* load_error = "reading mk64.z64: No such file or directory (os error 2)";
    const char* loading = "Loading saved ROM paths\n";
    const char* loaded = "Loading saved ROM paths\nROMs loaded\n";
    // A failed load leads to the setup only for a start of the game. --connect, --no-update-once,
    // --diagnostics, -v and a plain word leave that open. A mode such as --server, an image path,
    // a bare -- or --connect=host rules it out, and the load error is returned. Cancelling is a
    // success without a game. After a choice the log reads as if the load had worked.
    const Case cases[] = {
        {{"dunevar"}, SetupOutcome::Chosen, {"load", "setup", "game (chosen)"}, nullptr, loaded},
        {{"dunevar", "--connect", "host:5000"}, SetupOutcome::Chosen, {"load", "setup", "game (chosen)"}, nullptr, loaded},
        {{"dunevar", "--no-update-once", "--diagnostics", "-v", "x"},
         SetupOutcome::Chosen,
         {"load", "setup", "game (chosen)"},
         nullptr,
         loaded},
        {{"dunevar"}, SetupOutcome::Cancelled, {"load", "setup"}, nullptr, loading},
        {{"dunevar"}, SetupOutcome::Fails, {"load", "setup"}, "wrong image", loading},
        {{"dunevar"}, SetupOutcome::NoDialog, {"load", "setup"}, load_error, loading},
        {{"dunevar", "--server"}, SetupOutcome::Chosen, {"load"}, load_error, loading},
        {{"dunevar", "--connect", "host", "--check"}, SetupOutcome::Chosen, {"load"}, load_error, loading},
        {{"dunevar", "--mk64", "a.z64"}, SetupOutcome::Chosen, {"load"}, load_error, loading},
        {{"dunevar", "--"}, SetupOutcome::Chosen, {"load"}, load_error, loading},
        {{"dunevar", "--connect=host"}, SetupOutcome::Chosen, {"load"}, load_error, loading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // All rows share one scratch folder, so the log is emptied before each run.
        std::ofstream(scratch.folder() / "startup.log", std::ios::trunc);
        Doubles d;
        d.roms_load = false;
        d.setup = c.setup;
        const auto result = run_command_line(c.args, d.services());
        // Compared before the result, so the calls are reported even when the check of the error
        // ends the test.
        EXPECT_EQ(d.calls, c.calls);
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().short_form(), c.error);
        } else {
            EXPECT_TRUE(result.ok());
        }
        EXPECT_EQ(startup_log(), c.log);
    }
}

}  // namespace
