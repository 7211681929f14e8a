#pragma once
// Operating-system errors as error values: the system's message followed by
// " (os error N)", so every caller reports them the same way.

#include <system_error>

#include "base/result.hpp"

namespace platform {

base::Error os_error(std::error_code ec);
// The calling thread's last error (errno, or GetLastError on Windows), read
// at once.
base::Error last_os_error();

}  // namespace platform
