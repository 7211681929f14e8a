/*
 * Shows a message box without an owner window and returns when the user closes it; the error flag
 * only picks the icon.
 */
#include <windows.h>

#include "platform/message_box.hpp"
#include "platform/wide_text.hpp"

namespace platform {

void show_message_box(std::string_view title, std::string_view body, bool error) {
    const auto caption = to_wide_nul(title);
    const auto text = to_wide_nul(body);
    MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text.data()), reinterpret_cast<LPCWSTR>(caption.data()),
                error ? MB_ICONERROR : MB_ICONINFORMATION);
}

}  // namespace platform
