#pragma once
// Where a tool mode writes its lines and reads its switches. The program
// hands a mode standard output, standard error and the process environment;
// tests hand it their own, so a mode runs in process as the player runs it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct ToolIo {
    std::function<void(std::string_view text)> out;     // the findings
    std::function<void(std::string_view text)> detail;  // diagnostic lines
    // A variable's value, or nothing when it is not defined.
    std::function<std::optional<std::string>(const char* name)> env;
};

}  // namespace base
