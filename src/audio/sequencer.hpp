#pragma once
// The whole audio state: four sequence players running cartridge sequences,
// the synthesizer voices their note layers drive, the one-shot PCM clips, and
// the control operations the game and the tool modes call.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/pcm.hpp"
#include "audio/script.hpp"
#include "audio/sound_data.hpp"

namespace dunevar::audio {

inline constexpr std::size_t player_count = 4;
inline constexpr std::size_t channel_count = 16;
inline constexpr std::size_t layer_count = 4;
inline constexpr std::size_t max_voices = 48;
inline constexpr std::uint32_t max_tempo = 10800;  // tatums per minute
inline constexpr std::uint32_t default_tempo = 5760;

// Points (4, 32000), (1000, 32000), (-1, 0); comes with release rate 32.
EnvelopeRef default_envelope();

enum class InstrumentKind : std::uint8_t { None = 0, Drums = 1, Bank = 2, Other = 3 };

// Synthesizer voice envelope states.
enum class VoiceState : std::uint8_t {
    ReadPoint = 0,     // read the next envelope point
    Ramp = 1,          // move toward the point's level
    Hang = 2,          // hold the level
    Release = 3,       // release, stopping at the sustain level
    ReleaseFull = 4,   // release to silence
    Sustain = 5,       // hold the sustain level for a count of ticks
    Free = 6,          // finished; the slot can be reused
};

struct NoteLayer {
    std::optional<std::size_t> voice;  // index of the voice this layer plays
    bool portamento_active = false;
    float portamento_extent = 0.0f;    // pitch ratio end/start - 1
    float portamento_speed = 0.0f;     // progress per tick x 127
    float portamento_progress = 0.0f;  // 0..1
    EnvelopeRef envelope;
    std::uint8_t release_rate = 0;     // 0: the channel's
    ScriptState script;
    SampleRef sample;
    std::int32_t delay = 0;            // tatums until the next layer command
    std::int32_t note_duration = 0;    // tatums before the end of the delay at which the note is released
    std::int32_t last_delay = 0;
    std::int32_t short_note_delay = 0;
    std::int32_t transposition = 0;
    float velocity = 0.0f;             // gain factor, already squared
    float pitch = 1.0f;                // playback ratio at 32 kHz
    std::int32_t portamento_time = 0;  // ticks
    InstrumentKind instrument_kind = InstrumentKind::None;  // None: the channel's instrument
    std::uint8_t instrument = 0;
    bool enabled = true;
    bool finished = false;
    bool resting = false;
    bool continuous = false;
    bool ignore_drum_pan = false;
    std::uint8_t gate = 0x80;          // note duration = delay x gate / 256
    std::uint8_t pan = 64;
    std::uint8_t portamento_mode = 0;
    std::uint8_t portamento_target = 0;
};

struct SeqChannel {
    std::array<std::optional<NoteLayer>, layer_count> layers;
    EnvelopeRef envelope;
    std::uint8_t release_rate = 0;
    std::uint8_t sustain = 0;          // /256 of the level kept at release
    ScriptState script;
    std::uint64_t dynamic_table = 0;   // sequence offset of a table of 16-bit entries
    std::array<std::int8_t, 8> io{};   // ports shared by scripts and the game
    std::int32_t delay = 0;
    std::int32_t value = 0;
    float volume = 0.0f;
    float volume_scale = 0.0f;
    float frequency_scale = 0.0f;
    std::int32_t transposition = 0;
    std::int32_t vibrato_extent_target = 0;
    std::int32_t vibrato_extent_start = 0;
    std::int32_t vibrato_rate_target = 0;
    std::int32_t vibrato_rate_start = 0;
    std::int32_t vibrato_delay = 0;    // ticks
    InstrumentKind instrument_kind = InstrumentKind::None;
    std::uint8_t instrument = 0;
    std::uint8_t bank = 0;
    std::uint8_t pan = 0;              // 0 left .. 127 right
    std::uint8_t pan_weight = 0;       // /128: channel pan against layer pan
    bool enabled = false;
    bool finished = false;
    bool script_stopped = false;
    bool instrument_valid = false;
    bool large_notes = false;
};

struct SeqPlayer {
    std::optional<std::uint16_t> velocity_table;  // sequence offsets of the short-note tables
    std::optional<std::uint16_t> duration_table;
    std::vector<std::uint8_t> sequence;           // own copy: scripts may write into it
    std::array<SeqChannel, channel_count> channels;
    std::uint64_t sequence_number = 0;
    ScriptState script;
    float volume = 1.0f;                          // set by the game; kept by play_sequence
    std::uint32_t tempo = default_tempo;          // tatums per minute, 1..10800
    std::uint32_t tempo_accumulator = 0;
    std::int32_t transposition = 0;
    std::int32_t delay = 0;
    std::int32_t value = 0;
    float fade_volume = 1.0f;                     // 0..1
    float volume_scale = 1.0f;
    float fade_step = 0.0f;
    std::int32_t fade_ticks = 0;
    bool enabled = false;
    std::uint8_t default_bank = 0;
};

struct Voice {
    bool attached = false;                        // still linked to its layer
    std::size_t owner_player = 0;
    std::size_t owner_channel = 0;
    std::size_t owner_layer = 0;
    VoiceState state = VoiceState::Free;
    std::int32_t sustain_countdown = 0;
    SampleRef sample;
    EnvelopeRef envelope;
    double position = 0.0;                        // samples
    std::size_t envelope_index = 0;
    float left_gain = 0.0f;
    float right_gain = 0.0f;
    double rate = 0.0;                            // samples per output frame
    std::int32_t segment_ticks = 0;
    float level = 0.0f;
    float level_step = 0.0f;
    float release_step = 0.0f;
    float sustain_level = 0.0f;
    float pitch_factor = 1.0f;
    float gain = 0.0f;
    std::uint32_t vibrato_phase = 0;
    std::uint32_t vibrato_rate = 0;
    std::int32_t vibrato_depth = 0;
    std::int32_t vibrato_delay = 0;
    float portamento_factor = 1.0f;
    std::uint8_t pan = 64;
};

struct SoundRequest {
    std::size_t player = 0;
    std::size_t channel = 0;
    std::uint32_t sound_id = 0;
};

struct Sequencer {
    bool solo = false;                 // only voices of channel `solo_channel` are heard
    std::uint64_t solo_channel = 0;
    std::vector<SeqPlayer> players;
    std::vector<SoundRequest> requests;
    std::vector<Voice> voices;         // at most 48
    std::vector<PcmVoice> clips;       // at most 12
    SoundDataRef data;
    std::array<std::uint64_t, 6> rotation_counters{};
    float output_rate = 0.0f;          // frames per second
    float tick_accumulator = 0.0f;     // frames left until the next audio tick
};

std::vector<SeqPlayer> new_sequence_players();
Sequencer new_sequencer(SoundDataRef data, float output_rate);

// Starts sequence n on a player (below 4), keeping the player's volume. A
// sequence number past the data does nothing.
void play_sequence(Sequencer& seq, std::size_t player, std::size_t n);
void stop_sequence(Sequencer& seq, std::size_t player);

// Posts a sound effect to the channel its id selects; -1 when the id is refused.
int play_sound(Sequencer& seq, std::size_t player, std::uint32_t id);
void post_channel_sound(Sequencer& seq, std::size_t player, std::size_t channel, std::uint32_t id);
void play_clip(Sequencer& seq, PcmClipRef clip, float gain);

// Channel operations shared by the interpreter and the layer processing.
void reset_channel(SeqChannel& channel, std::uint8_t bank);
void stop_channel(Sequencer& seq, std::size_t player, std::size_t channel);
// Releases layer n's voice; returns the channel's sustain byte.
std::uint8_t free_layer(Sequencer& seq, std::size_t player, std::size_t channel, std::size_t n);

// Delivers a sound id to an enabled channel through its io ports.
void deliver_sound(SeqChannel& channel, std::uint32_t id);

}  // namespace dunevar::audio
