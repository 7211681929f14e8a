#pragma once
// Which Direct3D 12 resource binding tier each DXGI adapter offers: the
// renderer needs tier 2, or the fixed-sampler path on tier 1.

#include <cstdint>
#include <string>
#include <string_view>

namespace dunevar::game::hardware {

// One line per DXGI adapter (at most 32), joined by "\n"; a failed factory
// gives the single line "DXGI enumeration failed: {}". Off Windows DXGI
// does not exist, which is that failure.
std::string probe_dx12_binding_tiers();

// An HRESULT as text: "{message} (0x887A0002)", or only "0x887A0002" when
// the system has no message for it. Trailing blanks and line breaks of the
// message are dropped.
std::string hresult_text(std::uint32_t code, std::string_view system_message);

// "{name}: DX12 binding tier {tier}; {verdict}".
std::string binding_tier_line(std::string_view adapter_name, std::int32_t tier);

}  // namespace dunevar::game::hardware
