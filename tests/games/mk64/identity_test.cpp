/*
 * Checks that a ROM image is accepted on an exact match of its stored digest and handed back
 * unchanged, and that a refusal quotes the digest.
 */
#include "games/mk64/identity.hpp"

#include <gtest/gtest.h>

namespace {

using dunevar::mk64::check_mk64_rom;
using dunevar::rom::RomImage;

TEST(CheckMk64Rom, OnlyTheExactDigestPasses) {
    const std::string usa = "579c48e211ae952530ffc8738709f078d5dd215e";
    const std::string refused[] = {
        "579C48E211AE952530FFC8738709F078D5DD215E",  // letter case counts
        usa.substr(0, 39),
        usa + "0",
        "",
    };
    for (const std::string& digest : refused) {
        SCOPED_TRACE(digest);
        auto checked = check_mk64_rom(RomImage{{0x80, 0x37, 0x12, 0x40}, digest});
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().short_form(),
                  "Mario Kart 64 ROM not recognised (SHA-1 " + digest + "); the USA release is required");
    }
    // Five bytes pass here, and four fail above, because the stored digest alone decides; it is
    // not worked out from the data.
    auto accepted = check_mk64_rom(RomImage{{0x80, 0x37, 0x12, 0x40, 7}, usa});
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ(accepted->data, (std::vector<std::uint8_t>{0x80, 0x37, 0x12, 0x40, 7}));
    EXPECT_EQ(accepted->sha1, usa);
}

}  // namespace
