/*
 * Builds item models by running the cartridge's own display lists over a small segment table. Both
 * builders decompress the common block and map it as segment 0x0D; build_prop_models also maps the
 * joined item textures as segment 0x03 and a recoloured palette as 0x0E. The table holds only
 * views, so those buffers must outlive every list run and texture decode that uses it. A missing
 * cube, mark or thrown-item model fails the whole build, while a shard or spin frame that cannot
 * be decoded is just left out.
 */
#include "games/mk64/props.hpp"

#include "games/mk64/course_segments.hpp"
#include "games/mk64/f3dex.hpp"
#include "rom/mio0.hpp"

namespace dunevar::mk64 {
namespace {

using world::AlphaMode;
using world::DecodedModel;

constexpr std::uint32_t cube_list = 0x0D003090;
constexpr std::uint32_t mark_list = 0x0D003008;
constexpr std::uint32_t piece_lists[] = {0x0D003158, 0x0D0031B8, 0x0D003128, 0x0D0031E8, 0x0D003188, 0x0D0030F8};

constexpr std::uint32_t item_model_list = 0x0D004B48;
constexpr std::uint32_t spin_first_half = 0x0D005338;
constexpr std::uint32_t spin_second_half = 0x0D005368;
constexpr std::uint32_t spin_a_tlut = 0x0D004E38;
constexpr std::uint32_t spin_b_tlut = 0x0E000000;  // the exchanged palette
constexpr std::uint32_t spin_c_tlut = 0x0D005038;
// The second half of a spin plays the textures backwards.
constexpr std::uint32_t spin_textures[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};

// The same place spin_a_tlut points to within segment 0x0D, so the second spin wears the first
// one's palette with two channels exchanged.
constexpr std::size_t exchanged_palette_at = 0x4E38;
// 256 entries of two bytes, one for each value of an 8-bit texel.
constexpr std::size_t palette_bytes = 512;
// Eight rows of 100 bytes take 0x320, so this table ends at 0x8470, exactly where the computer
// drivers' table starts.
constexpr std::size_t player_items_at = 0x8150;
constexpr std::size_t computer_items_at = 0x8470;

constexpr std::size_t bank_texture_bytes = 1024;
// Relative to texture_block_base. The order matters: the position here decides where a texture
// lies in the bank, and spin_frames computes addresses from that.
constexpr std::uint32_t bank_offsets[16] = {0x4CBE0, 0x4CE30, 0x4D080, 0x4D2D8, 0x4D538, 0x4D790, 0x4D9FC, 0x4DC5C,
                                            0x4DEB0, 0x4E0DC, 0x4E314, 0x4E554, 0x4E798, 0x4E9F0, 0x4EC4C, 0x4EE88};

struct Icon {
    std::uint32_t image, tlut;
};
// An image is 40 x 32 one-byte texels, 1280 bytes, so image addresses lie multiples of 0x500
// apart; palettes lie multiples of 0x200 apart. The array order becomes the order of
// PropSet::icons.
constexpr Icon icons[16] = {
    {0x0D01FED8, 0x0D01DED8}, {0x0D0203D8, 0x0D01E0D8}, {0x0D0208D8, 0x0D01E2D8}, {0x0D022BD8, 0x0D01F0D8},
    {0x0D0230D8, 0x0D01F2D8}, {0x0D0235D8, 0x0D01F4D8}, {0x0D023AD8, 0x0D01F6D8}, {0x0D0221D8, 0x0D01ECD8},
    {0x0D0244D8, 0x0D01FAD8}, {0x0D0249D8, 0x0D01FCD8}, {0x0D023FD8, 0x0D01F8D8}, {0x0D0226D8, 0x0D01EED8},
    {0x0D020DD8, 0x0D01E4D8}, {0x0D0212D8, 0x0D01E6D8}, {0x0D0217D8, 0x0D01E8D8}, {0x0D021CD8, 0x0D01EAD8},
};

// The start state supplies what should already be set when the list begins, such as the texture
// and palette of a spin frame.
std::optional<DecodedModel> run_list(const rom::SegmentTable& segments, std::uint32_t address,
                                     const F3dexStartState& state = {}) {
    const std::uint32_t starts[] = {address};
    return run_f3dex_list(segments, starts, state);
}

// The sixteen 1 KiB item textures back to back, or nothing when one is unreadable.
std::optional<std::vector<std::uint8_t>> texture_bank(std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> bank;
    bank.reserve(16 * bank_texture_bytes);
    for (const std::uint32_t offset : bank_offsets) {
        auto texture = rom::decompress_mio0_at(image, texture_block_base + offset);
        if (!texture.ok()) return std::nullopt;
        // Each texture is padded with zeros or cut to exactly 1024 bytes, so that texture n starts
        // at 1024 * n whatever its decompressed size.
        texture->resize(bank_texture_bytes, 0);
        bank.insert(bank.end(), texture->begin(), texture->end());
    }
    return bank;
}

// The palette with red and green exchanged in every RGBA5551 entry.
std::vector<std::uint8_t> exchanged_palette(std::span<const std::uint8_t> entries) {
    // A trailing odd byte is not an entry and comes out as zero.
    std::vector<std::uint8_t> out(entries.size());
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
        const std::uint32_t v = std::uint32_t(entries[i]) << 8 | entries[i + 1];
        // Blue and alpha, the low six bits, stay in place; red moves down to bit 6 and green up to
        // bit 11. Opaque red 0xF801 becomes opaque green 0x07C1.
        const std::uint32_t swapped = (v & 0x3F) | ((v >> 11) & 31) << 6 | ((v >> 6) & 31) << 11;
        out[i] = static_cast<std::uint8_t>(swapped >> 8);
        out[i + 1] = static_cast<std::uint8_t>(swapped);
    }
    return out;
}

// One model per frame, all sharing a palette and a group of eight textures that starts
// texture_base bytes into the bank. A frame that fails to decode is skipped, so later frames move
// up and the result may hold fewer than sixteen.
std::vector<DecodedModel> spin_frames(const rom::SegmentTable& segments, std::uint32_t tlut,
                                      std::uint32_t texture_base) {
    std::vector<DecodedModel> frames;
    for (std::uint32_t f = 0; f < 16; ++f) {
        F3dexStartState state;
        state.has_tlut = 1;
        state.tlut = tlut;
        // A segment 0x03 address. For texture_base 8192, frame 9 plays texture 6 of the second
        // group: 8192 + 6144 gives 0x03003800, bank texture 14.
        state.image = 0x03000000 + texture_base + 1024 * spin_textures[f];
        state.format = rom::format_ci;
        state.size = rom::size_8bit;
        state.width = 32;
        state.height = 32;
        // One wrap mode in each byte, one per texture axis; both clamp.
        state.wrap = static_cast<std::uint16_t>(rom::WrapMode::Clamp) |
                     static_cast<std::uint16_t>(static_cast<std::uint16_t>(rom::WrapMode::Clamp) << 8);
        if (auto model = run_list(segments, f < 8 ? spin_first_half : spin_second_half, state))
            frames.push_back(std::move(*model));
    }
    return frames;
}

// Copies without a bounds check; the caller must have made sure that 800 bytes follow the start
// position.
std::vector<ItemTableRow> item_table(std::span<const std::uint8_t> common, std::size_t at) {
    std::vector<ItemTableRow> rows(item_table_rows);
    for (std::size_t k = 0; k < item_table_rows; ++k)
        std::copy_n(common.begin() + static_cast<std::ptrdiff_t>(at + 100 * k), 100, rows[k].begin());
    return rows;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_common_block(std::span<const std::uint8_t> image) {
    // subspan has no defined result past the end of the image, so the length is checked before it
    // is called.
    if (image.size() < common_block_end) return std::nullopt;
    auto block = rom::decompress_mio0(image.subspan(common_block_offset, common_block_input));
    if (!block.ok()) return std::nullopt;
    return std::move(block).value();
}

void set_model_alpha(DecodedModel& model, AlphaMode alpha) {
    for (world::CourseMesh& mesh : model.meshes) mesh.alpha = alpha;
}

std::optional<ItemBoxModel> build_item_box_model(const rom::RomImage& image) {
    const auto common = decode_common_block(image.data);
    if (!common) return std::nullopt;
    rom::SegmentTable segments;
    segments.segments[0x0D] = std::span<const std::uint8_t>(*common);

    ItemBoxModel box;
    auto cube = run_list(segments, cube_list);
    if (!cube) return std::nullopt;
    box.cube = std::move(*cube);
    set_model_alpha(box.cube, AlphaMode::Translucent);
    auto mark = run_list(segments, mark_list);
    if (!mark) return std::nullopt;
    box.mark = std::move(*mark);
    set_model_alpha(box.mark, AlphaMode::Cutout);
    for (const std::uint32_t list : piece_lists) {
        auto piece = run_list(segments, list);
        // A box with fewer shards is still usable, so a failed piece does not fail the model.
        if (!piece) continue;
        set_model_alpha(*piece, AlphaMode::Translucent);
        box.pieces.push_back(std::move(*piece));
    }
    return box;
}

std::optional<PropSet> build_prop_models(const rom::RomImage& image) {
    const auto common = decode_common_block(image.data);
    // The computer drivers' table is the last range read directly from the block, ending at
    // 0x8790, so this one test also covers the players' table and the palette.
    if (!common || common->size() < computer_items_at + 100 * item_table_rows) return std::nullopt;
    const auto bank = texture_bank(image.data);
    if (!bank) return std::nullopt;
    const std::vector<std::uint8_t> palette =
        exchanged_palette(std::span(*common).subspan(exchanged_palette_at, palette_bytes));

    rom::SegmentTable segments;
    segments.segments[0x03] = std::span<const std::uint8_t>(*bank);
    segments.segments[0x0D] = std::span<const std::uint8_t>(*common);
    segments.segments[0x0E] = std::span<const std::uint8_t>(palette);

    PropSet set;
    for (const Icon& icon : icons)
        set.icons.push_back(rom::decode_texture(segments, icon.image, rom::format_ci, rom::size_8bit, 40, 32, icon.tlut, 0));
    auto model = run_list(segments, item_model_list);
    if (!model) return std::nullopt;
    set.model = std::move(*model);
    set.spin_a = spin_frames(segments, spin_a_tlut, 0);
    set.spin_b = spin_frames(segments, spin_b_tlut, 0);
    // 8192 skips the first eight bank textures; this spin uses the other eight, while the first
    // two spins share the first group and differ only in palette.
    set.spin_c = spin_frames(segments, spin_c_tlut, 8192);
    set.player_items = item_table(*common, player_items_at);
    set.computer_items = item_table(*common, computer_items_at);
    return set;
}

}  // namespace dunevar::mk64
