/*
 * Calls and loops share one four-level stack in ScriptState: each pushes the current pc, and a
 * return or a finished loop takes the level off again.
 */
#include "audio/script.hpp"

#include <algorithm>

namespace dunevar::audio {

void script_call(ScriptState& st, std::uint64_t target) {
    if (st.depth < script_stack_depth) {
        st.stack[st.depth] = st.pc;
        ++st.depth;
    }
    st.pc = target;
}

void script_loop_start(ScriptState& st, std::uint8_t count) {
    // A full stack reuses its top level rather than overflowing.
    const std::uint64_t level = std::min<std::uint64_t>(st.depth, script_stack_depth - 1);
    st.loop_counts[level] = count;
    st.stack[level] = st.pc;
    st.depth = level + 1;
}

void script_loop_end(ScriptState& st) {
    const std::uint64_t level = st.depth == 0 ? 0 : std::min(st.depth - 1, script_stack_depth - 1);
    // A count of 1 ends at the first loop end without a jump. A count of 0 wraps to 255 there,
    // which gives 256 passes.
    const std::uint8_t before = st.loop_counts[level];
    st.loop_counts[level] = static_cast<std::uint8_t>(before - 1);
    if (before == 1) {
        st.depth = level;
    } else {
        st.pc = st.stack[level];
    }
}

bool script_return(ScriptState& st) {
    if (st.depth == 0) return false;
    --st.depth;
    st.pc = st.stack[st.depth];
    return true;
}

}  // namespace dunevar::audio
