#include "main/update_probe.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fault.hpp"
#include "support/scratch_settings.hpp"
#include "support/system.hpp"

namespace {

using namespace std::chrono_literals;
using dunevar::main::Services;
namespace update = dunevar::update;

// A worker that sends a fixed script of messages and then drops its sender.
struct ScriptedWorker {
    std::vector<update::UpdateMessage> script;
    // Starts at -1, so a worker that was never called differs from one called with force off (0)
    // or on (1). It is shared and atomic because the worker writes it from another thread while
    // the test keeps its own handle.
    std::shared_ptr<std::atomic<int>> force_seen = std::make_shared<std::atomic<int>>(-1);

    Services services(std::string* printed) const {
        Services s;
        // The captures are copies and not `this`, so the worker does not depend on the
        // ScriptedWorker staying alive.
        s.update_probe_worker = [script = script, force_seen = force_seen](base::Sender<update::UpdateMessage> to,
                                                                           bool force) {
            force_seen->store(force ? 1 : 0);
            for (const auto& m : script) to.send(m);
        };
        // Appends, so a test that runs the probe twice has to clear the string. The string must
        // outlive the returned Services.
        s.print = [printed](std::string_view text) { *printed += text; };
        return s;
    }
};

const std::string installed = "Installed build 2026.10.13-r27 (2026101327)";

class UpdateProbe : public testing::Test {
protected:
    support::ScratchSettings scratch;
    std::string printed;
};

TEST_F(UpdateProbe, StatusTextsThenUpToDate) {
    ScriptedWorker worker{{update::StatusMessage{"Checking https://example.test/dunevar/latest.json"},
                           update::StatusMessage{"Manifest signature verified"}, update::UpToDate{}}};
    ASSERT_TRUE(run_update_probe({"dunevar", "--update-probe"}, worker.services(&printed)).ok());
    const std::string lines = installed +
                              "\nChecking https://example.test/dunevar/latest.json\nManifest signature verified\n"
                              "Signed latest release verified; installed build is current.";
    EXPECT_EQ(scratch.read("update-probe.log"), lines);
    // The printed text ends with a newline; the log holds the same lines without one.
    EXPECT_EQ(printed, lines + "\n");
    EXPECT_EQ(worker.force_seen->load(), 0);
}

TEST_F(UpdateProbe, ReportReplacesALinkPlantedAtItsName) {
    std::filesystem::create_directories(scratch.folder());
    const auto victim = scratch.root() / "victim";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // probe runs.
    std::ofstream(victim) << "precious";
    if (!support::can_create_symlinks()) GTEST_SKIP() << support::no_symlinks;
    std::filesystem::create_symlink(victim, scratch.folder() / "update-probe.log");
    ScriptedWorker worker{{update::UpToDate{}}};
    ASSERT_TRUE(run_update_probe({"dunevar", "--update-probe"}, worker.services(&printed)).ok());
    // Writing through the link would have changed this file. The probe must put a regular file in
    // the link's place instead.
    EXPECT_EQ(support::read_text_file(victim), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(scratch.folder() / "update-probe.log"));
    EXPECT_EQ(scratch.read("update-probe.log"),
              installed + "\nSigned latest release verified; installed build is current.");
}

TEST_F(UpdateProbe, ReadyMarksTheJobCompleteOnlyWhenDownloadIsForced) {
    support::TempDir staging;
    const std::string job = (staging.path() / "job.json").string();
    const std::string ready_line = "Signed release downloaded and verified: " + job;
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        printed.clear();
        // Both rounds share the staging folder, so the marker is cleared for each round to show
        // only what that round wrote.
        std::filesystem::remove(staging.path() / "complete");
        ScriptedWorker worker{{update::Ready{job}}};
        const char* option = forced ? "--update-probe-download" : "--update-probe";
        ASSERT_TRUE(run_update_probe({"dunevar", option}, worker.services(&printed)).ok());
        EXPECT_EQ(worker.force_seen->load(), forced ? 1 : 0);
        EXPECT_EQ(printed, installed + "\n" + ready_line + "\n");
        // In the second round this also proves that the log is replaced: an appended log would
        // hold the first report as well.
        EXPECT_EQ(scratch.read("update-probe.log"), installed + "\n" + ready_line);
        // The marker goes next to the job file, and only for the download option. Without it the
        // verdict is reported but the folder stays untouched.
        EXPECT_EQ(support::read_text_file(staging.path() / "complete"),
                  forced ? std::optional<std::string>("probe complete") : std::nullopt);
    }
}

TEST_F(UpdateProbe, FailedCheckIsReportedAndReturned) {
    ScriptedWorker worker{{update::StatusMessage{"Checking"}, update::Failed{"manifest signature invalid"}}};
    const auto result = run_update_probe({"dunevar", "--update-probe"}, worker.services(&printed));
    // A failed check still produces the full report, but the call returns the error too, so both
    // have to be checked.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().short_form(), "manifest signature invalid");
    const std::string lines = installed + "\nChecking\nUpdate check failed: manifest signature invalid";
    EXPECT_EQ(scratch.read("update-probe.log"), lines);
    EXPECT_EQ(printed, lines + "\n");
}

// Errors that end the probe before its report: nothing is written or printed.
TEST_F(UpdateProbe, EarlyErrorsLeaveNoReport) {
    support::TempDir staging;
    struct Case {
        const char* name;
        std::vector<update::UpdateMessage> script;
        std::string error;
    };
    // In the first case the sender is dropped after a mere status text, which closes the channel.
    // In the second the verdict arrives, but the marker cannot be written because its folder
    // "gone" does not exist; the missing report shows that the marker is written first.
    const Case cases[] = {
        {"worker ends without a verdict", {update::StatusMessage{"Checking"}},
         "channel is empty and sending half is closed"},
        {"job folder missing",
         {update::Ready{(staging.path() / "gone" / "job.json").string()}},
         support::os_error_text(support::missing_folder_code)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWorker worker{c.script};
        const auto result = run_update_probe({"dunevar", "--update-probe-download"}, worker.services(&printed));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().short_form(), c.error);
        EXPECT_FALSE(scratch.read("update-probe.log"));
        EXPECT_EQ(printed, "");
    }
}

TEST_F(UpdateProbe, TimesOutOnASilentWorker) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Services s;
    // The worker holds its sender while it waits, so the channel stays open and only the timeout
    // can end the probe.
    s.update_probe_worker = [released](base::Sender<update::UpdateMessage>, bool) { released.wait(); };
    s.print = [this](std::string_view text) { printed += text; };
    s.update_probe_timeout = 20ms;
    const auto result = run_update_probe({"dunevar", "--update-probe"}, s);
    // The probe has already returned while its worker was still blocked, so it does not wait for
    // that thread. The release comes before the fatal checks, which would leave the test early.
    release.set_value();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().short_form(), "timed out waiting on channel");
    EXPECT_FALSE(scratch.read("update-probe.log"));
    EXPECT_EQ(printed, "");
}

TEST_F(UpdateProbe, SettingsFolderThatCannotBeCreated) {
    std::ofstream(scratch.root() / "blocker") << "a file where a folder should be";
    // A folder cannot be created below a regular file, so the settings folder fails on every
    // system. The error text differs between systems and is not compared.
    support::EnvOverride env({{"XDG_CONFIG_HOME", (scratch.root() / "blocker").string()}});
    ScriptedWorker worker{{update::UpToDate{}}};
    const auto result = run_update_probe({"dunevar", "--update-probe"}, worker.services(&printed));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(printed, "");
}

// The hook is a plain function without captures, so it counts in a global; atomic, because the
// fault happens on the worker's thread.
std::atomic<int> hook_calls{0};
void counting_hook(const base::FaultInfo&) { ++hook_calls; }

TEST_F(UpdateProbe, FaultInTheWorkerEndsOnlyItsThread) {
    const base::FaultHook earlier = base::set_fault_hook(&counting_hook);
    hook_calls = 0;
    Services s;
    s.update_probe_worker = [](base::Sender<update::UpdateMessage> to, bool) {
        to.send(update::StatusMessage{"Checking"});
        base::fault("manifest parser out of step");
    };
    s.print = [this](std::string_view text) { printed += text; };
    const auto result = run_update_probe({"dunevar", "--update-probe"}, s);
    // The earlier hook goes back before the fatal checks, so a failure here cannot leave the
    // counting hook in place for later tests.
    base::set_fault_hook(earlier);
    ASSERT_FALSE(result.ok());
    // The probe sees only the closed channel, as with a worker that returns without a verdict. The
    // fault's own text reaches the hook, not the result.
    EXPECT_EQ(result.error().short_form(), "channel is empty and sending half is closed");
    EXPECT_EQ(hook_calls.load(), 1);
    EXPECT_EQ(printed, "");
}

}  // namespace
