/*
 * Renders an error's messages as text, outermost first, by walking the chain from its back: joined
 * by colons, or as a heading with the causes beneath.
 */
#include "base/result.hpp"

namespace base {

std::string Error::short_form() const {
    std::string out;
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
        if (!out.empty() || it != chain_.rbegin()) out += ": ";
        out += *it;
    }
    return out;
}

std::string Error::long_form() const {
    std::string out = chain_.back();
    if (chain_.size() == 1) return out;
    out += "\n\nCaused by:";
    const std::size_t inner = chain_.size() - 1;
    for (std::size_t i = 0; i < inner; ++i) {
        // From {a, b, c}, c is the heading, b is 0 and a is 1.
        const std::string& msg = chain_[inner - 1 - i];
        if (inner == 1)
            out += fmt::format("\n    {}", msg);
        else
            out += fmt::format("\n{:>5}: {}", i, msg);
    }
    return out;
}

}  // namespace base
