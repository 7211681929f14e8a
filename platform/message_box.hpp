#pragma once

#include <string_view>

namespace platform {

// A modal box with the title as caption and the body as text, with the error
// icon or the information icon; returns when the user closes it. Where no
// display can show it, returns at once without a word.
void show_message_box(std::string_view title, std::string_view body, bool error);

}  // namespace platform
