#pragma once
// Crash reports: the start-up log header, the report of an internal fault
// (with the stack of the faulting thread) and the native-crash handler. Every
// report goes to last-error.log in the settings folder and leaves a line in
// startup.log.

#include <string>
#include <string_view>

#include "base/fault.hpp"

namespace platform {

// Opens an internal-fault report and its start-up log line.
inline constexpr std::string_view internal_fault_label = "DUNEVAR internal fault";

// The four header lines of startup.log, each ended by "\n".
std::string startup_log_header(std::string_view executable);

// Creates the settings folder, rewrites startup.log with a fresh header,
// deletes last-error.log and last-crash.dmp of the previous run and installs
// the internal-fault hook, the handler for exceptions nothing caught and the
// native-crash handler. Never fails: every step ignores its own failure. Call
// it once, from the main thread, before any other thread starts.
void install_crash_reporting();

// The internal-fault hook: writes the report (label, place, message, stack)
// to last-error.log and standard error and notes it in startup.log.
void report_panic(const base::FaultInfo& fault);

}  // namespace platform
