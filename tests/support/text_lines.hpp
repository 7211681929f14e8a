#pragma once
// A program's or writer's text cut into lines, for tests that compare output
// line by line.

#include <string>
#include <string_view>
#include <vector>

namespace support {

// The lines without their "\n"; a last line without one counts too, and an
// empty text has no lines.
std::vector<std::string> text_lines(std::string_view text);

}  // namespace support
