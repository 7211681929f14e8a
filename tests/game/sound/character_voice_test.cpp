// The character cars' own voices, in a program of their own: the imported
// characters load once per process, so the files are put in place before
// anything asks for them. SONIC has a few clips of its cues, SHADOW only
// its second-place cheer; every cue without a clip falls back.

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "game/items_view/item_sounds.hpp"
#include "game/race_fixture.hpp"
#include "game/sound/race_audio.hpp"
#include "sonic/character_file.hpp"
#include "sonic/character_folder.hpp"
#include "sonic/character_slots.hpp"

namespace {

using namespace dunevar;
using race_fixture::catalogue;
using race_fixture::Director;
using race_fixture::race_of;

// The ids SONIC can speak with. 762 and 1236 are left out on purpose, as the tests below use them
// for cues that fall back. An id added here also has to go into the list in clips_played, or it is
// reported as 0.
constexpr std::uint32_t sonic_clips[] = {17, 19, 31, 767, 768, 769, 1222, 1228, 1230, 1233, 1237};

std::vector<std::uint8_t> character_file(std::string magic, std::span<const std::uint32_t> clips) {
    fixture::CharacterFile file = fixture::plain_character();
    file.magic = std::move(magic);
    // The sound list is optional and has to be created before clips can be added to it.
    file.sounds.emplace();
    // The clips share the same three samples, so tests tell them apart by the loaded clip a voice
    // holds and not by content.
    for (std::uint32_t id : clips) file.sounds->push_back({id, 22050, {1000, -1000, 500}, std::nullopt});
    return file.file();
}

const std::uint32_t shadow_clips[] = {21505};
// Registered during static initialisation, so its set-up runs before the first test. GoogleTest
// owns the environment and deletes it; the pointer here is never read.
[[maybe_unused]] ::testing::Environment* const character_files =
    ::testing::AddGlobalTestEnvironment(new fixture::CharacterFolder({
        {"sonic.bin.z", character_file("DNVSON01", sonic_clips)},
        {"shadow.bin.z", character_file("DNVSHD01", shadow_clips)},
    }));

// The clips that started, by id, with their gains.
std::vector<std::pair<std::uint32_t, float>> clips_played(const audio::SharedAudio& shared) {
    std::vector<std::pair<std::uint32_t, float>> out;
    // The lock is held until the function returns, so callers must not hold it themselves.
    auto seq = shared.lock();
    for (const audio::PcmVoice& v : seq->clips) {
        // Stays 0 for a clip that is in neither character's file, which matches no expectation and
        // so fails the test.
        std::uint32_t id = 0;
        for (std::uint32_t c : {17u, 19u, 31u, 767u, 768u, 769u, 1222u, 1228u, 1230u, 1233u, 1237u}) {
            if (sonic::sonic_sound(c) == v.clip) id = c;
        }
        if (sonic::shadow_sound(21505) == v.clip) id = 21505;
        out.push_back({id, v.gain});
    }
    // Empties the list so that the next call reports only what started since. Some callers ignore
    // the result and call this just to drop earlier clips.
    seq->clips.clear();
    return out;
}
using Clips = std::vector<std::pair<std::uint32_t, float>>;
using Ids = std::vector<std::uint32_t>;

TEST(CharacterVoice, OnlyTheCharactersOwnClips) {
    const audio::SharedAudio shared = race_fixture::sequencer_with_sequences();
    // The last entry differs from the first only in case and has no voice, so names are matched
    // exactly.
    const std::vector<world::CarEntry> cars = catalogue({"SONIC", "SHADOW", "CAR_2", "sonic"});
    const struct {
        std::size_t car;
        std::uint32_t clip;
        bool plays;
    } cases[] = {{0, 1228, true}, {0, 762, false}, {0, 21505, false}, {1, 21505, true},
                 {1, 1228, false}, {2, 1228, false}, {3, 1228, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.car << " " << c.clip);
        // The temporary lock is released at the end of this statement, before clips_played takes
        // it again.
        EXPECT_EQ(game::play_character_voice(*shared.lock(), cars, c.car, c.clip, 0.5f), c.plays);
        EXPECT_EQ(clips_played(shared), c.plays ? (Clips{{c.clip, 0.5f}}) : Clips{});
    }

    game::SharedAudio game_audio{shared};
    game::play_character_voice_once(game_audio, cars, 0);
    EXPECT_EQ(clips_played(shared), (Clips{{31, 0.16f}}));
    // Without any audio the call must simply do nothing. The same holds after poison() below,
    // where no clip may be added.
    game::play_character_voice_once(game::SharedAudio{}, cars, 0);
    race_fixture::poison(shared);
    game::play_character_voice_once(game_audio, cars, 0);
    EXPECT_TRUE(shared.lock()->clips.empty());
}

TEST(CharacterVoice, ItemEventsSpeakWithTheCharactersClips) {
    const audio::SharedAudio shared = race_fixture::sequencer_with_sequences();
    race::Race race = race_of(2, 0);
    race.karts[1].driver = kart::DriverMode::Human;
    const std::vector<world::CarEntry> cars = catalogue({"SONIC", "SHADOW"});
    namespace ev = network::item_event;
    const struct {
        const char* name;
        // In a Hit the first number is the kart that was hit and the second the one that scored,
        // so Hit{1, 0} has SHADOW crying out and SONIC cheering.
        race::ItemEvent event;
        Ids sounds;
        Clips clips;
    } cases[] = {
        {"boost item", ev::Used{0, 12}, {0x1900A40B}, {{1228, 0.75f}}},
        {"hit by the other", ev::Hit{0, 1}, {0x19018010}, {{1233, 0.75f}}},
        // SHADOW has no clip 1233: the cartridge voice of its set 0; then
        // SONIC's cheer as its own clip.
        {"scoring on SHADOW", ev::Hit{1, 0}, {0x19018010, 0x2900800D}, {{1230, 0.75f}}},
        {"SHADOW throws", ev::Used{1, 3}, {0x19008004, 0x29008000}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        game::items_view::play_item_events(&shared, race, cars, std::vector<race::ItemEvent>{c.event});
        // Requests and clips are two separate queues, and both are emptied for each case. A clip
        // replaces the cartridge voice alone: the effect 0x19018010 sounds in both hits, while
        // 0x2900800D appears only where SHADOW has no clip.
        EXPECT_EQ(race_fixture::effect_ids(race_fixture::take_requests(shared)), c.sounds);
        EXPECT_EQ(clips_played(shared), c.clips);
    }
}

Director sonic_racing() {
    Director d(race_of(1));
    d.cars = catalogue({"SONIC"});
    d.race.clock = 5.0f;
    // Set before the first frame, so that leaving the ground later counts as a change and sets off
    // the jump cue.
    d.me().grounded = true;
    d.frame();
    // Called for its clearing alone: whatever the first frame started is not part of the test.
    clips_played(d.audio);
    return d;
}

std::vector<std::uint32_t> one_shots(const std::vector<audio::SoundRequest>& requests) {
    std::vector<std::uint32_t> out = race_fixture::effect_ids(requests);
    // Drops the ids 0x0104FF00 to 0x0104FFFF, whose low byte varies, so that just the single
    // effects are compared.
    std::erase_if(out, [](std::uint32_t id) { return (id & 0xFFFFFF00u) == 0x0104FF00u; });
    return out;
}

TEST(CharacterVoice, AVoicedSonicSpeaksItsCues) {
    Director d = sonic_racing();
    race::RaceKart& k = d.me();
    k.vel = {0.0f, 0.0f, -200.0f};
    EXPECT_EQ(d.effects_channel(0).volume_scale, 0.0f);  // the engine is the character's voice

    const struct {
        const char* name;
        void (*change)(race::RaceKart&);
        Ids sounds;
        Clips clips;
    } cues[] = {
        {"nitro", [](race::RaceKart& k) { k.nitro = true; }, {}, {{768, 0.55f}, {1228, 0.75f}}},
        // No clips 762 and 1236: both fall back to the cartridge.
        {"flip", [](race::RaceKart& k) { k.flip = 1.1f; }, {0x19009005, 0x29008005}, {}},
        {"curl", [](race::RaceKart& k) { k.flips = 0x80000000u; }, {}, {{767, 0.55f}}},
        {"jump", [](race::RaceKart& k) { k.grounded = false; }, {}, {{17, 0.55f}, {1237, 0.65f}}},
        {"wall", [](race::RaceKart& k) { k.wall_hit = 0.2f; }, {0x19007020}, {{1222, 0.6f}}},
    };
    for (const auto& c : cues) {
        SCOPED_TRACE(c.name);
        // Keeps the state before the cue. Cues answer to changes, so a flag left set, such as
        // nitro, would mix into the following cases.
        race::RaceKart before = k;
        c.change(k);
        // A step of no length lets the director see the changed kart without any time passing.
        const auto requests = d.step(0.0f);
        EXPECT_EQ(one_shots(requests), c.sounds);
        Clips clips = clips_played(d.audio);
        std::erase_if(clips, [](const auto& clip) { return clip.first == 31; });  // footsteps
        EXPECT_EQ(clips, c.clips);
        // Puts back only the KartSnapshot part of the kart. The step after it lets the director
        // take in the old state, and the clips of that way back are dropped.
        static_cast<network::KartSnapshot&>(k) = before;
        d.step(0.0f);
        clips_played(d.audio);
    }
    EXPECT_FALSE(d.state.surface_sound);  // no tyre sound under a voiced character

    // The curl is the top bit of flips. Setting it plays 767, as in the table above; clearing it
    // must play 769, so the first clip is dropped before the bit is cleared.
    k.flips = 0x80000000u;
    d.step(0.0f);
    clips_played(d.audio);
    k.flips = 0;
    d.step(0.0f);
    EXPECT_EQ(clips_played(d.audio), (Clips{{769, 0.55f}}));
}

TEST(CharacterVoice, FootstepsQuickenWithSpeed) {
    const struct {
        float speed;
        std::size_t steps;  // in one second of 0.01 s frames
    } cases[] = {{5.0f, 0}, {20.0f, 4}, {200.0f, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        Director d = sonic_racing();
        d.me().vel = {0.0f, 0.0f, -c.speed};
        std::size_t steps = 0;
        for (int i = 0; i < 100; ++i) {
            d.step(0.01f);
            // Emptied in each frame, so a footstep is counted once and not again in later frames.
            const Clips clips = clips_played(d.audio);
            // Matches the gain as well as the id, so a step at another loudness would not be
            // counted.
            steps += static_cast<std::size_t>(std::count(clips.begin(), clips.end(), std::pair{31u, 0.16f}));
        }
        EXPECT_EQ(steps, c.steps);
    }
}

// The place decides the cue and the character's file decides how it sounds. A win asks for 1230,
// which SONIC has and SHADOW lacks, so SHADOW falls back to 0x29008007; second place plays
// SHADOW's 21505.
TEST(CharacterVoice, FinishVoicesByCharacterAndPlace) {
    const struct {
        const char* name;
        const char* car;
        bool first;
        Ids sounds;
        Clips clips;
    } cases[] = {
        {"SONIC wins", "SONIC", true, {}, {{1230, 0.75f}}},
        {"SHADOW second", "SHADOW", false, {}, {{21505, 0.75f}}},
        {"SHADOW without clip 1230 wins", "SHADOW", true, {0x29008007}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Director d(race_of(2, 1));
        d.cars = catalogue({"CAR_0", c.car});
        d.race.clock = 30.0f;
        // A frame before the finish, so that the director sees it happen as a change.
        d.frame();
        // The other kart's earlier time of 20 s makes the player second. Otherwise it has not
        // finished, and the player's 30 s wins.
        if (!c.first) d.race.karts[0].finish = 20.0f;
        d.me().finish = 30.0f;
        d.me().finished = true;
        d.step();
        // The voice comes a moment after the finish. Clips from the finishing step itself are
        // dropped, and the step of 0.6 s is long enough to reach it.
        clips_played(d.audio);
        const auto requests = d.step(0.6f);
        EXPECT_EQ(one_shots(requests), c.sounds);
        EXPECT_EQ(clips_played(d.audio), c.clips);
    }
}

}  // namespace
