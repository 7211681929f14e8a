/*
 * Puts the set name in front of the program's arguments, where the entry expects it, and runs the
 * child program.
 */
#include "main/fixture_entry_run.hpp"

namespace fixture {

support::ProgramRun run_fixture_entry(std::string_view set, const std::vector<std::string>& args,
                                      const support::ProgramOptions& options) {
    std::vector<std::string> all{std::string(set)};
    all.insert(all.end(), args.begin(), args.end());
    return support::run_program(FIXTURE_ENTRY_PATH, all, options);
}

}  // namespace fixture
