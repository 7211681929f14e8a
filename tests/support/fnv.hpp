#pragma once
// A 64-bit FNV-1a digest fed byte by byte, numbers little-endian and floats
// by their bits: equal digests mean equal bytes, on every machine.

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

namespace support {

class Fnv {
public:
    void byte(std::uint8_t c) {
        h_ ^= c;
        h_ *= 0x100000001B3u;
    }
    void bytes(std::span<const std::uint8_t> b) {
        for (std::uint8_t c : b) byte(c);
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void f32(float v) { u64(std::bit_cast<std::uint32_t>(v)); }
    template <typename Vec>
    void vec(const Vec& v) {
        for (int i = 0; i < Vec::length(); ++i) f32(v[i]);
    }
    void text(std::string_view s) {
        u64(s.size());
        bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    }
    void u32s(std::span<const std::uint32_t> v) {
        u64(v.size());
        for (std::uint32_t x : v) u64(x);
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xCBF29CE484222325u;
};

}  // namespace support
