// The adapter lines of the hardware report, built from a fake system: the
// driver values read only under the machine hive, the 32-adapter bound,
// the display flags in hexadecimal and the text without adapters.

#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "game/hardware/display_adapters.hpp"
#include "hardware_fakes.hpp"

namespace {

using namespace dunevar::game::hardware;
using hardware_test::FakeDisplaySystem;

// The part after "\Registry\Machine\" is the subkey under which the tests store their registry
// values.
constexpr const char* key = "\\Registry\\Machine\\System\\Video\\{1}\\0000";

// Every case stores a driver version under the same machine subkey, so "unavailable" in the later
// cases comes from the device key and not from an empty registry. The prefix is matched with its
// exact case: "\REGISTRY\MACHINE\" does not count. The bare prefix leaves an empty subkey, under
// which the fake holds nothing.
TEST(AdapterLines, DriverValuesComeOnlyFromTheMachineHive) {
    struct Case {
        const char* name;
        std::string device_key;
        bool has_date;
        const char* line;
    };
    const Case cases[] = {
        {"machine key", key, true,
         "Installed GPU: Radeon RX 6600 | Driver: 31.0.12 | Date: 7-4-2023 | Display flags: 0x8000005"},
        {"date missing", key, false,
         "Installed GPU: Radeon RX 6600 | Driver: 31.0.12 | Date: unavailable | Display flags: 0x8000005"},
        {"user hive", "\\Registry\\User\\System\\Video\\{1}\\0000", true,
         "Installed GPU: Radeon RX 6600 | Driver: unavailable | Date: unavailable | Display flags: 0x8000005"},
        {"other case", "\\REGISTRY\\MACHINE\\System\\Video\\{1}\\0000", true,
         "Installed GPU: Radeon RX 6600 | Driver: unavailable | Date: unavailable | Display flags: 0x8000005"},
        {"prefix alone is a key", "\\Registry\\Machine\\", true,
         "Installed GPU: Radeon RX 6600 | Driver: unavailable | Date: unavailable | Display flags: 0x8000005"},
        {"empty", "", true,
         "Installed GPU: Radeon RX 6600 | Driver: unavailable | Date: unavailable | Display flags: 0x8000005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplaySystem system;
        // The flags are printed without leading zeros, so 0x08000005 appears as 0x8000005.
        system.adapters.push_back({"Radeon RX 6600", c.device_key, 0x0800'0005});
        system.values[{"System\\Video\\{1}\\0000", "DriverVersion"}] = "31.0.12";
        // Without the date only that field turns "unavailable"; the version read from the same key
        // still shows.
        if (c.has_date) system.values[{"System\\Video\\{1}\\0000", "DriverDate"}] = "7-4-2023";
        EXPECT_EQ(display_adapter_text(system), c.line);
    }
}

// The empty device key keeps the driver fields constant, so only the flags vary. The range runs
// from 0, which still prints one digit, to all 32 bits set, which must not come out as a negative
// number.
TEST(AdapterLines, FlagsInLowerCaseHexadecimal) {
    struct Case {
        std::uint32_t flags;
        const char* text;
    };
    const Case cases[] = {{0, "0x0"}, {1, "0x1"}, {0xABCDEF, "0xabcdef"}, {0xFFFF'FFFF, "0xffffffff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeDisplaySystem system;
        system.adapters.push_back({"GPU", "", c.flags});
        EXPECT_EQ(display_adapter_text(system),
                  std::string("Installed GPU: GPU | Driver: unavailable | Date: unavailable | Display flags: ") + c.text);
    }
}

// Adapters are asked for by index from 0 until one is missing or 32 have been listed. An empty
// list gives a sentence of its own instead of an empty text.
TEST(AdapterLines, ListStopsAtTheFirstMissingAdapterAndAt32) {
    FakeDisplaySystem none;
    EXPECT_EQ(display_adapter_text(none), "No Windows display adapters were enumerated.");

    FakeDisplaySystem many;
    for (int i = 0; i < 33; ++i) many.adapters.push_back({"GPU " + std::to_string(i), "", 0});
    const std::string text = display_adapter_text(many);
    // Lines are joined, not terminated: 32 adapters make 31 line breaks, with none at the end.
    // Indexes start at 0, so "GPU 31" is the last one listed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 31);
    EXPECT_NE(text.find("Installed GPU: GPU 31 |"), std::string::npos);
    EXPECT_EQ(text.find("GPU 32"), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_EQ(many.asked.back(), 31u);  // the 33rd is never asked for

    FakeDisplaySystem gap;
    gap.adapters = {{"A", "", 0}, {"B", "", 0}};
    // Index 1 now answers nothing although "B" is in the list, so the text must end after "A".
    gap.missing_from = 1;
    EXPECT_EQ(display_adapter_text(gap), "Installed GPU: A | Driver: unavailable | Date: unavailable | Display flags: 0x0");
}

}  // namespace
