/*
 * Follows the set-up commands of a display list far enough to learn which texture they load and
 * how coordinates map onto it. scan_setup fills a Tile and the addressing fields of a
 * TextureState, decodes judges whether that tile yields a texture, and decode_loaded produces the
 * pixels. scan_texture_state and texture_state_bytes share the first two steps, so the byte count
 * told in advance matches what a scan appends. The table functions repeat this for each entry in
 * index order.
 */
#include "rom/texture_state.hpp"

#include "base/bytes.hpp"
#include "rom/rom_image.hpp"

namespace dunevar::rom {
namespace {

// Bounds the scan of a list that has no end command.
constexpr std::size_t max_commands = 64;
// A limit per side, not in total: one texture takes at most 256 * 256 * 4 = 262144 bytes.
constexpr std::uint32_t max_tile_texels = 256;

// Shift 0 keeps the coordinates, 1 to 10 divide, 11 to 15 multiply.
float shift_scale(std::uint32_t shift) {
    if (shift == 0) return 1.0f;
    if (shift <= 10) return 1.0f / static_cast<float>(1u << shift);
    // Shift 15 gives 2 and shift 11 gives 32. The callers mask the shift to four bits, so the
    // exponent stays at 1 or more.
    return static_cast<float>(1u << (16 - shift));
}

// What the commands have set up so far. load and tlut are byte offsets into the scanned data, and
// the 32 x 32 size holds for a list that sets none.
struct Tile {
    std::uint32_t load = 0;  // 0: nothing loaded
    std::uint32_t tlut = 0;
    std::uint32_t format = 0;
    std::uint32_t size = 0;
    std::uint32_t width = 32;
    std::uint32_t height = 32;
};

// Expects a tile that decodes() has accepted, which bounds the pixel buffer. Rows are read one
// stride apart from tile.load, and bytes past the end of the data count as zero.
DecodedTexture decode_loaded(std::span<const std::uint8_t> data, const Tile& tile) {
    const std::uint64_t end = data.size();
    // Each byte on its own: a texture running off the data keeps the bytes that are there.
    const auto byte = [&](std::uint64_t at) -> std::uint32_t { return at < end ? data[at] : 0; };
    // An entry must lie inside the data whole, or the colour is transparent black. This differs
    // from decode_texture, which shows magenta for a missing entry.
    const auto tlut_colour = [&](std::uint32_t index) -> std::array<std::uint8_t, 4> {
        const std::uint64_t at = std::uint64_t{tile.tlut} + 2 * index;
        if (at + 2 > end) return {0, 0, 0, 0};
        return rgba5551_to_rgba8(static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]));
    };

    DecodedTexture out;
    out.width = tile.width;
    out.height = tile.height;
    out.pixels.resize(std::size_t{tile.width} * tile.height * 4);
    std::uint8_t* p = out.pixels.data();
    // tile.size + 2 is the power of two of the bits per texel, so 32 texels of 16 bits give (32 <<
    // 4) >> 3 = 64 bytes.
    const std::uint32_t stride = (tile.width << (tile.size + 2)) >> 3;
    const std::uint32_t kind = tile.format * 4 + tile.size;

    for (std::uint32_t y = 0; y < tile.height; ++y) {
        const std::uint64_t row = std::uint64_t{tile.load} + std::uint64_t{y} * stride;
        // Odd rows have the 4-byte halves of every 8-byte group exchanged, except 32-bit texels.
        const std::uint32_t swap = (y & 1) && tile.size < size_32bit ? 4 : 0;
        for (std::uint32_t x = 0; x < tile.width; ++x, p += 4) {
            // Byte offset of the texel within its row. XOR with 4 then picks the other half of the
            // 8-byte group: on an odd row byte 1 is read from 5 and byte 6 from 2. The two bytes
            // of a 16-bit texel stay neighbours, because b is even for them.
            const std::uint32_t b = (x << (tile.size + 2)) >> 3;
            std::array<std::uint8_t, 4> c = magenta;
            switch (kind) {
                case format_rgba * 4 + size_16bit:
                    c = rgba5551_to_rgba8(
                        static_cast<std::uint16_t>(byte(row + (b ^ swap)) << 8 | byte(row + ((b + 1) ^ swap))));
                    break;
                case format_rgba * 4 + size_32bit:
                    c = {std::uint8_t(byte(row + b)), std::uint8_t(byte(row + b + 1)), std::uint8_t(byte(row + b + 2)),
                         std::uint8_t(byte(row + b + 3))};
                    break;
                case format_ci * 4 + size_4bit: {
                    const std::uint32_t v = byte(row + ((x >> 1) ^ swap));
                    c = tlut_colour((x & 1) ? v & 15 : v >> 4);
                    break;
                }
                case format_ci * 4 + size_8bit:
                    c = tlut_colour(byte(row + (b ^ swap)));
                    break;
                case format_ia * 4 + size_8bit: {
                    const std::uint32_t v = byte(row + (b ^ swap));
                    const auto i = std::uint8_t((v >> 4) * 17);
                    c = {i, i, i, std::uint8_t((v & 15) * 17)};
                    break;
                }
                case format_ia * 4 + size_16bit: {
                    const auto i = std::uint8_t(byte(row + (b ^ swap)));
                    c = {i, i, i, std::uint8_t(byte(row + ((b + 1) ^ swap)))};
                    break;
                }
                case format_i * 4 + size_8bit: {
                    const auto i = std::uint8_t(byte(row + (b ^ swap)));
                    // Opaque here, whereas decode_texture copies the intensity into alpha.
                    c = {i, i, i, 255};
                    break;
                }
                default:
                    break;
            }
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = c[3];
        }
    }
    return out;
}

// Runs the set-up commands from `start`: the addressing and tile sizes go
// into `state`, and the tile that would be decoded is returned.
Tile scan_setup(std::span<const std::uint8_t> data, std::size_t start, TextureState& state) {
    // Later commands overwrite what earlier ones set, so the tile reflects the last values before
    // the scan stops.
    Tile tile;
    std::uint32_t image = 0;
    for (std::size_t i = 0; i < max_commands; ++i) {
        const std::size_t at = start + 8 * i;
        // Must come before the two reads, because read_be_u32 only asserts its range.
        if (!base::fits(data, start, 8 * (i + 1))) break;
        const std::uint32_t w0 = read_be_u32(data, at);
        const std::uint32_t w1 = read_be_u32(data, at + 4);
        bool stop = false;
        switch (w0 >> 24) {
            case 0xB8:  // end of list, F3DEX
            case 0xDF:  // end of list, F3DEX2
                stop = true;
                break;
            case 0xFD:  // set texture image: an offset into this same data
                // Loads copy whichever image is current, so one list can point at its palette,
                // load it, then point at its texels and load those.
                image = w1 & 0xFFFFFF;
                break;
            case 0xF3:  // load block
                tile.load = image;
                break;
            case 0xF0:  // load TLUT
                tile.tlut = image;
                break;
            case 0xF5:  // set tile; only tile 0 is sampled
                if (((w1 >> 24) & 7) == 0) {
                    // For w0 = 0xF5100000 the format bits are 0 and the size bits are 2, which is
                    // 16-bit RGBA.
                    tile.format = (w0 >> 21) & 7;
                    tile.size = (w0 >> 19) & 3;
                    state.wrap_s = wrap_mode_from_cm((w1 >> 8) & 3);
                    state.wrap_t = wrap_mode_from_cm((w1 >> 18) & 3);
                    state.scale_s = shift_scale(w1 & 15);
                    state.scale_t = shift_scale((w1 >> 10) & 15);
                }
                break;
            case 0xF2: {  // set tile size, any tile; 10.2 fixed point
                const std::uint32_t uls = (w0 >> 12) & 0xFFF;
                const std::uint32_t ult = w0 & 0xFFF;
                const std::uint32_t lrs = (w1 >> 12) & 0xFFF;
                const std::uint32_t lrt = w1 & 0xFFF;
                // The corners are inclusive, hence the + 1: lrs = 124 and uls = 0 give 124 >> 2 =
                // 31, so 32 texels. Corners in reverse order count as a distance of 0 and give 1
                // instead of wrapping.
                tile.width = ((lrs > uls ? lrs - uls : 0) >> 2) + 1;
                tile.height = ((lrt > ult ? lrt - ult : 0) >> 2) + 1;
                // Two fraction bits, so a raw value of 6 is 1.5 texels.
                state.origin_s = static_cast<float>(uls) * 0.25f;
                state.origin_t = static_cast<float>(ult) * 0.25f;
                // The size that follows a load is the loaded texture's.
                stop = tile.load != 0;
                break;
            }
            default:
                break;
        }
        if (stop) break;
    }
    return tile;
}

// Shared by the scan and the byte count; a limit changed here changes both together.
bool decodes(const Tile& tile) {
    return tile.load != 0 && tile.width <= max_tile_texels && tile.height <= max_tile_texels;
}

// The list offset of table entry k; one that does not lie inside the data is 0
// unless the caller checked every entry.
std::size_t table_entry(std::span<const std::uint8_t> data, std::size_t table, std::size_t k, bool checked) {
    // Entries are 8 bytes and the list offset is the second word: entry 2 of a table at 0x100 is
    // read at 0x114.
    const std::size_t at = table + 8 * k + 4;
    if (checked) return read_be_u32(data, at);
    if (auto entry = base::be_u32_at(data, at)) return *entry;
    // The scan then starts at the beginning of the data, so the index still gets a state.
    return 0;
}

// Results are not shared between entries: two entries that name the same list append its texture
// twice.
std::vector<TextureState> scan_table(std::span<const std::uint8_t> data, std::size_t table, std::size_t first,
                                     std::size_t last, std::vector<DecodedTexture>& textures, bool checked) {
    std::vector<TextureState> states;
    // With last below first the subtraction would wrap to a huge count; the loop below simply does
    // not run.
    if (last > first) states.reserve(last - first);
    for (std::size_t k = first; k < last; ++k)
        states.push_back(scan_texture_state(data, table_entry(data, table, k, checked), textures));
    return states;
}

}  // namespace

// The addressing fields are filled even when no texture is decoded; only texture and the two sizes
// depend on it.
TextureState scan_texture_state(std::span<const std::uint8_t> data, std::size_t start,
                                std::vector<DecodedTexture>& textures) {
    TextureState state;
    const Tile tile = scan_setup(data, start, state);
    if (decodes(tile)) {
        textures.push_back(decode_loaded(data, tile));
        // Taken after the push, so it is the index of the new texture, counting those already in
        // the caller's list.
        state.texture = textures.size() - 1;
        state.size_s = static_cast<float>(tile.width);
        state.size_t = static_cast<float>(tile.height);
    }
    return state;
}

// The state is scratch, needed only because scan_setup writes to one.
std::uint64_t texture_state_bytes(std::span<const std::uint8_t> data, std::size_t start) {
    TextureState state;
    const Tile tile = scan_setup(data, start, state);
    return decodes(tile) ? std::uint64_t{tile.width} * tile.height * 4 : 0;
}

std::uint64_t texture_state_table_bytes(std::span<const std::uint8_t> data, std::size_t table, std::size_t first,
                                        std::size_t last) {
    std::uint64_t total = 0;
    // Uses the lookup that tolerates entries outside the data, as scan_texture_state_table does,
    // so both visit the same lists.
    for (std::size_t k = first; k < last; ++k) total += texture_state_bytes(data, table_entry(data, table, k, false));
    return total;
}

std::vector<TextureState> scan_texture_state_table(std::span<const std::uint8_t> data, std::size_t table,
                                                   std::size_t first, std::size_t last,
                                                   std::vector<DecodedTexture>& textures) {
    return scan_table(data, table, first, last, textures, false);
}

std::vector<TextureState> scan_checked_texture_state_table(std::span<const std::uint8_t> data,
                                                           std::size_t table, std::size_t first,
                                                           std::size_t last,
                                                           std::vector<DecodedTexture>& textures) {
    return scan_table(data, table, first, last, textures, true);
}

}  // namespace dunevar::rom
