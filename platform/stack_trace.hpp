#pragma once

#include <string>

namespace platform {

// The calling thread's stack as text, innermost frame first: a heading line
// "stack backtrace:", then one line per frame with the function (when the
// module exports its name), the module and the offset within it. Allocates;
// not for signal handlers.
std::string capture_stack_trace();

}  // namespace platform
