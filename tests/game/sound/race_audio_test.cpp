/*
 * Puts karts into chosen situations and checks which sound requests, channel scales and sequence
 * players come out. A Director holds the race, the settings and the sound state: a test writes
 * kart fields, calls frame() or step(), then reads the returned requests and the state kept for
 * the next frame. Many cues fire on a change between two frames, so the order of writes and steps
 * matters. Player 0 carries course and victory music, player 1 the jingles, player 3 the star
 * music; effects channel 0 is the player's engine, 1 the tyres, 3 the nearest rival. The last test
 * runs the sounds as a system inside a game app.
 */
#include "game/sound/race_audio.hpp"

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "game/game_test_app.hpp"
#include "game/race_fixture.hpp"
#include "support/scratch_settings.hpp"
#include "kart/progress.hpp"
#include "world/course.hpp"

namespace {

using namespace dunevar;
using audio::SoundRequest;
using race_fixture::catalogue;
using race_fixture::race_of;
using race_fixture::Director;
using race_fixture::racing;

constexpr std::uint32_t beep = 0x49008003;
// The low byte is zero so that a kart's number can be added or OR-ed in: the player of race_of(2,
// 1) posts 0x0104FF01, and kart 2 as the nearest rival posts 0x0104FF02.
constexpr std::uint32_t engine_base = 0x0104FF00;

// No character import can be found by this program: SONIC and SHADOW speak
// with the cartridge's voices.
class NoCharacterFiles : public ::testing::Environment {
public:
    // The scratch settings exist from before the first test until after the last. The optional
    // delays their construction to this call, since the environment object itself is built during
    // static initialisation.
    void SetUp() override { settings_.emplace(); }
    void TearDown() override { settings_.reset(); }

private:
    std::optional<support::ScratchSettings> settings_;
};
// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it; nothing reads the pointer, hence
// maybe_unused.
[[maybe_unused]] ::testing::Environment* const no_character_files =
    ::testing::AddGlobalTestEnvironment(new NoCharacterFiles);

// The one-shot sounds of the effects player: the engines' postings left out.
std::vector<std::uint32_t> ids(const std::vector<SoundRequest>& requests) {
    std::vector<std::uint32_t> out = race_fixture::effect_ids(requests);
    // Masking off the low byte matches an engine of whatever number: 0x0104FF02 & 0xFFFFFF00
    // equals engine_base. Without this the exact list comparisons below would also have to name
    // the engines posted in the same frame.
    std::erase_if(out, [](std::uint32_t id) { return (id & 0xFFFFFF00u) == engine_base; });
    return out;
}

// Returns a copy of the first request with this id, or nullopt. When an id is posted twice in one
// frame the second is not seen, so the countdown test walks the requests itself.
std::optional<SoundRequest> find(const std::vector<SoundRequest>& requests, std::uint32_t id) {
    for (const SoundRequest& r : requests) {
        if (r.sound_id == id) return r;
    }
    return std::nullopt;
}

// One Director goes through the whole table, so the rows must stay in rising clock order: a row is
// silent because its sound was already counted by an earlier one. The stages fall at -3, -2, -1
// and 0.
TEST(RaceAudioCountdown, ThreeBeepsThenTheStartAndTheCourseMusic) {
    Director d(race_of(1));
    d.course = 10;
    d.race.clock = -3.0f;
    EXPECT_EQ(ids(d.frame()), (std::vector<std::uint32_t>{beep}));
    const struct {
        float clock;
        std::vector<std::uint32_t> sounds;
    } frames[] = {{-2.5f, {}}, {-2.0f, {beep}}, {-1.5f, {}}, {-1.0f, {beep}}, {-0.01f, {}}, {0.0f, {beep + 1}},
                  {0.5f, {}}, {1.0f, {}}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.clock);
        d.race.clock = f.clock;
        const auto requests = d.frame();
        EXPECT_EQ(ids(requests), f.sounds);
        // Course music must stay off up to -0.01 and start in the same frame as the start sound at
        // 0.
        EXPECT_EQ(d.player(0).enabled, f.clock >= 0.0f);
    }
    // The counter includes the start sound: three beeps plus one.
    EXPECT_EQ(d.state.beeps, 4u);
    EXPECT_TRUE(d.state.music_started);
    EXPECT_EQ(d.player(0).sequence_number, 21u);
}

// The counter catches up with the clock in one frame. At -2.0 the stages at -3 and -2 are both
// due, so two beeps are posted at once.
TEST(RaceAudioCountdown, ALongFramePlaysTheMissedSoundsTogether) {
    Director d(race_of(1));
    d.race.clock = -2.0f;
    const auto requests = d.frame();
    EXPECT_EQ(d.state.beeps, 2u);
    // Both land on the countdown's two channels, in turn.
    EXPECT_EQ(ids(requests), (std::vector<std::uint32_t>{beep, beep}));
    std::vector<std::size_t> channels;
    for (const SoundRequest& r : requests) {
        // The channels are compared with each other rather than with fixed numbers; two beeps on
        // the same channel would cut each other off.
        if (r.sound_id == beep) channels.push_back(r.channel);
    }
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_NE(channels[0], channels[1]);

    Director late(race_of(1));
    late.race.clock = 0.2f;
    // At 0.2 all four stages are due and counted, yet two sounds come out, the last beep and the
    // start. Four sounds taking turns on two channels leave the final pair.
    EXPECT_EQ(ids(late.frame()), (std::vector<std::uint32_t>{beep, beep + 1}));
    EXPECT_EQ(late.state.beeps, 4u);

    Director broken(race_of(1));
    // A NaN clock must not run the countdown through: one stage is counted and the music stays
    // off.
    broken.race.clock = std::nanf("");
    broken.frame();
    EXPECT_EQ(broken.state.beeps, 1u);
    EXPECT_FALSE(broken.state.music_started);
}

TEST(RaceAudioMusic, CourseSequences) {
    // Pairs of course number and sequence number. Course 1000 gives the same sequence as course 0,
    // so a number far outside the table still yields music.
    const std::pair<std::uint64_t, std::size_t> cases[] = {{0, 3},  {2, 9},  {7, 3},  {10, 21}, {13, 18},
                                                           {16, 25}, {19, 25}, {20, 3}, {25, 3},  {1000, 3}};
    for (const auto& [course, sequence] : cases) {
        SCOPED_TRACE(course);
        EXPECT_EQ(game::course_music(course), sequence);
        // The pure lookup is checked first, then the sequence that really reaches player 0. A new
        // Director is needed per course because the music start is remembered in the state.
        Director d(race_of(1));
        d.course = course;
        d.race.clock = 0.0f;
        d.frame();
        EXPECT_TRUE(d.player(0).enabled);
        EXPECT_EQ(d.player(0).sequence_number, sequence);
    }
}

TEST(RaceAudioMusic, FinalLapJingleOnceWhenTheLastLapBegins) {
    // With one lap the race begins on its last lap, so no lap change announces it: neither the
    // jingle nor the final_lap flag may appear.
    Director one_lap = racing(1, 0, 1);
    one_lap.step();
    EXPECT_FALSE(one_lap.player(1).enabled);
    EXPECT_FALSE(one_lap.state.final_lap);

    Director d = racing(1, 0, 3);
    // Laps count from zero, so in a race of three lap 1 is the second and lap 2 the last.
    d.me().lap = 1;
    d.step();
    EXPECT_FALSE(d.player(1).enabled);
    d.me().lap = 2;
    d.step();
    EXPECT_TRUE(d.player(1).enabled);
    EXPECT_EQ(d.player(1).sequence_number, 12u);
    // The test plays the sequencer's part by clearing the flag. A further step on the same lap
    // must not set it again, which shows that the start is tied to the remembered state and not to
    // the lap number alone.
    d.player(1).enabled = false;  // the jingle ended
    d.step();
    EXPECT_FALSE(d.player(1).enabled);

    // An endless race has no last lap, whatever lap the kart has reached.
    Director endless = racing(1, 0, kart::endless_laps);
    endless.me().lap = 4;
    endless.step();
    EXPECT_FALSE(endless.state.final_lap);
}

TEST(RaceAudioMusic, StarMusicReplacesTheCourseMusicWhileTheStarRuns) {
    Director d = racing();
    // The starting music volume is 0.8, the value the star music has to take over below.
    EXPECT_FLOAT_EQ(d.player(0).volume, 0.8f);
    d.me().star = 8.0f;
    const auto requests = d.step();
    EXPECT_TRUE(d.player(3).enabled);
    EXPECT_EQ(d.player(3).sequence_number, 0u);
    // The star request plays on channel 8 of player 3, so that channel's scales must be at 1; a
    // leftover scale from earlier use would change its loudness or pitch.
    EXPECT_EQ(d.player(3).channels[8].volume_scale, 1.0f);
    EXPECT_EQ(d.player(3).channels[8].frequency_scale, 1.0f);
    ASSERT_TRUE(find(requests, 0x31029008));
    EXPECT_EQ(find(requests, 0x31029008)->player, 3u);
    EXPECT_EQ(find(requests, 0x31029008)->channel, 8u);
    // The course music is muted through its volume, and the star player gets the 0.8 instead.
    EXPECT_EQ(d.player(0).volume, 0.0f);
    EXPECT_FLOAT_EQ(d.player(3).volume, 0.8f);

    d.step();  // still running: nothing starts again
    EXPECT_TRUE(d.state.star_music);

    d.me().star = 0.0f;
    // The setting changes in the frame in which the star ends. Player 0 then reads 0.5, not the
    // former 0.8, so its volume comes from the current setting and not from a saved value.
    d.music = 0.5f;
    d.step();
    EXPECT_FALSE(d.player(3).enabled);
    EXPECT_FLOAT_EQ(d.player(0).volume, 0.5f);

    // A Star still running at the finish stops on the next frame.
    d.me().star = 5.0f;
    d.step();
    EXPECT_TRUE(d.player(3).enabled);
    // The star timer is still at 5 here, so finishing alone must be enough to stop the star music.
    d.me().finished = true;
    d.step();
    EXPECT_FALSE(d.player(3).enabled);
    EXPECT_FALSE(d.state.star_music);
}

TEST(RaceAudioFinish, SecondPlaceJingleVoiceAndVictoryMusic) {
    // Player car 2 speaks with voice set 2.
    Director d = racing(3, 2);
    // Kart 0 finishes at 50 and the player at 52, which makes the player second. Both the time and
    // the finished flag are set for each of the two.
    d.race.karts[0].finish = 50.0f;
    d.race.karts[0].finished = true;
    d.me().finish = 52.0f;
    d.me().finished = true;
    auto requests = d.step();
    EXPECT_TRUE(find(requests, 0x1900F103));
    EXPECT_FALSE(d.player(0).enabled);
    EXPECT_TRUE(d.player(1).enabled);
    EXPECT_EQ(d.player(1).sequence_number, 14u);
    // Channels 1 and 3, tyres and rival engine, are muted at the finish and their pitch put back
    // to 1.
    for (std::size_t c : {1u, 3u}) {
        EXPECT_EQ(d.effects_channel(c).volume_scale, 0.0f);
        EXPECT_EQ(d.effects_channel(c).frequency_scale, 1.0f);
    }
    EXPECT_EQ(d.state.post_race_music, 16u);
    ASSERT_TRUE(d.state.finish_voice);
    // The set number sits in bits 4 to 7 of the voice id: 0x2900800D for this place with set 2
    // gives 0x2900802D. The music for later is already chosen, though player 0 is stopped.
    EXPECT_EQ(d.state.finish_voice->second, 0x2900802Du);

    // Half a second later the driver speaks; the jingle still plays.
    requests = d.step(0.3f);
    EXPECT_FALSE(find(requests, 0x2900802D));
    requests = d.step(0.25f);
    EXPECT_TRUE(find(requests, 0x2900802D));
    EXPECT_FALSE(d.state.finish_voice);
    EXPECT_FALSE(d.player(0).enabled);

    // The jingle over, the victory music starts, and again whenever both fall silent.
    d.player(1).enabled = false;
    d.step();
    EXPECT_TRUE(d.player(0).enabled);
    EXPECT_EQ(d.player(0).sequence_number, 16u);
    // Player 1 is already silent, so stopping player 0 leaves both quiet and the next step has to
    // start the music again.
    d.player(0).enabled = false;
    d.step();
    EXPECT_TRUE(d.player(0).enabled);
}

// The groups are first place, then second to fourth, then fifth and below. The rows with 3 and 4
// karts ahead sit on the two sides of the last boundary: fourth keeps sequence 16, fifth gets 24.
TEST(RaceAudioFinish, PlaceChoosesJingleVoiceAndMusic) {
    const struct {
        std::size_t ahead;  // karts finished before the player
        std::size_t jingle;
        std::uint32_t voice;
        std::size_t music;
    } cases[] = {{0, 13, 0x29008007, 16}, {3, 14, 0x2900800D, 16}, {4, 15, 0x29008003, 24}, {6, 15, 0x29008003, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ahead);
        Director d = racing(8, 7);
        for (std::size_t i = 0; i < c.ahead; ++i) {
            // Rivals finish at 10, 11 and so on up to 15 at most, all before the player's 30, so
            // the number ahead is exactly c.ahead.
            d.race.karts[i].finish = 10.0f + static_cast<float>(i);
            d.race.karts[i].finished = true;
        }
        d.me().finish = 30.0f;
        d.me().finished = true;
        // The switch affects the playing and not the choice: post_race_music is still filled in,
        // while player 0 stays off after the jingle.
        d.finish_music = false;
        d.step();
        EXPECT_EQ(d.player(1).sequence_number, c.jingle);
        // The player is car 7, so 0x70 is merged into the voice id: 0x29008007 becomes 0x29008077.
        EXPECT_EQ(d.state.finish_voice->second, 0x70 | c.voice);
        EXPECT_EQ(d.state.post_race_music, c.music);
        d.player(1).enabled = false;
        d.step();
        EXPECT_FALSE(d.player(0).enabled);  // victory music switched off
    }
}

TEST(RaceAudioEngines, PlayerEngineFollowsSpeedAndFallsSilentWhenQuiet) {
    Director d(race_of(2, 1));
    // The engine is already heard during the countdown. At rest its pitch is the base value 0.55.
    d.race.clock = -3.0f;
    auto requests = d.frame();
    ASSERT_TRUE(find(requests, engine_base + 1));
    EXPECT_EQ(find(requests, engine_base + 1)->channel, 0u);
    EXPECT_FLOAT_EQ(d.effects_channel(0).volume_scale, 0.85f);
    EXPECT_FLOAT_EQ(d.effects_channel(0).frequency_scale, 0.55f);

    const float top = d.me().entry.stats.top_speed;
    const struct {
        const char* name;
        float speed_share;
        bool nitro;
        bool respawning;
        float volume;
        // Pitch is 0.85 times the share of top speed plus 0.55, with the share capped at 1.6 and
        // nitro adding 0.12. Half speed gives 0.975, nitro 1.095, and three times the top speed
        // 1.91. Respawning mutes the volume but leaves the pitch formula running.
        float pitch;
    } cases[] = {
        {"half speed", 0.5f, false, false, 0.85f, 0.85f * 0.5f + 0.55f},
        {"nitro", 0.5f, true, false, 0.85f, 0.85f * 0.5f + 0.55f + 0.12f},
        {"far past the top", 3.0f, false, false, 0.85f, 0.85f * 1.6f + 0.55f},
        {"respawning", 0.5f, false, true, 0.0f, 0.85f * 0.5f + 0.55f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.me().vel = {0.0f, 0.0f, -top * c.speed_share};
        d.me().nitro = c.nitro;
        d.me().respawning = c.respawning ? 1.0f : 0.0f;
        requests = d.frame();
        // The engine is a lasting sound: it is posted in the first frame, and later frames change
        // just the scales of channel 0.
        EXPECT_FALSE(find(requests, engine_base + 1));  // posted once
        EXPECT_FLOAT_EQ(d.effects_channel(0).volume_scale, c.volume);
        EXPECT_FLOAT_EQ(d.effects_channel(0).frequency_scale, c.pitch);
    }
}

TEST(RaceAudioEngines, CharacterCarsWithoutTheirImports) {
    // SHADOW is voiced whether or not its import is there: its engine is mute.
    Director shadow(race_of(1));
    shadow.cars = catalogue({"SHADOW"});
    shadow.race.clock = 5.0f;
    // The kart moves fast after the start, so the silence comes from the car and not from standing
    // still.
    shadow.me().vel = {0.0f, 0.0f, -200.0f};
    shadow.frame();
    EXPECT_EQ(shadow.effects_channel(0).volume_scale, 0.0f);

    // SONIC without its clips is an ordinary car to the ear.
    Director sonic(race_of(1));
    sonic.cars = catalogue({"SONIC"});
    sonic.race.clock = 5.0f;
    sonic.frame();
    EXPECT_FLOAT_EQ(sonic.effects_channel(0).volume_scale, 0.85f);
    sonic.me().flips = 0x80000000u;  // curled: a voiced car would speak
    sonic.me().flip = 1.1f;
    const auto requests = sonic.step();
    // These are the ordinary flip sound and the cartridge voice of set 0. With no clips loaded the
    // curl is not recorded in the state either.
    EXPECT_EQ(ids(requests), (std::vector<std::uint32_t>{0x19009005, 0x29008005}));
    EXPECT_TRUE(sonic.audio.lock()->clips.empty());
    EXPECT_FALSE(sonic.state.was_curled);
}

TEST(RaceAudioEngines, NearestRivalEngineFadesWithDistance) {
    const struct {
        const char* name;
        float distance;
        // Volume is 0.6 * (1 - distance / 450) squared. At 225 that is 0.6 * 0.25 = 0.15; at 449
        // it is about 3e-6, which the tolerance of 1e-6 below still tells apart from silence.
        float volume;
    } cases[] = {{"close", 0.0f, 0.6f}, {"half way", 225.0f, 0.15f}, {"far", 449.0f, 0.6f * (1.0f / 450.0f) * (1.0f / 450.0f)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Director d = racing(3, 0);
        d.me().pos = {0.0f, 0.0f, 0.0f};
        // Kart 1 is placed 100 units further off than kart 2, so kart 2 has to be chosen by
        // distance although its index is higher.
        d.race.karts[1].pos = {0.0f, 0.0f, c.distance + 100.0f};
        d.race.karts[2].pos = {c.distance, 0.0f, 0.0f};
        // Rival pitch follows the rival's own speed by the player's formula: at exactly top speed
        // it is 0.85 + 0.55 = 1.4.
        d.race.karts[2].vel = {d.race.karts[2].entry.stats.top_speed, 0.0f, 0.0f};
        const auto requests = d.step();
        ASSERT_TRUE(find(requests, engine_base | 2));
        EXPECT_EQ(find(requests, engine_base | 2)->channel, 3u);
        EXPECT_NEAR(d.effects_channel(3).volume_scale, c.volume, 1e-6f);
        EXPECT_FLOAT_EQ(d.effects_channel(3).frequency_scale, 0.85f + 0.55f);
        EXPECT_FALSE(find(d.step(), engine_base | 2));  // the same rival is not posted again
    }

    Director d(race_of(4, 0));
    d.race.clock = 5.0f;
    d.me().pos = {0.0f, 0.0f, 0.0f};
    // The range is exclusive: at exactly 450 the volume formula gives zero and the kart does not
    // count as a rival.
    d.race.karts[1].pos = {450.0f, 0.0f, 0.0f};  // out of earshot
    d.race.karts[2].pos = {0.0f, 0.0f, 600.0f};
    d.race.karts[3].pos = {0.0f, 0.0f, 700.0f};
    d.frame();
    EXPECT_FALSE(d.state.rival_engine);
    // Equal distances: the lower index; finished, respawning, inactive and
    // character karts are no rivals.
    d.cars = catalogue({"CAR_0", "SONIC"});
    // Kart 1 is by far the nearest at 10 units but is now a character car, so the choice falls
    // between karts 2 and 3, both 100 away.
    d.race.karts[1].pos = {10.0f, 0.0f, 0.0f};
    d.race.karts[2].pos = {0.0f, 0.0f, 100.0f};
    d.race.karts[3].pos = {0.0f, 0.0f, -100.0f};
    d.step();
    EXPECT_EQ(d.state.rival_engine, engine_base | 2);
    d.race.active[2] = false;
    d.step();
    EXPECT_EQ(d.state.rival_engine, engine_base | 3);
    d.race.active[2] = true;
    d.race.karts[2].respawning = 1.0f;
    d.step();
    EXPECT_EQ(d.state.rival_engine, engine_base | 3);
    // With kart 2 respawning and kart 3 finished no rival is left. The remembered id stays and
    // channel 3 is muted.
    d.race.karts[3].finished = true;
    d.step();
    EXPECT_EQ(d.state.rival_engine, engine_base | 3);  // kept, but silenced
    EXPECT_EQ(d.effects_channel(3).volume_scale, 0.0f);
    EXPECT_EQ(d.effects_channel(3).frequency_scale, 1.0f);

    Director alone = racing(1);
    // When no rival was ever posted, channel 3 is left alone. The odd value 0.5 is put there so
    // that a write would show.
    alone.effects_channel(3).volume_scale = 0.5f;
    const auto requests = alone.step();
    EXPECT_FALSE(alone.state.rival_engine);
    for (const SoundRequest& r : requests) EXPECT_NE(r.channel, 3u);
    EXPECT_EQ(alone.effects_channel(3).volume_scale, 0.5f);
}

// A flat floor whose triangles carry the cartridge surface type `type`.
world::CollisionWorld surface_world(std::uint16_t type) {
    std::vector<world::CollisionTri> tris;
    // The floor spans -500 to 500 both ways at height 0, so a kart placed at the origin has it
    // directly below.
    support::push_floor_rect(tris, -500.0f, -500.0f, 500.0f, 500.0f, 0.0f, 0, type);
    world::CollisionWorld w = support::world_of(std::move(tris), support::straight_path({0, 0, 400}, {0, 0, -40}, 20));
    return w;
}

TEST(RaceAudioSurface, TyreSoundFromTheFloorUnderTheKart) {
    const struct {
        const char* name;
        std::uint16_t type;
        bool drifting;
        float angle;
        float speed;
        float height;
        bool grounded;
        std::optional<std::uint32_t> id;
        float volume;
        // True for the skid alone, whose pitch rises with speed; the other rows expect the
        // channel's pitch at 1.
        bool follows_speed;
    } cases[] = {
        {"skid on road", 0, true, 0.2f, 200.0f, 0.0f, true, 0x0100F908, 0.8f, true},
        {"skid needs an angle", 14, true, 0.1f, 200.0f, 0.0f, true, 0x01008046, 0.8f, false},
        {"plain surface", 14, false, 0.0f, 200.0f, 0.0f, true, 0x01008046, 0.8f, false},
        {"slow", 14, false, 0.0f, 20.0f, 0.0f, true, std::nullopt, 0.0f, false},
        {"airborne", 14, false, 0.0f, 200.0f, 0.0f, false, std::nullopt, 0.0f, false},
        {"high above the floor", 14, false, 0.0f, 200.0f, 7.0f, true, std::nullopt, 0.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Director d(race_of(1, 0, 3, surface_world(c.type)));
        d.race.clock = 5.0f;
        // A skid needs drifting and enough angle: 0.2 plays it, 0.1 falls back to the surface's
        // own sound. Speed 20, a kart not grounded, or a height of 7 each leave the tyres silent,
        // the last even though grounded is true.
        race::RaceKart& k = d.me();
        k.pos = {0.0f, c.height, 0.0f};
        k.vel = {0.0f, 0.0f, -c.speed};
        k.drifting = c.drifting;
        k.drift_angle = c.angle;
        k.grounded = c.grounded;
        const auto requests = d.frame();
        EXPECT_EQ(d.state.surface_sound, c.id);
        if (c.id) {
            ASSERT_TRUE(find(requests, *c.id));
            EXPECT_EQ(find(requests, *c.id)->channel, 1u);
            EXPECT_FALSE(find(d.frame(), *c.id));  // unchanged: not posted again
        }
        // Same cap as for the engine. The skid pitch thus runs from 0.8 towards 0.45 * 1.6 + 0.8 =
        // 1.52.
        const float ratio = std::min(1.6f, c.speed / k.entry.stats.top_speed);
        EXPECT_FLOAT_EQ(d.effects_channel(1).volume_scale, c.volume);
        EXPECT_FLOAT_EQ(d.effects_channel(1).frequency_scale, c.follows_speed ? 0.45f * ratio + 0.8f : 1.0f);
    }
}

TEST(RaceAudioCues, OneShotsOnTheirEdges) {
    // Player car 3: cartridge voices of set 3.
    Director d = racing(4, 3);
    race::RaceKart& k = d.me();
    k.grounded = true;
    // This step lets the state record a grounded kart first, so that the sounds below come from
    // the change under test.
    d.step();

    k.nitro = true;
    EXPECT_EQ(ids(d.step()), (std::vector<std::uint32_t>{0x1900A40B, 0x29008031}));
    // Nitro is still on, but the flag has not changed since the last frame, so nothing is posted.
    EXPECT_EQ(ids(d.step()), (std::vector<std::uint32_t>{}));
    k.nitro = false;
    d.step();

    k.drifting = true;
    EXPECT_EQ(ids(d.step(0.05f)), (std::vector<std::uint32_t>{0x19008000}));
    std::size_t sparks = 0;
    // Forty steps of 0.05 s cover two seconds of drifting. The spark sound must come once in that
    // time, not again with every frame.
    for (int i = 0; i < 40; ++i) sparks += find(d.step(0.05f), 0x1900851E).has_value();
    EXPECT_EQ(sparks, 1u);
    k.drifting = false;
    d.step();

    k.flip = 1.1f;
    EXPECT_EQ(ids(d.step()), (std::vector<std::uint32_t>{0x19009005, 0x29008035}));
    // The flip value is lower but not zero: the same flip is still running and must not sound
    // again.
    k.flip = 0.5f;
    EXPECT_EQ(ids(d.step()), (std::vector<std::uint32_t>{}));
    k.flip = 0.0f;

    // No step is taken between ending the flip and touching the boost, so the exact list below
    // also shows that the end of a flip is silent.
    k.ground = network::Ground::Boost;
    EXPECT_EQ(ids(d.step()), (std::vector<std::uint32_t>{0x1900A60A}));
    EXPECT_EQ(ids(d.step()), (std::vector<std::uint32_t>{}));
    k.ground = network::Ground::Road;

    k.bump = 0.2f;
    EXPECT_EQ(ids(d.step()), (std::vector<std::uint32_t>{0x19008001}));
    k.bump = 0.0f;

    d.course = 5;
    k.wall_hit = 0.3f;
    k.vel = {0.0f, 0.0f, -k.entry.stats.top_speed};
    // The channel is looked up in the request instead of being assumed. Hitting the wall at top
    // speed gives a volume of 0.8.
    const auto wall = d.step();
    ASSERT_TRUE(find(wall, 0x19007025));
    EXPECT_FLOAT_EQ(d.effects_channel(find(wall, 0x19007025)->channel).volume_scale, 0.8f);
    k.wall_hit = 0.0f;
    // A step without contact is needed before the second hit can count as new. The sound depends
    // on the course: course 5 and course 22 use different ids.
    d.step();
    d.course = 22;
    k.wall_hit = 0.3f;
    EXPECT_TRUE(find(d.step(), 0x19007027));
}

TEST(RaceAudioCues, LandingLoudnessGrowsWithTheTimeInTheAir) {
    const struct {
        float air;
        std::optional<float> volume;
    } cases[] = {{0.2f, std::nullopt}, {0.4f, 0.5f}, {0.2f + 0.1f + 0.05f, 0.4375f}, {2.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.air);
        Director d = racing();
        d.me().grounded = false;
        float flown = 0.0f;
        // The small margin absorbs the rounding of repeated 0.05 additions; without it the last
        // airborne step could be missed and the expected volume would be off.
        while (flown + 0.05f <= c.air + 1e-4f) {
            d.step(0.05f);
            flown += 0.05f;
        }
        d.me().grounded = true;
        const auto requests = d.step();
        // The air time is cleared on a silent landing too, so short hops do not add up to a loud
        // one.
        EXPECT_EQ(d.state.air_time, 0.0f);
        if (!c.volume) {
            EXPECT_FALSE(find(requests, 0x1900A209));
            continue;
        }
        ASSERT_TRUE(find(requests, 0x1900A209));
        EXPECT_NEAR(d.effects_channel(find(requests, 0x1900A209)->channel).volume_scale, *c.volume, 1e-5f);
    }
}

TEST(RaceAudioCues, FallingOffTheCourseAndRespawningElsewhere) {
    // Over the gap, below its fall-out height + 20.
    const struct {
        const char* name;
        std::uint64_t course;
        float y;
        std::optional<std::uint32_t> id;
    } cases[] = {
        {"fall", 0, support::gap_fall_out + 10.0f, 0x19008008},
        {"fall into water", 2, support::gap_fall_out + 10.0f, 0x1900801C},
        {"fall into water 19", 19, support::gap_fall_out + 10.0f, 0x1900801C},
        {"respawn from high up", 0, support::gap_fall_out + 30.0f, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Director d(race_of(1, 0, 3, support::ramp_gap_world()));
        d.course = c.course;
        d.race.clock = 5.0f;
        // A frame with the kart driving normally comes first, so that the respawn set below is
        // seen as a change.
        d.frame();
        d.me().pos = {0.0f, c.y, (support::gap_start_z + support::gap_end_z) / 2.0f};
        d.me().respawning = 1.0f;
        const auto requests = d.step();
        // The same position sounds different on courses 2 and 19, while 30 above the fall-out
        // height is over the limit of 20 and stays silent.
        EXPECT_EQ(ids(requests).empty(), !c.id);
        if (c.id) {
            EXPECT_EQ(ids(requests), (std::vector<std::uint32_t>{*c.id}));
        }
        // The kart is still respawning in this step, but the sound belongs to the beginning of the
        // respawn.
        EXPECT_TRUE(ids(d.step()).empty());
    }
}

TEST(RaceAudioLocking, APoisonedLockSkipsTheSoundsButKeepsCount) {
    Director d(race_of(1));
    // From here the sequencer cannot be locked normally. The counters must still move on, or
    // countdown and nitro would sound late if the lock worked again.
    race_fixture::poison(d.audio);
    d.race.clock = 0.5f;
    d.me().star = 3.0f;
    d.me().nitro = true;
    d.frame();
    EXPECT_EQ(d.state.beeps, 4u);
    EXPECT_TRUE(d.state.music_started);
    EXPECT_TRUE(d.state.engine_started);
    EXPECT_TRUE(d.state.was_nitro);
    EXPECT_FALSE(d.state.star_music);  // the music step is skipped whole
    // The sequencer itself was not touched (read past the broken lock).
    auto seq = d.audio.lock();
    EXPECT_TRUE(seq->requests.empty());
    EXPECT_FALSE(seq->players[0].enabled);
}

// ---- the system in a game app

TEST(RaceAudioSystem, RunsOnTheRaceScreenWithAudio) {
    auto make = [](std::optional<audio::SharedAudio> audio) {
        auto app = race_fixture::race_screen_app(std::move(audio));
        game::ActiveRace active;
        active.race = race_of(2);
        active.race.clock = -3.0f;
        app->world().insert_resource(std::move(active));
        app->world().resource_mut<game::RaceRequest>()->course = 3;
        return app;
    };

    const audio::SharedAudio audio = race_fixture::sequencer_with_sequences();
    auto app = make(audio);
    // The clock is at -3, so the first update counts one beep. Setting it to 0 then lets one
    // update count the other three stages and start the music of course 3.
    app->update();
    EXPECT_EQ(app->world().resource<game::RaceSoundState>()->beeps, 1u);
    app->world().resource_mut<game::ActiveRace>()->race.clock = 0.0f;
    app->update();
    EXPECT_EQ(app->world().resource<game::RaceSoundState>()->beeps, 4u);
    EXPECT_TRUE(audio.lock()->players[0].enabled);
    // The test's own handle sees the change, so the app and the test share one sequencer.
    EXPECT_EQ(audio.lock()->players[0].sequence_number, 7u);

    // Nothing either while the loading screen is still up.
    const audio::SharedAudio held = race_fixture::sequencer_with_sequences();
    auto loading = make(held);
    loading->world().resource_mut<game::loading::LoadingProgress>()->active = true;
    loading->update();
    // Unlike with a broken lock, nothing is counted here, so the countdown starts in full once the
    // loading screen is gone.
    EXPECT_EQ(loading->world().resource<game::RaceSoundState>()->beeps, 0u);
    loading->world().resource_mut<game::loading::LoadingProgress>()->active = false;
    loading->update();
    EXPECT_EQ(loading->world().resource<game::RaceSoundState>()->beeps, 1u);

    // Without audio nothing changes.
    auto silent = make(std::nullopt);
    silent->update();
    silent->update();
    // The whole state equals a default one after two updates, so without audio the countdown is
    // not even counted.
    EXPECT_EQ(*silent->world().resource<game::RaceSoundState>(), game::RaceSoundState{});
}

}  // namespace
