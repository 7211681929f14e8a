#pragma once
// The calling thread's last operating-system error (errno, or GetLastError on
// Windows), read at once, in the form of io_error: "text (os error N)".

#include "base/result.hpp"

namespace platform {

base::Error last_os_error();

// For calls that report a failure only through the thread's last error (a
// library that drops the return code): clear it before the call, then ask
// whether a failure was left, a socket's "would block" not counting as one.
void clear_last_os_error();
bool last_os_error_is_failure();

}  // namespace platform
