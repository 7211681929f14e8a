#include "audio/interpreter.hpp"

#include <gtest/gtest.h>

#include "audio/tables.hpp"
#include "fixtures.hpp"
#include "support/script_builder.hpp"

namespace {

using namespace audio_test;
using support::ScriptBuilder;

// Player 0 runs `bytes` with a tatum on every tick.
Sequencer run(std::vector<std::uint8_t> bytes, SoundDataRef data = nullptr) {
    if (!data) data = sound_data({std::move(bytes)});
    Sequencer seq = new_sequencer(data, 32000.0f);
    play_sequence(seq, 0, 0);
    seq.players[0].tempo = max_tempo;
    return seq;
}

// Sequence that starts channel 0 at label "chan" and then idles.
ScriptBuilder with_channel() {
    ScriptBuilder s;
    s.op({0x90}).ref("chan").label("idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("idle");
    return s;
}

TEST(SequenceScript, EndAtFirstCommandDisablesThePlayer) {
    Sequencer seq = run({0xFF});
    ticks(seq, 1);
    EXPECT_FALSE(seq.players[0].enabled);
    for (const SeqChannel& ch : seq.players[0].channels) EXPECT_FALSE(ch.enabled);
}

TEST(SequenceScript, TempoLimits) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t tempo;
    };
    const Case cases[] = {
        {"absolute above the limit", {0xDD, 250, 0xFE}, 10800},
        {"absolute zero", {0xDD, 0, 0xFE}, 1},
        {"absolute", {0xDD, 100, 0xFE}, 4800},
        {"relative up", {0xDD, 100, 0xDC, 10, 0xFE}, 5280},
        {"relative below one", {0xDD, 1, 0xDC, 0x80, 0xFE}, 1},
        {"relative above the limit", {0xDD, 220, 0xDC, 0x7F, 0xFE}, 10800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sequencer seq = run(c.bytes);
        ticks(seq, 1);
        EXPECT_EQ(seq.players[0].tempo, c.tempo);
    }
}

// Tatums in `n` ticks at a tempo: each tatum subtracts 1 from the value register.
std::int32_t tatums(std::uint8_t tempo_byte, int n) {
    ScriptBuilder s;
    s.op({0xDD, tempo_byte}).label("loop").op({0xC8, 1, 0xFE, 0xFB}).ref("loop");
    Sequencer seq = run(s.build());
    seq.players[0].tempo = 48u * tempo_byte;
    ticks(seq, n);
    return -seq.players[0].value;
}

TEST(SequenceScript, AtMostOneTatumPerTick) {
    EXPECT_EQ(tatums(225, 180), 180);  // 10800: every tick
    EXPECT_EQ(tatums(120, 180), 96);   // 5760: 96 per second
}

TEST(SequenceScript, DelaysAndEndlessLoops) {
    // A player delay of d >= 2 resumes d tatums later.
    ScriptBuilder s;
    s.op({0xC8, 1, 0xFD, 5, 0xC8, 1, 0xFD, 1, 0xC8, 1, 0xFD, 0, 0xC8, 1, 0xFF});
    Sequencer seq = run(s.build());
    const std::int32_t want[] = {-1, -1, -1, -1, -1, -2, -3, -4};
    for (int t = 0; t < 8; ++t) {
        ticks(seq, 1);
        EXPECT_EQ(seq.players[0].value, want[t]) << "tatum " << t;
    }
    // A loop without delay is cut off and carries on at the next tick.
    ScriptBuilder spin;
    spin.label("top").op({0xC8, 1, 0xFB}).ref("top");
    seq = run(spin.build());
    ticks(seq, 2);
    EXPECT_EQ(seq.players[0].value, -2 * 2048);  // 4096 commands per tatum, two per pass
    EXPECT_TRUE(seq.players[0].enabled);
}

TEST(SequenceScript, FadeAndVolumes) {
    Sequencer seq = run({0xDB, 127, 0xD9, 0xC1, 0xDA, 0x00, 0x00, 0x04, 0xFD, 0x7F});
    ticks(seq, 1);  // the fade starts after this tick's fade step
    const SeqPlayer& pl = seq.players[0];
    EXPECT_FLOAT_EQ(pl.volume_scale, -63.0f / 127.0f);
    EXPECT_EQ(pl.fade_ticks, 4);
    ticks(seq, 2);
    EXPECT_FLOAT_EQ(pl.fade_volume, 0.5f);
    ticks(seq, 3);
    EXPECT_EQ(pl.fade_volume, 0.0f);
    EXPECT_EQ(pl.fade_ticks, 0);
}

TEST(SequenceScript, ChannelStartKeepsARunningChannel) {
    // The sequence starts channel 0 twice; in between the channel sets its
    // volume and a layer. Then channel 1 restarts channel 0 with 0x10.
    ScriptBuilder s;
    s.op({0x90}).ref("chan").op({0xFD, 3});
    s.op({0x90}).ref("again").op({0xFD, 3});
    s.op({0x91}).ref("other").label("idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("idle");
    s.label("chan").op({0xDF, 64, 0xC1, 0, 0x90}).ref("layer").op({0xFD}).var(0x7FFF);
    s.label("again").op({0xFD}).var(0x7FFF);
    s.label("other").op({0x10}).ref("again").op({0xFD}).var(0x7FFF);
    s.label("layer").op({0xC0}).var(0x7FFF);
    Sequencer seq = run(s.build());
    const SeqChannel& ch = seq.players[0].channels[0];

    ticks(seq, 1);
    ASSERT_TRUE(ch.enabled);
    EXPECT_FLOAT_EQ(ch.volume, 64.0f / 127.0f);
    EXPECT_TRUE(ch.layers[0]);
    ticks(seq, 3);  // restarted by 0x90 while running
    EXPECT_EQ(ch.script.pc, std::uint64_t(s.at("again")) + 3);
    EXPECT_FLOAT_EQ(ch.volume, 64.0f / 127.0f);
    EXPECT_TRUE(ch.layers[0]);
    EXPECT_TRUE(ch.instrument_valid);
    ticks(seq, 3);  // channel 1's 0x10 resets channel 0 first
    EXPECT_TRUE(ch.enabled);
    EXPECT_EQ(ch.volume, 1.0f);
    EXPECT_FALSE(ch.layers[0]);
    EXPECT_FALSE(ch.instrument_valid);
}

TEST(SequenceScript, StartsAndStopsApplyAfterTheBatch) {
    // 0x0n reads the finished flag; a start and a stop of channel 2 in one batch.
    ScriptBuilder s;
    s.op({0x92}).ref("chan").op({0xD6, 0x00, 0x04, 0x02}).op({0xFE});
    s.op({0x02, 0xFD}).var(0x7FFF);
    s.label("chan").op({0xFD}).var(0x7FFF);
    Sequencer seq = run(s.build());
    ticks(seq, 1);
    EXPECT_EQ(seq.players[0].value, 0);  // read before the batch's stop
    EXPECT_FALSE(seq.players[0].channels[2].enabled);
    EXPECT_TRUE(seq.players[0].channels[2].finished);
    ticks(seq, 1);
    EXPECT_EQ(seq.players[0].value, 1);
}

TEST(ChannelScript, IoPorts) {
    ScriptBuilder s = with_channel();
    s.label("chan").op({0xFD, 2});
    s.op({0x83, 0x71, 0x84, 0x72, 0xCC, 9, 0x31, 6, 0x41, 6, 0x73, 0xFD}).var(0x7FFF);
    Sequencer seq = run(s.build());
    ticks(seq, 1);
    SeqChannel& ch = seq.players[0].channels[0];
    ch.io[3] = 5;
    ch.io[4] = 7;
    ticks(seq, 2);
    EXPECT_EQ(ch.io[3], 9);   // 0x83 cleared it to -1, 0x73 wrote the value
    EXPECT_EQ(ch.io[1], 5);   // 0x83 read 5
    EXPECT_EQ(ch.io[4], 7);   // 0x84 leaves the port
    EXPECT_EQ(ch.io[2], 7);
    EXPECT_EQ(seq.players[0].channels[1].io[6], 9);
    EXPECT_EQ(ch.value, 9);
}

TEST(ChannelScript, CallLoopAndReturn) {
    ScriptBuilder s = with_channel();
    s.label("chan").op({0xF8, 3, 0xC8, 1, 0xF7});  // three passes: value -3
    s.op({0xFC}).ref("sub");                       // value -19
    s.op({0xC2}).ref("table").op({0xCC, 1, 0xE4}); // call through the table entry 1: value 100
    s.op({0xFD}).var(0x7FFF);
    s.label("sub").op({0xC8, 16, 0xFF});
    s.label("sub2").op({0xCC, 100, 0xFF});
    s.label("table").ref("sub").ref("sub2");
    Sequencer seq = run(s.build());
    ticks(seq, 1);
    const SeqChannel& ch = seq.players[0].channels[0];
    EXPECT_TRUE(ch.enabled);
    EXPECT_EQ(ch.value, 100);
    EXPECT_EQ(ch.script.depth, 0u);
}

TEST(ChannelScript, SequenceEndStopsTheChannel) {
    // The channel's script starts past the end of the sequence: it reads 0xFF.
    std::vector<std::uint8_t> bytes = {0x90, 0x40, 0x00, 0xFD, 0x7F};
    Sequencer seq = run(bytes);
    ticks(seq, 1);
    const SeqChannel& ch = seq.players[0].channels[0];
    EXPECT_FALSE(ch.enabled);
    EXPECT_TRUE(ch.finished);
}

TEST(ChannelScript, SequenceBytesAndBends) {
    ScriptBuilder s = with_channel();
    s.label("chan").op({0xCC, 3, 0xC7, 0x10}).ref("target");  // target = 0x10 + 3
    s.op({0xCC, 1, 0xCB}).ref("target");                     // value = byte after the target
    s.op({0x71, 0xCC, 0x40, 0xCB, 0xFF, 0xF0});              // far past the end: 255
    s.op({0xD3, 0x80, 0x72, 0xDE, 0x80, 0x00, 0xFD}).var(0x7FFF);
    s.label("target").op({0x00, 0x2A});
    Sequencer seq = run(s.build());
    ticks(seq, 1);
    const SeqPlayer& pl = seq.players[0];
    const SeqChannel& ch = pl.channels[0];
    EXPECT_EQ(pl.sequence[s.at("target")], 0x13);
    EXPECT_EQ(ch.io[1], 0x2A);
    EXPECT_EQ(ch.value, 255);
    EXPECT_EQ(ch.frequency_scale, -1.0f);  // 0x8000 as a signed word
    // 0xD3 -128 selects pitch entry 0; 0 selects entry 127; a missing operand 126.
    for (const auto& [operand, entry] : {std::pair{0x80, 0}, {0x00, 127}, {0x7F, 254}}) {
        ScriptBuilder b = with_channel();
        b.label("chan").op({0xD3, static_cast<std::uint8_t>(operand), 0xFD}).var(0x7FFF);
        Sequencer q = run(b.build());
        ticks(q, 1);
        EXPECT_EQ(q.players[0].channels[0].frequency_scale, pitch_table()[entry]) << operand;
    }
    ScriptBuilder b = with_channel();
    b.label("chan").op({0xD3});
    Sequencer q = run(b.build());
    ticks(q, 1);
    EXPECT_EQ(q.players[0].channels[0].frequency_scale, pitch_table()[126]);
}

TEST(ChannelScript, SelectBankCountsFromTheEnd) {
    auto data = std::make_shared<SoundData>(*sound_data({{}}));
    data->banks.resize(3);
    data->bank_sets = {{2, 1, 0}};
    for (const auto& [operand, bank] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 9}, {200, 9}}) {
        ScriptBuilder s = with_channel();
        s.label("chan").op({0xC6, static_cast<std::uint8_t>(operand), 0xFD}).var(0x7FFF);
        auto d = std::make_shared<SoundData>(*data);
        d->sequences = {s.build()};
        Sequencer seq = new_sequencer(d, 32000.0f);
        play_sequence(seq, 0, 0);
        seq.players[0].tempo = max_tempo;
        seq.players[0].default_bank = 9;
        ticks(seq, 1);
        EXPECT_EQ(seq.players[0].channels[0].bank, bank) << operand;
    }
}

TEST(ChannelScript, SetInstrument) {
    struct Case {
        std::vector<std::uint8_t> tail;
        InstrumentKind kind;
        bool valid;
    };
    const Case cases[] = {
        {{0xC1, 0x00}, InstrumentKind::Bank, true},
        {{0xC1, 0x7F}, InstrumentKind::Drums, true},
        {{0xC1, 0x90}, InstrumentKind::Other, true},
        {{0xC1, 0x05}, InstrumentKind::None, false},  // no such instrument: kind unchanged
        {{0xC1}, InstrumentKind::Other, true},         // operand past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail.size() > 1 ? int(c.tail[1]) : -1);
        ScriptBuilder s = with_channel();
        s.label("chan");
        for (std::uint8_t b : c.tail) s.byte(b);
        if (c.tail.size() > 1) s.op({0xFD}).var(0x7FFF);
        Sequencer seq = run(s.build());
        ticks(seq, 1);
        const SeqChannel& ch = seq.players[0].channels[0];
        EXPECT_EQ(ch.instrument_kind, c.kind);
        EXPECT_EQ(ch.instrument_valid, c.valid);
    }
}

TEST(ChannelScript, SequenceEnvelope) {
    std::vector<std::uint8_t> bytes = {0x00, 0x04, 0x7F, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x12, 0x34};
    const VolumeEnvelope env = read_sequence_envelope(bytes, 0);
    EXPECT_EQ(env.points, (std::vector<EnvelopePoint>{{4, 32767}, {-2, 0}}));
    EXPECT_EQ(read_sequence_envelope(bytes, 8).points, (std::vector<EnvelopePoint>{{0x1234, -1}, {-1, -1}}));
    std::vector<std::uint8_t> long_env;
    for (int i = 0; i < 40; ++i) long_env.insert(long_env.end(), {0x00, 0x10, 0x00, 0x10});
    EXPECT_EQ(read_sequence_envelope(long_env, 0).points.size(), 32u);
}

}  // namespace
