#include "audio/script.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace dunevar::audio;

TEST(ScriptReader, OperandEncodings) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint16_t var;
        std::uint64_t pc_after;
    };
    const Case cases[] = {
        {"short", {0x7F}, 127, 1},
        {"long", {0x81, 0x00}, 256, 2},
        {"largest", {0xFF, 0xFF}, 32767, 2},
        {"long with the second byte missing", {0x80}, 0x00FF, 2},
        {"past the end", {}, 32767, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptState st;
        ScriptReader r(c.bytes, st);
        EXPECT_EQ(r.var(), c.var);
        EXPECT_EQ(st.pc, c.pc_after);
    }
}

TEST(ScriptReader, ReadsPastTheEndAsFF) {
    const std::vector<std::uint8_t> seq = {0x12, 0x34, 0x56};
    ScriptState st;
    st.pc = 2;
    ScriptReader r(seq, st);
    EXPECT_EQ(r.word(), 0x56FF);  // low half past the end
    EXPECT_EQ(r.byte(), 0xFF);
    EXPECT_EQ(r.signed_byte(), -1);
    EXPECT_EQ(st.pc, 6u);         // the counter still advances
}

TEST(ScriptStack, CallsNestFourDeepThenJumpWithoutPushing) {
    ScriptState st;
    for (std::uint64_t i = 0; i < 5; ++i) {
        st.pc = 100 + i;  // the address after the call's operand
        script_call(st, 200 + i);
        EXPECT_EQ(st.pc, 200 + i);
    }
    EXPECT_EQ(st.depth, 4u);
    // The return at depth 4 goes back to the address pushed at depth 3.
    EXPECT_TRUE(script_return(st));
    EXPECT_EQ(st.pc, 103u);
    EXPECT_TRUE(script_return(st));
    EXPECT_TRUE(script_return(st));
    EXPECT_TRUE(script_return(st));
    EXPECT_EQ(st.pc, 100u);
    EXPECT_FALSE(script_return(st));  // depth 0: the script ends
}

// Number of passes through a loop body opened with `count`.
int passes(std::uint8_t count) {
    ScriptState st;
    st.pc = 10;
    script_loop_start(st, count);
    int n = 0;
    for (;;) {
        ++n;
        st.pc = 20;  // at the loop end
        script_loop_end(st);
        if (st.pc != 10) break;
        if (n > 1000) break;
    }
    EXPECT_EQ(st.depth, 0u);
    return n;
}

TEST(ScriptStack, LoopCounts) {
    EXPECT_EQ(passes(1), 1);
    EXPECT_EQ(passes(3), 3);
    EXPECT_EQ(passes(0), 256);  // the count wraps: 255 more passes
}

TEST(ScriptStack, LoopStartOnAFullStackReusesTheTopLevel) {
    ScriptState st;
    st.depth = 4;
    st.stack = {1, 2, 3, 4};
    st.pc = 50;
    script_loop_start(st, 2);
    EXPECT_EQ(st.depth, 4u);
    EXPECT_EQ(st.stack[3], 50u);
    EXPECT_EQ(st.stack[2], 3u);
    EXPECT_EQ(st.loop_counts[3], 2u);
}

}  // namespace
