#include "platform/arguments.hpp"

#include <algorithm>

namespace platform {

bool has_arg(std::span<const std::string> args, std::string_view option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

std::optional<std::string> arg_value(std::span<const std::string> args, std::string_view option) {
    auto it = std::find(args.begin(), args.end(), option);
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    return *(it + 1);
}

}  // namespace platform
