#pragma once
// What a content generator of the asset generator returns, and the writer
// it lays its numbers out with. Header-only and free of the game's
// libraries, so the generator builds before anything that embeds its output.

#include <bit>
#include <cstdint>
#include <vector>

namespace dunevar::packed {

// One asset before packing: the bytes of its stream and the numbers that
// accompany it in the program.
struct AssetContent {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> table;
};

using AssetArt = AssetContent (*)();

// Little-endian numbers appended to a byte list, as the packed layouts store them.
class LeWriter {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u32(std::uint32_t v) { put(v, 4); }
    void i32(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void f32(float v) { put(std::bit_cast<std::uint32_t>(v), 4); }

    std::vector<std::uint8_t>& bytes() { return out_; }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    void put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::vector<std::uint8_t> out_;
};

}  // namespace dunevar::packed
