#pragma once
// Processes: this process's identity, starting a program with an argument
// vector (never through a shell), and waiting for another process to end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform {

std::uint32_t current_process_id();

// The process's command-line arguments, the program first, as UTF-8, for
// code that was not handed argv.
std::vector<std::string> current_process_arguments();

struct SpawnOptions {
    std::filesystem::path working_dir;  // empty: the caller's
    bool no_window = false;             // Windows: no console window
};

// Starts `program` with `args` (not including the program itself) and does
// not wait for it; standard handles are inherited. Returns the new process's id.
base::Result<std::uint32_t> spawn_process(const std::filesystem::path& program, std::span<const std::string> args,
                                          const SpawnOptions& options = {});

enum class ProcessWait {
    Exited,      // the process ended within the limit
    NotRunning,  // no process has that id
    StillRunning,
};

// Waits at most `limit` for the process `pid` to end. An error means the
// process exists but cannot be waited for.
base::Result<ProcessWait> wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds limit);

// How a child process ended: an exit code, or (POSIX) the signal that
// killed it.
struct ChildExit {
    std::uint32_t code = 0;  // Windows: the whole 32-bit exit code
    int signal = 0;          // POSIX: the terminating signal; 0 when it exited
    bool success() const { return signal == 0 && code == 0; }
};

// "exit code: 1"; codes with the top bit set (Windows status codes) in
// hexadecimal, "exit code: 0xc0000005"; "signal: 9" for a killed child.
std::string exit_status_text(const ChildExit& exit);

// A child process this program started and owns: polled without blocking,
// terminated, waited for. The handle (Windows) is closed, and the child
// reaped (POSIX) once it is known to have ended, on every path.
class ChildProcess {
public:
    struct Options {
        bool null_stdio = true;  // standard input, output and error on the null device
        bool no_window = true;   // Windows: CREATE_NO_WINDOW
    };

    // Starts `program` with `args` (not including the program itself).
    static base::Result<ChildProcess> start(const std::filesystem::path& program, std::span<const std::string> args,
                                            const Options& options);
    static base::Result<ChildProcess> start(const std::filesystem::path& program,
                                            std::span<const std::string> args) {
        return start(program, args, Options{});
    }

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Nothing while the child still runs; an error when the system cannot say.
    base::Result<std::optional<ChildExit>> try_wait();
    // Blocks until the child has ended.
    base::Result<ChildExit> wait();
    // Ends the child at once (SIGKILL, TerminateProcess); a child that has
    // already ended is fine.
    base::Status terminate();

private:
    ChildProcess() = default;
    void release();
    // Records how the child ended once it has (waiting for that with `block`).
    base::Result<std::optional<ChildExit>> reap(bool block);

    std::intptr_t handle_ = 0;  // POSIX: the pid; Windows: the process HANDLE
    std::optional<ChildExit> exit_;
};

}  // namespace platform
