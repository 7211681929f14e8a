#pragma once
// Races, catalogues and a sequencer for the race-screen system tests: a
// race on a flat loop whose karts the tests then pose field by field, and a
// sequencer whose postings the tests read back (its effect channels are not
// running, so every posting waits in its request list).

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/shared_audio.hpp"
#include "engine/app.hpp"
#include "engine/state.hpp"
#include "game/app/game_app.hpp"
#include "game/loading/loading_screen.hpp"
#include "game/loading/track_spawn.hpp"
#include "game_test_app.hpp"
#include "game/sound/race_audio.hpp"
#include "race/race.hpp"
#include "support/race_roster.hpp"
#include "support/worlds.hpp"
#include "world/car_entry.hpp"

namespace race_fixture {

using dunevar::audio::SoundRequest;
using dunevar::world::CarEntry;

// Eight cars; entry i is "CAR_i" unless `ids` names it.
inline std::vector<CarEntry> catalogue(std::vector<std::string> ids = {}) {
    std::vector<CarEntry> cars(8);
    for (std::size_t i = 0; i < cars.size(); ++i) {
        cars[i].id = i < ids.size() ? ids[i] : "CAR_" + std::to_string(i);
        cars[i].display_name = "Car " + std::to_string(i);
        cars[i].source = "Test garage";
    }
    return cars;
}

// `karts` karts of cars 0.. on a flat loop of 120 nodes; kart `player` is
// the focus kart and human-driven, the others computer drivers.
inline dunevar::race::Race race_of(std::size_t karts, std::size_t player = 0, std::uint32_t laps = 3,
                                   dunevar::world::CollisionWorld world = support::flat_loop_world()) {
    world.laps = laps;
    std::vector<dunevar::kart::RaceEntry> roster = support::eight_computer_roster();
    roster.resize(karts);
    auto made = dunevar::race::new_race(std::make_shared<const dunevar::world::CollisionWorld>(std::move(world)),
                                        roster, dunevar::network::Class::Cc150, 3.0f);
    EXPECT_TRUE(made.ok());
    dunevar::race::Race race = std::move(made).value();
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        race.karts[i].driver = i == player ? dunevar::kart::DriverMode::Human : dunevar::kart::DriverMode::Cruise;
    }
    race.focus = player;
    return race;
}

inline dunevar::audio::SharedAudio sequencer_with_sequences(std::size_t n = 30) {
    auto data = std::make_shared<dunevar::audio::SoundData>();
    data->sequences.assign(n, std::vector<std::uint8_t>{});
    return dunevar::audio::SharedAudio(dunevar::audio::new_sequencer(std::move(data), 48000.0f));
}

// The postings waiting in the sequencer, taken out (as the output would
// take them when the channels run).
inline std::vector<SoundRequest> take_requests(const dunevar::audio::SharedAudio& audio) {
    auto seq = audio.lock();
    return std::exchange(seq->requests, {});
}

// The ids of the postings to the effects player, in posting order.
inline std::vector<std::uint32_t> effect_ids(const std::vector<SoundRequest>& requests) {
    std::vector<std::uint32_t> ids;
    for (const SoundRequest& r : requests) {
        if (r.player == 2) ids.push_back(r.sound_id);
    }
    return ids;
}

// A game app on the race screen over catalogue(), with or without audio;
// the test inserts the race.
inline std::unique_ptr<engine::App> race_screen_app(std::optional<dunevar::audio::SharedAudio> audio = {}) {
    dunevar::game::GameSetup setup;
    setup.args = {"dunevar"};
    setup.content = game_test::small_content();
    setup.content.cars = catalogue();
    setup.audio.sequencer = std::move(audio);
    auto app = game_test::make_game_app(std::move(setup));
    app->update();
    game_test::cache_race_course(*app);
    app->world().resource_mut<engine::NextState<dunevar::game::Screen>>()->set(dunevar::game::Screen::Race);
    app->update();
    // Without a window no frame is rendered, so the loading screen would
    // never see the settled frames that end it.
    app->world().resource_mut<dunevar::game::loading::LoadingProgress>()->active = false;
    return app;
}

// Removes the race set-up's cars and chase camera, for tests that place
// their own.
inline void clear_race_scene(engine::World& world) {
    std::vector<engine::Entity> scene;
    for (auto [e, car] : engine::Query<engine::Entity, const dunevar::game::Car>(world)) scene.push_back(e);
    for (auto [e, cam] : engine::Query<engine::Entity, const dunevar::game::ChaseCam>(world)) scene.push_back(e);
    for (engine::Entity e : scene) world.despawn_recursive(e);
}

// What holds a race back until it has settled: the track and item-box
// spawn jobs and the loading screen.
struct SettlingCase {
    const char* name;
    bool track_job;
    bool box_job;
    std::optional<bool> loading_active;  // none: no loading progress at all
    bool settled;
};
inline const SettlingCase settling_cases[] = {
    {"settled, no loading screen", false, false, std::nullopt, true},
    {"the loading screen has settled", false, false, false, true},
    {"the track still appearing", true, false, std::nullopt, false},
    {"the item boxes still appearing", false, true, false, false},
    {"the loading screen still up", false, false, true, false},
};
inline void insert_settling(engine::App& app, const SettlingCase& c) {
    if (c.track_job) app.insert_resource(dunevar::game::loading::TrackSpawnJob{});
    if (c.box_job) app.insert_resource(dunevar::game::loading::ItemBoxJob{});
    if (c.loading_active) {
        dunevar::game::loading::LoadingProgress progress;
        progress.active = *c.loading_active;
        app.insert_resource(progress);
    }
}

// Leaves the sequencer's lock poisoned, as a holder that failed would.
inline void poison(const dunevar::audio::SharedAudio& audio) {
    try {
        auto seq = audio.lock();
        throw 1;
    } catch (int) {
    }
}

// The race audio over a posed race; each frame's postings are taken out.
struct Director {
    dunevar::audio::SharedAudio audio = sequencer_with_sequences();
    dunevar::race::Race race;
    std::vector<dunevar::world::CarEntry> cars = catalogue();
    dunevar::game::RaceSoundState state;
    std::uint64_t course = 0;
    float music = 0.8f;
    bool finish_music = true;

    explicit Director(dunevar::race::Race r) : race(std::move(r)) {}

    dunevar::race::RaceKart& me() { return race.karts[*race.focus]; }

    std::vector<SoundRequest> frame(float dt = 1.0f / 60.0f) {
        dunevar::game::direct_race_audio({audio, race, cars, course, music, finish_music, dt}, state);
        return take_requests(audio);
    }
    // Advances the clock by dt and runs a frame.
    std::vector<SoundRequest> step(float dt = 1.0f / 60.0f) {
        race.clock += dt;
        return frame(dt);
    }

    // Single-threaded tests: nothing else holds the lock meanwhile.
    dunevar::audio::SeqPlayer& player(std::size_t p) { return audio.lock()->players[p]; }
    dunevar::audio::SeqChannel& effects_channel(std::size_t c) { return player(2).channels[c]; }
};

// The race under way: the countdown and the music are behind it.
inline Director racing(std::size_t karts = 1, std::size_t player = 0, std::uint32_t laps = 3) {
    Director d(race_of(karts, player, laps));
    d.race.clock = 5.0f;
    d.frame();
    return d;
}

}  // namespace race_fixture
