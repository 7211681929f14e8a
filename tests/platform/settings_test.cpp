#include "platform/settings.hpp"

#include <gtest/gtest.h>

#include "support/scratch_settings.hpp"

namespace {

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
using std::nullopt;

TEST(SettingsFolder, FirstDefinedVariableWins) {
    struct Case {
        const char* name;
        std::optional<std::string> local, roaming, xdg, home, profile;
        const char* folder;
    };
    const Case cases[] = {
        {"local app data", "/l", "/r", "/x", "/h", "/p", "/l/DUNEVAR"},
        {"local app data empty", "", "/r", "/x", "/h", "/p", "DUNEVAR"},
        {"app data", nullopt, "/r", "/x", "/h", "/p", "/r/DUNEVAR"},
        {"xdg", nullopt, nullopt, "/x", "/h", "/p", "/x/dunevar"},
        {"xdg empty", nullopt, nullopt, "", "/h", "/p", "dunevar"},
        {"home", nullopt, nullopt, nullopt, "/h", "/p", "/h/.config/dunevar"},
        {"home empty", nullopt, nullopt, nullopt, "", "/p", ".config/dunevar"},
        {"user profile", nullopt, nullopt, nullopt, nullopt, "/p", "/p/.config/dunevar"},
        {"nothing", nullopt, nullopt, nullopt, nullopt, nullopt, ".config/dunevar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::EnvOverride env(Env{{"LOCALAPPDATA", c.local},
                                    {"APPDATA", c.roaming},
                                    {"XDG_CONFIG_HOME", c.xdg},
                                    {"HOME", c.home},
                                    {"USERPROFILE", c.profile}});
        // Windows joins with its own separator; the written "/" stays as it is.
        EXPECT_EQ(platform::resolve_settings_folder().generic_string(), c.folder);
    }
}

TEST(SettingsFolder, StartupLogIsNeverCreatedButLastErrorIs) {
    support::ScratchSettings scratch;
    std::filesystem::create_directories(scratch.folder());
    platform::append_startup_log("lost");
    EXPECT_FALSE(scratch.read("startup.log"));

    platform::write_last_error("first");
    platform::write_last_error("second");
    EXPECT_EQ(scratch.read("last-error.log"), "first\n\nsecond\n\n");
}

TEST(SettingsFolder, LastErrorDoesNotCreateTheFolder) {
    support::ScratchSettings scratch;
    platform::write_last_error("nowhere to go");
    EXPECT_FALSE(std::filesystem::exists(scratch.folder()));
}

}  // namespace
