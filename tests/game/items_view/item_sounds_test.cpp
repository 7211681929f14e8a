/*
 * Checks which sounds item events start, for whom, and which voice a driver gets. Most tests build
 * a Scene, move its karts, pass events through Scene::play and compare the sound ids that come
 * back in order. Each play also takes the requests out of the shared sequencer, so one call does
 * not see the sounds of the call before. The system test runs the same events through an app to
 * check that the race's queue is emptied, and the last test covers the voice choice on its own.
 */
#include "game/items_view/item_sounds.hpp"

#include <gtest/gtest.h>

#include "game/cars/car_models.hpp"
#include "game/game_test_app.hpp"
#include "game/race_fixture.hpp"

namespace {

using namespace dunevar;
using audio::SoundRequest;
using race_fixture::catalogue;
using race_fixture::race_of;
namespace ev = network::item_event;

// Four karts on a flat loop; kart 3 (car 3, voice set 3) is the local one,
// kart 1 (voice set 1) another person, the rest computer drivers. Karts
// stand where each test puts them.
struct Scene {
    audio::SharedAudio audio = race_fixture::sequencer_with_sequences();
    race::Race race = race_of(4, 3);
    std::vector<world::CarEntry> cars = catalogue();

    Scene() {
        race.karts[1].driver = kart::DriverMode::Human;
        // The karts stand 10 apart along z, so kart 0 is 30 and kart 1 is 20 away from the local
        // kart. Tests that leave the positions alone have every kart within hearing.
        for (std::size_t i = 0; i < race.karts.size(); ++i) race.karts[i].pos = {0.0f, 0.0f, 10.0f * i};
    }

    std::vector<SoundRequest> play(std::vector<race::ItemEvent> events) {
        game::items_view::play_item_events(&audio, race, cars, events);
        return race_fixture::take_requests(audio);
    }
};

std::vector<std::uint32_t> ids(const std::vector<SoundRequest>& requests) { return race_fixture::effect_ids(requests); }
using Ids = std::vector<std::uint32_t>;

TEST(ItemSounds, RouletteOfTheLocalKartOnTheItemChannel) {
    Scene s;
    // The request is checked field by field here because the ids used elsewhere would hide the
    // player and the channel.
    const auto requests = s.play({ev::RouletteStart{3}});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].player, 2u);
    EXPECT_EQ(requests[0].channel, 2u);
    EXPECT_EQ(requests[0].sound_id, 0x0100FE1Cu);
    EXPECT_EQ(ids(s.play({ev::Decided{3, 5}})), Ids{0x0100FE47});
    // Karts 1 and 0 are well within hearing, so the silence comes from the rule that roulette
    // sounds belong to the local kart, not from distance.
    EXPECT_EQ(ids(s.play({ev::RouletteStart{1}, ev::Decided{1, 5}, ev::RouletteStart{0}})), Ids{});
}

TEST(ItemSounds, UsedItemsByCode) {
    // Several item codes share a set of sounds, and where there are two their order matters. Codes
    // 0, 16 and 255 stand for no known item and must stay silent instead of failing.
    const struct {
        std::uint8_t item;
        Ids sounds;
    } cases[] = {
        {1, {0x19008012}},  {2, {0x19008012}},  {9, {0x19008012}},
        {3, {0x19008004, 0x29008030}},  {7, {0x19008004, 0x29008030}},
        {8, {0x5101C00C, 0x1900F013}},
        {10, {0x29008031}},
        {11, {0x19009E59}},
        {12, {0x1900A40B, 0x29008031}}, {15, {0x1900A40B, 0x29008031}},
        {0, {}}, {16, {}}, {255, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.item));
        Scene s;
        EXPECT_EQ(ids(s.play({ev::Used{3, c.item}})), c.sounds);
    }
}

TEST(ItemSounds, OnlyPeopleWithinHearingMakeSounds) {
    const struct {
        const char* name;
        std::size_t kart;
        float distance;
        bool heard;
    } cases[] = {
        {"the local kart", 3, 0.0f, true},
        {"a person close by", 1, 349.0f, true},
        {"a person out of earshot", 1, 350.0f, false},
        {"a person far away", 1, 400.0f, false},
        {"a computer driver next to the local kart", 0, 5.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // The local kart is moved off the origin so that the distance must be taken between karts.
        // In the 349 case kart 1 ends up at z 359, which would be out of range if measured from
        // the origin.
        s.race.karts[3].pos = {10.0f, 2.0f, 10.0f};
        if (c.kart != 3) s.race.karts[c.kart].pos = s.race.karts[3].pos + glm::vec3(0.0f, 0.0f, c.distance);
        // Item 8 makes sounds for the local kart, so an empty result can only come from the
        // hearing rule.
        EXPECT_EQ(!ids(s.play({ev::Used{c.kart, 8}})).empty(), c.heard);
        // Without an attacker there is no cheer, so what is heard belongs to the victim alone.
        EXPECT_EQ(!ids(s.play({ev::Hit{c.kart, std::nullopt}})).empty(), c.heard);
    }
}

TEST(ItemSounds, BrokenBoxesWithinHearing) {
    Scene s;
    s.race.karts[3].pos = {100.0f, 0.0f, 0.0f};
    // The range is measured from the local kart and ends just below 350: this box is 349 away from
    // it, but about 363 from the origin.
    EXPECT_EQ(ids(s.play({ev::Broke{{100.0f, 0.0f, 349.0f}}})), Ids{0x19019053});
    EXPECT_EQ(ids(s.play({ev::Broke{{100.0f, 0.0f, 350.0f}}})), Ids{});
    EXPECT_EQ(ids(s.play({ev::Broke{{100.0f, 349.5f, 0.0f}}})), Ids{0x19019053});
}

TEST(ItemSounds, HitsSpeakForVictimAndScorer) {
    // The victim's voice depends on its voice set: 0x2900801D for set 1 and 0x2900803D for set 3,
    // which is 0x10 per set. A computer driver as victim is silent, yet the local driver still
    // cheers for the hit. Hitting oneself, or an attacker index outside the race, brings no cheer.
    const struct {
        const char* name;
        ev::Hit hit;
        Ids sounds;
    } cases[] = {
        // The victim's sound and voice, then the local driver's cheer.
        {"local hits a person nearby", {1, 3}, {0x19018010, 0x2900801D, 0x29008036}},
        {"local hits a computer driver", {0, 3}, {0x29008036}},
        {"local is hit", {3, 1}, {0x19018010, 0x2900803D}},
        {"local runs into its own shot", {3, std::nullopt}, {0x19018010, 0x2900803D}},
        {"someone else scores", {1, 0}, {0x19018010, 0x2900801D}},
        {"an attacker that does not exist", {1, 42}, {0x19018010, 0x2900801D}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.race.karts[3].pos = {0.0f, 0.0f, 0.0f};
        s.race.karts[1].pos = {0.0f, 0.0f, 100.0f};
        EXPECT_EQ(ids(s.play({c.hit})), c.sounds);
    }
}

TEST(ItemSounds, EventsInQueueOrderAndBadKartsSkipped) {
    Scene s;
    s.race.karts[1].pos = s.race.karts[3].pos;
    // Kart 99 does not exist, so its used item is dropped. In the second event only the victim is
    // missing, so the local scorer's cheer is still played. The used item 11 and the broken box
    // then follow in queue order.
    EXPECT_EQ(ids(s.play({ev::Used{99, 8}, ev::Hit{99, 3}, ev::Used{1, 11}, ev::Broke{s.race.karts[3].pos}})),
              (Ids{0x29008036, 0x19009E59, 0x19019053}));
}

TEST(ItemSounds, APoisonedLockPlaysNothing) {
    Scene s;
    race_fixture::poison(s.audio);
    // Called directly and not through Scene::play, so that the request list can be looked at in
    // place afterwards.
    game::items_view::play_item_events(&s.audio, s.race, s.cars, std::vector<race::ItemEvent>{ev::Used{3, 8}});
    EXPECT_TRUE(s.audio.lock()->requests.empty());
}

TEST(ItemSounds, TheSystemEmptiesTheQueueEveryFrame) {
    for (const bool with_audio : {true, false}) {
        SCOPED_TRACE(with_audio);
        const audio::SharedAudio audio = race_fixture::sequencer_with_sequences();
        auto app = race_fixture::race_screen_app(with_audio ? std::optional(audio) : std::nullopt);
        game::ActiveRace active;
        active.race = race_of(2, 1);
        active.race.clock = -3.0f;
        active.race.events = {ev::RouletteStart{1}, ev::Used{1, 11}};
        app->world().insert_resource(std::move(active));
        app->update();
        // The queue must be emptied without audio too, or events would pile up and be handled
        // again in later frames.
        EXPECT_TRUE(app->world().resource<game::ActiveRace>()->race.events.empty());
        const Ids heard = ids(race_fixture::take_requests(audio));
        // Counts this one id instead of comparing the whole list, so other sounds started by the
        // race screen in the same frame do not matter.
        EXPECT_EQ(std::count(heard.begin(), heard.end(), 0x19009E59u), with_audio ? 1 : 0);
    }
}

TEST(DriverVoiceSlot, ByIdThenByPosition) {
    std::vector<world::CarEntry> cars = catalogue();
    cars.resize(20);
    const char* ids[] = {"CAR_0", "JESKO", "FLASH", "SESTO", "SHADOW", "DEVILJIN", "ARWING_BLUE_RED", "Mario",
                         "MARIO", "BOWSER", "LUIGI", "SONIC", "X", "X", "X", "X", "X", "ARWING", "ARWING_RED_BLACK", "Z"};
    for (std::size_t i = 0; i < cars.size(); ++i) cars[i].id = ids[i];
    const auto sprites = std::make_shared<const world::KartSprites>();
    for (std::size_t i : {7u, 8u, 9u}) cars[i].rom_kart = sprites;

    // The position rule is the index modulo 8, as 10 gives 2 and 19 gives 3. A known id comes
    // first, as with FLASH at index 2, which gets 0 and not 2. MARIO and BOWSER are matched by
    // exact spelling and with kart sprites present: BOWSER at index 9 gets 7, where the position
    // would give 1.
    const std::pair<std::size_t, std::uint8_t> cases[] = {
        {0, 0}, {1, 3}, {2, 0}, {3, 0}, {4, 0}, {5, 0},
        {6, 1},   // the livery speaks with ARWING at index 17
        {17, 1}, {18, 1},
        {7, 7},   // "Mario" in another case: the index rule
        {8, 0}, {9, 7},
        {10, 2},  // LUIGI without kart sprites: the index rule
        {11, 3}, {19, 3},
    };
    for (const auto& [index, set] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(game::driver_voice_slot(cars, index), set);
    }

    // No ARWING in the catalogue: the livery's own index.
    cars[17].id = "Y";
    // With no ARWING entry to borrow from, 6 modulo 8 stays 6, and 18 modulo 8 gives 2 below.
    EXPECT_EQ(game::driver_voice_slot(cars, 6), 6);
    EXPECT_EQ(game::driver_voice_slot(cars, 18), 2);
}

}  // namespace
