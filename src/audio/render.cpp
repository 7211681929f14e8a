#include "audio/render.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <numbers>

#include "audio/interpreter.hpp"
#include "audio/tables.hpp"

namespace dunevar::audio {
namespace {

// Returns the envelope value of this tick (0..1).
float step_envelope(Voice& v) {
    const auto& points = v.envelope ? v.envelope->points : default_envelope()->points;
    if (v.state == VoiceState::ReadPoint) {
        for (int visits = 0;; ++visits) {
            if (v.envelope_index >= points.size() || visits == envelope_visit_limit) {
                v.state = VoiceState::Hang;
                break;
            }
            const EnvelopePoint pt = points[v.envelope_index];
            if (pt.delay == 0) {
                v.state = VoiceState::Free;
                return 0.0f;
            }
            if (pt.delay == -3) {
                v.envelope_index = 0;
                continue;
            }
            if (pt.delay == -2) {
                v.envelope_index = static_cast<std::size_t>(std::max<std::int16_t>(pt.arg, 0));
                continue;
            }
            if (pt.delay == -1) {
                v.state = VoiceState::Hang;
                break;
            }
            const std::int32_t d = pt.delay;
            const std::int32_t ticks = std::max(d < 4 ? d : (3 * d) >> 2, 1);
            const float t = float(pt.arg) / 32767.0f;
            v.segment_ticks = ticks;
            v.level_step = (t * t - v.level) / float(ticks);
            ++v.envelope_index;
            v.state = VoiceState::Ramp;
            break;
        }
    }
    switch (v.state) {
        case VoiceState::Ramp:
            v.level += v.level_step;
            if (v.segment_ticks-- <= 1) v.state = VoiceState::ReadPoint;
            break;
        case VoiceState::Release:
            v.level -= v.release_step;
            if (v.sustain_level != 0.0f) {
                if (v.level < v.sustain_level) {
                    v.level = v.sustain_level;
                    v.state = VoiceState::Sustain;
                    v.sustain_countdown = 128;
                }
            } else if (v.level < 0.00001f) {
                v.level = 0.0f;
                v.state = VoiceState::Free;
            }
            break;
        case VoiceState::ReleaseFull:
            v.level -= v.release_step;
            if (v.level < 0.00001f) {
                v.level = 0.0f;
                v.state = VoiceState::Free;
            }
            break;
        case VoiceState::Sustain:
            if (v.sustain_countdown <= 1) v.state = VoiceState::ReleaseFull;
            --v.sustain_countdown;
            break;
        default: break;
    }
    if (v.state == VoiceState::Free) return 0.0f;
    return std::clamp(v.level, 0.0f, 1.0f);
}

float vibrato_factor(Voice& v) {
    if (v.vibrato_depth == 0) return 1.0f;
    if (v.vibrato_delay >= 1) {
        --v.vibrato_delay;
        return 1.0f;
    }
    v.vibrato_phase += v.vibrato_rate;
    const std::uint32_t k = (v.vibrato_phase >> 10) & 63;
    const float s = std::sin(2.0f * std::numbers::pi_v<float> * float(k) / 64.0f);
    const std::int32_t j = std::clamp(static_cast<std::int32_t>(s * 127.0f) + 128, 0, 255);
    return (pitch_table()[j] - 1.0f) * float(v.vibrato_depth) / 4096.0f + 1.0f;
}

// Takes pitch, gain and pan from the voice's layer while it still plays the
// voice; otherwise lets the voice go.
void follow_owner(Sequencer& seq, std::size_t index) {
    Voice& v = seq.voices[index];
    if (!v.attached) return;
    if (v.owner_player < seq.players.size()) {
        SeqPlayer& pl = seq.players[v.owner_player];
        SeqChannel& ch = pl.channels[v.owner_channel];
        auto& slot = ch.layers[v.owner_layer];
        if (slot && slot->voice == index) {
            NoteLayer& layer = *slot;
            v.pitch_factor = layer.pitch * ch.frequency_scale;
            const float u = ch.volume * ch.volume_scale * pl.fade_volume * pl.volume_scale;
            v.gain = u * u * pl.volume * layer.velocity;
            const std::int32_t w = ch.pan_weight;
            const std::int32_t pan = (w * ch.pan + (128 - w) * layer.pan) >> 7;
            v.pan = static_cast<std::uint8_t>(std::clamp(pan, 0, 127));
            if (layer.portamento_active) {
                layer.portamento_progress = std::min(layer.portamento_progress + layer.portamento_speed / 127.0f, 1.0f);
                v.portamento_factor = layer.portamento_extent * layer.portamento_progress + 1.0f;
            }
            return;
        }
    }
    v.attached = false;
    v.state = VoiceState::ReleaseFull;
    v.release_step = 1.0f / 3.0f;
}

// Frames mixed at a time: the voices add into left and right accumulators
// of this many frames, which stay in the first-level cache.
constexpr std::size_t block_frames = 512;

// One frame of one voice as the general rule has it: the taps tested
// against the sample's length, the loop wrap tested after the step.
// False when a one-shot sample has ended (the voice is then free).
struct VoiceMix {
    const float* s;
    std::size_t len;
    bool looped;
    double loop_start;
    double loop_end;  // min(length, loop end)
    double rate;
    float lg, rg;

    bool wraps(double pos) const { return looped && pos >= loop_end && loop_end > loop_start; }
    double wrapped(double pos) const { return loop_start + std::fmod(pos - loop_end, loop_end - loop_start); }

    bool frame(double& pos, float& left, float& right) const {
        const std::size_t i = pos > 0.0 ? static_cast<std::size_t>(pos) : 0;
        if (!looped && i + 1 >= len) return false;
        const float s0 = i < len ? s[i] : 0.0f;
        const float s1 = i + 1 < len ? s[i + 1] : s0;
        const float value = s0 + (s1 - s0) * float(pos - double(i));
        left += lg * value;
        right += rg * value;
        pos += rate;
        if (wraps(pos)) pos = wrapped(pos);
        return true;
    }
};

// The largest exponent e with x a whole multiple of 2^e; zero is a
// multiple of every power. x is finite.
int grain_exponent(double x) {
    if (x == 0.0) return std::numeric_limits<int>::max();
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>(bits >> 52 & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return -1074 + std::countr_zero(fraction);  // subnormal
    return biased - 1075 + std::countr_zero(fraction | std::uint64_t{1} << 52);
}

// 2^e for e in [-1022, 1023].
double power_of_two(int e) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// Finest grain a stretch may have: its fractions then fit 31 bits.
constexpr int finest_grain = -31;

// Adds the frames of a stretch whose positions all lie inside the sample,
// before its last sample and the loop's end. Position k is (p + k x r) /
// 2^shift exactly, in whole numbers: its integer part and its fraction come
// out of a shift and a mask, and the fraction, at most 31 bits, rounds to
// the same float as the rule's difference of doubles does. Two simple passes
// over the block, so the compiler can run them on several frames at once.
void mix_stretch(const float* s, std::int64_t p, std::int64_t r, int shift, float lg, float rg, float* left,
                 float* right, std::size_t frames) {
    const auto n = static_cast<std::int32_t>(frames);
    const std::int64_t mask = (std::int64_t{1} << shift) - 1;
    const auto scale = static_cast<float>(power_of_two(-shift));
    std::array<std::int32_t, block_frames> at;
    std::array<float, block_frames> frac;
    for (std::int32_t k = 0; k < n; ++k) {
        at[k] = static_cast<std::int32_t>(p >> shift);
        frac[k] = float(static_cast<std::int32_t>(p & mask)) * scale;
        p += r;
    }
    for (std::int32_t k = 0; k < n; ++k) {
        const float s0 = s[at[k]];
        const float value = s0 + (s[at[k] + 1] - s0) * frac[k];
        left[k] += lg * value;
        right[k] += rg * value;
    }
}

// Adds one voice into `frames` frames of the accumulators; stops at the end
// of a one-shot sample. Where the position moves forward through the inside
// of the sample, away from its end and the loop's end, the frames take the
// plain form with no tests; every other frame goes through the general rule.
// Both give the same bits: the same operations in the same order.
void mix_voice(Voice& v, float* left, float* right, std::size_t frames) {
    const std::vector<float>& data = v.sample->samples;
    const std::size_t len = data.size();
    VoiceMix m{data.data(), len, v.sample->looped, double(v.sample->loop_start),
               std::min<double>(double(len), v.sample->loop_end), v.rate, v.left_gain, v.right_gain};
    // Positions below this have both taps inside the sample and no wrap after the step.
    const double wrap_at = m.looped && m.loop_end > m.loop_start ? m.loop_end : HUGE_VAL;
    const double plain_end =
        len > 1 && len <= std::size_t{1} << 31 ? std::min(double(len - 1), wrap_at) : 0.0;
    const double rate = m.rate;
    const int rate_grain = grain_exponent(rate);
    double pos = v.position;
    std::size_t f = 0;
    while (f < frames) {
        if (rate >= 0.0 && pos >= 0.0 && pos < plain_end) {
            // The rule steps the position one addition per frame. While every
            // position is a whole multiple of the two's grain small enough to be
            // held exactly, those additions are exact and position k is p0 + k x
            // rate, so the frames need not wait for one another.
            const std::size_t most = frames - f;
            const int grain = std::min(grain_exponent(pos), rate_grain);
            const bool exact = grain == std::numeric_limits<int>::max() ||
                               (grain >= finest_grain && pos + double(most) * rate < power_of_two(std::min(grain + 52, 1023)));
            if (exact) {
                std::size_t n = most;
                if (rate > 0.0) {
                    const double room = (plain_end - pos) / rate;
                    if (room < double(most)) n = static_cast<std::size_t>(room);
                    while (n < most && pos + double(n) * rate < plain_end) ++n;
                    while (n > 0 && !(pos + double(n - 1) * rate < plain_end)) --n;
                }
                const int shift = std::clamp(-grain, 0, -finest_grain);
                const double unit = power_of_two(shift);
                mix_stretch(m.s, static_cast<std::int64_t>(pos * unit), static_cast<std::int64_t>(rate * unit), shift,
                            m.lg, m.rg, left + f, right + f, n);
                pos = pos + double(n) * rate;
                f += n;
            } else {
                for (; f < frames && pos < plain_end; ++f) {
                    const auto i = static_cast<std::int64_t>(pos);
                    const float s0 = m.s[i];
                    const float value = s0 + (m.s[i + 1] - s0) * float(pos - double(i));
                    left[f] += m.lg * value;
                    right[f] += m.rg * value;
                    pos += rate;
                }
            }
            if (m.wraps(pos)) pos = m.wrapped(pos);
            continue;
        }
        if (!m.frame(pos, left[f], right[f])) {
            v.state = VoiceState::Free;
            break;
        }
        ++f;
    }
    v.position = pos;
}

}  // namespace

void audio_tick(Sequencer& seq) {
    for (std::size_t p = 0; p < seq.players.size(); ++p) sequence_step(seq, p);
    const auto& pan = pan_table();
    for (std::size_t i = 0; i < seq.voices.size(); ++i) {
        if (seq.voices[i].state == VoiceState::Free) continue;
        follow_owner(seq, i);
        Voice& v = seq.voices[i];
        const float envelope = step_envelope(v);
        const float vibrato = vibrato_factor(v);
        v.rate = vibrato * v.pitch_factor * v.portamento_factor * 32000.0f / seq.output_rate;
        float g = envelope * v.gain;
        if (seq.solo && !(v.attached && v.owner_channel == seq.solo_channel)) g = 0.0f;
        v.left_gain = g * pan[v.pan & 127];
        v.right_gain = g * pan[127 - (v.pan & 127)];
    }
}

void render_audio(Sequencer& seq, std::span<float> buffer) {
    const std::size_t frames = buffer.size() / 2;
    float* out = buffer.data();
    const float period = seq.output_rate / ticks_per_second;
    const float player2_volume = seq.players.size() > 2 ? seq.players[2].volume : 0.0f;

    std::size_t done = 0;
    while (done < frames) {
        if (seq.tick_accumulator <= 0.0f) {
            audio_tick(seq);
            seq.tick_accumulator += period;
        }
        // Frames up to the next tick share the voices' gains and rates.
        std::size_t run = 0;
        do {
            seq.tick_accumulator -= 1.0f;
            ++run;
        } while (seq.tick_accumulator > 0.0f && done + run < frames);

        float* chunk = out + 2 * done;
        for (std::size_t b = 0; b < run; b += block_frames) {
            const std::size_t n = std::min(block_frames, run - b);
            std::array<float, block_frames> left{};
            std::array<float, block_frames> right{};
            for (Voice& v : seq.voices) {
                if (v.state != VoiceState::Free && v.sample) mix_voice(v, left.data(), right.data(), n);
            }
            if (!seq.clips.empty()) {
                std::array<float, block_frames> pcm;
                const std::size_t heard = mix_pcm_block(seq.clips, seq.output_rate, std::span(pcm.data(), n));
                for (std::size_t f = 0; f < heard; ++f) {
                    const float p = pcm[f] * player2_volume;
                    left[f] += p;
                    right[f] += p;
                }
            }
            float* const o = chunk + 2 * b;
            for (std::size_t f = 0; f < n; ++f) {
                o[2 * f] = std::tanh(1.6f * left[f]);
                o[2 * f + 1] = std::tanh(1.6f * right[f]);
            }
        }
        done += run;
    }
}

}  // namespace dunevar::audio
