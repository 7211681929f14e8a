/*
 * Reads display adapters and registry strings through the Win32 API. The display system's registry
 * query forwards to the free function, which turns the UTF-8 names into NUL-terminated UTF-16 and
 * the value back into UTF-8. A failed call comes back as nullopt, with no error code kept.
 */
#include "game/hardware/display_adapters.hpp"

#include <windows.h>

#include <array>
#include <span>

#include "game/hardware/win32/wide.hpp"
#include "platform/wide_text.hpp"

namespace dunevar::game::hardware {
namespace {

class WindowsDisplaySystem final : public DisplaySystem {
public:
    std::optional<DisplayAdapter> adapter(std::uint32_t index) const override {
        DISPLAY_DEVICEW device{};
        // EnumDisplayDevicesW needs the record's size set before the call.
        device.cb = sizeof device;
        // No device name: adapters, not the monitors of one adapter.
        if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) return std::nullopt;
        return DisplayAdapter{wide_until_nul(device.DeviceString), wide_until_nul(device.DeviceKey),
                              static_cast<std::uint32_t>(device.StateFlags)};
    }
    std::optional<std::string> registry_string(std::string_view subkey, std::string_view value_name) const override {
        return read_registry_string(subkey, value_name);
    }
};

}  // namespace

const DisplaySystem& native_display_system() {
    static const WindowsDisplaySystem system;
    return system;
}

std::optional<std::string> read_registry_string(std::string_view subkey, std::string_view value_name) {
    const std::vector<char16_t> key = platform::to_wide_nul(subkey);
    const std::vector<char16_t> name = platform::to_wide_nul(value_name);
    std::array<wchar_t, 4096> buffer{};
    // In bytes, not units: 4096 units of 2 bytes give 8192. A longer value makes the call fail, so
    // it ends as nullopt instead of being cut short.
    DWORD size = sizeof buffer;
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(key.data()),
                                        reinterpret_cast<const wchar_t*>(name.data()), RRF_RT_REG_SZ, nullptr,
                                        buffer.data(), &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return wide_until_nul(buffer);
}

}  // namespace dunevar::game::hardware
