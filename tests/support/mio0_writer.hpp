#pragma once
// MIO0 blocks for tests: a writer that lays out any sequence of literals and
// back-references (including ones a real encoder never makes), and a real
// encoder on top of it so round trips go through back-references.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace support {

// Header fields to override when a test needs a lying or broken block:
// Mio0Layout().size(40).literals_at(0xFFFFFFFF).
struct Mio0Layout {
    std::string magic_text = "MIO0";
    std::optional<std::uint32_t> size_field;      // default: the bytes the entries produce
    std::optional<std::uint32_t> refs_offset;     // default: right after the flag words
    std::optional<std::uint32_t> literals_offset;  // default: right after the back-references

    Mio0Layout& magic(std::string text) { magic_text = std::move(text); return *this; }
    Mio0Layout& size(std::uint32_t v) { size_field = v; return *this; }
    Mio0Layout& refs_at(std::uint32_t v) { refs_offset = v; return *this; }
    Mio0Layout& literals_at(std::uint32_t v) { literals_offset = v; return *this; }
};

class Mio0Writer {
public:
    Mio0Writer& literal(std::uint8_t byte);
    Mio0Writer& literals(std::span<const std::uint8_t> bytes);
    // length 3 to 18, distance 1 to 4096 (not checked against the output so far).
    Mio0Writer& back_reference(std::uint32_t length, std::uint32_t distance);
    // A raw entry: copy length (v >> 12) + 3, distance (v & 0xFFF) + 1.
    Mio0Writer& raw_back_reference(std::uint16_t v);

    // Bytes the entries decode to, before any cut to the header's size.
    std::uint32_t produced() const { return produced_; }

    // Header, flag words (zero-padded to a whole word), back-references, literals.
    std::vector<std::uint8_t> finish(const Mio0Layout& layout = {}) const;

private:
    std::vector<bool> flags_;  // true: literal
    std::vector<std::uint8_t> refs_;
    std::vector<std::uint8_t> literals_;
    std::uint32_t produced_ = 0;
};

// Greedy LZ over a 4096-byte window, copies of 3 to 18 bytes (overlapping
// ones included, so runs become distance-1 copies).
std::vector<std::uint8_t> encode_mio0(std::span<const std::uint8_t> plain);

}  // namespace support
