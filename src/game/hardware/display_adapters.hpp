#pragma once
// The display adapters the operating system enumerates and their drivers'
// registry values, behind a small interface so the report text can be built
// from a fake system in tests. Only Windows has either; elsewhere the list
// is empty and no value can be read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dunevar::game::hardware {

// One adapter as the system describes it, texts already decoded to UTF-8.
struct DisplayAdapter {
    std::string device_string;  // the adapter's name
    std::string device_key;     // its driver's key, "\Registry\Machine\..." on Windows
    std::uint32_t state_flags = 0;
};

class DisplaySystem {
public:
    virtual ~DisplaySystem() = default;
    // The adapter at `index`; nothing ends the list.
    virtual std::optional<DisplayAdapter> adapter(std::uint32_t index) const = 0;
    // One string value under HKEY_LOCAL_MACHINE; nothing when it cannot be read.
    virtual std::optional<std::string> registry_string(std::string_view subkey, std::string_view value_name) const = 0;
};

// The running system's adapters and registry.
const DisplaySystem& native_display_system();

// One REG_SZ value under HKEY_LOCAL_MACHINE of at most 4096 UTF-16 units;
// nothing when it is missing, of another type or longer (always nothing
// off Windows).
std::optional<std::string> read_registry_string(std::string_view subkey, std::string_view value_name);

// "Installed GPU: {} | Driver: {} | Date: {} | Display flags: {}".
std::string adapter_line(const DisplaySystem& system, const DisplayAdapter& adapter);

// The adapter lines of the first 32 adapters joined by "\n", or the line
// that says there is none.
std::string display_adapter_text(const DisplaySystem& system);

}  // namespace dunevar::game::hardware
