#pragma once
// A player's fresh settings folder and working folder, and runs of the
// program's modes in them through the test-only entry.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "main/fixture_entry_run.hpp"
#include "support/scratch_settings.hpp"

namespace fixture {

class ToolModes : public testing::Test {
protected:
    support::ScratchSettings settings;
    support::TempDir work;

    // `env` adds to the scratch settings' environment: a value sets, nothing removes.
    support::ProgramRun run(std::string_view set, std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) const {
        auto all_env = settings.child_env();
        all_env.insert(all_env.end(), env.begin(), env.end());
        return run_fixture_entry(set, args, {.env = all_env, .working_dir = work.path()});
    }
};

}  // namespace fixture
