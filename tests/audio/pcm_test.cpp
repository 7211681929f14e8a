/*
 * Mixes short sample clips and checks which voices are accepted, how they advance and fade, and
 * when they are dropped. add_pcm_voice appends to a plain vector, and each mix call returns a sum,
 * moves the positions on and removes finished voices. The last test holds the block mixer to the
 * results of the frame mixer, bit for bit.
 */
#include "audio/pcm.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

using namespace dunevar::audio;

// A constant level makes the mixed value show the gain and fade directly, with no effect from
// interpolation.
PcmClipRef clip(std::size_t n, std::uint32_t rate, float level = 1.0f) {
    return std::make_shared<PcmClip>(PcmClip{std::vector<float>(n, level), rate});
}

TEST(PcmVoices, Gains) {
    struct Case {
        float gain;
        std::size_t voices;
        float stored;
    };
    // Gains above 1 are stored as 1, but infinity is refused like NaN, zero and negative values,
    // so no voice is added. `stored` is not looked at in those cases.
    for (const Case c : {Case{1.5f, 1, 1.0f}, Case{0.5f, 1, 0.5f}, Case{0.0f, 0, 0}, Case{-0.5f, 0, 0},
                         Case{NAN, 0, 0}, Case{INFINITY, 0, 0}}) {
        SCOPED_TRACE(c.gain);
        std::vector<PcmVoice> voices;
        add_pcm_voice(voices, clip(10, 8000), c.gain);
        ASSERT_EQ(voices.size(), c.voices);
        if (c.voices) {
            EXPECT_EQ(voices[0].gain, c.stored);
        }
    }
    std::vector<PcmVoice> voices;
    // A clip with no samples and a null clip are both ignored.
    add_pcm_voice(voices, clip(0, 8000), 1.0f);
    add_pcm_voice(voices, nullptr, 1.0f);
    EXPECT_TRUE(voices.empty());
}

TEST(PcmVoices, ThirteenthDropsTheOldest) {
    std::vector<PcmVoice> voices;
    std::vector<PcmClipRef> clips;
    for (int i = 0; i < 13; ++i) {
        clips.push_back(clip(100, 8000));
        add_pcm_voice(voices, clips.back(), 1.0f);
        if (i == 0) voices[0].position = 99.5;  // almost finished: still the one to go
    }
    ASSERT_EQ(voices.size(), max_pcm_voices);
    // Voices stay in the order they were added, so clips 1 to 12 remain and age, not progress,
    // decides which one goes.
    EXPECT_EQ(voices.front().clip, clips[1]);
    EXPECT_EQ(voices.back().clip, clips[12]);
}

TEST(PcmVoices, AdvanceAndFade) {
    struct Case {
        std::size_t n;
        std::uint32_t rate;
        float output_rate;
        double step;
        double fade;
    };
    // The step is the clip rate over the output rate: 22050 / 48000 = 0.459375. The fade lasts 3
    // ms of the clip, 22050 * 0.003 = 66.15 samples, but at most half the clip, which is why 10
    // samples give 5 and not 24.
    const Case cases[] = {
        {10000, 22050, 48000.0f, 0.459375, 66.15},
        {100, 8000, 48000.0f, 1.0 / 6.0, 24.0},
        {10, 8000, 48000.0f, 1.0 / 6.0, 5.0},
        {100, 8000, 4000.0f, 1.0, 24.0},  // output below 8000 counts as 8000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<PcmVoice> voices;
        add_pcm_voice(voices, clip(c.n, c.rate), 1.0f);
        // Silent, yet the call still advances the voice by one step.
        EXPECT_EQ(mix_pcm_voices(voices, c.output_rate), 0.0f);  // fade 0 at position 0
        ASSERT_EQ(voices.size(), 1u);
        EXPECT_NEAR(voices[0].position, c.step, 1e-9);
        // At position p inside the fade-in, a clip of ones sounds p / fade.
        const float second = mix_pcm_voices(voices, c.output_rate);
        EXPECT_NEAR(second, c.step / c.fade, 1e-5);
    }
}

TEST(PcmVoices, InterpolatesAndDropsFinishedClips) {
    std::vector<PcmVoice> voices;
    auto ramp = std::make_shared<PcmClip>(PcmClip{{0.0f, 1.0f, 2.0f, 3.0f}, 8000});
    add_pcm_voice(voices, ramp, 1.0f);
    // Starting between samples 1.0 and 2.0 interpolates to 1.5, which the fade then scales.
    voices[0].position = 1.5;  // fade h = 2: min(1.5 / 2, 2.5 / 2) = 0.75
    EXPECT_FLOAT_EQ(mix_pcm_voices(voices, 16000.0f), 1.5f * 0.75f);
    EXPECT_EQ(voices[0].position, 2.0);
    // The step is 8000 / 16000 = 0.5, so three calls go from 2.0 to 3.5, still inside the 4
    // samples.
    for (int i = 0; i < 3; ++i) mix_pcm_voices(voices, 16000.0f);
    ASSERT_EQ(voices.size(), 1u);
    mix_pcm_voices(voices, 16000.0f);  // 3.5 -> 4.0: past the end
    EXPECT_TRUE(voices.empty());
}

TEST(PcmVoices, ABlockMixesAsFrameByFrame) {
    // Voice by voice over a block gives each frame the sum frame by frame
    // would, and says how many frames began with a clip still playing.
    auto ramp = [](std::size_t n, std::uint32_t rate) {
        auto c = std::make_shared<PcmClip>();
        // The values vary and are not centred on zero, so a wrong position or a skipped voice
        // changes the sum.
        for (std::size_t i = 0; i < n; ++i) c->samples.push_back(std::sin(0.1f * float(i)) - 0.3f);
        c->sample_rate = rate;
        return PcmClipRef(std::move(c));
    };
    struct Case {
        const char* name;
        std::vector<PcmClipRef> clips;
        float output_rate;
        std::size_t heard;
    };
    // `heard` follows the longest-lasting clip. In "all end inside", 30 samples at 44100 / 48000 =
    // 0.91875 per frame last 32.7 frames, so 33 frames begin with it playing, while the other clip
    // stops after 27. A rate of 0 gives step 0, so that clip lasts the whole block.
    const Case cases[] = {
        {"none", {}, 48000.0f, 0},
        {"all play through", {ramp(5000, 22050), ramp(9000, 44100)}, 48000.0f, 100},
        {"one ends inside", {ramp(5000, 22050), ramp(40, 44100), ramp(9000, 8000)}, 48000.0f, 100},
        {"all end inside", {ramp(30, 44100), ramp(12, 22050)}, 48000.0f, 33},
        {"a clip that never moves", {ramp(30, 0), ramp(12, 44100)}, 48000.0f, 100},
        {"slow output", {ramp(300, 22050), ramp(200, 44100)}, 4000.0f, 100},
        {"twelve", std::vector<PcmClipRef>(12, ramp(70, 32000)), 32000.0f, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PcmVoice> block;
        for (std::size_t k = 0; k < c.clips.size(); ++k) add_pcm_voice(block, c.clips[k], 0.25f + 0.05f * float(k));
        // Copied before the block is mixed, so both mixers start from the same positions.
        std::vector<PcmVoice> frames = block;
        std::vector<float> sums(100, 9.0f);
        EXPECT_EQ(mix_pcm_block(block, c.output_rate, sums), c.heard);
        for (std::size_t f = 0; f < c.heard; ++f) {
            ASSERT_FALSE(frames.empty());
            // Comparing bits allows no rounding difference, so the block mixer has to add the
            // voices in the same order as the frame mixer.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(sums[f]),
                      std::bit_cast<std::uint32_t>(mix_pcm_voices(frames, c.output_rate)))
                << "frame " << f;
        }
        // Fewer frames than the block holds means that the last clip ended, so the frame mixer
        // must have dropped its voices too.
        if (c.heard < sums.size()) {
            EXPECT_TRUE(frames.empty());
        }
        ASSERT_EQ(block.size(), frames.size());
        for (std::size_t k = 0; k < block.size(); ++k) {
            EXPECT_EQ(block[k].clip, frames[k].clip);
            // Both sides must be ready to continue from the same place in the next block.
            EXPECT_EQ(block[k].position, frames[k].position);
        }
    }
}

}  // namespace
