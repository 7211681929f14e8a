// The process entry, run as a child process: exit status, last-error.log,
// startup.log and the message box after ordinary errors, internal faults and
// native crashes.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/program_run.hpp"
#include "support/scratch_settings.hpp"

namespace {

namespace fs = std::filesystem;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Starts child programs in a scratch folder and checks what each run leaves behind. A test gives
// the arguments, run() adds the scratch environment and working folder, and the result carries the
// exit status or signal and both output streams, while file() reads the logs back. The child's
// message box appears as a line on its standard output, so a test can tell a shown box from a
// suppressed one. The scratch folder lasts for the whole test, which lets one test start the child
// twice over the same files.
const std::string header_start = "DUNEVAR 2026.10.13-r27\nExecutable: ";

// How a crashed child ends, and how a report names a frame of the program.
#ifdef _WIN32
// The C run-time's abort ends the process with status 3.
bool aborted(const support::ProgramRun& r) { return r.exit_code == 3; }
// The status code lies above the range of int, so it is cast to the negative value the exit code
// holds.
bool crashed(const support::ProgramRun& r) { return r.exit_code == static_cast<int>(0xC0000005u); }
const std::string own_frame = "entry_child.exe+0x";
#else
bool aborted(const support::ProgramRun& r) { return r.signal == SIGABRT; }
bool crashed(const support::ProgramRun& r) { return r.signal == SIGSEGV; }
const std::string own_frame = "dunevar::main::main_entry";
#endif

class Entry : public testing::Test {
protected:
    // Settings in the scratch folder, and none of the variables of another
    // system or of a display.
    support::ProgramRun run(const fs::path& program, const std::vector<std::string>& args,
                            std::optional<std::string> shot = std::nullopt) {
        support::ProgramOptions options;
        options.env = scratch.child_env();
        options.env.emplace_back("DUNEVAR_SHOT", std::move(shot));
        options.working_dir = scratch.root();
        return support::run_program(program, args, options);
    }
    support::ProgramRun run_child(const std::vector<std::string>& args,
                                  std::optional<std::string> shot = std::nullopt) {
        return run(ENTRY_CHILD_PATH, args, std::move(shot));
    }
    // A missing file reads as a marker text, so a failed match shows what happened. Tests for
    // absence ask scratch.read() instead.
    std::string file(const char* name) const { return scratch.read(name).value_or("<missing>"); }
    std::string last_error_path() const { return (scratch.folder() / "last-error.log").string(); }

    support::ScratchSettings scratch;
};

TEST_F(Entry, VersionPrintsAndExitsZero) {
    const auto r = run(DUNEVAR_PATH, {"--version", "--check"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "DUNEVAR 2026.10.13-r27\n");
    // The whole log is compared, so this also shows that the run ends before the "Loading saved
    // ROM paths" line. The header carries the resolved path of the executable, hence the canonical
    // form.
    EXPECT_EQ(file("startup.log"), header_start + fs::canonical(DUNEVAR_PATH).string() +
                                       "\nWindows process: 64-bit\nRenderer: automatic Vulkan / DX12\n");
    EXPECT_FALSE(scratch.read("last-error.log"));
}

TEST_F(Entry, OrdinaryErrorLeavesTheShortForm) {
    // The log and the box join context and cause with a colon on one line, while standard error
    // lists the cause on its own below the context.
    const std::string short_form = "reading /roms/mk64.z64: No such file or directory (os error 2)";
    const auto r = run_child({"no-roms", "--check"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(file("last-error.log"), short_form + "\n\n");
    EXPECT_EQ(r.out, "message box: DUNEVAR | " + short_form + " | error\n");
    EXPECT_EQ(r.err, "Error: reading /roms/mk64.z64\n\nCaused by:\n    No such file or directory (os error 2)\n");
    EXPECT_THAT(file("startup.log"), EndsWith("\nLoading saved ROM paths\n"));
}

TEST_F(Entry, ScreenshotRunsShowNoBox) {
    // An empty value counts as much as "1", so the variable being set is what matters, and run()
    // must keep nullopt distinct from an empty string.
    for (const char* shot : {"", "1"}) {
        SCOPED_TRACE(shot);
        const auto r = run_child({"no-roms", "--check"}, shot);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Entry, SecondStartDeletesTheEarlierReport) {
    ASSERT_EQ(run_child({"no-roms", "--check"}).exit_code, 1);
    ASSERT_TRUE(scratch.read("last-error.log"));
    // No run in this test crashes, so the dump is planted by hand. The temporary stream closes at
    // the end of the statement, before the next child starts.
    std::ofstream(scratch.folder() / "last-crash.dmp") << "old dump";

    const auto r = run_child({"ok"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(scratch.read("last-error.log"));
    EXPECT_FALSE(scratch.read("last-crash.dmp"));
    EXPECT_THAT(file("startup.log"), StartsWith(header_start));
    EXPECT_THAT(file("startup.log"), EndsWith("\nLoading saved ROM paths\nROMs loaded\n"));
}

TEST_F(Entry, InternalFaultOnTheMainThread) {
    const auto r = run_child({"fault"});
    EXPECT_EQ(r.exit_code, 1);
    const std::string report = file("last-error.log");
    EXPECT_THAT(report, StartsWith("DUNEVAR internal fault: tests/main/entry_child.cpp:"));
    EXPECT_THAT(report, HasSubstr("\ncourse table out of step\nstack backtrace:\n"));
    EXPECT_THAT(report, HasSubstr(own_frame));
    EXPECT_THAT(report, Not(HasSubstr("could not start")));
    EXPECT_THAT(file("startup.log"), EndsWith("\nROMs loaded\nDUNEVAR internal fault; see last-error.log\n"));
    const std::string message = "DUNEVAR could not start. Crash details were saved to " + last_error_path();
    EXPECT_EQ(r.out, "message box: DUNEVAR | " + message + " | error\n");
    EXPECT_THAT(r.err, StartsWith("DUNEVAR internal fault: tests/main/entry_child.cpp:"));
    EXPECT_THAT(r.err, EndsWith("\nError: " + message + "\n"));
}

TEST_F(Entry, UncaughtExceptionInTheDispatchCountsAsAFault) {
    const auto r = run_child({"throw"});
    EXPECT_EQ(r.exit_code, 1);
    // The location is in the entry, not in the child's source as with a direct fault, because the
    // exception is reported where it is caught.
    EXPECT_THAT(file("last-error.log"),
                HasSubstr("DUNEVAR internal fault: src/main/entry.cpp:"));
    EXPECT_THAT(file("last-error.log"), HasSubstr("\nuncaught exception: vector too long\nstack backtrace:\n"));
    EXPECT_THAT(r.out, HasSubstr("Crash details were saved to " + last_error_path()));
}

TEST_F(Entry, InternalFaultOnAnotherThreadEndsTheProcessWithOneReport) {
    const auto r = run_child({"thread-fault"});
    EXPECT_TRUE(aborted(r)) << r.exit_code.value_or(-1) << " " << r.signal;
    const std::string report = file("last-error.log");
    EXPECT_THAT(report, StartsWith("DUNEVAR internal fault: tests/main/entry_child.cpp:"));
    EXPECT_THAT(report, HasSubstr("\nmixer state out of step\n"));
    // The abort that ends the process must not replace the fault's report with one of a native
    // crash.
    EXPECT_THAT(report, Not(HasSubstr("Native crash")));
    EXPECT_THAT(file("startup.log"), EndsWith("\nDUNEVAR internal fault; see last-error.log\n"));
    EXPECT_EQ(r.out, "");
}

#ifdef _WIN32
// The exception filter writes the report and the minidump, then leaves the
// crash to the system.
TEST_F(Entry, NativeCrashesNameModuleAndOffsetAndLeaveAMinidump) {
    struct Case {
        const char* scenario;
        std::string module;  // the report holds this
    };
    // The cases differ in where the code stood when it failed: in the program, in a system
    // library, and at address 0, which lies in no module, so the name stays empty and the offset
    // is 0.
    const Case cases[] = {
        {"segv", "\nModule: " + fs::canonical(ENTRY_CHILD_PATH).string() + "\nModule offset: 0x"},
        {"segv-libc", "msvcrt.dll\nModule offset: 0x"},
        {"null-call", "Fault address: 0x0\nModule: \nModule offset: 0x0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const auto r = run_child({c.scenario});
        EXPECT_TRUE(crashed(r)) << r.exit_code.value_or(-1);
        const std::string report = file("last-error.log");
        EXPECT_THAT(report, StartsWith("Native Windows crash\nException: 0xc0000005\nFault address: 0x"));
        EXPECT_THAT(report, HasSubstr(c.module));
        EXPECT_THAT(report, EndsWith("\n\n\n"));
        EXPECT_THAT(file("startup.log"),
                    EndsWith("\nROMs loaded\nNative Windows crash; see last-error.log / last-crash.dmp\n"));
        // A minidump begins with the signature MDMP, which tells a written dump from an empty
        // file.
        EXPECT_THAT(file("last-crash.dmp"), StartsWith("MDMP"));
        EXPECT_THAT(r.out, Not(HasSubstr("message box")));
    }
}
#else
TEST_F(Entry, NativeCrashesNameModuleAndOffset) {
    struct Case {
        const char* scenario;
        std::string module;  // the report's module line holds this
    };
    // The library is matched by the start of its file name, since its folder and suffix differ
    // between systems.
    const Case cases[] = {
        {"segv", "Module: " + fs::canonical(ENTRY_CHILD_PATH).string() + "\n"},
        {"segv-libc", "libc.so"},
        {"null-call", "Fault address: 0x0\nModule: \nModule offset: 0x0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const auto r = run_child({c.scenario});
        EXPECT_TRUE(crashed(r));
        const std::string report = file("last-error.log");
        EXPECT_THAT(report, StartsWith("Native crash\nSignal: 11 (SIGSEGV)\nFault address: 0x"));
        EXPECT_THAT(report, HasSubstr(c.module));
        // The access address is the memory touched, 0x0 in these cases, while the fault address is
        // where the code stood.
        EXPECT_THAT(report, HasSubstr("\nAccess address: 0x0\n\n\n"));
        EXPECT_THAT(file("startup.log"), EndsWith("\nROMs loaded\nNative crash; see last-error.log\n"));
        EXPECT_EQ(r.out, "");
    }
}
#endif

}  // namespace
