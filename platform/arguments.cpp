/*
 * Options are found by a linear scan, so whatever follows one counts as its value, even if it
 * looks like another option.
 */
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

base::Result<std::optional<std::string>> required_arg_value(std::span<const std::string> args,
                                                            std::string_view option) {
    std::optional<std::string> value = arg_value(args, option);
    // arg_value gives nothing both for an absent option and for one in last place; this second
    // search tells them apart.
    if (!value && has_arg(args, option)) return base::fail("option {} needs a value", option);
    return value;
}

}  // namespace platform
