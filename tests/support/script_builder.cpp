/*
 * Collects script bytes through chained calls and fills in label operands at the end. ref() leaves
 * two zero bytes and notes their offset, label() notes the current offset, and build() joins the
 * two in a copy. A reference may therefore come before its label, and the builder can be extended
 * and built again.
 */
#include "support/script_builder.hpp"

#include <cstdio>
#include <cstdlib>

namespace support {

ScriptBuilder& ScriptBuilder::op(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
}

ScriptBuilder& ScriptBuilder::byte(std::uint8_t b) {
    bytes_.push_back(b);
    return *this;
}

// High byte first: 0x1234 is stored as 12 34.
ScriptBuilder& ScriptBuilder::word(std::uint16_t w) {
    bytes_.push_back(static_cast<std::uint8_t>(w >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(w));
    return *this;
}

// 96 takes one byte, 60 in hex, and 192 becomes 80 C0. The top bit is the marker, so 0x7FFF is the
// largest value that can be told apart.
ScriptBuilder& ScriptBuilder::var(std::uint16_t v) {
    if (v < 0x80) return byte(static_cast<std::uint8_t>(v));
    return word(static_cast<std::uint16_t>(v | 0x8000));
}

ScriptBuilder& ScriptBuilder::label(const std::string& name) {
    // Offsets are kept in 16 bits, and repeating a name moves the label to the later place.
    labels_[name] = static_cast<std::uint16_t>(bytes_.size());
    return *this;
}

ScriptBuilder& ScriptBuilder::ref(const std::string& name) {
    refs_.emplace_back(bytes_.size(), name);
    return word(0);
}

std::vector<std::uint8_t> ScriptBuilder::build() const {
    std::vector<std::uint8_t> out = bytes_;
    for (const auto& [at, name] : refs_) {
        const auto it = labels_.find(name);
        if (it == labels_.end()) {
            std::fprintf(stderr, "ScriptBuilder: unknown label %s\n", name.c_str());
            std::abort();
        }
        out[at] = static_cast<std::uint8_t>(it->second >> 8);
        out[at + 1] = static_cast<std::uint8_t>(it->second);
    }
    return out;
}

std::vector<std::uint8_t> one_note_sequence(std::uint8_t key, std::uint16_t tatums, std::uint8_t tempo_bpm) {
    ScriptBuilder s;
    s.op({0xDD, tempo_bpm})       // tempo
        .op({0x90}).ref("chan")    // start channel 0
        .label("wait")
        .op({0xFD}).var(0x7FFF)    // wait
        .op({0xFB}).ref("wait");
    s.label("chan")
        .op({0xC1, 0x00})          // instrument 0
        .op({0x90}).ref("layer")   // start layer 0
        .label("chan_wait")
        .op({0xFD}).var(0x7FFF)
        .op({0xFB}).ref("chan_wait");
    // The key is cut to six bits, so 64 would be written as 0.
    s.label("layer")
        .op({0xC1, 127})           // velocity 1.0
        .op({0xC9, 0})             // gate 0: held for the whole delay
        .byte(key & 0x3F).var(tatums)
        .op({0xFF});
    return s.build();
}

}  // namespace support
