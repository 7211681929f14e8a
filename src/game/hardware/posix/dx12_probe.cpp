/*
 * Answers the DX12 probe with a fixed failure text, asking no system.
 */
#include "game/hardware/dx12_probe.hpp"

namespace dunevar::game::hardware {

std::string probe_dx12_binding_tiers() { return "DXGI enumeration failed: DXGI is not available on this system"; }

}  // namespace dunevar::game::hardware
