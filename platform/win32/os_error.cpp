#include <windows.h>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace platform {

base::Error last_os_error() {
    return io_error(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

}  // namespace platform
