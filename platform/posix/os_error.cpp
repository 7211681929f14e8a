#include <cerrno>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace platform {

base::Error last_os_error() { return io_error(std::error_code(errno, std::system_category())); }

}  // namespace platform
