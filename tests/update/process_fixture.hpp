#pragma once
// Processes for the tests of starting, waiting and applying: a small test
// program to start, and ending and reaping what a test started.

#include <cstdint>
#include <filesystem>

namespace update_test {

// The program of process_child.cpp: records its arguments or sleeps.
std::filesystem::path process_child_path();

// Waits until a process this test started has ended, and reaps it.
void reap_process(std::uint32_t pid);

// Ends a process this test started and reaps it.
void stop_process(std::uint32_t pid);

// The id of a process that has ended and been reaped.
std::uint32_t ended_process_id();

}  // namespace update_test
