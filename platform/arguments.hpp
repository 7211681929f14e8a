#pragma once
// The process arguments and the one way options are read from them: an
// option matches a whole argument exactly, and its value is the argument after
// its first occurrence.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace platform {

using Arguments = std::vector<std::string>;

// Every argument, the program path first, as UTF-8. On Windows they come from
// the wide command line, so argc/argv are not used there; called once at
// start, it also puts standard output and error in binary mode there, so
// lines end in "\n" alone.
Arguments process_arguments(int argc, char** argv);

bool has_arg(std::span<const std::string> args, std::string_view option);

// The argument after the first one equal to `option`; nothing when the option
// is absent or last.
std::optional<std::string> arg_value(std::span<const std::string> args, std::string_view option);

// As arg_value for an option that is nothing without its value: nothing when
// the option is absent, "option {} needs a value" when it is the last argument.
base::Result<std::optional<std::string>> required_arg_value(std::span<const std::string> args,
                                                            std::string_view option);

}  // namespace platform
