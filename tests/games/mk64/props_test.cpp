#include "games/mk64/props.hpp"

#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using world::AlphaMode;

constexpr std::size_t common_end = 1332336;

rom::RomImage shared_image() {
    support::ImageBuilder b(support::Game::Mk64);
    support::write_mk64_shared(b);
    return {b.data(), ""};
}

std::array<std::uint8_t, 4> pixel(const rom::DecodedTexture& t, std::size_t i) {
    return {t.pixels[4 * i], t.pixels[4 * i + 1], t.pixels[4 * i + 2], t.pixels[4 * i + 3]};
}

TEST(Props, TheImageMustHoldTheWholeCommonBlockRead) {
    support::ImageBuilder b(support::Game::Mk64);
    support::write_common_block(b, support::kit_common_block());
    std::vector<std::uint8_t> bytes = b.data();
    bytes.resize(common_end - 1);
    EXPECT_FALSE(mk64::build_item_box_model({bytes, ""}));
    EXPECT_FALSE(mk64::build_prop_models({bytes, ""}));
    bytes.resize(common_end);
    EXPECT_TRUE(mk64::build_item_box_model({bytes, ""}));
    // The prop set also needs its sixteen textures.
    EXPECT_FALSE(mk64::build_prop_models({bytes, ""}));

    // A common block that does not decompress.
    std::fill(bytes.begin() + 0x132B50, bytes.begin() + 0x132B54, 0);
    EXPECT_FALSE(mk64::build_item_box_model({bytes, ""}));
}

TEST(Props, ItemBox) {
    const auto box = mk64::build_item_box_model(shared_image());
    ASSERT_TRUE(box);
    ASSERT_EQ(box->cube.meshes.size(), 1u);
    EXPECT_EQ(box->cube.meshes[0].vertices.size(), 6u);
    EXPECT_EQ(box->cube.meshes[0].alpha, AlphaMode::Translucent);
    ASSERT_EQ(box->mark.meshes.size(), 1u);
    EXPECT_EQ(box->mark.meshes[0].alpha, AlphaMode::Cutout);
    // One of the six piece lists draws nothing: five pieces, no gap.
    ASSERT_EQ(box->pieces.size(), 5u);
    for (const world::DecodedModel& piece : box->pieces) {
        ASSERT_EQ(piece.meshes.size(), 1u);
        EXPECT_EQ(piece.meshes[0].alpha, AlphaMode::Translucent);
        EXPECT_EQ(piece.meshes[0].vertices.size(), 3u);
    }
    EXPECT_NE(box->pieces[0], box->pieces[1]);
    EXPECT_EQ(*mk64::build_item_box_model(shared_image()), *box);
}

TEST(Props, PropSet) {
    const auto props = mk64::build_prop_models(shared_image());
    ASSERT_TRUE(props);
    ASSERT_EQ(props->icons.size(), 16u);
    for (const rom::DecodedTexture& icon : props->icons) {
        EXPECT_EQ(icon.width, 40u);
        EXPECT_EQ(icon.height, 32u);
    }
    EXPECT_NE(props->icons[0], props->icons[1]);
    EXPECT_EQ(props->model.meshes.size(), 1u);
    EXPECT_EQ(props->player_items, support::kit_item_rows(false));
    EXPECT_EQ(props->computer_items, support::kit_item_rows(true));

    for (const auto* spin : {&props->spin_a, &props->spin_b, &props->spin_c}) {
        ASSERT_EQ(spin->size(), 16u);
        // Frames 7 and 8 show the same texture through different lists.
        EXPECT_EQ((*spin)[7].textures, (*spin)[8].textures);
        EXPECT_NE((*spin)[7].meshes, (*spin)[8].meshes);
        EXPECT_NE((*spin)[6].textures, (*spin)[7].textures);
        // The second half plays the textures backwards.
        EXPECT_EQ((*spin)[0].textures, (*spin)[15].textures);
    }
    // Row 1 of item texture 0 uses colour index 1: pure red in the first
    // palette, pure green in the exchanged one.
    const rom::DecodedTexture& a = props->spin_a[0].textures[0];
    const rom::DecodedTexture& b = props->spin_b[0].textures[0];
    EXPECT_EQ(pixel(a, 32), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(b, 32), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    // The third set reads item textures 8 on.
    EXPECT_EQ(props->spin_c[0].textures[0].pixels.size(), 32u * 32u * 4u);
    EXPECT_NE(props->spin_c[0].textures[0], props->spin_a[0].textures[0]);
}

TEST(Props, ItemTexturesAreCutOrPaddedToOneKibibyte) {
    for (const std::size_t size : {1500u, 700u}) {
        SCOPED_TRACE(size);
        support::ImageBuilder b(support::Game::Mk64);
        support::write_mk64_shared(b);
        // Item texture 0 replaced by a block of `size` bytes of colour index 1.
        b.mio0(0x641F70 + 0x4CBE0, std::vector<std::uint8_t>(size, 1));
        const auto props = mk64::build_prop_models({b.data(), ""});
        ASSERT_TRUE(props);
        const rom::DecodedTexture& t = props->spin_a[0].textures[0];
        EXPECT_EQ(pixel(t, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
        // Past 700 bytes the zero padding shows colour index 0.
        const auto last = pixel(t, 1023);
        EXPECT_EQ(last == pixel(t, 0), size == 1500);
        // Texture 1 is untouched by the longer block.
        EXPECT_EQ(props->spin_a[1].textures, mk64::build_prop_models(shared_image())->spin_a[1].textures);
    }
}

}  // namespace
