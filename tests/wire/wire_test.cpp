/*
 * Checks the encoding of single values, from varints, bools, floats and text up to lists,
 * optionals and variants, apart from any message. Each form is compared with bytes written by
 * hand, and malformed input with the exact error text. Most tests use the helpers that set no size
 * limit; the last one passes its own budget to cover that check. Records and messages are built
 * from these forms, so a change that breaks a test here changes their bytes as well.
 */
#include "wire/wire.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wire_checks.hpp"

namespace {

using namespace dunevar::network;
using namespace wire_checks;

TEST(Wire, VarintPicksTheShortestForm) {
    struct Case {
        std::uint64_t value;
        Buf bytes;
    };
    // The values sit on both sides of each change of form. Up to 250 the byte is the value itself;
    // 0xFB, 0xFC and 0xFD announce two, four and eight bytes, low byte first.
    const Case cases[] = {
        {0, {0x00}},
        {250, {0xFA}},
        {251, {0xFB, 0xFB, 0x00}},
        {65535, {0xFB, 0xFF, 0xFF}},
        {65536, {0xFC, 0x00, 0x00, 0x01, 0x00}},
        {4294967295u, {0xFC, 0xFF, 0xFF, 0xFF, 0xFF}},
        {4294967296ull, {0xFD, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {~0ull, {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(encode(c.value), c.bytes);
        // varint_size has to predict what the encoder really writes: 1 for 250, 3 for 251, 5 for
        // 65536.
        EXPECT_EQ(varint_size(c.value), c.bytes.size());
        auto back = decode_value<std::uint64_t>(c.bytes, no_limit);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, c.value);
    }
}

// What counts is whether the value fits the target type, not how many bytes carried it. Input can
// therefore decode and then encode to fewer bytes than it had.
TEST(Wire, VarintReaderAcceptsLongerFormsAndChecksWidth) {
    EXPECT_EQ(*decode_value<std::uint64_t>(Buf{0xFB, 0x05, 0x00}, no_limit), 5u);
    EXPECT_EQ(*decode_value<std::uint16_t>(Buf{0xFC, 0x05, 0x00, 0x00, 0x00}, no_limit), 5u);
    EXPECT_EQ(*decode_value<std::uint32_t>(Buf{0xFD, 0x05, 0, 0, 0, 0, 0, 0, 0}, no_limit), 5u);

    // The bytes are well formed, so the same buffer is refused as a u32 and accepted as a u64.
    const Buf two_to_32{0xFD, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(decode_error<std::uint32_t>(two_to_32), "Invalid u32 4294967296: you may have a version disagreement?");
    EXPECT_EQ(*decode_value<std::uint64_t>(two_to_32, no_limit), 4294967296ull);
    EXPECT_EQ(decode_error<std::uint16_t>(Buf{0xFC, 0x00, 0x00, 0x01, 0x00}),
              "Invalid u16 65536: you may have a version disagreement?");
    EXPECT_EQ(*decode_value<std::uint16_t>(Buf{0xFB, 0xFF, 0xFF}, no_limit), 65535u);

    // 0xFE announces sixteen bytes. It is refused for the form alone, even though the value sent
    // is zero.
    EXPECT_EQ(decode_error<std::uint64_t>(Buf{0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              "Invalid value (u128 range): you may have a version or configuration disagreement?");
    EXPECT_EQ(decode_error<std::uint64_t>(Buf{0xFF}), "invalid varint marker 255");
}

TEST(Wire, RefusesMalformedPrimitives) {
    struct Case {
        const char* name;
        std::string error;
        std::string expected;
    };
    // The decoding happens while this table is built, and the loop below just compares texts. An
    // optional with a bad tag has a different error from a variant with a bad index.
    const Case cases[] = {
        {"bool 2", decode_error<bool>({2}), "invalid u8 while decoding bool, expected 0 or 1, found 2"},
        {"optional tag 2", decode_error<std::optional<bool>>({2, 1}), "tag for enum is not valid, found 2"},
        {"empty bool", decode_error<bool>({}), "unexpected end of input"},
        {"short float", decode_error<float>({0, 0, 0x80}), "unexpected end of input"},
        {"short varint", decode_error<std::uint64_t>({0xFC, 1, 2}), "unexpected end of input"},
        {"text past the end", decode_error<std::string>({3, 'a', 'b'}), "unexpected end of input"},
        {"trailing byte", decode_error<bool>({1, 0}), "Slice had bytes remaining after deserialization"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error, c.expected);
    }
}

TEST(Wire, TextMustBeUtf8) {
    const std::vector<Buf> bad = {
        {0x80},                    // lone continuation byte
        {0xC0, 0x80},              // overlong NUL
        {0xE0, 0x80, 0x80},        // overlong three-byte form
        {0xED, 0xA0, 0x80},        // surrogate half
        {0xF4, 0x90, 0x80, 0x80},  // past U+10FFFF
        {0xE2, 0x82},              // cut short
        {0xFF},
        {'o', 'k', 0xC3},
    };
    for (const Buf& text : bad) {
        // The samples are at most four bytes long, so one byte is a complete length. As the length
        // matches the bytes sent, a cut character is reported as bad text and not as missing
        // input.
        Buf in{static_cast<std::uint8_t>(text.size())};
        in.insert(in.end(), text.begin(), text.end());
        EXPECT_EQ(decode_error<std::string>(in), "string is not valid utf8");
    }
    // The good texts include characters of two, three and four bytes. The NUL is built by count
    // because a string made from a plain literal would end before it.
    const std::vector<std::string> good = {"", "Racer", "Kärt", "€5", "\xF0\x9F\x8F\x81", std::string(1, '\0')};
    for (const std::string& text : good) {
        const Buf in = encode(text);
        auto back = decode_value<std::string>(in, no_limit);
        ASSERT_TRUE(back.ok()) << text;
        EXPECT_EQ(*back, text);
    }
}

TEST(Wire, CompoundForms) {
    EXPECT_EQ(encode(std::string()), Buf{0});
    EXPECT_EQ(encode(std::vector<float>()), Buf{0});
    EXPECT_EQ(encode(std::optional<std::uint64_t>()), Buf{0});
    EXPECT_EQ(encode(std::optional<std::uint64_t>(300)), (Buf{1, 0xFB, 0x2C, 0x01}));
    // List elements are bytes even for bools; they are not packed into bits the way the container
    // may hold them.
    EXPECT_EQ(encode(std::vector<bool>{true, false}), (Buf{2, 1, 0}));
    // A vector is three floats in a row with no count. 1.0 is 0x3F800000 and -2.0 is 0xC0000000,
    // both sent low byte first.
    EXPECT_EQ(encode(glm::vec3(1.0f, -2.0f, 0.0f)),
              (Buf{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00}));
    // The length of an array is part of its type, so unlike a list it has no count in front.
    EXPECT_EQ(encode(std::array<std::uint8_t, 3>{'D', 'N', 'V'}), (Buf{'D', 'N', 'V'}));

    using Either = std::variant<std::uint8_t, std::string>;
    // The first 1 is the index of the string alternative, the second the length of the text.
    EXPECT_EQ(encode(Either(std::string("a"))), (Buf{1, 1, 'a'}));
    EXPECT_EQ(decode_error<Either>({2}), "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

TEST(Wire, FloatsTravelBitForBit) {
    const std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(), -0.0f,
                                       std::numeric_limits<float>::denorm_min()};
    const Buf bytes = encode(values);
    auto back = decode_value<std::vector<float>>(bytes, no_limit);
    ASSERT_TRUE(back.ok());
    // Compares bytes because NaN is never equal to itself, and because -0.0 equals 0.0, so
    // comparing values would hide a lost sign.
    EXPECT_EQ(encode(*back), bytes);
}

TEST(Wire, ForgedCountEndsAtTheEndOfInput) {
    // A million floats announced, three sent.
    Buf in{0xFC, 0x40, 0x42, 0x0F, 0x00};
    // Twelve bytes are three whole floats, so the fourth is the first one missing.
    for (int i = 0; i < 12; ++i) in.push_back(0);
    EXPECT_EQ(decode_error<std::vector<float>>(in), "unexpected end of input");
    // The count is the largest 64-bit number, so multiplying it by an element size or adding it to
    // a position could wrap around. One byte follows it.
    EXPECT_EQ(decode_error<std::vector<std::uint8_t>>({0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}),
              "unexpected end of input");
    EXPECT_EQ(decode_error<std::vector<std::string>>({0xFC, 0x40, 0x42, 0x0F, 0x00, 0, 0, 0}),
              "unexpected end of input");
}

// An empty string is one byte, the length 0, so three bytes hold exactly three of them. A check of
// the count against the bytes left must allow them to be equal.
TEST(Wire, ListOfExactlyTheBytesLeftDecodes) {
    const Buf in{3, 0, 0, 0};
    auto back = decode_value<std::vector<std::string>>(in, no_limit);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->size(), 3u);
}

TEST(Wire, SizePassStopsAtTheBudget) {
    const std::vector<std::uint8_t> payload(100, 7);  // 1 count byte + 100
    // The budget covers the count byte too and is inclusive: 101 passes and 100 fails.
    EXPECT_TRUE(encode_value(payload, 101).ok());
    auto over = encode_value(payload, 100);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().short_form(), "the size limit has been reached");

    // Decoding applies the same inclusive bound to the size of its input.
    EXPECT_TRUE(decode_value<std::vector<std::uint8_t>>(*encode_value(payload, 101), 101).ok());
    EXPECT_FALSE(decode_value<std::vector<std::uint8_t>>(*encode_value(payload, 101), 100).ok());
}

}  // namespace
