#include "platform/process.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "process_fixture.hpp"
#include "release_fixture.hpp"
#include "support/system.hpp"

namespace {

using namespace std::chrono_literals;
using namespace update_test;

TEST(Process, SpawnsWithAnArgumentVectorAndNoShell) {
    TempDir dir;
    // Arguments with shell syntax, blanks, quotes and backslashes arrive
    // unchanged (Windows joins them into one command line the program splits
    // again); the working folder is set.
    const std::vector<std::string> passed = {"a b; $(x) 'q'", "", "say \"hi\"", "tail\\", "in\\\"side", "%PATH%",
                                             "caf\xC3\xA9 \xE2\x80\x94"};
    std::vector<std::string> args = {"record", platform::path_text(dir.path() / "out.txt")};
    args.insert(args.end(), passed.begin(), passed.end());
    auto pid = platform::spawn_process(process_child_path(), args, {dir.path(), false});
    ASSERT_TRUE(pid.ok()) << pid.error().short_form();
    reap_process(*pid);
    std::string expected = platform::path_text(dir.path());
    for (const std::string& a : passed) expected += "\n" + a;
    EXPECT_EQ(read_text(dir.path() / "out.txt"), expected);

    auto missing = platform::spawn_process(dir.path() / "missing", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), support::os_error_text(support::missing_file_code));
}

TEST(Process, WaitsForAnotherProcess) {
#ifdef _WIN32
    // The system may still hold an ended process for a moment: then it is
    // seen as ended rather than gone; the applier goes on after either.
    EXPECT_NE(*platform::wait_for_process_exit(ended_process_id(), 10s), platform::ProcessWait::StillRunning);
#else
    EXPECT_EQ(*platform::wait_for_process_exit(ended_process_id(), 10s), platform::ProcessWait::NotRunning);
#endif

    const std::string args[] = {"sleep", "30"};
    auto pid = platform::spawn_process(process_child_path(), args);
    ASSERT_TRUE(pid.ok());
    EXPECT_EQ(*platform::wait_for_process_exit(*pid, 20ms), platform::ProcessWait::StillRunning);
    // The ending is seen while the process is not yet reaped (POSIX) or its id released (Windows).
    std::thread([pid = *pid] {
        std::this_thread::sleep_for(500ms);
        stop_process(pid);
    }).detach();
    EXPECT_EQ(*platform::wait_for_process_exit(*pid, 10s), platform::ProcessWait::Exited);
}

TEST(Process, KnowsItsArguments) {
    const auto args = platform::current_process_arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find("update_tests"), std::string::npos);
}

TEST(OutputFile, NeverWritesThroughALink) {
    if (!support::can_create_symlinks()) GTEST_SKIP() << support::no_symlinks;
    TempDir dir;
    write_file(dir.path() / "victim", "keep");
    std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "link");
    for (auto mode : {platform::OutputFile::Mode::CreateOrTruncate, platform::OutputFile::Mode::CreateNew,
                      platform::OutputFile::Mode::Existing, platform::OutputFile::Mode::Append})
        EXPECT_FALSE(platform::OutputFile::open(dir.path() / "link", mode).ok());
    EXPECT_EQ(read_text(dir.path() / "victim"), "keep");

    // Replacing contents replaces the link itself.
    const std::string text = "new";
    ASSERT_TRUE(platform::replace_file_contents(dir.path() / "link", bytes_of(text)).ok());
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "link"));
    EXPECT_EQ(read_text(dir.path() / "link"), "new");
    EXPECT_EQ(read_text(dir.path() / "victim"), "keep");
}

}  // namespace
