/*
 * Plays short byte scripts through a full sequencer and checks how layers turn them into notes:
 * delays and gates, velocity, instrument and drum choice, pitch, and which voice a note takes or
 * gives up. A test builds its script, mostly with layer_script, and passes it to run; no command
 * executes until ticks moves the sequencer on. At the tempo run sets, one tick is one tatum, so
 * tick counts compare directly with note delays. The checks read the layer through layer0 and
 * follow its voice index into seq.voices.
 */
#include "audio/note_layer.hpp"

#include <gtest/gtest.h>

#include "audio/tables.hpp"
#include "fixtures.hpp"
#include "support/script_builder.hpp"

namespace {

using namespace audio_test;
using support::ScriptBuilder;

// Player 0 plays channel 0 with instrument `instrument` (0x7F: drums) and
// layer 0 running the bytes after label "layer".
ScriptBuilder layer_script(std::vector<std::uint8_t> channel_setup = {0xC1, 0x00}) {
    // The script ends right after label "layer", so the bytes a caller appends run as the layer's
    // commands.
    ScriptBuilder s;
    s.op({0x90}).ref("chan").label("idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("idle");
    s.label("chan");
    for (std::uint8_t b : channel_setup) s.byte(b);
    // Like the sequence above it, the channel ends in a loop of long delays. Without the jump
    // back, it would run on into the layer's bytes once the delay was over.
    s.op({0x90}).ref("layer").label("chan_idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("chan_idle");
    s.label("layer");
    return s;
}

// When a test passes its own `data`, `s` is not used, so the script's bytes must already be among
// the sequences in `data`.
Sequencer run(const ScriptBuilder& s, SoundDataRef data = nullptr) {
    if (!data) data = sound_data({s.build()});
    Sequencer seq = new_sequencer(data, 32000.0f);
    play_sequence(seq, 0, 0);
    seq.players[0].tempo = max_tempo;
    return seq;
}

// Needs at least one tick first, since the layer exists only once the channel has run its 0x90.
// The result refers into `seq`, so a test that keeps it sees the changes of later ticks.
const NoteLayer& layer0(const Sequencer& seq) { return *seq.players[0].channels[0].layers[0]; }

TEST(NoteLayer, LargeNoteReleasedAtItsGate) {
    // 0xC4 in the channel setup gives notes their long form: after the key come delay, velocity
    // and gate, here 48, 127 and 64.
    ScriptBuilder s = layer_script({0xC1, 0x00, 0xC4});
    s.op({0x15, 0x30, 127, 0x40}).op({0xC0}).var(0x7FFF);
    Sequencer seq = run(s);
    ticks(seq, 1);
    const NoteLayer& layer = layer0(seq);
    EXPECT_EQ(layer.delay, 48);
    // 48 * 64 >> 8 = 12. The duration is the part of the delay that remains when the voice is let
    // go, so release comes 48 - 12 = 36 tatums after the start.
    EXPECT_EQ(layer.note_duration, 12);
    EXPECT_EQ(layer.velocity, 1.0f);
    ASSERT_TRUE(layer.voice);
    const std::size_t v = *layer.voice;
    ticks(seq, 35);
    EXPECT_TRUE(seq.voices[v].attached);
    ticks(seq, 1);  // 36 tatums after the note started
    EXPECT_FALSE(seq.voices[v].attached);
    EXPECT_TRUE(layer.resting);
}

TEST(NoteLayer, GateExtremes) {
    struct Case {
        std::uint8_t gate;
        int attached_tatums;  // tatums after the start with the voice still attached
    };
    // With a delay of 10, gate 0 gives duration 0 and the voice is held until the delay runs out,
    // at tatum 10. Gate 255 gives 10 * 255 >> 8 = 9, so it goes after a single tatum. A larger
    // gate means a shorter note.
    for (const Case c : {Case{0, 9}, Case{255, 0}}) {
        SCOPED_TRACE(int(c.gate));
        ScriptBuilder s = layer_script();
        s.op({0xC9, c.gate, 0x27, 10, 0xC0}).var(0x7FFF);
        Sequencer seq = run(s);
        ticks(seq, 1);
        ASSERT_TRUE(layer0(seq).voice);
        const std::size_t v = *layer0(seq).voice;
        ticks(seq, c.attached_tatums);
        EXPECT_TRUE(seq.voices[v].attached);
        ticks(seq, 1);
        EXPECT_FALSE(seq.voices[v].attached);
    }
}

TEST(NoteLayer, ShortNotesUseTheirTables) {
    ScriptBuilder s = layer_script();
    // 0xC3 sets the short-note delay, 0xD2 picks velocity entry 2 and 0xE3 gate entry 3. 0x67 is
    // 0x40 plus key 0x27, a note that carries no delay byte.
    s.op({0xC3, 7, 0xD2, 0xE3, 0x67}).op({0xC0}).var(0x7FFF);
    Sequencer seq = run(s);
    ticks(seq, 1);
    const NoteLayer& layer = layer0(seq);
    // Velocity is squared and divided by 127 * 127 = 16129, so table value 38 gives about 0.09 and
    // 127 gives exactly 1.
    EXPECT_FLOAT_EQ(layer.velocity, 38.0f * 38.0f / 16129.0f);
    EXPECT_EQ(layer.gate, 151);
    EXPECT_EQ(layer.delay, 7);  // short note 0x67 takes the short-note delay
    // 1057 >> 8 = 4, which leaves the voice attached for 3 of the 7 tatums.
    EXPECT_EQ(layer.note_duration, 7 * 151 >> 8);

    // The player's own tables, read from the sequence.
    ScriptBuilder t;
    // In the sequence script 0xD2 and 0xD1 take the addresses of the velocity and gate tables. In
    // the layer script the same kind of byte picks an entry: 0xD1 is velocity entry 1, here 127,
    // and 0xE0 is gate entry 0, here 99.
    t.op({0xD2}).ref("vel").op({0xD1}).ref("dur");
    t.op({0x90}).ref("chan").label("idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("idle");
    t.label("chan").op({0xC1, 0x00, 0x90}).ref("layer").op({0xFD}).var(0x7FFF);
    t.label("layer").op({0xD1, 0xE0, 0x27, 10, 0xC0}).var(0x7FFF);
    t.label("vel").op({0, 127});
    t.label("dur").op({99});
    seq = run(t);
    ticks(seq, 1);
    // `seq` now holds another sequencer, so the layer is looked up again instead of through the
    // earlier reference.
    EXPECT_EQ(layer0(seq).velocity, 1.0f);
    EXPECT_EQ(layer0(seq).gate, 99);
}

TEST(NoteLayer, NotesOutsideTheRangeAreSilent) {
    // Key 0x3F with a channel transposition of +70: note 133.
    ScriptBuilder s = layer_script({0xC1, 0x00, 0xDB, 70});
    s.op({0x3F, 10, 0xC0}).var(0x7FFF);
    Sequencer seq = run(s);
    ticks(seq, 1);
    EXPECT_TRUE(layer0(seq).resting);
    EXPECT_EQ(busy_voices(seq), 0u);

    // The same with drums picks drum 133.
    auto data = std::make_shared<SoundData>(*sound_data({}));
    Bank& bank = data->banks[0];
    // Index 133 needs 134 entries. Drums are looked up by the transposed key, 63 + 70, and are not
    // held to the pitch range that silences the instrument note above.
    bank.drums.resize(134);
    auto other = flat_sample(32, 0.25f);
    // The tuning 2.0 and pan 100 reappear in the layer below, which shows that both come from the
    // drum and not from the key.
    bank.drums[133] = Drum{default_envelope(), BankSound{other, 2.0f}, 16, 100};
    ScriptBuilder d = layer_script({0xC1, 0x7F, 0xDB, 70});
    d.op({0x3F, 10, 0xC0}).var(0x7FFF);
    data->sequences = {d.build()};
    data->bank_sets = {{0}};
    seq = run(d, data);
    ticks(seq, 1);
    const NoteLayer& layer = layer0(seq);
    ASSERT_TRUE(layer.voice);
    EXPECT_EQ(seq.voices[*layer.voice].sample, other);
    EXPECT_EQ(layer.pitch, 2.0f);
    EXPECT_EQ(layer.pan, 100);
}

TEST(NoteLayer, InstrumentChoice) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> channel_setup;
        std::vector<std::uint8_t> layer_prefix;
        bool drums_in_bank;
        bool sounds;
    };
    const Case cases[] = {
        {"other kind", {0xC1, 0x90}, {}, true, false},
        {"drums on a bank without drums", {0xC1, 0x7F}, {}, false, false},
        {"no valid instrument", {}, {}, true, false},
        {"the layer's own instrument over the channel's drums", {0xC1, 0x7F}, {0xC6, 0x00}, false, true},
        {"the layer's own missing instrument falls back", {0xC1, 0x00}, {0xC6, 0x05}, true, true},
        {"the layer's other kind", {0xC1, 0x00}, {0xC6, 0xFF}, true, false},
    };
    // A note that finds nothing to play must leave the layer resting and take no voice, so both
    // are checked for each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptBuilder s = layer_script(c.channel_setup);
        for (std::uint8_t b : c.layer_prefix) s.byte(b);
        s.op({0x27, 10, 0xC0}).var(0x7FFF);
        auto data = std::make_shared<SoundData>(*sound_data({s.build()}));
        // Removing the drums also proves the fourth case: the channel's drums could not sound
        // there, so the voice must come from the layer's own instrument 0.
        if (!c.drums_in_bank) data->banks[0].drums.clear();
        Sequencer seq = run(s, data);
        ticks(seq, 1);
        EXPECT_EQ(busy_voices(seq), c.sounds ? 1u : 0u);
        EXPECT_EQ(layer0(seq).resting, !c.sounds);
    }
}

TEST(NoteLayer, MissingInstrumentRestsButSetsThePitch) {
    // A continuous layer holds key 39; the channel then selects bank 1, which
    // does not exist, and the next note (key 51) has no instrument: it rests,
    // but the held voice follows the note's pitch.
    ScriptBuilder s;
    s.op({0x90}).ref("chan").label("idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("idle");
    s.label("chan").op({0xC1, 0x00, 0x90}).ref("layer").op({0xFD, 2, 0xC6, 1, 0xFD}).var(0x7FFF);
    // 0xC4 makes the layer continuous, and gate 0 keeps the first note held through its 4 tatums.
    // The channel changes bank after 2, so the change falls between the two notes.
    s.label("layer").op({0xC4, 0xC9, 0, 0x27, 4, 0x33, 4, 0xC0}).var(0x7FFF);
    auto data = std::make_shared<SoundData>(*sound_data({s.build()}));
    // The operand of 0xC6 counts from the end of the set, so operand 1 of {1, 0} selects bank 1.
    data->bank_sets = {{1, 0}};
    Sequencer seq = run(s, data);
    ticks(seq, 1);
    ASSERT_TRUE(layer0(seq).voice);
    const std::size_t v = *layer0(seq).voice;
    EXPECT_EQ(seq.voices[v].pitch_factor, 1.0f);
    ticks(seq, 4);
    EXPECT_EQ(seq.players[0].channels[0].bank, 1);
    EXPECT_TRUE(layer0(seq).resting);
    EXPECT_FALSE(layer0(seq).sample);
    ASSERT_TRUE(layer0(seq).voice);
    EXPECT_EQ(*layer0(seq).voice, v);
    // Key 51 is 12 semitones above key 39, whose factor is 1.
    EXPECT_EQ(layer0(seq).pitch, note_frequency_table()[51]);
    EXPECT_EQ(seq.voices[v].pitch_factor, note_frequency_table()[51]);
    EXPECT_EQ(busy_voices(seq), 1u);
}

// 48 busy, attached voices of player 1 with level x gain = 1, but the ones given.
Sequencer full_voices() {
    ScriptBuilder s = layer_script();
    s.op({0x27, 10, 0xC0}).var(0x7FFF);
    Sequencer seq = run(s);
    // No tick has run yet, so the script's note starts with every slot already filled. Player 1
    // owns them all, so a slot owned by player 0 afterwards is the one that was taken.
    seq.voices.resize(max_voices);
    for (Voice& v : seq.voices) {
        v.attached = true;
        v.owner_player = 1;
        v.state = VoiceState::Hang;
        v.level = 1.0f;
        v.gain = 1.0f;
    }
    return seq;
}

Voice quiet(bool attached, float level) {
    Voice v;
    v.attached = attached;
    v.owner_player = 1;
    v.state = VoiceState::Hang;
    v.level = level;
    // With a gain of 1, `level` alone decides how loud the voice counts.
    v.gain = 1.0f;
    return v;
}

TEST(VoiceAllocation, StealsDetachedBeforeQuiet) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, Voice>> special;
        std::size_t taken;
    };
    // Voice 30 at 0.9 is louder than voice 17 at 0.1 but goes first because it is detached.
    // Loudness is compared only between attached voices here, and a tie goes to the lower index:
    // 9, although it is listed after 20.
    const Case cases[] = {
        {"a detached fading voice", {{17, quiet(true, 0.1f)}, {30, quiet(false, 0.9f)}}, 30},
        {"the quietest attached voice", {{17, quiet(true, 0.1f)}, {30, quiet(true, 0.2f)}}, 17},
        {"the earlier of two equal", {{20, quiet(true, 0.1f)}, {9, quiet(true, 0.1f)}}, 9},
        {"a free slot first", {{40, [] { Voice v; v.state = VoiceState::Free; return v; }()}}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sequencer seq = full_voices();
        for (const auto& [i, v] : c.special) seq.voices[i] = v;
        ticks(seq, 1);
        // The pool is at its limit, so the note must reuse a slot and not add one.
        EXPECT_EQ(seq.voices.size(), max_voices);
        ASSERT_TRUE(layer0(seq).voice);
        EXPECT_EQ(*layer0(seq).voice, c.taken);
        EXPECT_EQ(seq.voices[c.taken].owner_player, 0u);
    }
}

TEST(VoiceAllocation, StolenVoiceLosesItsLayerLink) {
    // Channel 0 plays a very quiet note; a tatum later channel 1's note finds
    // every other voice loud and attached, and takes channel 0's.
    ScriptBuilder s;
    s.op({0x90}).ref("chan").op({0xFE, 0x91}).ref("chan1").label("idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("idle");
    s.label("chan").op({0xC1, 0x00, 0x90}).ref("layer").op({0xFD}).var(0x7FFF);
    s.label("chan1").op({0xC1, 0x00, 0x90}).ref("layer").op({0xFD}).var(0x7FFF);
    // Both channels run this same layer. 0xC1 sets velocity 1, which is 1 / 16129 after squaring,
    // far below the loud voices; the delay of 100 keeps the first note going when the second
    // starts.
    s.label("layer").op({0xC1, 1, 0x27, 100, 0xC0}).var(0x7FFF);
    Sequencer seq = run(s);
    ticks(seq, 1);
    ASSERT_TRUE(layer0(seq).voice);
    const std::size_t quiet_voice = *layer0(seq).voice;
    Voice loud;
    loud.attached = true;
    loud.owner_player = 1;
    loud.state = VoiceState::Hang;
    loud.level = 1.0f;
    loud.gain = 1.0f;
    seq.voices.resize(max_voices, loud);
    // resize fills only the new slots, so the loop also overwrites slots that existed before,
    // sparing channel 0's voice.
    for (std::size_t i = 0; i < max_voices; ++i) {
        if (i != quiet_voice) seq.voices[i] = loud;
    }
    ticks(seq, 1);
    const auto& other = seq.players[0].channels[1].layers[0];
    ASSERT_TRUE(other && other->voice);
    EXPECT_EQ(*other->voice, quiet_voice);
    // The slot now belongs to channel 1's layer. If channel 0's layer kept the index, it would go
    // on steering someone else's note.
    EXPECT_FALSE(layer0(seq).voice);
}

TEST(NoteLayer, ContinuousKeepsOneVoicePerSample) {
    auto data = std::make_shared<SoundData>(*sound_data({}));
    auto drum_sample = flat_sample(16, 0.1f);
    // The drum needs a sample of its own, because a continuous layer keeps its voice as long as
    // the sample stays the same.
    data->banks[0].drums[0]->sound.sample = drum_sample;
    ScriptBuilder s = layer_script();
    s.op({0xC4, 0xC9, 0, 0x27, 4, 0x29, 4});  // two held notes of instrument 0: one voice
    s.op({0xC6, 0x7F, 0x00, 4, 0xC0}).var(0x7FFF);  // then a drum note: a new voice
    data->sequences = {s.build()};
    data->bank_sets = {{0}};
    Sequencer seq = run(s, data);
    ticks(seq, 1);
    const std::size_t first = *layer0(seq).voice;
    // The second note starts 4 tatums after the first: same voice, new pitch for key 0x29 = 41.
    // The drum note follows 4 tatums later.
    ticks(seq, 4);
    EXPECT_EQ(*layer0(seq).voice, first);
    EXPECT_EQ(busy_voices(seq), 1u);
    EXPECT_FLOAT_EQ(layer0(seq).pitch, note_frequency_table()[41]);
    ticks(seq, 4);
    ASSERT_TRUE(layer0(seq).voice);
    EXPECT_NE(*layer0(seq).voice, first);
    EXPECT_EQ(seq.voices[first].state, VoiceState::ReleaseFull);  // let go at the tick
    EXPECT_FLOAT_EQ(seq.voices[first].release_step, 1.0f / 3.0f);
}

TEST(NoteLayer, PortamentoGlidesFromTheTarget) {
    ScriptBuilder s = layer_script();
    s.op({0xC7, 0x81, 0x33, 4, 0x27, 20, 0xC0}).var(0x7FFF);  // from note 51 down to 39 over 4 ticks
    Sequencer seq = run(s);
    ticks(seq, 1);
    const NoteLayer& layer = layer0(seq);
    EXPECT_TRUE(layer.portamento_active);
    // The layer keeps the pitch of note 51 and the voice's factor bends it: 2.0 * (1 - 0.5) = 1.0,
    // the pitch of key 39.
    EXPECT_FLOAT_EQ(layer.pitch, 2.0f);
    EXPECT_FLOAT_EQ(layer.portamento_extent, -0.5f);
    // This reference points into seq.voices and would dangle if the vector grew. The script starts
    // no other note during the ticks below.
    const Voice& v = seq.voices[*layer.voice];
    EXPECT_FLOAT_EQ(v.portamento_factor, 0.875f);  // a quarter of the way after the first tick
    ticks(seq, 3);
    EXPECT_FLOAT_EQ(v.portamento_factor, 0.5f);
    // Past the 4 ticks the factor stays at its end value and does not glide further.
    ticks(seq, 2);
    EXPECT_FLOAT_EQ(v.portamento_factor, 0.5f);
}

TEST(NoteLayer, CommandLimitDisablesTheLayer) {
    ScriptBuilder s = layer_script();
    // A jump to itself never reaches a delay. A layer that hits the limit is switched off, unlike
    // a player, which carries on at the next tick.
    s.label("spin").op({0xFB}).ref("spin");
    Sequencer seq = run(s);
    ticks(seq, 1);
    EXPECT_FALSE(layer0(seq).enabled);
    // `finished` marks a script that reached its end, so it stays false here.
    EXPECT_FALSE(layer0(seq).finished);
    ticks(seq, 1);  // a disabled layer is left alone
    EXPECT_FALSE(layer0(seq).enabled);
}

TEST(NoteLayer, EndFreesTheLayerVoice) {
    ScriptBuilder s = layer_script();
    // The first 0xFF, inside the call, only returns; the second, at the outer level, ends the
    // layer. Both run on the fourth tick, once the note's delay of 3 is over.
    s.op({0xFC}).ref("sub").op({0xFF});
    s.label("sub").op({0x27, 3, 0xFF});
    Sequencer seq = run(s);
    ticks(seq, 1);
    ASSERT_TRUE(layer0(seq).voice);
    const std::size_t v = *layer0(seq).voice;
    ticks(seq, 3);
    EXPECT_TRUE(layer0(seq).finished);
    EXPECT_FALSE(layer0(seq).enabled);
    EXPECT_FALSE(seq.voices[v].attached);
}

}  // namespace
