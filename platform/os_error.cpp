#include "platform/os_error.hpp"

#include <string>

namespace platform {

base::Error os_error(std::error_code ec) {
    std::string message = ec.message();
    // Windows messages end with a line break.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return base::fail("{} (os error {})", message, ec.value());
}

}  // namespace platform
