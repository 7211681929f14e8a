#pragma once
// Synthetic cartridge images of either game. Start from a header, lay bytes,
// numbers, tables and compressed blocks at the offsets the loaders read, and
// take the result as big-endian bytes, as a dump in any byte order, or as a
// loaded RomImage. The image grows (zero-filled) to cover every write.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "rom/rom_image.hpp"
#include "support/byte_order.hpp"

namespace support {

enum class Game { Mk64, Cruisn };

// Length of the published image of each game (12 MiB and 32 MiB).
std::size_t cartridge_size(Game game);

class ImageBuilder {
public:
    // A 4096-byte image: the big-endian first word 80 37 12 40 and the game's
    // internal name at 0x20; a larger `size` pads with zeros.
    explicit ImageBuilder(Game game, std::size_t size = dunevar::rom::min_rom_size);

    ImageBuilder& bytes(std::size_t offset, std::span<const std::uint8_t> data);
    ImageBuilder& text(std::size_t offset, std::string_view chars);  // no terminating NUL
    ImageBuilder& u8(std::size_t offset, std::uint8_t v);
    ImageBuilder& u16(std::size_t offset, std::uint16_t v);
    ImageBuilder& u32(std::size_t offset, std::uint32_t v);
    ImageBuilder& i16(std::size_t offset, std::int16_t v);
    ImageBuilder& f32(std::size_t offset, float v);
    // Consecutive big-endian words or halves from the offset: a table row by row.
    ImageBuilder& u32s(std::size_t offset, std::initializer_list<std::uint32_t> values);
    ImageBuilder& u16s(std::size_t offset, std::initializer_list<std::uint16_t> values);
    // Grows the image to at least `size` bytes.
    ImageBuilder& pad_to(std::size_t size);

    // Compressed blocks; each returns the offset just past what it wrote.
    std::size_t mio0(std::size_t offset, std::span<const std::uint8_t> plain);          // MIO0 block
    std::size_t deflate_block(std::size_t offset, std::span<const std::uint8_t> plain);  // u32 size + raw deflate

    std::size_t size() const { return data_.size(); }
    // Big-endian, as a .z64 dump.
    const std::vector<std::uint8_t>& data() const { return data_; }
    std::vector<std::uint8_t> dump(ByteOrder order) const { return in_byte_order(data_, order); }
    // Normalised and digested as the loader does it.
    dunevar::rom::RomImage image() const;

private:
    std::uint8_t* at(std::size_t offset, std::size_t length);

    std::vector<std::uint8_t> data_;
};

}  // namespace support
