// The texts of the Direct3D 12 probe: HRESULTs and the binding-tier verdicts.

#include <gtest/gtest.h>

#include "game/hardware/dx12_probe.hpp"

namespace {

using namespace dunevar::game::hardware;

// White space at the end of the system's message is cut before the code is added in parentheses. A
// message that is empty or blank leaves the bare code without parentheses. The code always has
// eight upper-case digits, so 1 becomes 0x00000001.
TEST(Dx12Probe, HresultText) {
    struct Case {
        std::uint32_t code;
        const char* message;
        const char* text;
    };
    const Case cases[] = {
        {0x887A0002, "The object was not found.\r\n", "The object was not found. (0x887A0002)"},
        {0x80004005, "Unspecified error", "Unspecified error (0x80004005)"},
        {0x887A0004, "", "0x887A0004"},
        {0x00000001, " \r\n", "0x00000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hresult_text(c.code, c.message), c.text);
    }
}

// The verdict changes between tiers 1 and 2. Tier -1 gets the same advice as tier 1 and is printed
// with its sign.
TEST(Dx12Probe, BindingTierVerdicts) {
    struct Case {
        std::int32_t tier;
        const char* line;
    };
    const Case cases[] = {
        {1, "GPU: DX12 binding tier 1; fixed-sampler tier-1 path available; use the DX12 tier-1 compatibility build"},
        {2, "GPU: DX12 binding tier 2; meets the renderer's DX12 binding-tier requirement"},
        {3, "GPU: DX12 binding tier 3; meets the renderer's DX12 binding-tier requirement"},
        {-1, "GPU: DX12 binding tier -1; fixed-sampler tier-1 path available; use the DX12 tier-1 compatibility build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        EXPECT_EQ(binding_tier_line("GPU", c.tier), c.line);
    }
}

}  // namespace
