/*
 * Moves one sequence player forward by one audio tick and interprets its two upper script levels,
 * the sequence script and the channel scripts. sequence_step drives it: fade and tempo come first,
 * and once a tatum is due the sequence script runs, its channel starts and stops are applied,
 * waiting sounds are delivered, and then the channel scripts and note layers run. Both
 * interpreters read through a ScriptReader bound to the level's own script state, so a jump
 * decides where the next byte comes from. Each level also keeps a working value between batches,
 * which conditional branches test and other commands use as an index.
 */
#include "audio/interpreter.hpp"

#include <algorithm>

#include "audio/note_layer.hpp"
#include "audio/tables.hpp"

namespace dunevar::audio {

// The bytes are fetched one at a time, high byte first: 0x12 0x34 gives 0x1234. A word that
// straddles the end keeps its real high byte and gets 0xFF below it.
std::uint16_t sequence_word(std::span<const std::uint8_t> sequence, std::uint64_t at) {
    return static_cast<std::uint16_t>(sequence_byte(sequence, at) << 8 | sequence_byte(sequence, at + 1));
}

// The point that ends the walk is stored too, so the result is never empty. An offset past the end
// yields the single point (-1, -1), because 0xFFFF reads as a negative delay; missing data
// therefore ends the envelope by itself.
VolumeEnvelope read_sequence_envelope(std::span<const std::uint8_t> sequence, std::uint64_t offset) {
    VolumeEnvelope env;
    env.points.reserve(envelope_max_points);
    for (std::uint64_t at = offset; env.points.size() < envelope_max_points; at += 4) {
        const auto delay = static_cast<std::int16_t>(sequence_word(sequence, at));
        const auto arg = static_cast<std::int16_t>(sequence_word(sequence, at + 2));
        env.points.push_back({delay, arg});
        if (delay <= 0) break;
    }
    return env;
}

namespace {

// Address of entry `value` of a table of 16-bit entries (wrapping like the
// player's own address arithmetic).
std::uint64_t table_entry(std::uint64_t table, std::int32_t value) {
    // Widening with the sign first makes the unsigned product wrap backwards for negative values:
    // table 0x100 with value -3 gives 0xFA.
    return table + 2 * static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// The branches common to the sequence and channel levels; false when `cmd`
// is not one of them.
bool run_branch(std::uint8_t cmd, ScriptReader& r, std::int32_t value) {
    // Operands are read before the condition is tested, so a branch not taken still steps past
    // them. For the same reason a call is made with the position already behind its two operand
    // bytes.
    ScriptState& st = r.state();
    switch (cmd) {
        case 0xF2: { const auto d = r.signed_byte(); if (value < 0) script_jump_relative(st, d); return true; }
        case 0xF3: { const auto d = r.signed_byte(); if (value == 0) script_jump_relative(st, d); return true; }
        case 0xF4: { const auto d = r.signed_byte(); script_jump_relative(st, d); return true; }
        case 0xF5: { const auto t = r.word(); if (value >= 0) st.pc = t; return true; }
        case 0xF9: { const auto t = r.word(); if (value < 0) st.pc = t; return true; }
        case 0xFA: { const auto t = r.word(); if (value == 0) st.pc = t; return true; }
        case 0xFB: st.pc = r.word(); return true;
        case 0xF7: script_loop_end(st); return true;
        case 0xF8: script_loop_start(st, r.byte()); return true;
        case 0xFC: { const auto t = r.word(); script_call(st, t); return true; }
        default: return false;
    }
}

// The bank set of the player's sequence, counted from its end.
void select_bank(const Sequencer& seq, const SeqPlayer& pl, SeqChannel& ch, std::uint8_t i) {
    // In a set of three banks, i = 0 picks set[2] and i = 2 picks set[0]. A number outside the
    // set, or a sequence without a set, leaves the channel's bank as it was.
    if (!seq.data || pl.sequence_number >= seq.data->bank_sets.size()) return;
    const auto& set = seq.data->bank_sets[pl.sequence_number];
    if (i < set.size()) ch.bank = set[set.size() - 1 - i];
}

// Only an instrument found in the bank replaces the channel's envelope and release rate; drums and
// the other kinds leave them alone. A number that is not in the bank clears instrument_valid, and
// notes then rest unless their layer has an instrument of its own.
void set_instrument(const Sequencer& seq, SeqChannel& ch, std::uint8_t i) {
    // A missing operand reads 0xFF and lands in the first case.
    if (i >= 0x80) {
        ch.instrument_kind = InstrumentKind::Other;
        ch.instrument_valid = true;
        return;
    }
    if (i == 0x7F) {
        ch.instrument_kind = InstrumentKind::Drums;
        ch.instrument_valid = true;
        return;
    }
    const Bank* bank = seq.data && ch.bank < seq.data->banks.size() ? &seq.data->banks[ch.bank] : nullptr;
    if (bank && i < bank->instruments.size() && bank->instruments[i]) {
        const Instrument& inst = *bank->instruments[i];
        ch.instrument_kind = InstrumentKind::Bank;
        ch.instrument = i;
        ch.envelope = inst.envelope;
        ch.release_rate = inst.release_rate;
        ch.instrument_valid = true;
    } else {
        ch.instrument_valid = false;
    }
}

// Runs one batch of channel commands; the channel may be restarted or
// stopped by its own commands on the way.
void run_channel_script(Sequencer& seq, std::size_t p, std::size_t c) {
    SeqPlayer& pl = seq.players[p];
    SeqChannel& ch = pl.channels[c];
    ScriptReader r(pl.sequence, ch.script);
    std::int32_t& value = ch.value;

    // The limit stops a script that loops without a delay from hanging the tick. The position is
    // kept, so such a channel carries on from there at the next tatum.
    for (int count = 0; count < script_command_limit; ++count) {
        const std::uint8_t cmd = r.byte();
        const std::size_t n = cmd & 0x0F;
        // Below 0xC0 the high nibble is the command and the low nibble its channel, layer or port
        // number.
        if (cmd < 0xC0) {
            switch (cmd >> 4) {
                // Gives 1 for a finished layer, 0 for one still going and -1 for a layer that does
                // not exist. The table commands below treat -1 as "no index" and do nothing.
                case 0x0: value = n <= 3 && ch.layers[n] ? (ch.layers[n]->finished ? 1 : 0) : -1; break;
                case 0x1: {
                    const std::uint16_t offset = r.word();
                    SeqChannel& target = pl.channels[n];
                    // When n is this very channel, the reader is bound to the script being
                    // restarted, so the loop goes on at the new offset.
                    reset_channel(target, pl.default_bank);
                    target.enabled = true;
                    target.script.restart(offset);
                    break;
                }
                case 0x2: stop_channel(seq, p, n); break;
                // Ports hold signed bytes: a value of 200 is stored as -56 and reads back that
                // way.
                case 0x3: pl.channels[n].io[r.byte() & 7] = static_cast<std::int8_t>(value & 0xFF); break;
                case 0x4: value = pl.channels[n].io[r.byte() & 7]; break;
                // Subtracting a port turns a comparison into a test for zero: value 5 against a
                // port holding 5 leaves 0, and 0xF3 or 0xFA then branches.
                case 0x5: value -= ch.io[n & 7]; break;
                // sequence_step counts down before it tests for zero, so a delay of 4 resumes the
                // script four tatums later, and 0 and 1 both mean the next tatum.
                case 0x6: ch.delay = static_cast<std::int32_t>(n); return;
                case 0x7: ch.io[n & 7] = static_cast<std::int8_t>(value & 0xFF); break;
                case 0x8:
                    value = ch.io[n & 7];
                    // Ports 0 to 3 are emptied to -1 by this read, so a script sees a message
                    // once; with n of 4 or more the port keeps its value.
                    if (n < 4) ch.io[n] = -1;
                    break;
                case 0x9: {
                    // The offset is read before n is checked, so a layer number out of range still
                    // consumes its operand.
                    const std::uint16_t offset = r.word();
                    if (n < layer_count) start_layer(seq, p, c, n, offset);
                    break;
                }
                case 0xA:
                    if (n < layer_count) {
                        // The voice must be let go first, because the link to it is stored in the
                        // layer that reset destroys.
                        free_layer(seq, p, c, n);
                        ch.layers[n].reset();
                    }
                    break;
                case 0xB:
                    if (n < layer_count && value != -1) {
                        // With the table at 0x200 and value 3, the layer's script offset is the
                        // word at 0x206.
                        start_layer(seq, p, c, n, sequence_word(pl.sequence, table_entry(ch.dynamic_table, value)));
                    }
                    break;
            }
            continue;
        }
        if (run_branch(cmd, r, value)) continue;
        switch (cmd) {
            case 0xC1: set_instrument(seq, ch, r.byte()); break;
            case 0xC2: ch.dynamic_table = r.word(); break;
            case 0xC3: ch.large_notes = false; break;
            case 0xC4: ch.large_notes = true; break;
            case 0xC5:
                // Replaces the table by one of its own entries, which allows tables of tables:
                // table 0x200 with value 2 makes the word at 0x204 the new table.
                if (value != -1) ch.dynamic_table = sequence_word(pl.sequence, table_entry(ch.dynamic_table, value));
                break;
            case 0xC6: select_bank(seq, pl, ch, r.byte()); break;
            case 0xC7: {
                // Writes into the player's sequence data, so any script that later reads this
                // address sees the new byte. The sum wraps to eight bits (0xF0 plus 0x20 stores
                // 0x10), and an address past the end is ignored.
                const std::uint8_t v = r.byte();
                const std::uint16_t address = r.word();
                if (address < pl.sequence.size()) {
                    pl.sequence[address] = static_cast<std::uint8_t>(v + (value & 0xFF));
                }
                break;
            }
            case 0xC8: value -= r.signed_byte(); break;
            // The mask is sign-extended here, unlike in the sequence script: mask byte 0x80 turns
            // -1 into -128, where the sequence script would get 128.
            case 0xC9: value &= r.signed_byte(); break;
            case 0xCA: r.skip(1); break;
            case 0xCB: {
                // The sum is signed and 64 bits wide so that a negative value can fall below zero
                // without wrapping; it then reads as 0xFF, like an address past the end.
                const std::int64_t at = std::int64_t(r.word()) + value;
                value = at >= 0 ? sequence_byte(pl.sequence, std::uint64_t(at)) : 0xFF;
                break;
            }
            case 0xCC: value = r.signed_byte(); break;
            case 0xD0:
            case 0xD1: r.skip(1); break;
            case 0xD2: ch.sustain = r.byte(); break;
            // Operand 0 selects entry 127. The lowest operand, -128, would give index -1 and is
            // raised to entry 0.
            case 0xD3: ch.frequency_scale = pitch_table()[std::max(r.signed_byte() + 127, 0)]; break;
            case 0xD4: r.skip(1); break;
            case 0xD7: ch.vibrato_rate_start = ch.vibrato_rate_target = r.byte() * 32; break;
            case 0xD8:
                ch.vibrato_extent_target = r.byte() * 8;
                ch.vibrato_extent_start = 0;
                break;
            case 0xD9: ch.release_rate = r.byte(); break;
            // The points are copied out of the sequence, so a later write by 0xC7 does not alter
            // an envelope already read.
            case 0xDA: ch.envelope = std::make_shared<const VolumeEnvelope>(read_sequence_envelope(pl.sequence, r.word())); break;
            case 0xDB: ch.transposition = r.signed_byte(); break;
            case 0xDC: ch.pan_weight = r.byte(); break;
            case 0xDD: ch.pan = r.byte(); break;
            case 0xDE: ch.frequency_scale = float(static_cast<std::int16_t>(r.word())) / 32768.0f; break;
            case 0xDF: ch.volume = float(r.byte()) / 127.0f; break;
            // The divisor is 128, not 127 as for 0xDF, so 128 is unity and 255 raises the level to
            // nearly 2.
            case 0xE0: ch.volume_scale = float(r.byte()) / 128.0f; break;
            case 0xE1:
                ch.vibrato_rate_start = r.byte() * 32;
                ch.vibrato_rate_target = r.byte() * 32;
                r.skip(1);
                break;
            case 0xE2:
                ch.vibrato_extent_start = r.byte() * 8;
                ch.vibrato_extent_target = r.byte() * 8;
                r.skip(1);
                break;
            case 0xE3: ch.vibrato_delay = r.byte() * 16; break;
            case 0xE4:
                if (value != -1) script_call(ch.script, sequence_word(pl.sequence, table_entry(ch.dynamic_table, value)));
                break;
            case 0xE5:
            case 0xE6: r.skip(1); break;
            case 0xE7: {
                // Takes three fields of a record in the sequence, at bytes 3, 4 and 5. 0xE8
                // carries the same layout inline and has to read all eight bytes to step past
                // them.
                const std::uint16_t a = r.word();
                ch.transposition = static_cast<std::int8_t>(sequence_byte(pl.sequence, a + 3u));
                ch.pan = sequence_byte(pl.sequence, a + 4u);
                ch.pan_weight = sequence_byte(pl.sequence, a + 5u);
                break;
            }
            case 0xE8: {
                std::array<std::uint8_t, 8> ops{};
                for (auto& o : ops) o = r.byte();
                ch.transposition = static_cast<std::int8_t>(ops[3]);
                ch.pan = ops[4];
                ch.pan_weight = ops[5];
                break;
            }
            case 0xE9: r.skip(1); break;
            // Only the script stops: the channel stays enabled and its layers play on. A new start
            // from the sequence clears the flag.
            case 0xEA: ch.script_stopped = true; return;
            case 0xEB: {
                const std::uint8_t i = r.byte();
                const std::uint8_t instrument = r.byte();
                // The bank has to be chosen first, since the instrument is looked up in the
                // channel's current bank.
                select_bank(seq, pl, ch, i);
                set_instrument(seq, ch, instrument);
                break;
            }
            case 0xEC:
                ch.vibrato_extent_target = ch.vibrato_extent_start = 0;
                ch.vibrato_rate_target = ch.vibrato_rate_start = 0;
                ch.frequency_scale = 1.0f;
                break;
            case 0xEF: r.skip(3); break;
            case 0xF1: r.skip(1); break;
            case 0xF6:
                // Drops the innermost loop or call level without jumping, so execution continues
                // right here.
                if (ch.script.depth > 0) --ch.script.depth;
                break;
            case 0xFD: ch.delay = r.var(); return;
            // The delay is still 0 when a script gets here without setting one, so it runs again
            // at the next tatum.
            case 0xFE: return;
            case 0xFF:
                if (script_return(ch.script)) break;
                stop_channel(seq, p, c);
                return;
            default: break;  // 0xC0, 0xCD-0xCF, 0xD5, 0xD6, 0xED, 0xEE, 0xF0: no effect
        }
    }
}

// Channel starts and stops a sequence batch asks for, applied after it.
struct BatchEffects {
    // The optional keeps "no start" apart from a start at offset 0.
    std::array<std::optional<std::uint16_t>, channel_count> starts{};
    std::uint16_t stop_mask = 0;
};

void run_player_script(Sequencer& seq, std::size_t p, BatchEffects& fx) {
    SeqPlayer& pl = seq.players[p];
    ScriptReader r(pl.sequence, pl.script);
    std::int32_t& value = pl.value;

    for (int count = 0; count < script_command_limit; ++count) {
        const std::uint8_t cmd = r.byte();
        const std::size_t n = cmd & 0x0F;
        if (cmd < 0x10) {
            value = pl.channels[n].finished ? 1 : 0;
            continue;
        }
        // Commands 0x10 to 0x8F are passed over as single bytes without operands.
        if (cmd < 0x90) continue;
        if (cmd < 0xA0) {
            // Several starts of one channel in a batch: the last offset wins.
            fx.starts[n] = r.word();
            continue;
        }
        if (run_branch(cmd, r, value)) continue;
        switch (cmd) {
            case 0xC8: value -= r.byte(); break;
            case 0xC9: value &= r.byte(); break;
            case 0xCC: value = r.byte(); break;
            case 0xD0: r.skip(1); break;
            case 0xD1: pl.duration_table = r.word(); break;
            case 0xD2: pl.velocity_table = r.word(); break;
            case 0xD3:
            case 0xD5: r.skip(1); break;
            case 0xD6: fx.stop_mask |= r.word(); break;
            case 0xD7: {
                const std::uint16_t mask = r.word();
                // Resets happen at once, while starts and stops wait for the end of the batch, so
                // a reset precedes both wherever it stands in the script. Bit 0 is channel 0.
                for (std::size_t c = 0; c < channel_count; ++c) {
                    if (mask >> c & 1) reset_channel(pl.channels[c], pl.default_bank);
                }
                break;
            }
            case 0xD9: pl.volume_scale = float(r.signed_byte()) / 127.0f; break;
            case 0xDA: {
                r.skip(1);
                const std::uint16_t ticks = r.word();
                // The step is sized to reach silence after `ticks` audio ticks: from 0.5 over 100
                // ticks it is -0.005. Zero ticks is ignored, which also avoids dividing by zero.
                if (ticks != 0) {
                    pl.fade_ticks = ticks;
                    pl.fade_step = -pl.fade_volume / float(ticks);
                }
                break;
            }
            case 0xDB: pl.fade_volume = float(r.byte()) / 127.0f; break;
            case 0xDC: {
                // Signed 64-bit arithmetic keeps a large decrease from wrapping the unsigned
                // tempo. The lower bound of 1 keeps the accumulator moving.
                const std::int64_t t = std::int64_t(pl.tempo) + 48 * std::int64_t(r.signed_byte());
                pl.tempo = static_cast<std::uint32_t>(std::clamp<std::int64_t>(t, 1, max_tempo));
                break;
            }
            case 0xDD: pl.tempo = std::clamp<std::uint32_t>(48u * r.byte(), 1, max_tempo); break;
            case 0xDE: pl.transposition += r.signed_byte(); break;
            case 0xDF: pl.transposition = r.signed_byte(); break;
            case 0xF1: r.skip(1); break;
            case 0xFD: pl.delay = r.var(); return;
            case 0xFE: pl.delay = 1; return;
            case 0xFF:
                if (script_return(pl.script)) break;
                pl.enabled = false;
                return;
            default: break;  // the rest of 0xA0-0xF6 has no effect
        }
    }
}

// Stops come after starts, so a channel named by both in one batch ends up stopped. A started
// channel has delay 0 and its script therefore runs within the same tatum.
void apply_batch(Sequencer& seq, std::size_t p, const BatchEffects& fx) {
    SeqPlayer& pl = seq.players[p];
    for (std::size_t c = 0; c < channel_count; ++c) {
        if (!fx.starts[c]) continue;
        SeqChannel& ch = pl.channels[c];
        // A running channel only jumps: its instrument, levels and layers stay.
        if (!ch.enabled) reset_channel(ch, pl.default_bank);
        ch.enabled = true;
        ch.finished = false;
        ch.script_stopped = false;
        ch.script.restart(*fx.starts[c]);
        ch.delay = 0;
    }
    for (std::size_t c = 0; c < channel_count; ++c) {
        if (fx.stop_mask >> c & 1) stop_channel(seq, p, c);
    }
}

// A request for a channel that is not enabled stays queued until it is. Running after apply_batch
// lets a channel started in this batch receive its sound, and running before the channel scripts
// lets them react to it in the same tatum.
void deliver_requests(Sequencer& seq, std::size_t p) {
    SeqPlayer& pl = seq.players[p];
    std::erase_if(seq.requests, [&](const SoundRequest& r) {
        if (r.player != p || !pl.channels[r.channel].enabled) return false;
        deliver_sound(pl.channels[r.channel], r.sound_id);
        return true;
    });
}

}  // namespace

void sequence_step(Sequencer& seq, std::size_t p) {
    SeqPlayer& pl = seq.players[p];
    if (!pl.enabled) return;
    // The fade comes before the tempo check, so its length is counted in audio ticks and does not
    // depend on the tempo.
    if (pl.fade_ticks > 0) {
        --pl.fade_ticks;
        pl.fade_volume = std::clamp(pl.fade_volume + pl.fade_step, 0.0f, 1.0f);
    }
    // The excess over a tatum is carried on: at tempo 6000 the second tick reaches 12000, runs a
    // tatum and leaves 1200. One call runs at most one tatum.
    pl.tempo_accumulator += pl.tempo;
    if (pl.tempo_accumulator < tempo_per_tatum) return;
    pl.tempo_accumulator -= tempo_per_tatum;

    // A delay of 3 resumes the script three tatums later: two tatums count it down to 1, and the
    // next one runs the script.
    if (pl.delay >= 2) {
        --pl.delay;
    } else {
        BatchEffects fx;
        run_player_script(seq, p, fx);
        apply_batch(seq, p, fx);
    }
    deliver_requests(seq, p);

    for (std::size_t c = 0; c < channel_count; ++c) {
        SeqChannel& ch = pl.channels[c];
        if (!ch.enabled) continue;
        // The script runs before the layers, so a layer it starts is processed in the same tatum.
        if (!ch.script_stopped) {
            if (ch.delay > 0) --ch.delay;
            if (ch.delay == 0) run_channel_script(seq, p, c);
        }
        for (std::size_t n = 0; n < layer_count; ++n) {
            if (ch.layers[n] && ch.layers[n]->enabled) process_layer(seq, p, c, n);
        }
    }
}

}  // namespace dunevar::audio
