// The diagnostic tool's run and the worker's texts. The run is tested
// against a stand-in tool: a small shell script at System32/dxdiag.exe
// under a scratch SystemRoot, which writes a report, fails, hangs or is
// killed. The worker is tested with given sources and, at the end, with
// the real ones of this system.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "game/hardware/directx_details.hpp"
#include "game/hardware/dxdiag.hpp"
#include "hardware_fakes.hpp"
#include "support/scratch_settings.hpp"
#include "support/system.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dunevar::game::hardware;
namespace fs = std::filesystem;

// Collects texts until recv() reports that the channel is closed. That needs the sender to be
// gone, which is why the tests move it into the worker; a sender kept alive in the test would
// leave this loop waiting.
std::vector<std::string> drain(base::Receiver<std::string>& rx) {
    std::vector<std::string> texts;
    for (;;) {
        base::RecvResult<std::string> r = rx.recv();
        if (!r.ok()) return texts;
        texts.push_back(std::move(*r.value));
    }
}

// An error of two layers, a cause and the context around it. The text for the user shows only
// "outer step", while the log line shows "outer step: Windows SystemRoot is missing".
base::Result<std::string> failing_run() {
    return base::Result<std::string>(base::fail("Windows SystemRoot is missing")).context("outer step");
}

// The worker is called directly on the test's thread, so both texts are in the channel before
// drain starts. The first is an interim text ending in "collecting...", the second replaces it as
// a whole.
TEST(DirectxWorker, SendsTheProbeThenTheFinalText) {
    struct Case {
        const char* name;
        std::function<base::Result<std::string>()> run;
        std::string final_text;
        std::string log_line;
    };
    // While there are no display details, the final text keeps the base "B" and the probe lines
    // and adds a reason. With details, the brief summary takes the place of "B" but the probe
    // lines stay. "Manufacturer: M" then appears only in the log, which gets the longer summary.
    // Without details the logged report is empty, so that line ends right after its line break.
    const Case cases[] = {
        {"run failed", failing_run, "B\nP1\nP2\nDirectX report unavailable: outer step",
         "WARN dunevar::game::hardware: DirectX diagnostic collection failed: outer step: Windows SystemRoot is missing"},
        {"no display details", []() -> base::Result<std::string> { return std::string("System\nOS: x\n"); },
         "B\nP1\nP2\nDirectX report has no display details; see graphics-diagnostic.txt",
         "INFO dunevar::game::hardware: DirectX display report:\n"},
        {"display details: the brief summary replaces the adapter lines",
         []() -> base::Result<std::string> {
             return std::string("Display Devices\nCard name: GPU\nManufacturer: M\nDriver Version: 1.2\n");
         },
         "Card name: GPU\nDriver Version: 1.2\nP1\nP2",
         "INFO dunevar::game::hardware: DirectX display report:\nCard name: GPU\nManufacturer: M\nDriver Version: 1.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the worker runs, because it captures only what is logged during its
        // lifetime.
        hardware_test::LogLines log;
        auto [tx, rx] = base::channel<std::string>();
        collect_directx_details(std::move(tx), "B", {[] { return std::string("P1\nP2"); }, c.run});
        const std::vector<std::string> expected = {"B\nP1\nP2\nDirectX driver details: collecting...", c.final_text};
        EXPECT_EQ(drain(rx), expected);
        EXPECT_TRUE(log.has("INFO dunevar::game::hardware: Native DirectX adapter capabilities:\nP1\nP2"));
        EXPECT_TRUE(log.has(c.log_line));
    }
}

// The receiver is moved into a block and destroyed there, so both sends find nobody listening. The
// test passes if the worker still returns normally.
TEST(DirectxWorker, DroppedReceiverIsIgnored) {
    auto [tx, rx] = base::channel<std::string>();
    { auto gone = std::move(rx); }
    collect_directx_details(std::move(tx), "B", {[] { return std::string("P"); }, failing_run});
}

// A scratch settings folder and a scratch SystemRoot holding the stand-in
// tool; the script gets the tool's three arguments.
struct ToolRig {
    // Members are destroyed in reverse order, so SystemRoot is restored before the folder it
    // points to is removed.
    support::ScratchSettings settings;
    support::TempDir root;
    // Optional because it can be set only once the tool is in place, and so that a test can end it
    // early.
    std::optional<support::EnvOverride> env;

    explicit ToolRig(const std::string& script) {
        fs::create_directories(root.path() / "System32");
        const fs::path tool = root.path() / "System32" / "dxdiag.exe";
        // The stream is a temporary and closes at the end of this statement. The script is
        // therefore complete, and no longer open for writing, when it is started.
        std::ofstream(tool) << "#!/bin/sh\n" << script << "\n";
        // Includes the execute bit, without which the script could not be started.
        fs::permissions(tool, fs::perms::owner_all);
        env.emplace("SystemRoot", root.path().string());
    }
    fs::path report() const { return settings.folder() / "graphics-diagnostic.txt"; }
    fs::path file(const char* name) const { return root.path() / name; }
};

#ifndef _WIN32
// The script writes its arguments and the targets of its three standard streams to files in the
// scratch root, one level above its own folder. It then writes a report to its third argument: the
// mark FF FE, "Dx", CR and LF as two-byte units, and a single "!" byte. $$ names the script's own
// shell, so the pipe of the command substitution does not show up among the streams.
TEST(DxdiagRun, ReadsTheUtf16ReportTheToolWrote) {
    ToolRig rig("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../args\"\n"
                "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                "echo \"$fds\" > \"$(dirname \"$0\")/../fds\"\n"
                "printf '\\377\\376D\\000x\\000\\r\\000\\n\\000!' > \"$3\"");
    hardware_test::LogLines log;
    auto text = run_dxdiag_report();
    ASSERT_TRUE(text.ok()) << text.error().short_form();
    EXPECT_EQ(text.value(), "Dx\r\n");  // the odd last byte is dropped
    EXPECT_EQ(support::read_text_file(rig.file("args")), "/whql:off\n/t\n" + rig.report().string() + "\n");
    // Input, output and error all lead to the null device, so the tool can neither wait for input
    // nor write into the test's output.
    EXPECT_EQ(support::read_text_file(rig.file("fds")), "/dev/null\n/dev/null\n/dev/null\n");
    EXPECT_TRUE(log.has("INFO dunevar::game::hardware::windows: Full Windows DirectX report saved to " +
                        rig.report().string()));
}

TEST(DxdiagRun, FailuresBecomeErrors) {
    struct Case {
        const char* name;
        std::string script;
        bool old_report;
        std::string error;
    };
    // In the deadline case `exec` turns the shell into the sleep itself, so ending the tool's
    // process leaves no child sleeping on.
    const Case cases[] = {
        {"exit code 1", "exit 1", false, "dxdiag exited with exit code: 1"},
        {"killed by a signal", "kill -9 $$", false, "dxdiag exited with signal: 9"},
        {"past the deadline", "exec sleep 30", false, "DirectX report timed out after 0.3 seconds"},
        // An old report is deleted first, so a tool that writes nothing is noticed.
        {"no report written", "exit 0", true,
         "reading the DirectX report: " + support::os_error_text(support::missing_file_code)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRig rig(c.script);
        if (c.old_report) {
            fs::create_directories(rig.settings.folder());
            std::ofstream(rig.report()) << "Display Devices\nCard name: old\n";
        }
        // The first value is the deadline, which the expected text gives as 0.3 seconds. It is far
        // below the script's 30 seconds, so that case ends quickly.
        auto text = run_dxdiag_report({std::chrono::milliseconds(300), std::chrono::milliseconds(20)});
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().short_form(), c.error);
    }
}

TEST(DxdiagRun, MissingSystemRootOrTool) {
    {
        ToolRig rig("exit 0");
        // Ends the rig's own override first, so that `unset` alone decides what the run sees.
        rig.env.reset();
        support::EnvOverride unset("SystemRoot", std::nullopt);
        auto text = run_dxdiag_report();
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().short_form(), "Windows SystemRoot is missing");
        EXPECT_TRUE(fs::is_directory(rig.settings.folder()));  // the folder is made first
    }
    {
        ToolRig rig("exit 0");
        // Lies on top of the rig's override and is undone before it. The folder "none" does not
        // exist, so starting the tool fails with the system's missing-file error.
        support::EnvOverride elsewhere("SystemRoot", (rig.root.path() / "none").string());
        auto text = run_dxdiag_report();
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().short_form(), "starting the Windows DirectX diagnostic tool: " +
                                                 support::os_error_text(support::missing_file_code));
        // message() gives only the outer step, while short_form() above adds the cause.
        EXPECT_EQ(text.error().message(), "starting the Windows DirectX diagnostic tool");
    }
}

// This system's own probe and run: no DXGI, no SystemRoot.
TEST(DirectxWorker, WithoutWindowsTheTextsSayWhatIsMissing) {
    support::ScratchSettings settings;
    support::EnvOverride unset("SystemRoot", std::nullopt);
    auto [tx, rx] = base::channel<std::string>();
    // No sources are passed, so the worker uses its real ones. A failed probe does not stop it:
    // its error takes the place of the adapter lines in both texts, and only the last line
    // differs.
    collect_directx_details(std::move(tx), "No Windows display adapters were enumerated.");
    const std::vector<std::string> expected = {
        "No Windows display adapters were enumerated.\nDXGI enumeration failed: DXGI is not available on this "
        "system\nDirectX driver details: collecting...",
        "No Windows display adapters were enumerated.\nDXGI enumeration failed: DXGI is not available on this "
        "system\nDirectX report unavailable: Windows SystemRoot is missing"};
    EXPECT_EQ(drain(rx), expected);
}
#endif

}  // namespace
