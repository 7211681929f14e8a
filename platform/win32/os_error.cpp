/*
 * Turns the calling thread's last Windows error code into the program's error type, resets that
 * code, and tells real failures from a would-block result.
 */
#include <windows.h>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace platform {

base::Error last_os_error() {
    return io_error(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

void clear_last_os_error() { SetLastError(0); }

bool last_os_error_is_failure() {
    constexpr DWORD would_block = 10035;  // WSAEWOULDBLOCK, without the sockets header
    const DWORD code = GetLastError();
    return code != 0 && code != would_block;
}

}  // namespace platform
