#pragma once
// The calling thread's last operating-system error (errno, or GetLastError on
// Windows), read at once, in the form of io_error: "text (os error N)".

#include "base/result.hpp"

namespace platform {

base::Error last_os_error();

}  // namespace platform
