#pragma once
// The update probe: runs the updater's check once from the command line,
// keeps its messages as a report in update-probe.log and prints them.

#include "base/result.hpp"
#include "main/dispatch.hpp"

namespace dunevar::main {

// `--update-probe`, or `--update-probe-download` for a forced download that
// also marks the staged job "complete".
base::Status run_update_probe(const Arguments& args, const Services& services);

}  // namespace dunevar::main
