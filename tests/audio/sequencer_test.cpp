/*
 * Drives the sequencer through its calls and then reads players, channels, voices and the request
 * queue directly. A sound goes from play_sound to a channel of a player: a running channel gets it
 * in its io slots at once, otherwise it waits in seq.requests until the script starts that
 * channel. Stopping a player or freeing a layer detaches the voices it owns and lets them release.
 * Tick counts matter throughout, because a script changes nothing before its first tatum. The
 * table of sound event ids at the end needs no sequencer.
 */
#include "audio/sequencer.hpp"

#include <gtest/gtest.h>

#include "audio/sound_event.hpp"
#include "fixtures.hpp"
#include "support/script_builder.hpp"

namespace {

using namespace audio_test;

// Tempo 10800 (a tatum every tick); starts channel 4 after `wait` tatums.
std::vector<std::uint8_t> effects_sequence(std::uint8_t wait) {
    support::ScriptBuilder s;
    s.op({0xDD, 225});
    // Without a wait, the channel starts in the first tatum. The sequence and the channel script
    // both end in a loop of long waits, so neither runs out during a test.
    if (wait > 0) s.op({0xFD}).var(wait);
    s.op({0x94}).ref("chan").label("idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("idle");
    s.label("chan").label("chan_idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("chan_idle");
    return s.build();
}

Sequencer running_effects(std::uint8_t wait = 0) {
    Sequencer seq = new_sequencer(sound_data({effects_sequence(wait)}), 32000.0f);
    play_sequence(seq, 2, 0);
    // Set by hand because play_sequence resets the tempo and the script's own tempo command runs
    // only when the first tatum arrives.
    seq.players[2].tempo = max_tempo;  // a tatum on every tick from the first
    return seq;
}

TEST(PlaySound, ChannelChoice) {
    Sequencer seq = running_effects();
    // The leading hex digit picks the channel pair, starting at 2 + 2 x digit: 5 gives 12, 1 gives
    // 4 and 5, 2 gives 6 and 7. A leading 6 is out of range, so it is refused and leaves queue and
    // counters untouched.
    EXPECT_EQ(play_sound(seq, 2, 0x60000000), -1);
    EXPECT_TRUE(seq.requests.empty());
    EXPECT_EQ(seq.rotation_counters, (std::array<std::uint64_t, 6>{}));

    EXPECT_EQ(play_sound(seq, 2, 0x5FFFFFFF), 12);
    EXPECT_EQ(play_sound(seq, 2, 0x19001234), 4);
    EXPECT_EQ(play_sound(seq, 2, 0x19005678), 5);
    EXPECT_EQ(play_sound(seq, 2, 0x19009ABC), 4);
    const auto before = seq.rotation_counters;
    // A leading 0 stays on channel 2 and does not advance a counter. The three calls before it
    // left the counter for digit 1 at 3.
    EXPECT_EQ(play_sound(seq, 2, 0x0FFFFFFF), 2);
    EXPECT_EQ(play_sound(seq, 2, 0x00000001), 2);
    EXPECT_EQ(seq.rotation_counters, before);
    EXPECT_EQ(seq.rotation_counters[1], 3u);
    // A player that does not exist still rotates and answers the channel.
    EXPECT_EQ(play_sound(seq, 9, 0x29000000), 6);
    EXPECT_EQ(play_sound(seq, 9, 0x29000000), 7);
}

TEST(PlaySound, QueuesUntilTheChannelRunsAndKeepsTheNewest) {
    Sequencer seq = running_effects(3);
    seq.players[2].channels[4].volume_scale = 0.25f;
    EXPECT_EQ(play_sound(seq, 2, 0x19000011), 4);
    EXPECT_EQ(seq.players[2].channels[4].volume_scale, 1.0f);
    play_sound(seq, 2, 0x19000011);  // channel 5
    play_sound(seq, 2, 0x19000022);  // channel 4 again: replaces the first
    ASSERT_EQ(seq.requests.size(), 2u);
    // The older request for channel 4 is removed and the new one appended, so channel 5 moves to
    // the front.
    EXPECT_EQ(seq.requests[0].channel, 5u);
    EXPECT_EQ(seq.requests[1].sound_id, 0x19000022u);

    // The first tick runs the script up to its wait of 3 tatums, so the channel starts on the
    // fourth tick.
    ticks(seq, 3);
    EXPECT_FALSE(seq.players[2].channels[4].enabled);
    EXPECT_EQ(seq.requests.size(), 2u);
    ticks(seq, 1);  // the sequence starts channel 4; the request follows in the same tatum
    const SeqChannel& ch = seq.players[2].channels[4];
    ASSERT_TRUE(ch.enabled);
    EXPECT_EQ(ch.io[0], 1);
    EXPECT_EQ(ch.io[3], 127);
    // Slot 4 gets the low byte of the newest id, and slot 1 keeps its -1. The script never starts
    // channel 5, so that request stays queued.
    EXPECT_EQ(ch.io[4], 0x22);
    EXPECT_EQ(ch.io[1], -1);
    ASSERT_EQ(seq.requests.size(), 1u);
    EXPECT_EQ(seq.requests[0].channel, 5u);
}

TEST(PlaySound, DeliversAtOnceToARunningChannel) {
    Sequencer seq = running_effects();
    ticks(seq, 1);
    post_channel_sound(seq, 2, 4, 0x0104FFA5);
    EXPECT_TRUE(seq.requests.empty());
    // The slots are signed bytes, so the low byte 0xA5 reads back as -91.
    EXPECT_EQ(seq.players[2].channels[4].io[4], std::int8_t(0xA5));
    post_channel_sound(seq, 2, 16, 1);  // no such channel
    post_channel_sound(seq, 7, 0, 1);   // no such player
    EXPECT_TRUE(seq.requests.empty());
}

TEST(PlaySequence, KeepsVolumeAndResetsTheRest) {
    support::ScriptBuilder s;
    s.op({0xDD, 200, 0xDF, 5, 0xFD}).var(0x7FFF);
    auto data = sound_data({s.build()});
    Sequencer seq = new_sequencer(data, 32000.0f);
    seq.players[1].volume = 0.4f;
    play_sequence(seq, 1, 0);
    ticks(seq, 2);  // the default tempo reaches its first tatum on the second tick
    // The script's tempo byte is scaled by 48: 200 x 48 = 9600.
    EXPECT_EQ(seq.players[1].tempo, 9600u);
    EXPECT_EQ(seq.players[1].transposition, 5);

    play_sequence(seq, 1, 1);  // past the data: nothing changes
    EXPECT_EQ(seq.players[1].tempo, 9600u);
    EXPECT_TRUE(seq.players[1].enabled);

    // No tick follows this call, so the values below come from play_sequence and not from the
    // script. The volume set before the first play has now survived two of them.
    play_sequence(seq, 1, 0);
    EXPECT_EQ(seq.players[1].volume, 0.4f);
    EXPECT_EQ(seq.players[1].tempo, default_tempo);
    EXPECT_EQ(seq.players[1].transposition, 0);
    EXPECT_EQ(seq.players[1].fade_volume, 1.0f);
}

TEST(PlaySequence, DefaultBankIsTheLastOfTheSet) {
    // Copied so that this test can give the data its own bank sets.
    auto data = std::make_shared<SoundData>(*sound_data({{0xFF}, {0xFF}}));
    data->bank_sets = {{3, 1, 7}};
    Sequencer seq = new_sequencer(data, 32000.0f);
    play_sequence(seq, 0, 0);
    EXPECT_EQ(seq.players[0].default_bank, 7);
    play_sequence(seq, 0, 1);  // no set for this sequence
    // The 7 from the sequence before must not linger.
    EXPECT_EQ(seq.players[0].default_bank, 0);
}

TEST(StopSequence, ClipsStopOnlyWithPlayerTwo) {
    Sequencer seq = running_effects();
    auto clip = std::make_shared<PcmClip>(PcmClip{std::vector<float>(100, 0.5f), 8000});
    play_clip(seq, clip, 0.5f);
    stop_sequence(seq, 0);
    EXPECT_EQ(seq.clips.size(), 1u);
    // No tick has run, so channel 4 is not started and this request is still queued when player 2
    // stops.
    play_sound(seq, 2, 0x19000000);
    stop_sequence(seq, 2);
    EXPECT_TRUE(seq.clips.empty());
    EXPECT_TRUE(seq.requests.empty());
    EXPECT_FALSE(seq.players[2].enabled);
}

TEST(StopSequence, ReleasesAttachedVoicesAndLeavesFinishedOnesFree) {
    Sequencer seq = new_sequencer(sound_data({{0xFF}}), 32000.0f);
    seq.voices.resize(3);
    for (Voice& v : seq.voices) {
        v.attached = true;
        v.owner_player = 1;
        v.level = 1.0f;
        v.state = VoiceState::Hang;
    }
    // Releasing this voice would bring a finished note back into the mix, so it has to stay Free.
    seq.voices[1].state = VoiceState::Free;  // its envelope already ended
    seq.voices[2].owner_player = 0;
    stop_sequence(seq, 1);
    EXPECT_EQ(seq.voices[0].state, VoiceState::ReleaseFull);
    EXPECT_FALSE(seq.voices[0].attached);
    EXPECT_FLOAT_EQ(seq.voices[0].release_step, 1.0f / 6.0f);
    EXPECT_EQ(seq.voices[1].state, VoiceState::Free);
    EXPECT_EQ(seq.voices[2].state, VoiceState::Hang);
    EXPECT_TRUE(seq.voices[2].attached);
}

TEST(FreeLayer, ReleasesOnlyTheVoiceItOwns) {
    Sequencer seq = new_sequencer(sound_data({{0xFF}}), 32000.0f);
    SeqChannel& ch = seq.players[0].channels[3];
    reset_channel(ch, 0);
    ch.sustain = 128;
    ch.release_rate = 64;
    ch.layers[1] = NoteLayer{};
    // The link runs both ways: the layer holds the voice's index, and the voice names its player,
    // channel and layer. free_layer acts only when both sides agree.
    ch.layers[1]->voice = 0;
    seq.voices.resize(1);
    Voice& v = seq.voices[0];
    v.attached = true;
    v.owner_player = 0;
    v.owner_channel = 3;
    v.owner_layer = 1;
    v.level = 0.8f;
    v.state = VoiceState::Hang;

    // This layer has no release rate of its own, so the channel's 64 applies. The sustain of 128
    // is returned and also scales the current level: 0.8 x 128 / 256 = 0.4.
    EXPECT_EQ(free_layer(seq, 0, 3, 1), 128);
    EXPECT_FALSE(v.attached);
    EXPECT_EQ(v.state, VoiceState::Release);
    EXPECT_FLOAT_EQ(v.release_step, 64.0f / 2560.0f);
    EXPECT_FLOAT_EQ(v.sustain_level, 0.4f);
    EXPECT_FALSE(ch.layers[1]->voice);

    // A link to a voice now owned by another layer leaves that voice alone.
    v.attached = true;
    v.state = VoiceState::Hang;
    v.owner_layer = 2;
    ch.layers[1]->voice = 0;
    free_layer(seq, 0, 3, 1);
    EXPECT_TRUE(v.attached);
    EXPECT_EQ(v.state, VoiceState::Hang);

    // The layer's own release rate wins over the channel's; the step is
    // rate x 0.001171875 / 3 in single precision, a hair above 7 / 2560.
    v.owner_layer = 1;
    ch.layers[1]->voice = 0;
    ch.layers[1]->release_rate = 7;
    free_layer(seq, 0, 3, 1);
    EXPECT_FALSE(v.attached);
    // Compared exactly, so the order of the multiplication and division matters as well as the
    // result.
    EXPECT_EQ(v.release_step, 7.0f * 0.001171875f / 3.0f);
    EXPECT_GT(v.release_step, 7.0f / 2560.0f);
}

TEST(SoundEventId, Table) {
    struct Case {
        std::uint8_t kind;
        bool a, b;
        std::uint8_t detail;
        std::optional<SoundEventId> want;
    };
    // In the rows with a position note, the position is the kind plus 11. For kind 0 the eight-bit
    // subtraction 0 - 2 gives 254, far past the table, so there is no event.
    const Case cases[] = {
        {7, false, false, 0, SoundEventId{0x0100F012, 0}},
        {7, false, false, 2, SoundEventId{0x0100F010, 0}},
        {5, true, false, 0, SoundEventId{0x0100F021, 0}},
        {8, true, false, 0, SoundEventId{0x0100F00C, 0}},
        {12, true, false, 0, SoundEventId{0x0100F40A, 1}},
        {9, false, false, 0, std::nullopt},
        {2, false, true, 0, SoundEventId{0x0100F029, 1}},  // position 13
        {3, false, true, 0, SoundEventId{0x0100F011, 0}},  // position 14
        {13, false, false, 4, SoundEventId{0x0100F026, 4}},
        {10, false, false, 0x0F, SoundEventId{0x0100F000, 0}},
        {0, false, true, 0, std::nullopt},                 // k wraps to 254
        {6, false, true, 0, SoundEventId{0x0100F01E, 1}},  // position 17
        {7, false, true, 0, SoundEventId{0x0100F012, 0}},  // the kind's own id wins
    };
    for (const Case& c : cases) {
        // The kind is cast because a uint8_t would print as a character.
        SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " a " << c.a << " b " << c.b);
        EXPECT_EQ(sound_event_id(c.kind, c.a, c.b, c.detail), c.want);
    }
}

}  // namespace
