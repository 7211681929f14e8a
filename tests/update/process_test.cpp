#include "platform/process.hpp"

#include <csignal>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/file_io.hpp"
#include "release_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace update_test;

TEST(Process, SpawnsWithAnArgumentVectorAndNoShell) {
    TempDir dir;
    // Arguments with shell syntax arrive unchanged; the working folder is set.
    const std::vector<std::string> args = {"-c", "pwd > out.txt; printf '%s' \"$0\" >> out.txt", "a b; $(x) 'q'"};
    auto pid = platform::spawn_process("/bin/sh", args, {dir.path(), false});
    ASSERT_TRUE(pid.ok()) << pid.error().short_form();
    int status = 0;
    ASSERT_EQ(::waitpid(static_cast<pid_t>(*pid), &status, 0), static_cast<pid_t>(*pid));
    EXPECT_EQ(read_text(dir.path() / "out.txt"), dir.path().string() + "\na b; $(x) 'q'");

    auto missing = platform::spawn_process(dir.path() / "missing", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), "No such file or directory (os error 2)");
}

TEST(Process, WaitsForAnotherProcess) {
    EXPECT_EQ(*platform::wait_for_process_exit(ended_process_id(), 10s), platform::ProcessWait::NotRunning);

    const std::string args[] = {"30"};
    auto pid = platform::spawn_process("/bin/sleep", args);
    ASSERT_TRUE(pid.ok());
    EXPECT_EQ(*platform::wait_for_process_exit(*pid, 20ms), platform::ProcessWait::StillRunning);
    ::kill(static_cast<pid_t>(*pid), SIGKILL);
    EXPECT_EQ(*platform::wait_for_process_exit(*pid, 10s), platform::ProcessWait::Exited);
    int status = 0;
    ::waitpid(static_cast<pid_t>(*pid), &status, 0);
}

TEST(Process, KnowsItsArguments) {
    const auto args = platform::current_process_arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find("update_tests"), std::string::npos);
}

TEST(OutputFile, NeverWritesThroughALink) {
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
