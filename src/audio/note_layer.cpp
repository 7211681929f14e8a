/*
 * Runs the note layers of a channel and turns their notes into voices. process_layer handles one
 * layer for one tatum: it counts down the current note or, when that is over, reads commands up to
 * the next note or rest. play_note settles the timing first, then the sample, pitch and envelope,
 * and start_voice claims a slot in seq.voices. Layer and voice refer to each other, the layer by
 * slot index and the voice by player, channel and layer number, so both sides have to be kept in
 * step whenever a slot is reused.
 */
#include "audio/note_layer.hpp"

#include <algorithm>

#include "audio/interpreter.hpp"
#include "audio/tables.hpp"

namespace dunevar::audio {
namespace {

const Bank* channel_bank(const Sequencer& seq, const SeqChannel& ch) {
    if (!seq.data || ch.bank >= seq.data->banks.size()) return nullptr;
    return &seq.data->banks[ch.bank];
}

// Bank slots can be empty, so an absent bank, a number out of range and an empty slot all come
// back as null.
const Instrument* bank_instrument(const Bank* bank, std::uint8_t number) {
    if (!bank || number >= bank->instruments.size() || !bank->instruments[number]) return nullptr;
    return &*bank->instruments[number];
}

// A slot for a new voice: a free one, else a new one while the list may
// grow, else the least audible one, detached voices before attached ones.
// One pass finds the first free voice and, on the way, the least audible
// one; the best so far is kept in registers, not looked up again per voice.
std::size_t claim_voice_slot(Sequencer& seq) {
    // The search is seeded with voice 0, and on a tie the earlier voice stays the choice. With
    // nothing free, a detached voice at loudness 0.8 is taken before an attached one at 0.1,
    // because attachment is compared before loudness.
    const std::size_t count = seq.voices.size();
    const Voice* const voices = seq.voices.data();
    std::size_t best = 0;
    bool best_attached = count > 0 && voices[0].attached;
    float best_loudness = count > 0 ? voices[0].level * voices[0].gain : 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const Voice& a = voices[i];
        if (a.state == VoiceState::Free) return i;
        const float loudness = a.level * a.gain;
        const bool lower = a.attached != best_attached ? !a.attached : loudness < best_loudness;
        if (lower) {
            best = i;
            best_attached = a.attached;
            best_loudness = loudness;
        }
    }
    if (count < max_voices) {
        // Growing the list may move the voices, so no reference into it may be held across this
        // call. Layers store an index for that reason.
        seq.voices.emplace_back();
        return count;
    }
    return best;
}

// Clears the link of the layer that still plays a voice about to be reused.
void unlink_voice(Sequencer& seq, std::size_t index) {
    // The former owner may have moved on to another voice since, so its link is cleared only if it
    // still names this slot. Without this, two layers would refer to the same voice.
    const Voice& v = seq.voices[index];
    if (v.owner_player >= seq.players.size()) return;
    auto& layer = seq.players[v.owner_player].channels[v.owner_channel].layers[v.owner_layer];
    if (layer && layer->voice == index) layer->voice.reset();
}

void start_voice(Sequencer& seq, std::size_t p, std::size_t c, std::size_t n, const EnvelopeRef& envelope,
                 std::uint8_t release_rate) {
    const SeqChannel& ch = seq.players[p].channels[c];
    NoteLayer& layer = *seq.players[p].channels[c].layers[n];
    // A voice gets one fixed depth and rate: the larger of the two extents, and the target rate,
    // or 2048 when that is 0.
    const std::int32_t depth = std::max(ch.vibrato_extent_target, ch.vibrato_extent_start);
    const std::int32_t rate = ch.vibrato_rate_target != 0 ? ch.vibrato_rate_target : 2048;

    // A continuous layer keeps its sounding voice when the next note uses the same sample, so the
    // sound is not struck again and the new envelope and release rate are not applied. The owner
    // fields are compared because the slot may have gone to another layer in the meantime.
    if (layer.continuous && layer.voice && *layer.voice < seq.voices.size()) {
        const Voice& v = seq.voices[*layer.voice];
        if (v.attached && v.owner_player == p && v.owner_channel == c && v.owner_layer == n &&
            v.sample == layer.sample) {
            return;
        }
    }

    const std::size_t index = claim_voice_slot(seq);
    // This has to happen before the slot is overwritten below, since the old owner is read from
    // the voice itself.
    unlink_voice(seq, index);
    Voice& v = seq.voices[index];
    v = Voice{};
    v.attached = true;
    v.owner_player = p;
    v.owner_channel = c;
    v.owner_layer = n;
    v.state = VoiceState::ReadPoint;
    v.sample = layer.sample;
    v.envelope = envelope;
    // A release rate of 128 gives a step of 0.05.
    v.release_step = float(release_rate) / 2560.0f;
    v.vibrato_rate = static_cast<std::uint32_t>(rate);
    v.vibrato_depth = depth;
    v.vibrato_delay = ch.vibrato_delay;
    layer.voice = index;
}

// Plays (or rests) the note of command `cmd` whose operands follow.
void play_note(Sequencer& seq, std::size_t p, std::size_t c, std::size_t n, ScriptReader& r, std::uint8_t cmd) {
    SeqPlayer& pl = seq.players[p];
    SeqChannel& ch = pl.channels[c];
    NoteLayer& layer = *ch.layers[n];
    // The low six bits are the key, 0 to 63, and the top two select which operands follow.
    const std::int32_t key = cmd & 0x3F;
    const std::uint8_t form = cmd & 0xC0;

    std::int32_t delay = 0;
    // Large notes read a delay, a velocity and a gate in that order; form 0x40 leaves out the gate
    // and takes 0, and form 0x80 leaves out the delay and repeats the last one. Small notes carry
    // at most a delay and use the velocity and gate set by earlier commands.
    if (ch.large_notes) {
        if (form != 0x80) {
            delay = layer.last_delay = r.var();
        } else {
            delay = layer.last_delay;
        }
        layer.velocity = velocity_from_byte(std::min<std::uint32_t>(r.byte(), 127));
        layer.gate = form == 0x40 ? 0 : r.byte();
    } else if (form == 0x00) {
        delay = layer.last_delay = r.var();
    } else {
        delay = form == 0x40 ? layer.short_note_delay : layer.last_delay;
    }

    layer.delay = delay;
    // Despite its name this is the silent tail of the note, because process_layer releases the
    // voice once the countdown has fallen to it. Delay 48 with gate 64 gives 12: the note sounds
    // for 36 tatums and rests for 12. Gate 0 leaves no gap.
    layer.note_duration = (delay * layer.gate) >> 8;
    layer.resting = false;

    InstrumentKind kind;
    std::uint8_t number;
    // The layer's own instrument comes before the channel's. With neither, the note rests but
    // keeps the delay set above, so the layer stays in time.
    if (layer.instrument_kind != InstrumentKind::None) {
        kind = layer.instrument_kind;
        number = layer.instrument;
    } else if (ch.instrument_valid) {
        kind = ch.instrument_kind;
        number = ch.instrument;
    } else {
        layer.resting = true;
        return;
    }

    EnvelopeRef envelope = layer.envelope;
    std::uint8_t release_rate = layer.release_rate;
    // The bank is looked up for each note, so after a bank change on the channel the same
    // instrument number can play a different sound.
    const Bank* bank = channel_bank(seq, ch);

    if (kind == InstrumentKind::Drums) {
        // The key and the two transpositions choose the drum, while the player's transposition is
        // left out. A sum out of range is clamped here; for pitched notes it makes the note rest.
        const std::int32_t drum_number = std::clamp(key + ch.transposition + layer.transposition, 0, 255);
        if (!bank || std::size_t(drum_number) >= bank->drums.size() || !bank->drums[drum_number]) {
            layer.resting = true;
            return;
        }
        const Drum& drum = *bank->drums[drum_number];
        envelope = drum.envelope;
        release_rate = drum.release_rate;
        if (!layer.ignore_drum_pan) layer.pan = drum.pan;
        // A drum plays at its own tuning, without the frequency of a note.
        layer.pitch = drum.sound.sample ? drum.sound.tuning : 1.0f;
        layer.sample = drum.sound.sample;
    } else if (kind == InstrumentKind::Bank) {
        const std::int32_t note = pl.transposition + ch.transposition + layer.transposition + key;
        if (note < 0 || note >= 128) {
            layer.resting = true;
            return;
        }
        // A missing instrument is a sound without sample: the pitch is still
        // set (a held voice of a continuous layer follows it), then the note rests.
        const BankSound* sound = nullptr;
        if (const Instrument* inst = bank_instrument(bank, number)) {
            // A slide picks its sample by the higher of its two ends, so it stays on one sample
            // throughout. Note 40 with target 60 and a key_high of 55 uses the high sound,
            // although note 40 alone might use the normal one.
            const std::int32_t k =
                layer.portamento_mode != 0 ? std::max<std::int32_t>(note, layer.portamento_target) : note;
            sound = k < inst->key_low ? &inst->low : k > inst->key_high ? &inst->high : &inst->normal;
            if (layer.instrument_kind == InstrumentKind::None) {
                envelope = inst->envelope;
                release_rate = inst->release_rate;
            }
        }
        const float tuning = sound && sound->sample ? sound->tuning : 1.0f;
        const auto& freq = note_frequency_table();
        const float base = freq[note] * tuning;
        const std::uint8_t mode = layer.portamento_mode;
        if (mode != 0) {
            const std::uint8_t shape = mode & 0x7F;
            // Shapes 1, 3 and 5 begin at the target's pitch, and the extent is the relative change
            // needed to arrive at the note: from 220 to 440 it is 440 / 220 - 1 = 1.
            const float start = shape == 1 || shape == 3 || shape == 5 ? freq[layer.portamento_target] * tuning : base;
            layer.portamento_active = true;
            layer.portamento_extent = base / start - 1.0f;
            // A time of 0 counts as 1 to avoid dividing by zero; a time of 127 gives speed 1.
            layer.portamento_speed = 127.0f / float(std::max(layer.portamento_time, 1));
            layer.portamento_progress = 0.0f;
            layer.pitch = start;
        } else {
            layer.portamento_active = false;
            layer.pitch = base;
        }
        layer.sample = sound ? sound->sample : nullptr;
    } else {
        layer.resting = true;
        return;
    }

    if (!layer.sample) {
        layer.resting = true;
        return;
    }
    start_voice(seq, p, c, n, envelope, release_rate);
}

}  // namespace

// The old layer's voice is released before that layer is replaced, since the link to it goes with
// the layer. The channel's envelope is taken over at this moment, so a later change on the channel
// does not reach the layer's own copy.
void start_layer(Sequencer& seq, std::size_t player, std::size_t channel, std::size_t n, std::uint64_t offset) {
    free_layer(seq, player, channel, n);
    SeqChannel& ch = seq.players[player].channels[channel];
    NoteLayer layer;
    layer.envelope = ch.envelope;
    layer.script.pc = offset;
    ch.layers[n] = std::move(layer);
}

// The layer must exist, as it is dereferenced without a check; sequence_step tests for that before
// calling.
void process_layer(Sequencer& seq, std::size_t p, std::size_t c, std::size_t n) {
    SeqPlayer& pl = seq.players[p];
    SeqChannel& ch = pl.channels[c];
    NoteLayer& layer = *ch.layers[n];

    if (layer.delay >= 2) {
        --layer.delay;
        // The resting flag makes the release happen once, not again on each remaining tatum of the
        // note.
        if (!layer.resting && layer.delay <= layer.note_duration) {
            layer.resting = true;
            free_layer(seq, p, c, n);
        }
        return;
    }
    // A continuous layer keeps its voice here so that start_voice can hold it over into the next
    // note.
    if (!layer.continuous) free_layer(seq, p, c, n);
    // Modes 1 and 2 last for a single note. The comparison is with the whole byte, so 0x81 has the
    // same shape as 1 but stays in force for the notes that follow.
    if (layer.portamento_mode == 1 || layer.portamento_mode == 2) layer.portamento_mode = 0;

    ScriptReader r(pl.sequence, layer.script);
    for (int count = 0; count < script_command_limit; ++count) {
        const std::uint8_t cmd = r.byte();
        if (cmd < 0xC0) {
            play_note(seq, p, c, n, r, cmd);
            return;
        }
        if (cmd >= 0xD0 && cmd <= 0xDF) {
            const std::size_t i = cmd & 0x0F;
            // Sixteen short commands index a table in the sequence if the sequence script has set
            // one, and the built-in table otherwise. The gate commands below work the same way.
            const std::uint32_t t = pl.velocity_table ? sequence_byte(pl.sequence, *pl.velocity_table + i)
                                                      : builtin_velocities[i];
            layer.velocity = velocity_from_byte(t);
            continue;
        }
        if (cmd >= 0xE0 && cmd <= 0xEF) {
            const std::size_t i = cmd & 0x0F;
            layer.gate = pl.duration_table ? sequence_byte(pl.sequence, *pl.duration_table + i) : builtin_gates[i];
            continue;
        }
        switch (cmd) {
            case 0xC0:
                layer.delay = r.var();
                // Marking the rest keeps the countdown from comparing against note_duration, which
                // still belongs to the previous note.
                layer.resting = true;
                return;
            case 0xC1: layer.velocity = velocity_from_byte(r.byte()); break;
            case 0xC2: layer.transposition = r.signed_byte(); break;
            case 0xC3: layer.short_note_delay = r.var(); break;
            case 0xC4: layer.continuous = true; break;
            case 0xC5: layer.continuous = false; break;
            case 0xC6: {
                const std::uint8_t i = r.byte();
                // A number missing from the bank sends the layer back to the channel's instrument.
                // 127 selects drums, and higher numbers select the Other kind, for which play_note
                // rests.
                if (i < 127) {
                    if (const Instrument* inst = bank_instrument(channel_bank(seq, ch), i)) {
                        layer.instrument_kind = InstrumentKind::Bank;
                        layer.instrument = i;
                        layer.envelope = inst->envelope;
                        layer.release_rate = inst->release_rate;
                    } else {
                        layer.instrument_kind = InstrumentKind::None;
                    }
                } else if (i == 127) {
                    layer.instrument_kind = InstrumentKind::Drums;
                } else {
                    layer.instrument_kind = InstrumentKind::Other;
                    if (i == 255) layer.release_rate = 0;
                }
                break;
            }
            case 0xC7: {
                const std::uint8_t mode = r.byte();
                // The target is transposed when this command is read, the note itself when it is
                // played, so a transposition changed in between affects only the note. A target
                // outside 0 to 127 becomes 0, which keeps it a valid index into the frequency
                // table.
                const std::int32_t target = pl.transposition + ch.transposition + layer.transposition + r.byte();
                layer.portamento_mode = mode;
                layer.portamento_target = target >= 0 && target < 128 ? static_cast<std::uint8_t>(target) : 0;
                // The top bit of the mode also decides the size of the time operand: one byte with
                // it, variable length without.
                layer.portamento_time = mode >= 0x80 ? r.byte() : r.var();
                break;
            }
            case 0xC8: layer.portamento_mode = 0; break;
            case 0xC9: layer.gate = r.byte(); break;
            case 0xCA: layer.pan = r.byte(); break;
            case 0xCB: {
                // The offset is read in a statement of its own because the release rate byte
                // follows it in the script.
                const std::uint16_t offset = r.word();
                layer.envelope = std::make_shared<const VolumeEnvelope>(read_sequence_envelope(pl.sequence, offset));
                layer.release_rate = r.byte();
                break;
            }
            case 0xCC: layer.ignore_drum_pan = true; break;
            case 0xF4: script_jump_relative(layer.script, r.signed_byte()); break;
            case 0xF7: script_loop_end(layer.script); break;
            case 0xF8: script_loop_start(layer.script, r.byte()); break;
            case 0xFB: layer.script.pc = r.word(); break;
            case 0xFC: {
                const std::uint16_t target = r.word();
                script_call(layer.script, target);
                break;
            }
            case 0xFF:
                // Outside a call this ends the layer: it is no longer processed, and channel
                // command 0x0 reads it as finished.
                if (script_return(layer.script)) break;
                layer.enabled = false;
                layer.finished = true;
                free_layer(seq, p, c, n);
                return;
            default: break;  // 0xCD-0xCF, 0xF0-0xF3, 0xF5, 0xF6, 0xF9, 0xFA, 0xFD, 0xFE
        }
    }
    layer.enabled = false;  // a script that never reaches a note is cut off for good
}

}  // namespace dunevar::audio
