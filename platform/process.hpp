#pragma once
// Processes: this process's identity, starting a program with an argument
// vector (never through a shell), and waiting for another process to end.

#include <chrono>
#include <cstdint>
#include <filesystem>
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

}  // namespace platform
