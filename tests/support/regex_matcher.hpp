#pragma once
// A whole-text regular-expression matcher in the standard library's
// ECMAScript syntax, the same on every system: GoogleTest's own matcher uses
// POSIX expressions on Linux but a small subset without brackets or counts
// on Windows. Tests take <regex> from here.

// GCC 12's sanitized -O1 build sees libstdc++'s regex states as uninitialized (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>

#include <gmock/gmock.h>

namespace support {

// The text as an expression that matches it literally (a path, say).
inline std::string regex_escape(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

MATCHER_P(MatchesRegex, pattern, "matches regular expression \"" + std::string(pattern) + "\"") {
    return std::regex_match(std::string(arg), std::regex(pattern));
}

}  // namespace support
