/*
 * Follows errors from where they are made to the text a user sees. A digit parser fails, its
 * caller adds context and passes the failure on, and the short form joins the layers from the
 * outermost inwards. The long form lists the same layers as causes, and a success passes through
 * added context unchanged.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

namespace {

base::Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return base::fail("not a digit: {}", c);
    return c - '0';
}

base::Result<int> sum_digits(const char* s) {
    int total = 0;
    for (; *s; ++s) {
        // A failure returns from sum_digits here. The pointer has already moved on, so the context
        // shows the rest of the text: for 1x it reads x, not 1x.
        TRY_ASSIGN(int d, parse_digit(*s).context("reading {}", s));
        total += d;
    }
    return total;
}

TEST(Result, ValuesAndErrors) {
    EXPECT_EQ(*sum_digits("123"), 6);
    auto r = sum_digits("1x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form(), "reading x: not a digit: x");
}

TEST(Result, LongForm) {
    base::Error one("disk full");
    EXPECT_EQ(one.long_form(), "disk full");

    base::Error two("disk full");
    two.wrap("writing roms.ini");
    // A single cause stands without a number; from two causes on, as below, they are numbered from
    // 0.
    EXPECT_EQ(two.long_form(), "writing roms.ini\n\nCaused by:\n    disk full");

    base::Error three("no such file");
    // Each wrap goes around the earlier ones, so the last one given comes first in the text.
    three.wrap("reading a.z64").wrap("Mario Kart 64 ROM");
    EXPECT_EQ(three.short_form(), "Mario Kart 64 ROM: reading a.z64: no such file");
    EXPECT_EQ(three.long_form(), "Mario Kart 64 ROM\n\nCaused by:\n    0: reading a.z64\n    1: no such file");
}

TEST(Result, StatusAndContextOnSuccess) {
    base::Status ok = base::ok();
    EXPECT_TRUE(std::move(ok).context("unused").ok());
    base::Status bad = base::fail("boom");
    bad = std::move(bad).context("step {}", 2);
    EXPECT_EQ(bad.error().short_form(), "step 2: boom");
}

}  // namespace
