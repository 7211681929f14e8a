/*
 * Turns queued race events into sounds on the shared sequencer. The system empties the queue into
 * a local list, then each event is matched by type and tested against the local kart: roulette
 * sounds need the event to be that kart's own, uses and hits need a human driver within earshot,
 * and a broken box needs only a near position. The sounds of one group run in one callback. A
 * driver's voice prefers the character's own clip and falls back to a cartridge sound id.
 */
#include "game/items_view/item_sounds.hpp"

#include <cstdint>
#include <utility>
#include <variant>

#include <glm/geometric.hpp>

#include "game/cars/car_models.hpp"
#include "game/sound/race_audio.hpp"

namespace dunevar::game::items_view {
namespace {

namespace ev = network::item_event;

constexpr std::size_t item_channel = 2;  // of the effects player: the roulette's sounds
constexpr std::uint32_t roulette_sound = 0x0100FE1C;
constexpr std::uint32_t decided_sound = 0x0100FE47;
constexpr std::uint32_t hit_sound = 0x19018010;
constexpr std::uint32_t box_break_sound = 0x19019053;
constexpr std::uint32_t throw_sound = 0x19008012;
constexpr std::uint32_t shell_sound = 0x19008004;
constexpr std::uint32_t lightning_sound = 0x5101C00C;
constexpr std::uint32_t lightning_strike_sound = 0x1900F013;
constexpr std::uint32_t star_sound = 0x19009E59;
constexpr std::uint32_t boost_sound = 0x1900A40B;
// Driver voices: voice set x 16 + base.
constexpr std::uint32_t voice_ouch = 0x2900800D;
constexpr std::uint32_t voice_gotcha = 0x29008006;
constexpr std::uint32_t voice_throw = 0x29008000;
constexpr std::uint32_t voice_boost = 0x29008001;
// The imported characters' own clips for the same moments.
constexpr std::uint32_t clip_ouch = 1233;
constexpr std::uint32_t clip_gotcha = 1230;
constexpr std::uint32_t clip_throw = 1225;
constexpr std::uint32_t clip_boost = 1228;
constexpr float voice_gain = 0.75f;

// Borrows the race and the car list for one play_item_events call and must not outlive them.
// near() reads the local kart unchecked, so local has to be a valid index before it is used.
struct Hearing {
    const race::Race& race;
    std::span<const world::CarEntry> cars;
    std::size_t local = 0;

    bool exists(std::uint64_t kart) const { return kart < race.karts.size(); }
    bool human(std::uint64_t kart) const { return race.karts[kart].driver == kart::DriverMode::Human; }
    // Strictly less: an event exactly 350 units away is silent.
    bool near(glm::vec3 p) const { return glm::distance(p, race.karts[local].pos) < hearing_distance; }
    // The kart is driven by a person, and it is the local kart or close to it.
    bool heard_human(std::uint64_t kart) const {
        // exists() has to come first, as human() and near() index the karts with an id taken from
        // an event. The local kart skips the distance test but still has to be human-driven.
        return exists(kart) && human(kart) && (kart == local || near(race.karts[kart].pos));
    }
};

void play(audio::Sequencer& seq, std::uint32_t id) { audio::play_sound(seq, effects_player, id); }

// The character's own clip, else the cartridge voice of the kart's driver.
void voice(audio::Sequencer& seq, const Hearing& h, std::uint64_t kart, std::uint32_t clip, std::uint32_t base) {
    // The kart must exist; callers check that first. Its car index is checked here, and one beyond
    // the list gives no voice.
    const std::size_t car = h.race.karts[kart].entry.car;
    if (car >= h.cars.size()) return;
    if (play_character_voice(seq, h.cars, car, clip, voice_gain)) return;
    // Each voice slot is 16 ids wide: slot 3 with voice_throw gives 0x29008000 + 48 = 0x29008030.
    play(seq, std::uint32_t{driver_voice_slot(h.cars, car)} * 16 + base);
}

void used_sounds(audio::Sequencer& seq, const Hearing& h, std::uint64_t kart, std::uint8_t item) {
    // Codes 1, 2 and 9 share one sound without a voice, 8 starts two sounds, and 10 is voice
    // alone. A code not listed, such as 0, is silent.
    switch (item) {
        case 1: case 2: case 9:
            play(seq, throw_sound);
            break;
        case 3: case 4: case 5: case 6: case 7:
            play(seq, shell_sound);
            voice(seq, h, kart, clip_throw, voice_throw);
            break;
        case 8:
            play(seq, lightning_sound);
            play(seq, lightning_strike_sound);
            break;
        case 10:
            voice(seq, h, kart, clip_boost, voice_boost);
            break;
        case 11:
            play(seq, star_sound);
            break;
        case 12: case 13: case 14: case 15:
            play(seq, boost_sound);
            voice(seq, h, kart, clip_boost, voice_boost);
            break;
        default:
            break;
    }
}

// One row of sounds under one lock; nothing without audio or with a
// poisoned lock.
void row(const audio::SharedAudio* audio, auto&& sounds) {
    if (audio) with_sequencer(*audio, sounds);
}

}  // namespace

void play_item_events(const audio::SharedAudio* audio, const race::Race& race, std::span<const world::CarEntry> cars,
                      std::span<const race::ItemEvent> events) {
    // focus_kart is asked only once there is a kart, and its answer is checked below, because the
    // distance test and the cheer index the karts with it.
    if (race.karts.empty()) return;
    const Hearing h{race, cars, race::focus_kart(race)};
    if (!h.exists(h.local)) return;
    for (const race::ItemEvent& event : events) {
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, ev::RouletteStart>) {
                    if (e.kart == h.local)
                        row(audio, [](audio::Sequencer& seq) {
                            audio::post_channel_sound(seq, effects_player, item_channel, roulette_sound);
                        });
                } else if constexpr (std::is_same_v<E, ev::Decided>) {
                    if (e.kart == h.local)
                        row(audio, [](audio::Sequencer& seq) {
                            audio::post_channel_sound(seq, effects_player, item_channel, decided_sound);
                        });
                } else if constexpr (std::is_same_v<E, ev::Used>) {
                    if (h.heard_human(e.kart)) row(audio, [&](audio::Sequencer& seq) { used_sounds(seq, h, e.kart, e.item); });
                } else if constexpr (std::is_same_v<E, ev::Hit>) {
                    // The cheer further down is outside this test, so the local driver can cheer a
                    // hit that is too far away to hear.
                    if (h.heard_human(e.kart)) {
                        row(audio, [&](audio::Sequencer& seq) {
                            play(seq, hit_sound);
                            voice(seq, h, e.kart, clip_ouch, voice_ouch);
                        });
                    }
                    // The local driver cheers a hit it scored on someone else.
                    if (e.owner && *e.owner == h.local && e.kart != h.local)
                        row(audio, [&](audio::Sequencer& seq) { voice(seq, h, h.local, clip_gotcha, voice_gotcha); });
                } else if constexpr (std::is_same_v<E, ev::Broke>) {
                    if (h.near(e.pos)) row(audio, [](audio::Sequencer& seq) { play(seq, box_break_sound); });
                }
            },
            event);
    }
}

void play_item_sounds(engine::OptResMut<ActiveRace> active, engine::Res<GameContent> content,
                      engine::OptRes<SharedAudio> audio) {
    if (!active || active.get().race.events.empty()) return;
    // Taken out even without audio, so the events do not pile up and none is played twice.
    std::vector<race::ItemEvent> events = std::exchange(active->race.events, {});
    // Null when the resource is missing or holds no sequencer.
    const audio::SharedAudio* shared = audio && audio->sequencer ? &*audio->sequencer : nullptr;
    play_item_events(shared, active->race, content->cars, events);
}

}  // namespace dunevar::game::items_view
