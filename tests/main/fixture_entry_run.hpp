#pragma once
// Runs the test-only entry (fixture_entry_main.cpp) as a child process, so a
// test sees a mode as a player runs it: the lines on standard output and
// error, the exit status and the files written. Link dunevar_fixture_entry;
// the entry program is built before the test that links it.
//
//   support::ScratchSettings settings;   // keeps startup.log and last-error.log out of $HOME
//   support::TempDir work;
//   const auto run = fixture::run_fixture_entry("full", {"--check"},
//                                               {.env = settings.child_env(), .working_dir = work.path()});
//   EXPECT_EQ(run.exit_code, 0);

#include <string>
#include <string_view>
#include <vector>

#include "support/program_run.hpp"

namespace fixture {

// `args` are the program's arguments after its path.
support::ProgramRun run_fixture_entry(std::string_view set, const std::vector<std::string>& args,
                                      const support::ProgramOptions& options = {});

}  // namespace fixture
