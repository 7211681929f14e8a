/*
 * Builds a cartridge image in one growing big-endian byte vector. Byte and number writes go
 * through at(), which extends the vector with zeros before it hands out a pointer, so they may
 * come in any order and a later write replaces an earlier one. The two compressed-block writers
 * return the next free offset, which lets a caller chain blocks. image() passes the bytes to the
 * ROM loader and turns a refusal into an exception.
 */
#include "support/image_builder.hpp"

#include <cstring>
#include <stdexcept>

#include "support/deflate.hpp"
#include "support/mio0_writer.hpp"

namespace support {

std::size_t cartridge_size(Game game) { return game == Game::Mk64 ? 12u << 20 : 32u << 20; }

// Sizes under 64 are raised to 64, so the name at 0x20 (at most 15 characters, ending at byte 47)
// fits without growth.
ImageBuilder::ImageBuilder(Game game, std::size_t size) : data_(size < 64 ? 64 : size, 0) {
    u32(0, 0x80371240u);
    text(0x20, game == Game::Mk64 ? "MARIOKART64" : "CRUIS'N EXOTICA");
}

// The pointer holds until the next write that grows data_, since resize may move the storage; use
// it at once.
std::uint8_t* ImageBuilder::at(std::size_t offset, std::size_t length) {
    if (data_.size() < offset + length) data_.resize(offset + length, 0);
    return data_.data() + offset;
}

ImageBuilder& ImageBuilder::bytes(std::size_t offset, std::span<const std::uint8_t> data) {
    // An empty span skips at(), so it does not grow the image even when the offset lies past the
    // end.
    if (!data.empty()) std::memcpy(at(offset, data.size()), data.data(), data.size());
    return *this;
}

ImageBuilder& ImageBuilder::text(std::size_t offset, std::string_view chars) {
    return bytes(offset, {reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size()});
}

ImageBuilder& ImageBuilder::u8(std::size_t offset, std::uint8_t v) {
    *at(offset, 1) = v;
    return *this;
}

ImageBuilder& ImageBuilder::u16(std::size_t offset, std::uint16_t v) {
    std::uint8_t* p = at(offset, 2);
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
    return *this;
}

ImageBuilder& ImageBuilder::u32(std::size_t offset, std::uint32_t v) {
    std::uint8_t* p = at(offset, 4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    return *this;
}

ImageBuilder& ImageBuilder::i16(std::size_t offset, std::int16_t v) {
    return u16(offset, static_cast<std::uint16_t>(v));
}

ImageBuilder& ImageBuilder::f32(std::size_t offset, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(offset, bits);
}

ImageBuilder& ImageBuilder::u32s(std::size_t offset, std::initializer_list<std::uint32_t> values) {
    for (const std::uint32_t v : values) {
        u32(offset, v);
        offset += 4;
    }
    return *this;
}

ImageBuilder& ImageBuilder::u16s(std::size_t offset, std::initializer_list<std::uint16_t> values) {
    for (const std::uint16_t v : values) {
        u16(offset, v);
        offset += 2;
    }
    return *this;
}

ImageBuilder& ImageBuilder::pad_to(std::size_t size) {
    if (data_.size() < size) data_.resize(size, 0);
    return *this;
}

std::size_t ImageBuilder::mio0(std::size_t offset, std::span<const std::uint8_t> plain) {
    const auto block = encode_mio0(plain);
    bytes(offset, block);
    return offset + block.size();
}

std::size_t ImageBuilder::deflate_block(std::size_t offset, std::span<const std::uint8_t> plain) {
    const auto packed = deflate_raw(plain);
    // The prefix is the unpacked size, so the returned offset has to come from packed.size() plus
    // these 4 bytes.
    u32(offset, static_cast<std::uint32_t>(plain.size()));
    bytes(offset + 4, packed);
    return offset + 4 + packed.size();
}

dunevar::rom::RomImage ImageBuilder::image() const {
    auto loaded = dunevar::rom::rom_image_from_bytes(data_);
    if (!loaded) throw std::runtime_error("synthetic image refused: " + loaded.error().short_form());
    return std::move(loaded).value();
}

}  // namespace support
