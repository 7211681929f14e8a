/*
 * Checks the texts a crash leaves behind: the startup log header, the panic report and the stack
 * trace. The panic test works in a scratch settings folder and holds the report file, the captured
 * stderr and the startup log against each other.
 */
#include "platform/crash_report.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/stack_trace.hpp"
#include "support/scratch_settings.hpp"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

TEST(CrashReport, StartupLogHeader) {
    EXPECT_EQ(platform::startup_log_header("/opt/dunevar/dunevar"),
              "DUNEVAR 2026.10.13-r27\nExecutable: /opt/dunevar/dunevar\nWindows process: 64-bit\n"
              "Renderer: automatic Vulkan / DX12\n");
    EXPECT_THAT(platform::startup_log_header(""), HasSubstr("\nExecutable: \n"));
}

TEST(CrashReport, PanicReportNamesPlaceMessageAndStack) {
    support::ScratchSettings scratch;
    std::filesystem::create_directories(scratch.folder());
    // The log starts with a line of its own, so the last check can tell appending from
    // overwriting.
    std::ofstream(scratch.folder() / "startup.log", std::ios::binary) << "header\n";

    // Taken once and used for both the report and the expected text, so moving this line does not
    // break the test.
    const auto here = std::source_location::current();
    testing::internal::CaptureStderr();
    platform::report_panic({"kart table out of step", here});
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string head = "DUNEVAR internal fault: tests/platform/crash_report_test.cpp:" +
                             std::to_string(here.line()) + ":" + std::to_string(here.column()) +
                             "\nkart table out of step\nstack backtrace:\n";
    const auto report = scratch.read("last-error.log");
    ASSERT_TRUE(report);
    EXPECT_THAT(*report, StartsWith(head));
    EXPECT_EQ(report->substr(report->size() - 2), "\n\n");
    // Stderr gets the same text as the file, less the final newline that makes the closing empty
    // line.
    EXPECT_EQ(err, report->substr(0, report->size() - 1));
    EXPECT_EQ(scratch.read("startup.log"), "header\nDUNEVAR internal fault; see last-error.log\n");
}

TEST(CrashReport, StackTraceListsFramesWithModules) {
    const std::string trace = platform::capture_stack_trace();
    EXPECT_THAT(trace, StartsWith("stack backtrace:\n   0: "));
#ifdef _WIN32
    // Windows frames name the module and the offset in it.
    EXPECT_THAT(trace, HasSubstr("platform_tests.exe+0x"));
#else
    EXPECT_THAT(trace, HasSubstr("libc.so"));
#endif
}

}  // namespace
