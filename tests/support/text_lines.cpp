/*
 * Cuts lines off the front until nothing is left, so "a\n\nb\n" gives "a", "" and "b".
 */
#include "support/text_lines.hpp"

namespace support {

std::vector<std::string> text_lines(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        out.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

}  // namespace support
