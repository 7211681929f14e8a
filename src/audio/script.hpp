#pragma once
// The reading common to the three script levels of a sequence (player,
// channel, note layer): operand encodings, reads past the end, and the return
// stack shared by calls, loops and script ends.

#include <array>
#include <cstdint>
#include <span>

namespace dunevar::audio {

inline constexpr std::uint64_t script_stack_depth = 4;

struct ScriptState {
    std::array<std::uint64_t, script_stack_depth> stack{};  // return and loop addresses
    std::uint64_t pc = 0;                                   // offset of the next byte
    std::uint64_t depth = 0;                                // 0..4
    std::array<std::uint8_t, script_stack_depth> loop_counts{};

    // Clears the stack and loop counters and jumps to the offset.
    void restart(std::uint64_t offset) {
        stack = {};
        loop_counts = {};
        depth = 0;
        pc = offset;
    }
};

// Byte at an offset of the sequence; past the end every byte reads 0xFF.
inline std::uint8_t sequence_byte(std::span<const std::uint8_t> seq, std::uint64_t at) {
    return at < seq.size() ? seq[at] : 0xFF;
}

// Reads operands at a script's program counter, advancing it even past the end.
class ScriptReader {
public:
    ScriptReader(std::span<const std::uint8_t> seq, ScriptState& state) : seq_(seq), st_(state) {}

    std::uint8_t byte() { return sequence_byte(seq_, st_.pc++); }
    std::int8_t signed_byte() { return static_cast<std::int8_t>(byte()); }
    std::uint16_t word() {
        const std::uint16_t hi = byte();
        return static_cast<std::uint16_t>(hi << 8 | byte());
    }
    // Variable length: one byte below 0x80, else 15 bits over two bytes.
    std::uint16_t var() {
        const std::uint8_t b = byte();
        if (b < 0x80) return b;
        return static_cast<std::uint16_t>((b & 0x7F) << 8 | byte());
    }
    void skip(std::uint64_t n) { st_.pc += n; }

    ScriptState& state() { return st_; }

private:
    std::span<const std::uint8_t> seq_;
    ScriptState& st_;
};

// 0xFC: pushes the return address while the stack has room, jumps always.
void script_call(ScriptState& st, std::uint64_t target);
// 0xF8: opens a loop of `count` passes at the current address.
void script_loop_start(ScriptState& st, std::uint8_t count);
// 0xF7: closes the innermost loop or jumps back for another pass.
void script_loop_end(ScriptState& st);
// 0xFF: returns one level; false when the script ended at depth 0.
bool script_return(ScriptState& st);
// Relative jump from the address after the operand.
inline void script_jump_relative(ScriptState& st, std::int8_t d) {
    st.pc = st.pc + static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
}

}  // namespace dunevar::audio
