/*
 * Checks the conversions between UTF-8 and UTF-16 with tables of text and expected code units,
 * then sends one string both ways. Bad input is never refused: U+FFFD takes the place of what
 * cannot be decoded.
 */
#include "platform/wide_text.hpp"

#include <gtest/gtest.h>

namespace {

using Units = std::vector<char16_t>;

TEST(WideText, Utf8ToUtf16WithTerminator) {
    struct Case {
        const char* name;
        std::string text;
        Units units;
    };
    // U+1F3C1 shows the pair arithmetic: less 0x10000 it is 0xF3C1, whose top bits 0x3C give
    // 0xD83C and whose low ten bits 0x3C1 give 0xDFC1. A sequence cut short costs one U+FFFD in
    // total, while in the overlong, surrogate and too high forms every byte costs one.
    const Case cases[] = {
        {"empty", "", {0}},
        {"ascii", "C:\\roms", {'C', ':', '\\', 'r', 'o', 'm', 's', 0}},
        {"two bytes", "\xC3\xA9", {0x00E9, 0}},
        {"em dash", "\xE2\x80\x94", {0x2014, 0}},
        {"above U+FFFF", "\xF0\x9F\x8F\x81", {0xD83C, 0xDFC1, 0}},
        {"highest", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF, 0}},
        {"embedded zero", std::string("a\0b", 3), {'a', 0, 'b', 0}},
        {"stray continuation", "a\x80z", {'a', 0xFFFD, 'z', 0}},
        {"cut short", "\xE2\x80", {0xFFFD, 0}},
        {"cut short before ascii", "\xF0\x9F\x8Fx", {0xFFFD, 'x', 0}},
        {"overlong", "\xC0\xAF", {0xFFFD, 0xFFFD, 0}},
        {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::to_wide_nul(c.text), c.units);
    }
}

TEST(WideText, Utf16ToUtf8ReplacesLoneSurrogates) {
    struct Case {
        const char* name;
        Units units;
        std::string text;
    };
    // EF BF BD is U+FFFD in UTF-8. The literals are split before "b" and "c" because those letters
    // are hex digits and would extend the \xBD escape.
    const Case cases[] = {
        {"pair", {'x', 0xD83C, 0xDFC1}, "x\xF0\x9F\x8F\x81"},
        {"bmp", {0x00E9, 0x2014}, "\xC3\xA9\xE2\x80\x94"},
        {"lone high at end", {'a', 0xD83C}, "a\xEF\xBF\xBD"},
        {"lone high before text", {0xD83C, 'b'}, "\xEF\xBF\xBD" "b"},
        {"lone low", {0xDFC1, 'c'}, "\xEF\xBF\xBD" "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::from_wide_lossy(c.units), c.text);
    }
}

TEST(WideText, RoundTrip) {
    const std::string text = "DUNEVAR \xE2\x80\x94 select Cruis'n Exotica (USA) \xF0\x9F\x8F\x81";
    Units wide = platform::to_wide_nul(text);
    ASSERT_EQ(wide.back(), 0);
    // The terminator is an ordinary unit to from_wide_lossy and would come back as an extra zero
    // character.
    wide.pop_back();
    EXPECT_EQ(platform::from_wide_lossy(wide), text);
}

}  // namespace
