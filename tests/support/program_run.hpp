#pragma once
// Runs a program as a child process and collects what it left: exit status
// or signal, standard output and standard error.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct ProgramRun {
    // Set when the program exited. On Windows also after a crash: the
    // exception code, 0xC0000005 for an access violation.
    std::optional<int> exit_code;
    int signal = 0;  // POSIX: the signal that ended it, else 0
    std::string out;
    std::string err;
};

struct ProgramOptions {
    // Changes to this process's environment: a value sets, nothing removes.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::filesystem::path working_dir;  // empty: this process's
};

// `args` excludes the program path, which is passed as the first argument.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramOptions& options = {});

}  // namespace support
