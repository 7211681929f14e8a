/*
 * Pins how arguments are looked up: a match needs the whole argument, and the value is whatever
 * follows the first match, even another option.
 */
#include "platform/arguments.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Arguments, WholeArgumentsAndTheValueAfterTheFirstOccurrence) {
    const platform::Arguments args{"dunevar", "--export", "out", "--Check", "--check=1", "--export", "second"};
    EXPECT_TRUE(platform::has_arg(args, "--export"));
    // Neither "--Check" nor "--check=1" counts, since case and length must both agree.
    EXPECT_FALSE(platform::has_arg(args, "--check"));
    EXPECT_EQ(platform::arg_value(args, "--export"), "out");
    EXPECT_EQ(platform::arg_value(args, "dunevar"), "--export");

    const platform::Arguments last{"dunevar", "--apply-update"};
    EXPECT_EQ(platform::arg_value(last, "--apply-update"), std::nullopt);
    EXPECT_EQ(platform::arg_value(last, "--missing"), std::nullopt);
}

}  // namespace
