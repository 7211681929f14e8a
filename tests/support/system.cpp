/*
 * Gives tests the program's own error texts and a probe for symbolic links.
 */
#include "support/system.hpp"

#include <filesystem>
#include <system_error>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace support {

std::string os_error_text(int code) {
    return platform::io_error(std::error_code(code, std::system_category())).short_form();
}

// On Windows the two categories number errors differently: 3 is a missing path to the system but
// ESRCH here.
std::string file_system_error_text(int code) {
    return platform::io_error(std::error_code(code, std::generic_category())).short_form();
}

bool can_create_symlinks() {
    static const bool can = [] {
        TempDir dir;
        std::error_code ec;
        // The target need not exist, since a link may dangle.
        std::filesystem::create_symlink(dir.path() / "target", dir.path() / "link", ec);
        return !ec;
    }();
    return can;
}

}  // namespace support
