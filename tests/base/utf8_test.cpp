/*
 * Checks the repair of broken UTF-8 and the trimming of Unicode space. Broken input is replaced
 * piece by piece, and the same table serves the validity check, since a text is valid exactly when
 * the repair leaves it unchanged.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, LossyReplacesEachBrokenSequenceOnce) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    // E2 82 is a proper start of a three-byte character, so the cut pair costs one replacement. C0
    // cannot start a character, and ED A0 and F4 90 are not allowed pairs, so there each byte is
    // replaced on its own.
    const Case cases[] = {
        {"plain", "Lamborghini", "Lamborghini"},
        {"two-byte", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"four-byte", "\xF0\x9F\x9A\x97", "\xF0\x9F\x9A\x97"},
        {"lone continuation", "a\x80z", "a" + fffd + "z"},
        {"cut three-byte", "a\xE2\x82z", "a" + fffd + "z"},
        {"cut at the end", "a\xE2\x82", "a" + fffd},
        {"overlong", "\xC0\xAF", fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::utf8_lossy(c.in), c.want);
        EXPECT_EQ(base::is_valid_utf8(c.in), c.in == c.want);
    }
}

TEST(Utf8, TrimsUnicodeSpaceAtBothEnds) {
    EXPECT_EQ(base::trim_unicode_space("  Ferrari F50 \t\n"), "Ferrari F50");
    // The literal is split because c and a are hex digits and would be read as part of the escape
    // before them.
    EXPECT_EQ(base::trim_unicode_space("\xE3\x80\x80" "car\xC2\xA0"), "car");  // ideographic and no-break spaces
    EXPECT_EQ(base::trim_unicode_space("a  b"), "a  b");
    EXPECT_EQ(base::trim_unicode_space(" \r\n "), "");
    EXPECT_EQ(base::trim_unicode_space(""), "");
}

}  // namespace
