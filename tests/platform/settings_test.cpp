/*
 * Tests where the settings folder is found and how the log writers treat the files in it. The
 * folder tests override the environment variables, call resolve_settings_folder and compare the
 * path or the error text. The writer tests work in a ScratchSettings folder, prepare files, links
 * or FIFOs at the log names, call the platform writers and then look at what is on disk. Calls
 * that would change the whole process, such as setuid or the crash hooks, run inside EXPECT_EXIT
 * and report through exit codes.
 */
#include "platform/settings.hpp"

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/crash_report.hpp"
#include "support/scratch_settings.hpp"
#include "support/system.hpp"

namespace {

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
using std::nullopt;

TEST(SettingsFolder, FirstDefinedVariableWins) {
    struct Case {
        const char* name;
        std::optional<std::string> local, roaming, xdg, home, profile;
        const char* folder;
    };
    // The variables rank LOCALAPPDATA, APPDATA, XDG_CONFIG_HOME, HOME, USERPROFILE. An empty value
    // still counts as defined and gives a relative path: an empty LOCALAPPDATA yields "DUNEVAR"
    // although APPDATA holds "/r". Only nullopt passes the choice on to the next variable.
    const Case cases[] = {
        {"local app data", "/l", "/r", "/x", "/h", "/p", "/l/DUNEVAR"},
        {"local app data empty", "", "/r", "/x", "/h", "/p", "DUNEVAR"},
        {"app data", nullopt, "/r", "/x", "/h", "/p", "/r/DUNEVAR"},
        {"xdg", nullopt, nullopt, "/x", "/h", "/p", "/x/dunevar"},
        {"xdg empty", nullopt, nullopt, "", "/h", "/p", "dunevar"},
        {"home", nullopt, nullopt, nullopt, "/h", "/p", "/h/.config/dunevar"},
        {"home empty", nullopt, nullopt, nullopt, "", "/p", ".config/dunevar"},
        {"user profile", nullopt, nullopt, nullopt, nullopt, "/p", "/p/.config/dunevar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::EnvOverride env(Env{{"LOCALAPPDATA", c.local},
                                    {"APPDATA", c.roaming},
                                    {"XDG_CONFIG_HOME", c.xdg},
                                    {"HOME", c.home},
                                    {"USERPROFILE", c.profile}});
        // Windows joins with its own separator; the written "/" stays as it is.
        EXPECT_EQ(platform::resolve_settings_folder()->generic_string(), c.folder);
    }
}

// Never a folder below the working folder: without the variables the
// account's home from the password database serves.
TEST(SettingsFolder, WithoutHomeVariablesTheAccountsHome) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: the password database";
#else
    support::EnvOverride env(Env{{"LOCALAPPDATA", nullopt},
                                {"APPDATA", nullopt},
                                {"XDG_CONFIG_HOME", nullopt},
                                {"HOME", nullopt},
                                {"USERPROFILE", nullopt}});
    // The expected home comes from the same password database, so the test holds for whichever
    // account runs it.
    const passwd* account = getpwuid(getuid());
    ASSERT_TRUE(account && account->pw_dir);
    const auto folder = platform::resolve_settings_folder();
    ASSERT_TRUE(folder.ok()) << folder.error().short_form();
    EXPECT_EQ(*folder, std::filesystem::path(account->pw_dir) / ".config/dunevar");
#endif
}

TEST(SettingsFolder, AnAccountWithoutAHomeHasNoSettingsFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: accounts of the password database";
#else
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user the password database does not know";
    // Counts up from 54321 to the first user id without a password entry, so an account that
    // happens to own that number cannot spoil the test.
    uid_t stranger = 54321;
    while (getpwuid(stranger)) ++stranger;
    // setuid from root cannot be undone, so it happens in the child. Exit code 3 means the user
    // change failed and 2 that a folder was found after all; only 0 together with the exact
    // message passes.
    EXPECT_EXIT(
        {
            unsetenv("LOCALAPPDATA");
            unsetenv("APPDATA");
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("HOME");
            unsetenv("USERPROFILE");
            if (setuid(stranger) != 0) std::_Exit(3);
            const auto folder = platform::resolve_settings_folder();
            if (folder.ok()) std::_Exit(2);
            std::fputs(folder.error().short_form().c_str(), stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0),
        "^cannot locate the settings folder: neither XDG_CONFIG_HOME nor HOME is set and the account has no home "
        "folder$");
#endif
}

// A link planted at the name of a settings file is replaced or refused, and
// the file it points at keeps its content; a FIFO does not hold a writer up.
TEST(SettingsFolder, WritersNeverFollowPlantedLinksOrWaitOnFifos) {
    support::ScratchSettings scratch;
    namespace fs = std::filesystem;
    fs::create_directories(scratch.folder());
    const fs::path victim = scratch.root() / "victim.txt";
    if (!support::can_create_symlinks()) GTEST_SKIP() << support::no_symlinks;
    // Truncating restores the victim's text before each round. The old name must go first, because
    // create_symlink fails on an existing one; remove deletes a link itself and not its target.
    const auto plant = [&](const char* name) {
        std::ofstream(victim, std::ios::trunc) << "precious";
        fs::remove(scratch.folder() / name);
        fs::create_symlink(victim, scratch.folder() / name);
    };

    plant("startup.log");
    plant("last-error.log");
    platform::append_startup_log("line");
    platform::write_last_error("report");
    EXPECT_EQ(support::read_text_file(victim), "precious");

    // The link is planted afresh, since the calls above were free to replace the first one.
    plant("startup.log");
    // In a child: the hooks it installs are not for this test program.
    EXPECT_EXIT(
        {
            platform::install_crash_reporting();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(support::read_text_file(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(scratch.folder() / "startup.log"));
    // rfind with position 0 can match only at the start, so this checks that the new log begins
    // with "DUNEVAR ".
    EXPECT_EQ(scratch.read("startup.log")->rfind("DUNEVAR ", 0), 0u);

#ifndef _WIN32  // Windows has no FIFOs in the file system
    // Opening a FIFO for writing normally blocks until a reader comes, and none does here: a
    // writer that waits would hang the test at the calls below.
    for (const char* name : {"startup.log", "last-error.log"}) {
        fs::remove(scratch.folder() / name);
        ASSERT_EQ(mkfifo((scratch.folder() / name).c_str(), 0600), 0);
    }
    platform::append_startup_log("line");
    platform::write_last_error("report");
    EXPECT_TRUE(fs::is_fifo(scratch.folder() / "startup.log"));
#endif
}

TEST(SettingsFolder, StartupLogIsNeverCreatedButLastErrorIs) {
    support::ScratchSettings scratch;
    std::filesystem::create_directories(scratch.folder());
    // The append needs an existing file; without one the line is dropped.
    platform::append_startup_log("lost");
    EXPECT_FALSE(scratch.read("startup.log"));

    platform::write_last_error("first");
    platform::write_last_error("second");
    // Reports are appended, each followed by a blank line, so the second call leaves the first
    // report in place.
    EXPECT_EQ(scratch.read("last-error.log"), "first\n\nsecond\n\n");
}

TEST(SettingsFolder, LastErrorDoesNotCreateTheFolder) {
    support::ScratchSettings scratch;
    platform::write_last_error("nowhere to go");
    EXPECT_FALSE(std::filesystem::exists(scratch.folder()));
}

}  // namespace
