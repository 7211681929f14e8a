/*
 * Supplies a display system that finds nothing: each adapter index and each registry lookup gives
 * nullopt, so a listing ends at its first index.
 */
#include "game/hardware/display_adapters.hpp"

namespace dunevar::game::hardware {
namespace {

// No Windows display adapters and no registry on this system.
class PosixDisplaySystem final : public DisplaySystem {
public:
    std::optional<DisplayAdapter> adapter(std::uint32_t) const override { return std::nullopt; }
    std::optional<std::string> registry_string(std::string_view subkey, std::string_view value_name) const override {
        return read_registry_string(subkey, value_name);
    }
};

}  // namespace

const DisplaySystem& native_display_system() {
    // Built on the first call and kept until exit, so the reference stays valid.
    static const PosixDisplaySystem system;
    return system;
}

std::optional<std::string> read_registry_string(std::string_view, std::string_view) { return std::nullopt; }

}  // namespace dunevar::game::hardware
