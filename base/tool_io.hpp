#pragma once
// Where a tool mode writes its lines and reads its switches. The program
// hands a mode standard output, standard error and the process environment;
// tests hand it their own, so a mode runs in process as the player runs it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace base {

struct ToolIo {
    std::function<void(std::string_view text)> out;     // the findings
    std::function<void(std::string_view text)> detail;  // diagnostic lines
    // A variable's value, or nothing when it is not defined.
    std::function<std::optional<std::string>(const char* name)> env;

    // True when the variable is defined, whatever its value.
    bool defined(const char* name) const { return env(name).has_value(); }

    // A switch whose value is used as text: absent when it is not defined or
    // its value is not valid UTF-8.
    std::optional<std::string> text(const char* name) const {
        std::optional<std::string> v = env(name);
        if (v && !is_valid_utf8(*v)) return std::nullopt;
        return v;
    }
};

}  // namespace base
