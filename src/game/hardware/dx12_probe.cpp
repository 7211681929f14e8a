/*
 * Formats an error code with its system message, and an adapter's binding tier with a verdict on
 * it.
 */
#include "game/hardware/dx12_probe.hpp"

#include <fmt/format.h>

namespace dunevar::game::hardware {

std::string hresult_text(std::uint32_t code, std::string_view system_message) {
    // An empty or all-blank message gives npos, which is turned into an empty view and so into the
    // bare code. The code is padded to eight digits: 5 becomes 0x00000005.
    const std::size_t end = system_message.find_last_not_of(" \t\r\n");
    const std::string_view message = end == std::string_view::npos ? std::string_view() : system_message.substr(0, end + 1);
    if (message.empty()) return fmt::format("0x{:08X}", code);
    return fmt::format("{} (0x{:08X})", message, code);
}

// Any value below 2, zero included, gets the fixed-sampler verdict.
std::string binding_tier_line(std::string_view adapter_name, std::int32_t tier) {
    // Tier 1 lacks the sampler heap the renderer binds; the compatibility
    // build works around it with fixed samplers.
    const std::string_view verdict = tier < 2
                                         ? "fixed-sampler tier-1 path available; use the DX12 tier-1 compatibility build"
                                         : "meets the renderer's DX12 binding-tier requirement";
    return fmt::format("{}: DX12 binding tier {}; {}", adapter_name, tier, verdict);
}

}  // namespace dunevar::game::hardware
