#pragma once
// The process entry: crash reporting first, then the dispatch under a guard,
// and a failed start turned into last-error.log, a message box and exit
// status 1.

#include "main/dispatch.hpp"

namespace dunevar::main {

// Returns the exit status.
int main_entry(const Arguments& args, const Services& services);

}  // namespace dunevar::main
