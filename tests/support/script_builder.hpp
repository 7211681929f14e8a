#pragma once
// A small assembler for hand-written sequence scripts: raw bytes, operands in
// the sequence encodings, and labels resolved to word operands at the end.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace support {

class ScriptBuilder {
public:
    ScriptBuilder& op(std::initializer_list<std::uint8_t> bytes);
    ScriptBuilder& byte(std::uint8_t b);
    ScriptBuilder& word(std::uint16_t w);
    // Variable length: one byte below 0x80, else two bytes with the top bit set.
    ScriptBuilder& var(std::uint16_t v);
    // Marks the current offset.
    ScriptBuilder& label(const std::string& name);
    // A word operand holding a label's offset.
    ScriptBuilder& ref(const std::string& name);

    std::size_t here() const { return bytes_.size(); }
    std::uint16_t at(const std::string& name) const { return labels_.at(name); }

    // The bytes with every label reference filled in; aborts on an unknown label.
    std::vector<std::uint8_t> build() const;

private:
    std::vector<std::uint8_t> bytes_;
    std::map<std::string, std::uint16_t> labels_;
    std::vector<std::pair<std::size_t, std::string>> refs_;
};

// A sequence that plays one note of instrument 0 of the channel's bank on
// channel 0, layer 0: tempo `tempo_bpm`, key `key`, held `tatums` tatums
// (large notes off, so gate and velocity are the layer's defaults set here:
// velocity 127, gate 0), then waits forever.
std::vector<std::uint8_t> one_note_sequence(std::uint8_t key, std::uint16_t tatums, std::uint8_t tempo_bpm = 120);

}  // namespace support
