/*
 * Builds the adapter part of the hardware report from a DisplaySystem. display_adapter_text asks
 * for indices from 0 until one is missing, and adapter_line adds the driver values found through
 * the adapter's registry key.
 */
#include "game/hardware/display_adapters.hpp"

#include <fmt/format.h>

namespace dunevar::game::hardware {
namespace {

// Ends the loop even if a system never reports the end of its list.
constexpr std::uint32_t max_adapters = 32;
// Adapter keys name registry paths in the kernel's form; only those under
// the machine hive can be read with the user-mode HKEY_LOCAL_MACHINE.
constexpr std::string_view machine_prefix = "\\Registry\\Machine\\";

}  // namespace

std::string adapter_line(const DisplaySystem& system, const DisplayAdapter& adapter) {
    std::optional<std::string> version;
    std::optional<std::string> date;
    // The match is case-sensitive; a key with another start leaves both values unset, and they
    // print as "unavailable".
    if (adapter.device_key.starts_with(machine_prefix)) {
        // Lookups are relative to the machine hive, so "\Registry\Machine\System\X" becomes
        // "System\X".
        const std::string_view subkey = std::string_view(adapter.device_key).substr(machine_prefix.size());
        version = system.registry_string(subkey, "DriverVersion");
        date = system.registry_string(subkey, "DriverDate");
    }
    return fmt::format("Installed GPU: {} | Driver: {} | Date: {} | Display flags: {:#x}", adapter.device_string,
                       version.value_or("unavailable"), date.value_or("unavailable"), adapter.state_flags);
}

std::string display_adapter_text(const DisplaySystem& system) {
    std::string text;
    for (std::uint32_t index = 0; index < max_adapters; ++index) {
        const std::optional<DisplayAdapter> adapter = system.adapter(index);
        if (!adapter) break;
        if (!text.empty()) text += '\n';
        text += adapter_line(system, *adapter);
    }
    if (text.empty()) return "No Windows display adapters were enumerated.";
    return text;
}

}  // namespace dunevar::game::hardware
