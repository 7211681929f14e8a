/*
 * Starts and stops sequences on the players, posts sound effects to channels and lets go of
 * voices. A layer holds its voice's index and the voice holds its owner's player, channel and
 * layer numbers, so stop_sequence and stop_channel detach the voices before they drop the layers.
 * A sound for a disabled channel waits in seq.requests. Stopping or replacing a player's sequence
 * discards its waiting requests, so sounds meant for a new sequence must be posted after
 * play_sequence.
 */
#include "audio/sequencer.hpp"

#include <algorithm>

namespace dunevar::audio {
namespace {

// Sound-effect channels per bank of the sound id; bank b owns the channels
// after those of the banks below it.
constexpr std::array<std::uint32_t, 6> bank_slots = {4, 2, 2, 2, 2, 1};

// A channel as a fresh player holds it: disabled and zero until reset.
SeqChannel fresh_channel() {
    SeqChannel ch;
    ch.envelope = default_envelope();
    ch.release_rate = 32;
    return ch;
}

bool channel_exists(const Sequencer& seq, std::size_t player, std::size_t channel) {
    return player < seq.players.size() && channel < channel_count;
}

void queue_or_deliver(Sequencer& seq, std::size_t player, std::size_t channel, std::uint32_t id) {
    SeqChannel& ch = seq.players[player].channels[channel];
    if (ch.enabled) {
        deliver_sound(ch, id);
        return;
    }
    // One request per channel can wait: a newer sound replaces the older one, so a channel enabled
    // late does not get a backlog.
    std::erase_if(seq.requests,
                  [&](const SoundRequest& r) { return r.player == player && r.channel == channel; });
    seq.requests.push_back({player, channel, id});
}

}  // namespace

EnvelopeRef default_envelope() {
    static const EnvelopeRef envelope = std::make_shared<const VolumeEnvelope>(
        VolumeEnvelope{{{4, 32000}, {1000, 32000}, {-1, 0}}});
    return envelope;
}

std::vector<SeqPlayer> new_sequence_players() {
    std::vector<SeqPlayer> players(player_count);
    for (SeqPlayer& p : players) {
        for (SeqChannel& ch : p.channels) ch = fresh_channel();
    }
    return players;
}

Sequencer new_sequencer(SoundDataRef data, float output_rate) {
    Sequencer seq;
    seq.players = new_sequence_players();
    seq.voices.reserve(max_voices);
    seq.clips.reserve(max_pcm_voices);
    seq.data = std::move(data);
    seq.output_rate = output_rate;
    return seq;
}

void deliver_sound(SeqChannel& channel, std::uint32_t id) {
    channel.io[3] = 127;
    channel.io[0] = 1;
    // Just the low byte of the id reaches the script. The upper bits have done their work in
    // play_sound, where they select the channel.
    channel.io[4] = static_cast<std::int8_t>(id & 0xFF);
}

void play_sequence(Sequencer& seq, std::size_t player, std::size_t n) {
    if (!seq.data || n >= seq.data->sequences.size() || player >= seq.players.size()) return;
    std::vector<std::uint8_t> bytes = seq.data->sequences[n];
    // This must come before the player is replaced: voices name their layer by index, so one still
    // attached would appear to belong to the new sequence's layers.
    stop_sequence(seq, player);

    SeqPlayer& old = seq.players[player];
    SeqPlayer fresh;
    for (SeqChannel& ch : fresh.channels) ch = fresh_channel();
    // The game's volume is the one setting carried over; tempo, fades, script state and channels
    // all start from their defaults.
    fresh.volume = old.volume;
    fresh.sequence = std::move(bytes);
    fresh.sequence_number = n;
    fresh.enabled = true;
    if (n < seq.data->bank_sets.size() && !seq.data->bank_sets[n].empty()) {
        fresh.default_bank = seq.data->bank_sets[n].back();
    }
    old = std::move(fresh);
}

void stop_sequence(Sequencer& seq, std::size_t player) {
    if (player >= seq.players.size()) return;
    std::erase_if(seq.requests, [&](const SoundRequest& r) { return r.player == player; });
    if (player == 2) clear_pcm_voices(seq.clips);
    SeqPlayer& p = seq.players[player];
    p.enabled = false;
    for (Voice& v : seq.voices) {
        // A voice that already finished stays free: releasing it again would
        // bring back a note whose envelope had ended.
        if (v.owner_player != player || !v.attached || v.state == VoiceState::Free) continue;
        v.attached = false;
        v.state = VoiceState::ReleaseFull;
        v.release_step = 1.0f / 6.0f;
    }
    for (SeqChannel& ch : p.channels) {
        for (auto& layer : ch.layers) layer.reset();
        ch.enabled = false;
    }
}

int play_sound(Sequencer& seq, std::size_t player, std::uint32_t id) {
    // The limit keeps the bank number at 5 or below, within the six entries of bank_slots and
    // rotation_counters.
    if (id > 0x5FFFFFFF) return -1;
    std::size_t channel = 2;
    // Ids below 0x10000000 use channel 2. Higher ids rotate through their bank's channels: for
    // 0x20000001 the bank is 2, first is 4 + 2 = 6, and successive sounds alternate between
    // channels 6 and 7.
    if (id >= 0x10000000) {
        const std::uint32_t bank = (id >> 28) & 7;
        std::uint32_t first = 0;
        for (std::uint32_t b = 0; b < bank; ++b) first += bank_slots[b];
        channel = first + seq.rotation_counters[bank] % bank_slots[bank];
        ++seq.rotation_counters[bank];
    }
    if (!channel_exists(seq, player, channel)) return static_cast<int>(channel);
    SeqChannel& ch = seq.players[player].channels[channel];
    ch.volume_scale = 1.0f;
    ch.frequency_scale = 1.0f;
    queue_or_deliver(seq, player, channel, id);
    return static_cast<int>(channel);
}

void post_channel_sound(Sequencer& seq, std::size_t player, std::size_t channel, std::uint32_t id) {
    if (!channel_exists(seq, player, channel)) return;
    queue_or_deliver(seq, player, channel, id);
}

void play_clip(Sequencer& seq, PcmClipRef clip, float gain) { add_pcm_voice(seq.clips, std::move(clip), gain); }

// Overwrites the whole channel, layers included, and leaves it disabled. Voices are not touched
// here, so a layer that still plays one needs free_layer first.
void reset_channel(SeqChannel& channel, std::uint8_t bank) {
    SeqChannel ch;
    ch.envelope = default_envelope();
    ch.release_rate = 32;
    ch.io.fill(-1);
    ch.volume = 1.0f;
    ch.volume_scale = 1.0f;
    ch.frequency_scale = 1.0f;
    ch.vibrato_rate_target = 2048;
    ch.vibrato_rate_start = 2048;
    ch.bank = bank;
    ch.pan = 64;
    ch.pan_weight = 128;
    channel = std::move(ch);
}

void stop_channel(Sequencer& seq, std::size_t player, std::size_t channel) {
    // free_layer finds the voice through the layer's link, so it has to run before the layers are
    // reset below. Player and channel are not range-checked here or there.
    for (std::size_t n = 0; n < layer_count; ++n) free_layer(seq, player, channel, n);
    SeqChannel& ch = seq.players[player].channels[channel];
    ch.enabled = false;
    ch.finished = true;
    for (auto& layer : ch.layers) layer.reset();
}

std::uint8_t free_layer(Sequencer& seq, std::size_t player, std::size_t channel, std::size_t n) {
    SeqChannel& ch = seq.players[player].channels[channel];
    std::optional<NoteLayer>& slot = ch.layers[n];
    if (!slot) return ch.sustain;
    const std::optional<std::size_t> link = slot->voice;
    // Dropping the link first makes a second call for the same layer return without effect.
    slot->voice.reset();
    if (!link || *link >= seq.voices.size()) return ch.sustain;
    Voice& v = seq.voices[*link];
    // The link may be stale, because a voice slot can have passed to another layer; the owner
    // numbers must match before the voice is changed.
    if (!v.attached || v.owner_player != player || v.owner_channel != channel || v.owner_layer != n) {
        return ch.sustain;
    }
    v.attached = false;
    const std::uint8_t rate = slot->release_rate != 0 ? slot->release_rate : ch.release_rate;
    // Rate / 2560 per tick, in the player's own steps and rounding.
    v.release_step = float(rate) * 0.001171875f / 3.0f;
    // A sustain byte of 128 on a voice at level 0.5 gives a sustain level of 0.25.
    v.sustain_level = float(ch.sustain) * v.level / 256.0f;
    if (v.state != VoiceState::Free) v.state = VoiceState::Release;
    return ch.sustain;
}

}  // namespace dunevar::audio
