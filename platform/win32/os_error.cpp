#include <windows.h>

#include "platform/os_error.hpp"

namespace platform {

base::Error last_os_error() {
    return os_error(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

}  // namespace platform
