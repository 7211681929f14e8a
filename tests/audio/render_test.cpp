/*
 * Renders small hand-built voices and scripts into interleaved stereo buffers, then checks the
 * samples, the voice state and the position left behind. Tests that need no script build a voice
 * with voice_with, put it in an otherwise silent sequencer with lone_voice, and move it on with
 * audio_tick or render_audio. A tick updates level, gains and rate, while the frames between ticks
 * only advance the position, so it matters which frame of a buffer carries a tick. The block mixer
 * is held bit for bit to rule_frames, a plain frame-by-frame version, and the tone test takes a
 * script all the way to a measured frequency.
 */
#include "audio/render.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "audio/tables.hpp"
#include "fixtures.hpp"
#include "support/script_builder.hpp"

namespace {

using namespace audio_test;

// A sequencer with no sequence running and one detached voice at full gain.
Sequencer lone_voice(Voice v, float rate = 32000.0f) {
    Sequencer seq = new_sequencer(sound_data({}), rate);
    seq.voices.push_back(std::move(v));
    return seq;
}

// The voice starts at ReadPoint, so the first tick reads the first envelope point. Tests that need
// full level from the first frame pass {1, 32767}, {-1, 0}: a rise that takes one tick, then a
// hold.
Voice voice_with(EnvelopeRef env) {
    Voice v;
    v.state = VoiceState::ReadPoint;
    v.envelope = std::move(env);
    v.sample = flat_sample(64);
    v.gain = 1.0f;
    return v;
}

// Five floats hold two stereo frames and one value over. The two frames replace the 7.0 filler
// with silence, and the fifth float keeps its 7.0.
TEST(RenderAudio, OddLengthLeavesTheLastValue) {
    Sequencer seq = new_sequencer(sound_data({}), 48000.0f);
    std::vector<float> buf(5, 7.0f);
    render_audio(seq, buf);
    EXPECT_EQ(buf[0], 0.0f);
    EXPECT_EQ(buf[3], 0.0f);  // silence is exactly zero
    EXPECT_EQ(buf[4], 7.0f);
}

// There are 180 ticks a second, so at 48 kHz they lie 48000 / 180 = 266.67 frames apart. The
// fraction carries over from tick to tick, which gives gaps of 266 or 267 and never a drift.
TEST(RenderAudio, TicksEvery266Or267FramesAt48k) {
    // Tempo 10800 and a value register that counts tatums, one per tick.
    support::ScriptBuilder s;
    s.label("loop").op({0xC8, 1, 0xFE, 0xFB}).ref("loop");
    Sequencer seq = new_sequencer(sound_data({s.build()}), 48000.0f);
    play_sequence(seq, 0, 0);
    // This has to follow play_sequence, which puts the tempo back to its default.
    seq.players[0].tempo = max_tempo;
    std::vector<std::size_t> tick_frames;
    std::vector<float> frame(2);
    // Rendering one frame per call ties a change of the value register to frame f. The 48000
    // frames make one second, so exactly 180 ticks must fall in it, the first on frame 0.
    for (std::size_t f = 0; f < 48000; ++f) {
        const std::int32_t before = seq.players[0].value;
        render_audio(seq, frame);
        if (seq.players[0].value != before) tick_frames.push_back(f);
    }
    ASSERT_EQ(tick_frames.size(), 180u);
    EXPECT_EQ(tick_frames[0], 0u);
    for (std::size_t i = 1; i < tick_frames.size(); ++i) {
        const std::size_t gap = tick_frames[i] - tick_frames[i - 1];
        EXPECT_TRUE(gap == 266 || gap == 267) << gap;
    }
}

// A delay of 4 lasts three ticks, so the level climbs by a third each time. The fourth tick reads
// the {0, 0} point, which frees the voice and clears its gain within that same tick.
TEST(Envelope, RampsAndEnds) {
    Sequencer seq = lone_voice(voice_with(envelope({{4, 32767}, {0, 0}})));
    const Voice& v = seq.voices[0];
    const float want[] = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    for (float w : want) {
        audio_tick(seq);
        EXPECT_NEAR(v.level, w, 1e-6f);
        EXPECT_NE(v.state, VoiceState::Free);
    }
    audio_tick(seq);
    EXPECT_EQ(v.state, VoiceState::Free);
    EXPECT_EQ(v.left_gain, 0.0f);
}

// Delays of 4 and 100 last three quarters of their number, 3 and 75 ticks; 3 and 1 count as they
// stand, and -7 still takes one tick. The level must be short of full one tick before the end, and
// the tick after the end reads the -1 point and hangs.
TEST(Envelope, SegmentLengths) {
    struct Case {
        std::int16_t delay;
        int ticks;
    };
    for (const Case c : {Case{100, 75}, Case{3, 3}, Case{1, 1}, Case{-7, 1}, Case{4, 3}}) {
        SCOPED_TRACE(c.delay);
        Sequencer seq = lone_voice(voice_with(envelope({{c.delay, 32767}, {-1, 0}})));
        const Voice& v = seq.voices[0];
        ticks(seq, c.ticks - 1);
        EXPECT_LT(v.level, 0.9999f);
        ticks(seq, 1);
        EXPECT_NEAR(v.level, 1.0f, 1e-4f);
        ticks(seq, 1);
        EXPECT_EQ(v.state, VoiceState::Hang);
    }
}

TEST(Envelope, JumpsAndHangs) {
    struct Case {
        const char* name;
        std::vector<EnvelopePoint> points;
        VoiceState state;
        float level;
    };
    // Targets are squared: 16384 / 32767 is about 0.5, hence the level 0.25. In the jump row, {-2,
    // 2} goes to index 2 and so passes over the {0, 0} point that would free the voice. In the
    // restart row, four ticks run the two-tick ramp twice; the second ramp starts and ends at 1.0,
    // and the voice is then ready to read its next point.
    const Case cases[] = {
        {"ends without a control point", {{2, 16384}}, VoiceState::Hang, 0.25f},
        {"jump to a point", {{-2, 2}, {0, 0}, {2, 32767}, {-1, 0}}, VoiceState::Hang, 1.0f},
        {"restart", {{2, 32767}, {-3, 0}}, VoiceState::ReadPoint, 1.0f},
        // Jump points that only lead to each other: the tick gives up and holds.
        {"jump to itself", {{-2, 0}}, VoiceState::Hang, 0.0f},
        {"two jumps in a ring", {{-2, 1}, {-2, 0}}, VoiceState::Hang, 0.0f},
        {"restart at a restart", {{-3, 0}}, VoiceState::Hang, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sequencer seq = lone_voice(voice_with(envelope(c.points)));
        ticks(seq, 4);
        const Voice& v = seq.voices[0];
        EXPECT_EQ(v.state, c.state);
        EXPECT_NEAR(v.level, c.level, 1e-3f);
    }
}

TEST(Envelope, Releases) {
    // Release rate 32 from level 1.0 without sustain: about 80 ticks.
    Voice v = voice_with(default_envelope());
    v.state = VoiceState::Release;
    v.level = 1.0f;
    // The step is 0.0125 a tick, so 80 steps take 1.0 to zero. Rounding in the repeated
    // subtraction can leave a tiny rest that costs one more tick.
    v.release_step = 32.0f / 2560.0f;
    Sequencer seq = lone_voice(v);
    int n = 0;
    // The cap of 1000 keeps a voice that is never freed from hanging the test; the upper bound
    // below then fails.
    while (seq.voices[0].state != VoiceState::Free && n < 1000) {
        audio_tick(seq);
        ++n;
    }
    EXPECT_GE(n, 80);
    EXPECT_LE(n, 81);

    // Sustain 128 at level 0.8: down to 0.4, held 128 ticks, then to silence.
    v.level = 0.8f;
    // Falling from 0.8 by 0.015 a tick, the level is 0.41 after 26 ticks. The 27th would reach
    // 0.395, below the sustain level, so it stops at 0.4 and the hold begins. The first half ran
    // on a copy, so v itself was not changed by those ticks.
    v.sustain_level = 128.0f * 0.8f / 256.0f;
    v.release_step = 0.015f;
    v.state = VoiceState::Release;
    seq = lone_voice(v);
    // Taken only after seq is assigned, because the assignment replaces the voices and an earlier
    // reference would dangle.
    const Voice& w = seq.voices[0];
    ticks(seq, 26);
    EXPECT_EQ(w.state, VoiceState::Release);
    ticks(seq, 1);
    EXPECT_EQ(w.state, VoiceState::Sustain);
    EXPECT_FLOAT_EQ(w.level, 0.4f);
    // The hold counts 128 ticks. The last of them switches to ReleaseFull but leaves the level
    // alone, so the fall shows one tick later.
    ticks(seq, 127);
    EXPECT_EQ(w.state, VoiceState::Sustain);
    ticks(seq, 1);
    EXPECT_EQ(w.state, VoiceState::ReleaseFull);
    EXPECT_FLOAT_EQ(w.level, 0.4f);
    ticks(seq, 1);
    EXPECT_LT(w.level, 0.4f);
}

// A frame blends sample i with sample i + 1, so 100 samples give 99 playable positions. At
// position 99 there is no partner: the voice is freed, that frame is silent and the position stays
// where it is.
TEST(Voices, OneShotSampleEndsAtItsLastPair) {
    Voice v = voice_with(envelope({{1, 32767}, {-1, 0}}));
    v.sample = flat_sample(100, 0.5f, false);
    v.pitch_factor = 1.0f;
    Sequencer seq = lone_voice(v);  // 32 kHz output: rate 1.0
    std::vector<float> buf(2 * 100);
    render_audio(seq, buf);
    EXPECT_EQ(seq.voices[0].state, VoiceState::Free);
    EXPECT_NEAR(seq.voices[0].position, 99.0, 1e-9);  // positions 0..98 played
    EXPECT_NE(buf[2 * 98], 0.0f);
    EXPECT_EQ(buf[2 * 99], 0.0f);
}

TEST(Voices, LoopedSampleWraps) {
    auto s = std::make_shared<Sample>();
    s->samples = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    s->looped = true;
    s->loop_start = 2;
    // The loop end is exclusive: a position that lands exactly on 6.0 already wraps.
    s->loop_end = 6;
    Voice v = voice_with(envelope({{1, 32767}, {-1, 0}}));
    v.sample = s;
    v.pitch_factor = 1.5f;
    Sequencer seq = lone_voice(v);
    std::vector<float> buf(2 * 5);
    render_audio(seq, buf);
    // 0, 1.5, 3.0, 4.5, then 6.0 wraps to 2.0 and 7.5 -> 3.5
    EXPECT_NEAR(seq.voices[0].position, 3.5, 1e-9);
}

// One voice's frames by the rule, one at a time: the reference the block
// mixer must match bit for bit. Gains and rate stay as the voice has them.
std::vector<float> rule_frames(Voice v, std::size_t frames) {
    const Sample& sample = *v.sample;
    const std::size_t len = sample.samples.size();
    const double loop_start = sample.loop_start;
    // A loop end past the data is pulled back to the sample count, so the loop wraps where the
    // data stops.
    const double loop_end = std::min<double>(double(len), sample.loop_end);
    std::vector<float> out;
    double pos = v.position;
    bool free = false;
    for (std::size_t f = 0; f < frames; ++f) {
        float left = 0.0f, right = 0.0f;
        // Negative and NaN positions both fail the comparison and use index 0, since converting
        // them to an unsigned integer is undefined. The fraction below still uses the real
        // position: at -3.5 it is -3.5, which extends the line through the first two samples
        // backwards.
        const std::size_t i = pos > 0.0 ? static_cast<std::size_t>(pos) : 0;
        if (!free && !sample.looped && i + 1 >= len) free = true;
        if (!free) {
            const float s0 = i < len ? sample.samples[i] : 0.0f;
            // At the last sample the value is held. It is not blended with the loop start, even
            // for a looped sample.
            const float s1 = i + 1 < len ? sample.samples[i + 1] : s0;
            const float value = s0 + (s1 - s0) * float(pos - double(i));
            // Adding to 0.0 turns a product of negative zero into positive zero, a difference that
            // the bit comparison would see.
            left += v.left_gain * value;
            right += v.right_gain * value;
            pos += v.rate;
            // The second condition keeps an empty loop out of fmod, where a zero length would give
            // NaN. The remainder handles steps longer than the loop: with loop 40 to 90 and a step
            // of 200 from 0, the overshoot 110 leaves 10 after two laps, so the position becomes
            // 50.
            if (sample.looped && pos >= loop_end && loop_end > loop_start) {
                pos = loop_start + std::fmod(pos - loop_end, loop_end - loop_start);
            }
        }
        out.push_back(std::tanh(1.6f * left));
        out.push_back(std::tanh(1.6f * right));
    }
    return out;
}

TEST(Voices, BlocksMixAsTheRuleFrameByFrame) {
    // Stretches inside a sample take a fast form; loop ends, sample ends,
    // negative or odd positions and rates take the general one. Every output
    // value must have the rule's bits, over several ticks and blocks.
    auto varied = [](std::size_t n, bool looped, std::uint32_t start, std::uint32_t end) {
        auto s = std::make_shared<Sample>();
        for (std::size_t i = 0; i < n; ++i) s->samples.push_back(0.7f * std::sin(0.37f * float(i)) + 0.01f * float(i % 7));
        s->looped = looped;
        s->loop_start = start;
        s->loop_end = end;
        return s;
    };
    struct Case {
        const char* name;
        SampleRef sample;
        double position;
        float pitch;
        float output_rate;
    };
    const Case cases[] = {
        {"looped, inside", varied(4096, true, 1024, 4096), 0.0, 1.0f, 48000.0f},
        {"a position too fine for whole steps", varied(4096, true, 1024, 4096), 0.1, 1.0f, 48000.0f},
        {"a rate too fine for whole steps", varied(4096, true, 1024, 4096), 3.0, 0.0013f, 44100.0f},
        {"looped to its last sample", varied(64, true, 0, 64), 0.0, 0.9f, 48000.0f},
        {"negative start", varied(500, true, 10, 500), -3.5, 0.75f, 48000.0f},
        {"negative rate", varied(500, true, 10, 500), 40.25, -0.8f, 48000.0f},
        {"one-shot ending inside a block", varied(700, false, 0, 0), 0.0, 1.3f, 32000.0f},
        {"loop end past the data", varied(3000, true, 100, 9000), 2500.0, 2.9f, 48000.0f},
        {"empty loop", varied(2000, true, 500, 500), 0.0, 1.7f, 48000.0f},
        {"a step longer than the loop", varied(100, true, 40, 90), 0.0, 300.0f, 48000.0f},
        {"two-sample loop", varied(2, true, 0, 2), 0.0, 0.3f, 48000.0f},
        {"one sample", varied(1, true, 0, 1), 0.0, 1.0f, 48000.0f},
        {"runs longer than a block", varied(50000, true, 49990, 50000), 0.0, 7.7f, 192000.0f},
        {"standing still", varied(64, true, 0, 64), 10.5, 0.0f, 48000.0f},
        {"not a number", varied(64, true, 0, 64), 0.0, NAN, 48000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Voice v = voice_with(envelope({{1, 32767}, {-1, 0}}));
        v.sample = c.sample;
        v.pitch_factor = c.pitch;
        // Off centre, so the two sides get different gains and a swap of left and right would
        // show.
        v.pan = 40;
        Sequencer seq = lone_voice(v, c.output_rate);
        std::vector<float> first(2);
        render_audio(seq, first);  // the first tick sets gains and rate for good
        // The copy is made after that tick, so it carries the final gains and rate. The one
        // rendered frame has already moved the position, which is why both the copy and the live
        // voice are set to the case's start.
        Voice now = seq.voices[0];
        now.position = c.position;
        seq.voices[0].position = c.position;
        const std::size_t frames = 3000;
        std::vector<float> buf(2 * frames);
        render_audio(seq, buf);
        const std::vector<float> want = rule_frames(now, frames);
        for (std::size_t k = 0; k < buf.size(); ++k) {
            // Bits are compared because NaN never equals itself, which would fail the NaN row, and
            // because 0.0 == -0.0 would hide a wrong sign.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(buf[k]), std::bit_cast<std::uint32_t>(want[k])) << "value " << k;
        }
    }
}

TEST(Voices, PanAndLimiter) {
    Voice v = voice_with(envelope({{1, 32767}, {-1, 0}}));
    v.sample = flat_sample(64, 1.0f);
    Sequencer seq = lone_voice(v);
    // Detached voices keep the gain and pan they have: centre, gain 1.
    std::vector<float> buf(4);
    render_audio(seq, buf);
    const auto& pan = pan_table();
    // The two table indices add up to 127: 64 for the left and 63 for the right, so centre is not
    // perfectly even.
    EXPECT_FLOAT_EQ(buf[0], std::tanh(1.6f * pan[64]));
    EXPECT_FLOAT_EQ(buf[1], std::tanh(1.6f * pan[63]));

    seq.voices[0].pan = 0;
    seq.voices[0].gain = 1.0f;  // a sum of 1.0 on the left after the next tick
    // Ticks are about 178 frames apart at 32 kHz, so two more frames would not reach one. Clearing
    // the accumulator brings a tick to the next frame, and that tick picks up the new pan.
    seq.tick_accumulator = 0.0f;
    render_audio(seq, buf);
    EXPECT_EQ(buf[0], std::tanh(1.6f));
    EXPECT_EQ(buf[1], 0.0f);
    EXPECT_NEAR(std::tanh(1.6f), 0.9217f, 1e-4f);
}

TEST(Voices, SoloHearsOneChannelNumber) {
    // Players 0 and 1 both play a note on channels 5 and 6.
    support::ScriptBuilder s;
    s.op({0x95}).ref("chan").op({0x96}).ref("chan").label("idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("idle");
    s.label("chan").op({0xC1, 0x00, 0x90}).ref("layer").op({0xFD}).var(0x7FFF);
    s.label("layer").op({0xC1, 127, 0x27, 0x7F, 0xC0}).var(0x7FFF);
    Sequencer seq = new_sequencer(sound_data({s.build()}), 32000.0f);
    for (std::size_t p : {0, 1}) {
        play_sequence(seq, p, 0);
        seq.players[p].tempo = max_tempo;
    }
    seq.solo = true;
    seq.solo_channel = 5;
    ticks(seq, 3);
    // Two players with two channels each give four voices. Solo goes by channel number alone, so
    // channel 5 is heard on both players and channel 6 on neither.
    ASSERT_EQ(seq.voices.size(), 4u);
    for (const Voice& v : seq.voices) {
        SCOPED_TRACE(v.owner_channel);
        EXPECT_EQ(v.left_gain > 0.0f, v.owner_channel == 5);
    }
    // Player 0's voice on channel 5 was audible until now. Once detached it no longer counts as
    // channel 5, though owner_player still names the player it came from.
    stop_sequence(seq, 0);  // its voices let go and fall silent under solo
    ticks(seq, 1);
    for (const Voice& v : seq.voices) {
        if (v.owner_player == 0) {
            EXPECT_EQ(v.left_gain, 0.0f);
        }
    }
}

TEST(Voices, VibratoWaitsThenSwings) {
    Voice v = voice_with(envelope({{1, 32767}, {-1, 0}}));
    v.vibrato_depth = 4096;
    v.vibrato_rate = 1 << 14;  // 16 vibrato steps per tick
    v.vibrato_delay = 2;
    // At 32 kHz output the rate equals the pitch factor, so it can be compared with pitch table
    // entries directly. Entries 255 and 1 lie 127 steps either side of 128.
    Sequencer seq = lone_voice(v);
    ticks(seq, 2);
    EXPECT_EQ(seq.voices[0].rate, 1.0);
    ticks(seq, 1);  // phase 16: step 16 of 64, the top of the sine
    const auto& pitch = pitch_table();
    EXPECT_FLOAT_EQ(float(seq.voices[0].rate), pitch[255]);
    ticks(seq, 2);  // phase 48: the bottom
    EXPECT_FLOAT_EQ(float(seq.voices[0].rate), pitch[1]);
}

std::shared_ptr<Sample> sine_sample(std::size_t period, std::size_t cycles) {
    auto s = std::make_shared<Sample>();
    for (std::size_t i = 0; i < period * cycles; ++i) {
        // Taking i modulo the period makes the cycles identical, and whole cycles let the loop end
        // meet the start in phase.
        s->samples.push_back(0.5f * float(std::sin(2.0 * 3.14159265358979 * double(i % period) / double(period))));
    }
    s->looped = true;
    s->loop_end = static_cast<std::uint32_t>(s->samples.size());
    return s;
}

TEST(Tone, OneNoteSoundsAtItsFrequency) {
    // A 64-sample sine period at 32 kHz is 500 Hz on the reference note 39.
    struct Case {
        std::uint8_t key;
        double hz;
    };
    // Twelve keys double or halve the frequency; seven keys up multiply it by 2^(7/12), about
    // 1.49831. The 1% tolerance is well below the 6% of a single key, so a note that is one key
    // off fails.
    for (const Case c : {Case{39, 500.0}, Case{51, 1000.0}, Case{27, 250.0}, Case{46, 500.0 * 1.49831}}) {
        SCOPED_TRACE(int(c.key));
        Sequencer seq = new_sequencer(sound_data({support::one_note_sequence(c.key, 200)}, sine_sample(64, 4)), 48000.0f);
        play_sequence(seq, 0, 0);
        std::vector<float> buf(2 * 24000);
        render_audio(seq, buf);
        const double hz = measured_frequency(buf, 48000.0, 2400);
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01);
    }
}

}  // namespace
