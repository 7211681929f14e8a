/*
 * Pins how car ids compare: ASCII letters match in either case, two empty ids match, and a
 * trailing space makes a difference.
 */
#include "world/car_entry.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CarEntry, IdsMatchWhateverTheAsciiCase) {
    using dunevar::world::same_car_id;
    EXPECT_TRUE(same_car_id("JESKO", "jesko"));
    EXPECT_TRUE(same_car_id("Diablo-VT", "dIABLO-vt"));
    EXPECT_TRUE(same_car_id("", ""));
    EXPECT_FALSE(same_car_id("JESKO", "JESKO "));
    EXPECT_FALSE(same_car_id("CAF\xC3\x89", "caf\xC3\xA9"));  // only ASCII letters fold
}

}  // namespace
