#include "audio/render.hpp"

#include <algorithm>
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

// Adds one voice into `frames` stereo frames; stops at the end of a one-shot sample.
void mix_voice(Voice& v, float* out, std::size_t frames) {
    const std::vector<float>& data = v.sample->samples;
    const float* s = data.data();
    const std::size_t len = data.size();
    const bool looped = v.sample->looped;
    const double loop_start = v.sample->loop_start;
    const double loop_end = std::min<double>(double(len), v.sample->loop_end);
    const float lg = v.left_gain;
    const float rg = v.right_gain;
    const double rate = v.rate;
    double pos = v.position;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t i = pos > 0.0 ? static_cast<std::size_t>(pos) : 0;
        if (!looped && i + 1 >= len) {
            v.state = VoiceState::Free;
            break;
        }
        const float s0 = i < len ? s[i] : 0.0f;
        const float s1 = i + 1 < len ? s[i + 1] : s0;
        const float value = s0 + (s1 - s0) * float(pos - double(i));
        out[2 * f] += lg * value;
        out[2 * f + 1] += rg * value;
        pos += rate;
        if (looped && pos >= loop_end && loop_end > loop_start) {
            pos = loop_start + std::fmod(pos - loop_end, loop_end - loop_start);
        }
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
        std::fill(chunk, chunk + 2 * run, 0.0f);
        for (Voice& v : seq.voices) {
            if (v.state != VoiceState::Free && v.sample) mix_voice(v, chunk, run);
        }
        for (std::size_t f = 0; f < run; ++f) {
            float left = chunk[2 * f];
            float right = chunk[2 * f + 1];
            if (!seq.clips.empty()) {
                const float pcm = mix_pcm_voices(seq.clips, seq.output_rate) * player2_volume;
                left += pcm;
                right += pcm;
            }
            chunk[2 * f] = std::tanh(1.6f * left);
            chunk[2 * f + 1] = std::tanh(1.6f * right);
        }
        done += run;
    }
}

}  // namespace dunevar::audio
