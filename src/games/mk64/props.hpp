#pragma once
// The item boxes and the items karts use, read from the cartridge's common
// block (one MIO0 block shared by every course) and sixteen small item
// textures: the item-box cube, its question mark and shards; the item icons,
// the thrown-item model and its three spin animations; and the two item
// tables that decide what a box gives, one row per race place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rom/rom_image.hpp"
#include "rom/texture.hpp"
#include "world/elements.hpp"

namespace dunevar::mk64 {

inline constexpr std::size_t common_block_offset = 0x132B50;
// The block is read as exactly this many bytes, so the image must reach past them.
inline constexpr std::size_t common_block_input = 76064;
inline constexpr std::size_t common_block_end = common_block_offset + common_block_input;  // 1,332,336

// The decompressed common block (segment 0x0D), or nothing when the image
// is too short or the block does not decompress.
std::optional<std::vector<std::uint8_t>> decode_common_block(std::span<const std::uint8_t> image);

struct ItemBoxModel {
    world::DecodedModel cube;                // translucent
    world::DecodedModel mark;                // the question mark, alpha tested
    std::vector<world::DecodedModel> pieces;  // the shards of a broken box; translucent

    bool operator==(const ItemBoxModel&) const = default;
};

// 100 item codes drawn by a roll 0..99.
using ItemTableRow = std::array<std::uint8_t, 100>;
inline constexpr std::size_t item_table_rows = 8;  // one per race place

struct PropSet {
    std::vector<rom::DecodedTexture> icons;    // 16 item-window icons, 40 x 32
    world::DecodedModel model;                 // the thrown item
    std::vector<world::DecodedModel> spin_a;   // up to 16 frames each
    std::vector<world::DecodedModel> spin_b;
    std::vector<world::DecodedModel> spin_c;
    std::vector<ItemTableRow> player_items;    // for human players
    std::vector<ItemTableRow> computer_items;  // for computer drivers

    bool operator==(const PropSet&) const = default;
};

// Both give nothing when the image cannot hold them; every call builds afresh.
std::optional<ItemBoxModel> build_item_box_model(const rom::RomImage& image);
std::optional<PropSet> build_prop_models(const rom::RomImage& image);

// Every mesh of the model takes this alpha mode (meshes are not merged again).
void set_model_alpha(world::DecodedModel& model, world::AlphaMode alpha);

}  // namespace dunevar::mk64
