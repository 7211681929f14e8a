/*
 * Checks inflate_raw against streams packed by support::deflate_raw: how it keeps to the output
 * limit, where it stops reading, and how it reports broken input. A call gives either the whole
 * output or an error, never a shortened output.
 */
#include "games/cruisn/inflate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using dunevar::cruisn::inflate_raw;

TEST(InflateRaw, KeepsWithinTheLimit) {
    const auto plain = support::repetitive_noise(200000, 3);
    const auto packed = support::deflate_raw(plain);
    struct Case {
        const char* name;
        std::size_t limit;
        bool ok;
    };
    // The limit counts bytes of output, and output that fills it exactly is accepted.
    const Case cases[] = {
        {"exact", plain.size(), true},
        {"roomy", plain.size() + 1000, true},
        {"one short", plain.size() - 1, false},
        {"zero", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = inflate_raw(packed, c.limit);
        ASSERT_EQ(out.ok(), c.ok);
        if (c.ok) EXPECT_EQ(*out, plain);
        else EXPECT_THAT(out.error().message(), testing::HasSubstr("exceeds the limit"));
    }
}

TEST(InflateRaw, EndsAtTheStreamEnd) {
    const std::vector<std::uint8_t> plain = {'r', 'o', 'a', 'd'};
    auto packed = support::deflate_raw(plain);
    packed.insert(packed.end(), {0xDE, 0xAD, 0xBE, 0xEF});  // ignored
    // The limit leaves no room beyond the four letters, so a trailing byte taken as data would
    // show up as an error.
    EXPECT_EQ(*inflate_raw(packed, 4), plain);
    // A limit of zero is still enough for a stream that holds nothing.
    EXPECT_EQ(*inflate_raw(support::deflate_raw({}), 0), std::vector<std::uint8_t>{});
}

TEST(InflateRaw, RefusesBrokenStreams) {
    const auto packed = support::deflate_raw(support::noise(5000, 9));
    const std::vector<std::uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    // In 0x07 the lowest bit is the final flag and the next two bits, both set, give the type.
    const std::vector<std::uint8_t> bad_block_type = {0x07, 0x00};  // final block of reserved type 3
    EXPECT_FALSE(inflate_raw(truncated, 1 << 20).ok());
    EXPECT_FALSE(inflate_raw({}, 1 << 20).ok());
    auto bad = inflate_raw(bad_block_type, 1 << 20);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "invalid block type");
}

}  // namespace
