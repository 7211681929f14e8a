/*
 * Works on errno, which is per thread and which later calls may overwrite, so ask right after the
 * failing call.
 */
#include <cerrno>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace platform {

base::Error last_os_error() { return io_error(std::error_code(errno, std::system_category())); }

void clear_last_os_error() { errno = 0; }

bool last_os_error_is_failure() { return errno != 0 && errno != EAGAIN && errno != EWOULDBLOCK; }

}  // namespace platform
