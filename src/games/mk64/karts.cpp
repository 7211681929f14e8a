/*
 * Turns one driver's pre-rendered frames in the ROM image into a catalogue entry with sprites and
 * handling figures. extract_kart_sprites first resolves the driver's offsets with
 * read_kart_tables, then has decode_kart_frames unpack each frame, patch its wheel colours into a
 * copy of the palette and bleed colour into its transparent texels. Reads that leave the image,
 * and blocks that fail to decompress, travel up as empty optionals. The ROM bytes are only read,
 * and each frame is decoded independently of the others.
 */
#include "games/mk64/karts.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/bytes.hpp"
#include "base/utf8.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "rom/mio0.hpp"

namespace dunevar::mk64 {
namespace {

struct Driver {
    std::string_view name;
    std::uint8_t weight;  // 0 light, 1 middle, 2 heavy
    glm::vec3 colour;
};

// The row number is also the index into the cartridge tables, so the order of the rows must stay
// that of the ROM's drivers.
constexpr Driver drivers[kart_driver_count] = {
    {"Mario", 1, {0.9f, 0.15f, 0.1f}},   {"Luigi", 1, {0.15f, 0.7f, 0.2f}},  {"Yoshi", 0, {0.3f, 0.8f, 0.3f}},
    {"Toad", 0, {0.9f, 0.9f, 0.9f}},     {"Donkey Kong", 2, {0.5f, 0.3f, 0.1f}}, {"Wario", 2, {0.9f, 0.8f, 0.1f}},
    {"Peach", 0, {1.0f, 0.6f, 0.8f}},    {"Bowser", 2, {0.3f, 0.5f, 0.2f}},
};

struct Handling {
    float top_speed, acceleration, grip, steering;
};
// Indexed by Driver::weight: a driver of weight 1 gets top speed 800 and acceleration 470.
constexpr Handling handling[3] = {{770, 540, 0.92f, 2.3f}, {800, 470, 0.88f, 2.1f}, {830, 410, 0.84f, 1.95f}};

constexpr std::size_t first_second_set_frame = 21;
constexpr float sprite_scale = 0.75f;
constexpr int bleed_passes = 3;
// Marks a texel filled by an earlier pass: non-zero, so the next pass takes it as a source, and
// turned back to 0 at the end.
constexpr std::uint8_t bled_alpha = 1;

// A virtual address as a ROM offset; nothing below the cartridge's base.
std::optional<std::size_t> rom_offset(std::uint32_t address) {
    // Without this test the unsigned subtraction would wrap a low address round to a huge offset.
    if (address < n64_virtual_base) return std::nullopt;
    return address - n64_virtual_base;
}

// The word at +16 of the record a table word points to.
std::optional<std::uint32_t> record_word(std::span<const std::uint8_t> image, std::size_t table_entry) {
    const auto pointer = base::be_u32_at(image, table_entry);
    if (!pointer) return std::nullopt;
    const auto record = rom_offset(*pointer);
    if (!record) return std::nullopt;
    return base::be_u32_at(image, *record + 16);
}

// Files are numbered by position in the list, which equals the frame number only while no earlier
// frame failed to decode. An unset variable, or one that is not valid UTF-8, writes nothing.
void dump_frames(const std::vector<rom::DecodedTexture>& frames, std::size_t driver) {
    const auto folder = platform::env_var("DUNEVAR_DUMP_KARTS");
    if (!folder || !base::is_valid_utf8(*folder)) return;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string name = fmt::format("{}/kart{}_{:02}.rgba", *folder, driver, i);
        const auto& px = frames[i].pixels;
        // A folder that cannot take the files is not an error of the decode.
        (void)platform::write_file(platform::path_from_text(name),
                                   std::string_view(reinterpret_cast<const char*>(px.data()), px.size()));
    }
}

}  // namespace

// Follows three pointer chains and one direct word, each found at 4 bytes per driver. The driver
// check comes first, so callers may index the eight-row driver table once this has succeeded.
std::optional<KartTables> read_kart_tables(std::span<const std::uint8_t> image, std::size_t driver) {
    if (driver >= kart_driver_count) return std::nullopt;
    const auto frame_table = record_word(image, kart_record_table + 4 * driver);
    const auto palette = base::be_u32_at(image, kart_palette_table + 4 * driver);
    const auto b = record_word(image, kart_block_table_b + 4 * driver);
    const auto c = record_word(image, kart_block_table_c + 4 * driver);
    if (!frame_table || !palette || !b || !c) return std::nullopt;
    // The word in the record is itself a virtual address, so it needs a second conversion before
    // it can serve as a ROM offset.
    const auto table = rom_offset(*frame_table);
    if (!table) return std::nullopt;
    return KartTables{*table, kart_data_base + (*palette & 0xFFFFFF), *b & 0xFFFFFF, *c & 0xFFFFFF};
}

std::uint64_t kart_palette_block_offset(const KartTables& tables, std::size_t frame) {
    // The frame number is not restarted for the second set: frame 21 still adds 512 * 21 = 10752
    // to its base. The 64-bit sum is checked against the image by the caller.
    if (frame < first_second_set_frame) return kart_data_base + std::uint64_t{tables.base_b} + kart_block_stride * frame;
    return kart_second_set_base + std::uint64_t{tables.base_c} + kart_block_stride * frame;
}

// Fills each transparent texel with the mean colour of its non-transparent neighbours, three times
// over, so colour reaches at most three texels outwards. A texture whose pixel array does not
// match its size is left alone.
void bleed_colour(rom::DecodedTexture& texture) {
    const int w = static_cast<int>(texture.width), h = static_cast<int>(texture.height);
    if (texture.pixels.size() != std::size_t(w) * std::size_t(h) * 4) return;
    // Left, right, above, below, then the diagonals; the mean does not depend on the order.
    constexpr int dx[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
    constexpr int dy[8] = {0, 0, -1, 1, -1, -1, 1, 1};
    std::vector<std::uint8_t> before;
    for (int pass = 0; pass < bleed_passes; ++pass) {
        // Each pass reads this snapshot and writes to the texture. Reading the texture itself
        // would let colour run along the scan direction within one pass.
        before = texture.pixels;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t at = (std::size_t(y) * w + x) * 4;
                if (before[at + 3] != 0) continue;
                unsigned r = 0, g = 0, b = 0, n = 0;
                for (int k = 0; k < 8; ++k) {
                    const int nx = x + dx[k], ny = y + dy[k];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const std::size_t from = (std::size_t(ny) * w + nx) * 4;
                    // Colour stored under zero alpha is not part of the picture and must stay out
                    // of the mean.
                    if (before[from + 3] == 0) continue;
                    r += before[from];
                    g += before[from + 1];
                    b += before[from + 2];
                    ++n;
                }
                if (n == 0) continue;
                std::uint8_t* px = texture.pixels.data() + at;
                // Integer mean, rounded down: two neighbours with red 10 and 13 give 23 / 2 = 11.
                px[0] = static_cast<std::uint8_t>(r / n);
                px[1] = static_cast<std::uint8_t>(g / n);
                px[2] = static_cast<std::uint8_t>(b / n);
                px[3] = bled_alpha;
            }
        }
    }
    for (std::size_t i = 3; i < texture.pixels.size(); i += 4)
        if (texture.pixels[i] == bled_alpha) texture.pixels[i] = 0;
}

// The palette comes by view and is copied before patching, because the next frame needs it without
// this frame's wheel colours.
std::optional<rom::DecodedTexture> decode_kart_frames(std::span<const std::uint8_t> image, const KartTables& tables,
                                                      std::span<const std::uint8_t, kart_palette_bytes> palette,
                                                      std::size_t frame) {
    if (frame >= kart_frame_count) return std::nullopt;
    const auto word = base::be_u32_at(image, tables.frame_table + 4 * frame);
    if (!word) return std::nullopt;
    auto texels = rom::decompress_mio0_at(image, kart_data_base + (*word & 0xFFFFFF));
    if (!texels.ok()) return std::nullopt;
    // Texture decoding needs exactly 4032 texels; a shorter block is padded with index 0 and a
    // longer one is cut.
    texels->resize(kart_frame_bytes, 0);

    std::array<std::uint8_t, kart_palette_bytes> colours;
    std::copy(palette.begin(), palette.end(), colours.begin());
    const std::uint64_t wheel = kart_palette_block_offset(tables, frame);
    // The last 128 of 512 bytes start at byte 384, which is entry 192 at two bytes each. When the
    // block lies outside the image, the palette's own entries stay and the frame still decodes.
    if (base::fits(image, wheel, kart_palette_block_bytes)) {
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(wheel), kart_palette_block_bytes,
                    colours.end() - kart_palette_block_bytes);
    }

    rom::SegmentTable segments;
    // The top byte of an address picks the segment, so 0x01000000 is the first texel and
    // 0x02000000 the first colour. The segments are views of local buffers, which must live until
    // the decode returns.
    segments.segments[1] = std::span<const std::uint8_t>(*texels);
    segments.segments[2] = std::span<const std::uint8_t>(colours);
    rom::DecodedTexture out = rom::decode_texture(segments, 0x01000000, rom::format_ci, rom::size_8bit,
                                                  kart_frame_width, kart_frame_height, 0x02000000, 0);
    bleed_colour(out);
    return out;
}

std::optional<world::CarEntry> extract_kart_sprites(const rom::RomImage& image, std::size_t driver) {
    const std::span<const std::uint8_t> bytes = image.data;
    const auto tables = read_kart_tables(bytes, driver);
    // The palette must be known to fit before the fixed-size view over it is formed, as that view
    // carries no check of its own.
    if (!tables || !base::fits(bytes, tables->palette, kart_palette_bytes)) return std::nullopt;
    const std::span<const std::uint8_t, kart_palette_bytes> palette(bytes.data() + tables->palette,
                                                                      kart_palette_bytes);

    auto sprites = std::make_shared<world::KartSprites>();
    sprites->scale = sprite_scale;
    for (std::size_t f = 0; f < kart_frame_count; ++f)
        if (auto frame = decode_kart_frames(bytes, *tables, palette, f)) sprites->frames.push_back(std::move(*frame));
    // Dumped before the count is checked, so the frames of an incomplete driver can still be
    // looked at.
    dump_frames(sprites->frames, driver);
    if (sprites->frames.size() < kart_frame_count) return std::nullopt;

    const Driver& d = drivers[driver];
    const Handling& stats = handling[d.weight];
    world::CarEntry entry;
    entry.id = std::string(d.name);
    entry.display_name = std::string(d.name);
    entry.source = kart_source_label;
    entry.rom_kart = std::move(sprites);
    entry.top_speed = stats.top_speed;
    entry.acceleration = stats.acceleration;
    entry.grip = stats.grip;
    entry.steering = stats.steering;
    entry.color = d.colour;
    entry.flying = false;
    return entry;
}

}  // namespace dunevar::mk64
