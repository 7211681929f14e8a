// The race screen's per-frame text and sound work for a full field of
// eight karts on a 120-node loop: the five HUD texts (with the standings of
// a finished race, the heaviest frame) and one frame of the race audio.

#include <memory>

#include <benchmark/benchmark.h>

#include "audio/sequencer.hpp"
#include "game/race/race_hud_text.hpp"
#include "game/sound/race_audio.hpp"
#include "support/race_roster.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

// The race both benchmarks start from. Its result is taken with value() unchecked, so the roster
// and loop have to be ones new_race accepts.
race::Race field() {
    auto world = std::make_shared<const world::CollisionWorld>(support::flat_loop_world());
    race::Race race = race::new_race(world, support::eight_computer_roster(), network::Class::Cc150, 3.0f).value();
    race.clock = 95.0f;
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        race.karts[i].pos = {10.0f * static_cast<float>(i), 0.0f, 0.0f};
        race.karts[i].vel = {0.0f, 0.0f, -300.0f};
        race.karts[i].lap_times = {30.0f, 31.0f, 32.0f};
        // Karts 0, 2, 4 and 6 get finish times of 90, 92, 94 and 96 seconds; the odd ones keep
        // what new_race gave them.
        if (i % 2 == 0) race.karts[i].finish = 90.0f + static_cast<float>(i);
    }
    // Gives the HUD benchmark its finished race; race_audio_frame clears the flag again to time a
    // kart still driving.
    race.karts[7].finished = true;
    return race;
}

// Eight entries, as many as the roster has karts, with ids CAR_0 to CAR_7.
std::vector<world::CarEntry> cars() {
    std::vector<world::CarEntry> out(8);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].id = "CAR_" + std::to_string(i);
        out[i].display_name = "Car number " + std::to_string(i);
        out[i].source = "Bench garage";
    }
    return out;
}

void race_hud_texts(benchmark::State& s) {
    const race::Race race = field();
    const std::vector<world::CarEntry> catalogue = cars();
    const game::HudScene scene{race, catalogue, "Loop  (Bench)", true, false};
    for (auto _ : s) {
        for (auto kind : {game::HudKind::Status, game::HudKind::PlaceSpeed, game::HudKind::Centre,
                          game::HudKind::Result, game::HudKind::Banner}) {
            // One iteration builds all five texts, so the reported time is their sum and not the
            // cost of one.
            std::string text = game::race_hud_text(kind, scene);
            benchmark::DoNotOptimize(text);
        }
    }
}
BENCHMARK(race_hud_texts);

void race_audio_frame(benchmark::State& s) {
    race::Race race = field();
    race.karts[7].finished = false;
    const std::vector<world::CarEntry> catalogue = cars();
    auto data = std::make_shared<audio::SoundData>();
    // Thirty empty sequences: indices 0 to 29 exist, but they hold no music data.
    data->sequences.assign(30, {});
    const audio::SharedAudio shared(audio::new_sequencer(std::move(data), 48000.0f));
    // Lives outside the loop, so what one frame leaves in it is there for the next, as in a
    // running race.
    game::RaceSoundState state;
    for (auto _ : s) {
        game::direct_race_audio({shared, race, catalogue, 3, 0.8f, true, 1.0f / 60.0f}, state);
        // Nothing here plays the sequencer, so the requests are emptied by hand; otherwise they
        // could pile up from one iteration to the next. The lock and the clearing are part of the
        // measured time.
        shared.lock()->requests.clear();
    }
}
BENCHMARK(race_audio_frame);

}  // namespace
