/*
 * Asks Windows for the full path of the running program, doubling the buffer until it fits.
 */
#include <windows.h>

#include <string>

#include "platform/executable_path.hpp"

namespace platform {

std::optional<std::filesystem::path> executable_path() {
    // Paths may exceed MAX_PATH; grow until the name fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD len = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (len == 0) return std::nullopt;
        // A length equal to the buffer size means the name was cut off.
        if (len < buffer.size()) {
            buffer.resize(len);
            return std::filesystem::path(buffer);
        }
        // Sizes run 260, 520 and so on; 33280 is the last one tried.
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
