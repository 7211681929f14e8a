#pragma once
// Reads from outside data, big-endian (cartridge data) or little-endian
// (the program's own packed assets), and the one big-endian write formats
// need. Every read is bounds-checked: the optional forms answer nothing past
// the end, the cursors remember that they
// ran out so a layout can be read field by field and checked once.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace base {

using Bytes = std::span<const std::uint8_t>;

inline bool fits(Bytes in, std::size_t offset, std::size_t size) {
    return offset <= in.size() && size <= in.size() - offset;
}

inline std::optional<std::uint8_t> be_u8_at(Bytes in, std::size_t off) {
    if (!fits(in, off, 1)) return std::nullopt;
    return in[off];
}
inline std::optional<std::uint16_t> be_u16_at(Bytes in, std::size_t off) {
    if (!fits(in, off, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(in[off] << 8 | in[off + 1]);
}
inline std::optional<std::uint32_t> be_u32_at(Bytes in, std::size_t off) {
    if (!fits(in, off, 4)) return std::nullopt;
    return std::uint32_t(in[off]) << 24 | std::uint32_t(in[off + 1]) << 16 |
           std::uint32_t(in[off + 2]) << 8 | std::uint32_t(in[off + 3]);
}
// Appends v big-endian (for writers of big-endian formats).
inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline std::optional<float> be_f32_at(Bytes in, std::size_t off) {
    auto bits = be_u32_at(in, off);
    if (!bits) return std::nullopt;
    float f;
    std::memcpy(&f, &*bits, 4);
    return f;
}

enum class ByteOrder { Big, Little };

// Sequential reader. A read past the end returns 0 and marks the cursor
// failed; later reads keep failing, so one check at the end covers them all.
template <ByteOrder Order>
class ByteCursor {
public:
    explicit ByteCursor(Bytes in, std::size_t offset = 0) : in_(in), pos_(offset) {
        if (offset > in.size()) failed_ = true;
    }

    bool failed() const { return failed_; }
    bool ok() const { return !failed_; }
    std::size_t offset() const { return pos_; }
    std::size_t remaining() const { return failed_ ? 0 : in_.size() - pos_; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64() { return take(8); }
    float f32() {
        const std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // The next n bytes; empty and failed when fewer remain.
    Bytes bytes(std::size_t n) {
        if (failed_ || !fits(in_, pos_, n)) {
            failed_ = true;
            return {};
        }
        Bytes out = in_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    void skip(std::size_t n) { (void)bytes(n); }

private:
    std::uint64_t take(std::size_t n) {
        if (failed_ || !fits(in_, pos_, n)) {
            failed_ = true;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = Order == ByteOrder::Big ? pos_ + i : pos_ + n - 1 - i;
            v = v << 8 | in_[at];
        }
        pos_ += n;
        return v;
    }

    Bytes in_;
    std::size_t pos_;
    bool failed_ = false;
};

using BeCursor = ByteCursor<ByteOrder::Big>;
using LeCursor = ByteCursor<ByteOrder::Little>;

}  // namespace base
