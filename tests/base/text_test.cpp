/*
 * Fixes how numbers and durations are turned into text, where the exact characters matter. Floats
 * have three forms, for display, debug and JSON, which differ in when they use an exponent and how
 * they show whole numbers and values that are not finite. The display form can also be written
 * into a caller's buffer, and the parser reads it back to prove that no bit is lost. Rounding to a
 * fixed number of decimals, durations and optional values follow.
 */
#include "base/text.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/parse.hpp"

using namespace std::chrono_literals;

namespace {

struct FloatCase {
    float value;
    const char* display;
    const char* debug;
    const char* json;
};

TEST(Text, FloatForms) {
    const float inf = std::numeric_limits<float>::infinity();
    // The rows sit at the points where the forms part. Debug turns to an exponent at 1e16 and is
    // already there at 1.5e-5, while JSON has one at 1e15 but still writes 0.000015 in full.
    // Display writes all digits. JSON has no NaN or infinity, so those become null.
    const FloatCase cases[] = {
        {1.0f, "1", "1.0", "1.0"},
        {0.0f, "0", "0.0", "0.0"},
        {-0.0f, "-0", "-0.0", "-0.0"},
        {0.1f, "0.1", "0.1", "0.1"},
        {-2.5f, "-2.5", "-2.5", "-2.5"},
        {123456.78f, "123456.78", "123456.78", "123456.78"},
        {1e20f, "100000000000000000000", "1e20", "1e20"},
        {1e16f, "10000000000000000", "1e16", "1e16"},
        {1e15f, "1000000000000000", "1000000000000000.0", "1e15"},
        {1e-4f, "0.0001", "0.0001", "0.0001"},
        {1.5e-5f, "0.000015", "1.5e-5", "0.000015"},
        {1e-7f, "0.0000001", "1e-7", "1e-7"},
        {16777216.0f, "16777216", "16777216.0", "16777216.0"},
        {std::nanf(""), "NaN", "NaN", "null"},
        {inf, "inf", "inf", "null"},
        {-inf, "-inf", "-inf", "null"},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(base::display_f32(c.value), c.display);
        EXPECT_EQ(base::debug_f32(c.value), c.debug);
        EXPECT_EQ(base::json_f32(c.value), c.json);
    }
}

TEST(Text, DisplayWrittenInPlaceMatchesTheText) {
    std::vector<float> values{0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::min(), std::nanf(""), -std::numeric_limits<float>::infinity(),
                              123456789.0f, 1e-7f};
    std::uint32_t bits = 12345;
    for (int i = 0; i < 20000; ++i) {
        // The product wraps at 2^32. The multiplier is one more than a multiple of 4 and the
        // addend is odd, so no pattern repeats within 2^32 steps, and the fixed start gives the
        // same values on each run.
        bits = bits * 1664525u + 1013904223u;  // every bit pattern is some float
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    // Written in place, within the room, as the text form, and read back to the same bits.
    for (const float v : values) {
        char out[base::display_f32_room];
        // The returned length alone marks where the text ends in the buffer.
        const std::size_t n = base::write_display_f32(out, v);
        ASSERT_LE(n, base::display_f32_room);
        const std::string text(out, n);
        ASSERT_EQ(text, base::display_f32(v));
        ASSERT_EQ(text.find('e'), std::string::npos) << text;
        const auto back = base::parse_f32(text, base::Special::Accept);
        ASSERT_TRUE(back.has_value()) << text;
        // The text NaN holds neither sign nor payload, so only the kind of value can be compared.
        if (std::isnan(v)) {
            ASSERT_TRUE(std::isnan(*back));
        } else {
            // Comparing bytes tells -0.0 from 0.0, which the equality operator would not.
            ASSERT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << text;
        }
    }
    char out[base::display_f32_room];
    // The smallest denormal is about 1.4e-45, but 1e-45 already reads back to it, so a single
    // digit at the 45th decimal is enough. The buffer is filled before the string is built, since
    // arguments are evaluated first.
    EXPECT_EQ(std::string(out, base::write_display_f32(out, -std::numeric_limits<float>::denorm_min())),
              "-0.000000000000000000000000000000000000000000001");
}

TEST(Text, ShortestDigitsAreThoseOfTheWidth) {
    // 0.1f widened is 0.100000001490116...; its own text stays short.
    EXPECT_EQ(base::display_f32(0.1f), "0.1");
    EXPECT_EQ(base::display_f64(static_cast<double>(0.1f)), "0.10000000149011612");
    EXPECT_EQ(base::debug_f64(0.3), "0.3");
    // JSON switches to an exponent later for a double than for a float: 1e15 stays in full here,
    // but the float table has it as 1e15.
    EXPECT_EQ(base::json_f64(1e16), "1e16");
    EXPECT_EQ(base::json_f64(1e15), "1000000000000000.0");
}

TEST(Text, FixedRoundsExactHalvesToEven) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // 0.125, 0.375 and 2.5 are exact in binary, so they are true halves and go to the even digit:
    // 0.12, 0.38 and 2. The sign of a negative zero is kept.
    const Case cases[] = {
        {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {0.5, 0, "0"},   {1.5, 0, "2"},
        {2.5, 0, "2"},      {1.005, 2, "1.00"},  // 1.005 is below the half in binary
        {-0.0, 2, "-0.00"}, {12.0, 1, "12.0"}, {1234.5678, 3, "1234.568"},
        {std::nan(""), 2, "NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::fixed(c.value, c.decimals), c.text);
    }
}

TEST(Text, Durations) {
    struct Case {
        std::chrono::nanoseconds d;
        std::optional<int> precision;
        const char* text;
    };
    // Without a precision, only the digits needed are shown; with one, zeros fill up to it. The
    // unit is chosen before rounding, so 999999999ns at two decimals becomes 1000.00ms and not
    // 1.00s. The two escaped bytes are the micro sign in UTF-8.
    const Case cases[] = {
        {1500ms, {}, "1.5s"},
        {1s, {}, "1s"},
        {1000000001ns, {}, "1.000000001s"},
        {12345678ns, {}, "12.345678ms"},
        {800us, {}, "800\xC2\xB5s"},
        {17ns, {}, "17ns"},
        {0ns, {}, "0ns"},
        {1234567ns, 2, "1.23ms"},
        {1235567ns, 2, "1.24ms"},
        {999999999ns, 2, "1000.00ms"},
        {2s, 3, "2.000s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::duration_text(c.d, c.precision), c.text);
    }
}

TEST(Text, DebugOptional) {
    // The caller supplies the text of the inner value, which is why 2.0 keeps its decimal inside
    // Some.
    auto f = [](float v) { return base::debug_f32(v); };
    EXPECT_EQ(base::debug_optional(std::optional<float>(2.0f), f), "Some(2.0)");
    EXPECT_EQ(base::debug_optional(std::optional<float>(), f), "None");
}

}  // namespace
