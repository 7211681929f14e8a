/*
 * Fills an image with the data that courses have in common, and assembles a whole image from it.
 * The common block is built uncompressed in a vector at fixed offsets and packed as one piece,
 * while each texture is compressed separately and sky records are written raw. Contents follow
 * from small formulas, some exposed as functions so that tests can work out the expected bytes.
 * kit_mk64_image starts with this shared data, adds the drivers on request, then chains the
 * courses one after another from 0x800000.
 */
#include "support/mk64_shared.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "support/display_list_assembler.hpp"
#include "support/mio0_writer.hpp"
#include "support/mk64_karts.hpp"

namespace support {
namespace {

// Offsets in the texture tables below count from here.
constexpr std::size_t texture_base = 0x641F70;

// Big-endian, as the cartridge stores it. The vector must already reach past at + 1, since nothing
// here grows it.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}

// Overwrites in place without a bounds check, so the caller must leave room for all the bytes.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// An opaque RGBA5551 colour from a seed.
std::uint16_t colour(std::size_t seed) {
    // Each factor is odd, so 32 consecutive seeds give 32 different colours before the sequence
    // repeats. Seed 1 gives red 5, green 11, blue 3, which packs to 0x2AC7.
    return static_cast<std::uint16_t>((seed * 5 % 32) << 11 | (seed * 11 % 32) << 6 | (seed * 3 % 32) << 1 | 1);
}

// A colour table of 256 entries.
void colour_table(std::vector<std::uint8_t>& out, std::size_t at, std::size_t seed) {
    for (std::size_t k = 0; k < 256; ++k) put16(out, at + 2 * k, colour(seed * 256 + k));
}

constexpr std::uint32_t item_offsets[16] = {0x4CBE0, 0x4CE30, 0x4D080, 0x4D2D8, 0x4D538, 0x4D790, 0x4D9FC, 0x4DC5C,
                                            0x4DEB0, 0x4E0DC, 0x4E314, 0x4E554, 0x4E798, 0x4E9F0, 0x4EC4C, 0x4EE88};

// Every course's actor textures (those of D.K.'s Jungle Parkway are 1 KiB).
constexpr std::uint32_t actor_offsets[] = {
    0x4F45C, 0x56408, 0x5662C, 0x5688C, 0x56AD0, 0x56CF0, 0x56EC8, 0x57084, 0x57288, 0x57590, 0x50FCC, 0x4F7A4,
    0x513CC, 0x51820, 0x4FB3C, 0x50D50, 0x50468, 0x50678, 0x4FE28, 0x50118, 0x51C54, 0x51FD8, 0x5232C, 0x526B8,
    0x52A20, 0x52D3C, 0x5300C, 0x532F8, 0x5363C, 0x53950, 0x53C34, 0x53F74, 0x54270, 0x54518, 0x5488C};
constexpr std::uint32_t jungle_offsets[] = {0x57EB4, 0x581E4, 0x58550};

struct Cloud {
    std::uint32_t offset;
    std::size_t size;
};
constexpr Cloud clouds[] = {{0xD5B14, 3072}, {0xD5F90, 3072}, {0xD6418, 3072},
                            {0xD690C, 4096}, {0xD6CD4, 4096}, {0xD70CC, 4096}};

// Runs of equal bytes: small once compressed, different per seed.
std::vector<std::uint8_t> runs(std::size_t size, std::size_t seed, std::size_t run) {
    std::vector<std::uint8_t> out(size);
    // The value rises by one per run and wraps at 256. With run 64, bytes 0 to 63 are equal and
    // byte 64 is one higher.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed * 37 + i / run);
    return out;
}

}  // namespace

// Keep these in ascending order: write_sky_lists compares each list's end with the next entry's
// offset.
const std::array<KitSkyList, 8> kit_sky_lists = {{{0xE7638, 3},
                                                  {0xE76A8, 4},
                                                  {0xE7700, 4},
                                                  {0xE7738, 5},
                                                  {0xE77A8, 4},
                                                  {0xE7810, 5},
                                                  {0xE7880, 6},
                                                  {0xE79E0, 4}}};

// Record 1 of the list at 0xE7638 is 0x2038, -4, 125, 1. With at most six records per list, the
// first field stays below 0x7000 and cannot be mistaken for the 0xFFFF that ends a list.
KitSkyRecord kit_sky_record(std::size_t list_offset, std::size_t k) {
    return {static_cast<std::uint16_t>(0x1000 * (k + 1) + (list_offset & 0xFF)),
            static_cast<std::int16_t>(16 * static_cast<int>(k) - 20), static_cast<std::uint16_t>(100 + 25 * k),
            static_cast<std::uint16_t>(k % 3)};
}

// The value steps up every 32 bytes: byte 100 of texture 2 is 16 + 3 = 19. The largest, for
// texture 15, is 151, so nothing wraps.
std::uint8_t kit_item_texel(std::size_t j, std::size_t i) { return static_cast<std::uint8_t>(j * 8 + i / 32); }

// Entries run from 1 to 14, and the two formulas let a test tell the tables apart: row 2, column 5
// is 6 for humans and 12 for computer drivers.
std::vector<std::array<std::uint8_t, 100>> kit_item_rows(bool computer) {
    std::vector<std::array<std::uint8_t, 100>> rows(8);
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t i = 0; i < 100; ++i)
            rows[k][i] = static_cast<std::uint8_t>(computer ? (k * 5 + i * 3) % 14 + 1 : (k * 7 + i) % 14 + 1);
    return rows;
}

std::vector<std::uint8_t> kit_common_block() {
    std::vector<std::uint8_t> block(0x29500, 0);
    // Vertex data the lists load.
    std::vector<N64Vertex> vertices;
    // Coordinates follow simple cycles of k. The lists below take separate ranges of these 48
    // vertices, so a triangle can be traced back to the list that drew it.
    for (int k = 0; k < 48; ++k) {
        const auto v = static_cast<std::int16_t>(k);
        vertices.push_back({static_cast<std::int16_t>(v * 3), static_cast<std::int16_t>(v % 4 * 5),
                            static_cast<std::int16_t>(v % 7), static_cast<std::int16_t>(v % 4 * 256),
                            static_cast<std::int16_t>(v % 3 * 256), 255, 255, 255, 255});
    }
    put(block, 0x6000, vertex_bytes(vertices));
    // Segment 13 address of vertex k at 16 bytes each, matching the 0x6000 offset the vertices
    // were just put at.
    const auto vertex_at = [](std::uint32_t k) { return 0x0D006000 + 16 * k; };

    F3dexList mark;
    mark.texture(false).vertices(vertex_at(0), 3).triangle(0, 1, 2).end();
    put(block, 0x3008, mark.bytes());
    F3dexList cube;
    cube.vertices(vertex_at(3), 4).triangle(0, 1, 2).triangle(0, 2, 3).end();
    put(block, 0x3090, cube.bytes());
    const std::uint32_t pieces[] = {0x30F8, 0x3128, 0x3158, 0x3188, 0x31B8, 0x31E8};
    for (std::uint32_t k = 0; k < 6; ++k) {
        F3dexList piece;
        // The index k still advances here, so vertices 19 to 21 are loaded by no list and the last
        // piece keeps 22 to 24.
        if (pieces[k] == 0x31B8) piece.end();
        else piece.texture(false).vertices(vertex_at(7 + 3 * k), 3).triangle(0, 1, 2).end();
        put(block, pieces[k], piece.bytes());
    }
    F3dexList item;
    item.texture(false).vertices(vertex_at(30), 3).triangle(0, 1, 2).end();
    put(block, 0x4B48, item.bytes());
    F3dexList spin_first, spin_second;
    spin_first.vertices(vertex_at(33), 3).triangle(0, 1, 2).end();
    spin_second.vertices(vertex_at(36), 4).triangle(0, 1, 2).triangle(0, 2, 3).end();
    put(block, 0x5338, spin_first.bytes());
    put(block, 0x5368, spin_second.bytes());

    colour_table(block, 0x4C68, 1);
    // Must come after the table at 0x4C68, whose 512 bytes run to 0x4E68: this write replaces its
    // last 24 entries.
    colour_table(block, 0x4E38, 2);
    // Entry 1, two bytes in. It has to follow the colour_table call that fills the same place.
    put16(block, 0x4E38 + 2, kit_spin_red);
    colour_table(block, 0x5038, 3);

    for (const bool computer : {false, true}) {
        const auto rows = kit_item_rows(computer);
        // Eight rows of 100 bytes take 0x320, so the human table ends exactly where the computer
        // table starts, at 0x8470.
        for (std::size_t k = 0; k < 8; ++k) put(block, (computer ? 0x8470 : 0x8150) + 100 * k, rows[k]);
    }
    // Icons: their colour tables, then 40 x 32 colour indices each.
    for (std::size_t j = 0; j < 16; ++j) {
        // Sixteen tables of 0x200 bytes end at 0x1FED8, where the first icon's indices begin. Each
        // icon row holds one index, j * 16 plus the row, wrapping past 255 for the last icon's
        // lower half.
        colour_table(block, 0x1DED8 + 0x200 * j, 10 + j);
        for (std::size_t i = 0; i < 40 * 32; ++i)
            block[0x1FED8 + 0x500 * j + i] = static_cast<std::uint8_t>(j * 16 + i / 40);
    }
    // Both halves of each byte are equal, running 0x00, 0x11 up to 0xFF and repeating every 16
    // bytes.
    for (std::size_t i = 0; i < 128; ++i) block[0x293D8 + i] = static_cast<std::uint8_t>(i % 16 * 0x11);
    return block;
}

void write_common_block(ImageBuilder& image, std::span<const std::uint8_t> plain) {
    const std::vector<std::uint8_t> packed = encode_mio0(plain);
    // Checked before anything is written. A larger block would run past 0x145470, the base that
    // driver data offsets count from.
    if (packed.size() > kit_common_block_input)
        throw std::logic_error(fmt::format("kit common block compresses to {} bytes", packed.size()));
    image.bytes(kit_common_block_at, packed);
    // Covers the whole fixed-size read even when the packed block is shorter.
    image.pad_to(kit_common_block_at + kit_common_block_input);
}

void write_shared_textures(ImageBuilder& image) {
    // The map's ascending order is what the overlap check relies on, since the offset tables are
    // not sorted themselves.
    std::map<std::uint32_t, std::vector<std::uint8_t>> blocks;  // by offset from 0x641F70
    for (std::size_t j = 0; j < 16; ++j) {
        std::vector<std::uint8_t> texels(1024);
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = kit_item_texel(j, i);
        blocks[item_offsets[j]] = std::move(texels);
    }
    for (const std::uint32_t offset : actor_offsets) blocks[offset] = runs(2048, offset, 64);
    for (const std::uint32_t offset : jungle_offsets) blocks[offset] = runs(1024, offset, 64);
    for (const Cloud& c : clouds) blocks[c.offset] = runs(c.size, c.offset, 128);

    std::size_t end = 0;
    for (const auto& [offset, plain] : blocks) {
        // Compares against the end of the block written just before, so a collision throws before
        // this block overwrites it.
        if (texture_base + offset < end)
            throw std::logic_error(fmt::format("kit texture block {:#x} overlaps the one before", offset));
        end = image.mio0(texture_base + offset, plain);
    }
}

void write_sky_lists(ImageBuilder& image) {
    for (std::size_t l = 0; l < kit_sky_lists.size(); ++l) {
        const KitSkyList& list = kit_sky_lists[l];
        std::size_t at = list.offset;
        for (std::size_t k = 0; k < list.records; ++k, at += 8) {
            const KitSkyRecord r = kit_sky_record(list.offset, k);
            image.u16(at, r.a).i16(at + 2, r.b).u16(at + 4, r.c).u16(at + 6, r.d);
        }
        // The terminator takes the first field of the record after the last. The check below
        // reserves a full eight bytes for it, and the final list has no successor to check
        // against.
        image.u16(at, 0xFFFF);
        if (l + 1 < kit_sky_lists.size() && at + 8 > kit_sky_lists[l + 1].offset)
            throw std::logic_error("kit sky list runs into the next one");
    }
}

void write_mk64_shared(ImageBuilder& image) {
    write_common_block(image, kit_common_block());
    write_shared_textures(image);
    write_sky_lists(image);
}

ImageBuilder kit_mk64_image(std::span<const KitCourse> courses, bool karts) {
    ImageBuilder image(Game::Mk64);
    write_mk64_shared(image);
    if (karts)
        for (std::size_t d = 0; d < 8; ++d) write_kart_driver(image, d, kit_driver(d));
    // Each call returns the offset past its data, which becomes the next course's start, so
    // courses of different sizes never overlap.
    std::size_t at = kit_course_data_at;
    for (const KitCourse& course : courses) at = write_rom_course(image, course.data, at);
    return image;
}

}  // namespace support
