#pragma once
// Runs a program as a child process and collects what it left: exit status
// or signal, standard output and standard error.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace support {

struct ProgramRun {
    // Set when the program exited. On Windows also after a crash: the
    // exception code, 0xC0000005 for an access violation.
    std::optional<int> exit_code;
    int signal = 0;  // POSIX: the signal that ended it, else 0
    bool killed = false;  // ended by RunningProgram::kill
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

// A program started as a child process and left running, for tests that
// watch it or end it from outside.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const ProgramOptions& options = {});
    ~RunningProgram();  // a child still running is killed and reaped
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Standard output and error so far.
    std::string out() const;
    std::string err() const;
    // True once standard output holds `text`; false when the program ended
    // first or `limit` ran out.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds limit);
    // POSIX only: Windows has no signals to send to another process.
    void send_signal(int signal);
    // Ends the program at once, giving it no chance to finish anything:
    // SIGKILL, TerminateProcess on Windows.
    void kill();
    // Waits for the end and collects what the program left.
    ProgramRun wait();

private:
    // Reaps the program if it has ended; true then.
    bool ended_now();

    int pid_ = -1;
    void* process_ = nullptr;  // Windows: the process's handle
    bool reaped_ = false;
    bool killed_ = false;
    int status_ = 0;  // once reaped; the exit code on Windows
    TempDir capture_;
};

}  // namespace support
