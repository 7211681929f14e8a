/*
 * Turns the state of one race into sound, frame by frame. update_race_audio gathers the resources
 * into a RaceAudioFrame, and direct_race_audio adds a Player view of the focus kart and passes
 * both through the steps from star_music to finish. The steps compare the kart with what
 * RaceSoundState remembers, so a one-shot cue plays on the frame its condition begins. Continuous
 * sounds are posted to a fixed channel and afterwards steered by volume and pitch alone. The steps
 * lock the sequencer separately; when a lock fails, the cue is lost but its flag still advances,
 * except in star_music, which then changes nothing.
 */
#include "game/sound/race_audio.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <optional>
#include <string_view>

#include <glm/geometric.hpp>

#include "audio/sound_event.hpp"
#include "base/arith.hpp"
#include "game/cars/car_models.hpp"
#include "game/common/frame_step.hpp"
#include "race/standings.hpp"
#include "sonic/character_slots.hpp"
#include "world/queries.hpp"

namespace dunevar::game {
namespace {

using race::RaceKart;

constexpr std::array<std::size_t, 20> course_sequences = {3, 5, 9, 7,  4, 8, 6,  3, 3,  4,
                                                          21, 10, 8, 18, 3, 5, 25, 5, 19, 25};

// Sound ids of the cartridge's effect banks.
constexpr std::uint32_t countdown_beep = 0x49008003;
// The low byte is zero, so adding or OR-ing a number from 0 to 7 gives the same id: 3 makes
// 0x0104FF03.
constexpr std::uint32_t engine_base = 0x0104FF00;         // + the voice set or the rival's car
constexpr std::uint32_t star_sound = 0x31029008;
constexpr std::uint32_t skid_sound = 0x0100F908;
constexpr std::uint32_t nitro_sound = 0x1900A40B;
constexpr std::uint32_t drift_sound = 0x19008000;
constexpr std::uint32_t spark_sound = 0x1900851E;
constexpr std::uint32_t flip_sound = 0x19009005;
constexpr std::uint32_t landing_sound = 0x1900A209;
constexpr std::uint32_t boost_pad_sound = 0x1900A60A;
// The low five bits are clear and a course below 20 fits into them, so the OR acts as an addition:
// course 5 gives 0x19007025.
constexpr std::uint32_t wall_sound = 0x19007020;          // | the course below 20
constexpr std::uint32_t wall_sound_other = 0x19007027;
constexpr std::uint32_t bump_sound = 0x19008001;
constexpr std::uint32_t fall_sound = 0x19008008;
constexpr std::uint32_t splash_sound = 0x1900801C;        // the courses with water below
constexpr std::uint32_t finish_sound = 0x1900F103;
// Driver voices: (voice set x 16) | base.
constexpr std::uint32_t voice_nitro = 0x29008001;
constexpr std::uint32_t voice_flip = 0x29008005;
constexpr std::uint32_t voice_won = 0x29008007;
constexpr std::uint32_t voice_placed = 0x2900800D;
constexpr std::uint32_t voice_lost = 0x29008003;

// Channels of the effects player that carry continuous sounds.
constexpr std::size_t engine_channel = 0;
constexpr std::size_t surface_channel = 1;
constexpr std::size_t rival_channel = 3;
// Used on star_player, while the three channels above are used on effects_player.
constexpr std::size_t star_channel = 8;

constexpr float rival_range = 450.0f;
// The top bit of RaceKart::flips, which character_cues reads as the curled state.
constexpr std::uint32_t curled_bit = 0x80000000u;

// A channel's level and pitch factor; a player or channel that does not
// exist is left alone.
void set_levels(audio::Sequencer& seq, std::size_t player, std::size_t channel, float volume, float pitch) {
    if (player >= seq.players.size() || channel >= audio::channel_count) return;
    audio::SeqChannel& ch = seq.players[player].channels[channel];
    ch.volume_scale = volume;
    ch.frequency_scale = pitch;
}

// Takes the channel number that sound() returns. A negative one means there is nothing to adjust
// and is dropped before the cast to an unsigned index.
void set_levels(audio::Sequencer& seq, std::size_t player, int channel, float volume, float pitch) {
    if (channel >= 0) set_levels(seq, player, static_cast<std::size_t>(channel), volume, pitch);
}

void set_player_volume(audio::Sequencer& seq, std::size_t player, float volume) {
    if (player < seq.players.size()) seq.players[player].volume = volume;
}

// A player index that does not exist counts as silent.
bool playing(const audio::Sequencer& seq, std::size_t player) {
    return player < seq.players.size() && seq.players[player].enabled;
}

int sound(audio::Sequencer& seq, std::uint32_t id) { return audio::play_sound(seq, effects_player, id); }

bool is_character(std::string_view id) { return id == "SONIC" || id == "SHADOW"; }

void footstep(const audio::SharedAudio& audio, std::span<const world::CarEntry> cars, std::size_t car) {
    with_sequencer(audio, [&](audio::Sequencer& seq) { play_character_voice(seq, cars, car, 31, 0.16f); });
}

// What the steps below know of the player's kart.
struct Player {
    std::size_t index = 0;
    // A reference into the race's kart list, so a Player must not outlive the frame it was built
    // for.
    const RaceKart& kart;
    std::size_t car = 0;
    std::string_view id;
    std::uint32_t voice_set = 0;  // 0..7
    // Voice set 2 gives 32, so voices | voice_nitro is 0x29008021. The voice bases leave these
    // bits clear, which keeps the OR from mixing set and base.
    std::uint32_t voices = 0;     // voice set x 16
    bool voiced = false;       // the character speaks instead of the engine
    float speed = 0.0f;
    float ratio = 0.0f;        // speed over top speed, at most 1.6
    bool quiet = false;        // finished or being put back
};

// Voice `clip` of the player's car at `gain`, else the cartridge sound.
void voice_or(audio::Sequencer& seq, const RaceAudioFrame& f, const Player& p, std::uint32_t clip, float gain,
              std::uint32_t fallback) {
    if (!play_character_voice(seq, f.cars, p.car, clip, gain)) sound(seq, fallback);
}

// The divisor is at least 1, so a top speed of zero cannot divide by zero. Speed 90 at top speed
// 60 gives 1.5; speed 120 would give 2.0 and is held at 1.6.
float speed_ratio(const RaceKart& kart) {
    return base::fmin_nan(1.6f, glm::length(kart.vel) / base::fmax_nan(kart.entry.stats.top_speed, 1.0f));
}

// Holds one lock for the whole step and returns before touching the state if it fails, so the
// switch is tried again on the next frame. Star music is allowed from clock 0 until the player
// finishes; outside that span it is stopped even if the star is still running.
void star_music(const RaceAudioFrame& f, const Player& p, RaceSoundState& s) {
    auto lock = f.audio.lock();
    if (!lock.ok()) return;
    audio::Sequencer& seq = *lock;
    if (f.race.clock >= 0.0f && !p.kart.finished) {
        const bool star = p.kart.star > 0.0f;
        if (star && !s.star_music) {
            audio::play_sequence(seq, star_player, 0);
            set_levels(seq, star_player, star_channel, 1.0f, 1.0f);
            audio::post_channel_sound(seq, star_player, star_channel, star_sound);
            s.star_music = true;
        } else if (!star && s.star_music) {
            audio::stop_sequence(seq, star_player);
            s.star_music = false;
        }
    } else if (s.star_music) {
        audio::stop_sequence(seq, star_player);
        s.star_music = false;
    }
    // The course music is muted, not stopped, so nothing has to be restarted when the star ends.
    // Both volumes are written on each pass, which also carries a changed music setting over.
    set_player_volume(seq, music_player, s.star_music ? 0.0f : f.music);
    set_player_volume(seq, star_player, f.music);
}

void countdown(const RaceAudioFrame& f, RaceSoundState& s) {
    // Number of beeps due by now: clock -3 gives 1, -2 gives 2, -1 gives 3 and 0 gives 4. Before
    // -3 the result is 0 or less and no beep is due.
    const float step = std::floor(f.race.clock + 3.0f) + 1.0f;
    // A NaN clock is caught first, because converting NaN to an integer is undefined. The clamp
    // stops the count at 4 for the rest of the race.
    const std::uint32_t target = step != step ? 1 : static_cast<std::uint32_t>(std::clamp(step, 0.0f, 4.0f));
    if (s.beeps >= target) return;
    auto lock = f.audio.lock();
    while (s.beeps < target) {
        // Counted even when the lock failed, otherwise the loop would not end. After a long frame
        // the missed beeps are played together; the fourth uses the next sound id.
        s.beeps += 1;
        if (lock.ok()) sound(*lock, s.beeps == 4 ? countdown_beep + 1 : countdown_beep);
    }
}

void music_and_jingles(const RaceAudioFrame& f, const Player& p, RaceSoundState& s) {
    const race::Race& race = f.race;
    if (race.clock >= 0.0f && !s.music_started) {
        s.music_started = true;
        with_sequencer(f.audio, [&](audio::Sequencer& seq) { audio::play_sequence(seq, music_player, course_music(f.course)); });
    }
    // The lap count is one behind the lap being driven: with a target of 3 the jingle plays when
    // lap reaches 2. Widening to 64 bits keeps the + 1 from wrapping, and races of one lap get no
    // jingle.
    if (race.lap_target >= 2 && !s.final_lap && std::uint64_t{p.kart.lap} + 1 == race.lap_target &&
        !p.kart.finished) {
        s.final_lap = true;
        with_sequencer(f.audio, [&](audio::Sequencer& seq) { audio::play_sequence(seq, jingle_player, 12); });
    }
    // Starts once the finish jingle has ended, and again whenever both fall silent.
    if (s.post_race_music && f.finish_music) {
        // finish() sets post_race_music in the same pass that starts the jingle and stops the
        // course music, so this check first sees them on the following frame.
        with_sequencer(f.audio, [&](audio::Sequencer& seq) {
            if (!playing(seq, jingle_player) && !playing(seq, music_player))
                audio::play_sequence(seq, music_player, *s.post_race_music);
        });
    }
    // The pair holds the clock time at which the voice is due and the cartridge sound to use if
    // there is no clip.
    if (s.finish_voice && race.clock >= s.finish_voice->first) {
        std::uint32_t clip = 1230;
        if (p.id == "SHADOW") {
            const std::size_t place = race::race_place(race, p.index);
            // For SHADOW the clip depends on the place at this moment: first gives 1230, third
            // 21505, sixth 21506. The fallback id was fixed earlier, when the kart finished.
            clip = place == 1 ? 1230 : place <= 4 ? 21505 : 21506;
        }
        const std::uint32_t fallback = s.finish_voice->second;
        with_sequencer(f.audio, [&](audio::Sequencer& seq) { voice_or(seq, f, p, clip, 0.75f, fallback); });
        s.finish_voice.reset();
    }
}

// Posts the engine sound once, on the first frame with an unfinished kart, and then steers it each
// frame. A kart that is already finished when first seen never starts it.
void player_engine(const RaceAudioFrame& f, const Player& p, RaceSoundState& s) {
    const bool start = !p.kart.finished && !s.engine_started;
    if (start) s.engine_started = true;
    if (!s.engine_started) return;
    with_sequencer(f.audio, [&](audio::Sequencer& seq) {
        if (start) audio::post_channel_sound(seq, effects_player, engine_channel, engine_base + p.voice_set);
        // Standing still gives 0.55 and top speed 1.40; nitro raises the latter to 1.52.
        const float pitch = 0.85f * p.ratio + 0.55f + (p.kart.nitro ? 0.12f : 0.0f);
        // Muting keeps the sound on its channel, so it returns after a respawn without being
        // posted again.
        set_levels(seq, effects_player, engine_channel, p.quiet || p.voiced ? 0.0f : 0.85f, pitch);
    });
}

struct SurfacePick {
    std::uint32_t id = 0;
    std::uint8_t variant = 0;  // 1: the pitch follows the kart's speed
};

// Chooses the tyre or ground sound for this frame, or nothing when the kart is airborne, slow,
// quiet or speaks as a character. Writing the speed test as !(speed > 25) also turns a NaN speed
// into silence.
std::optional<SurfacePick> surface_pick(const RaceAudioFrame& f, const Player& p) {
    const RaceKart& k = p.kart;
    if (!f.race.world || !k.grounded || p.quiet || p.voiced || !(p.speed > 25.0f)) return std::nullopt;
    // Searches from 6 above the kart and accepts a floor less than 6 below it. At height 100 a
    // floor at 95 counts and one at 94 does not.
    const world::FloorHit hit = world::floor_below(*f.race.world, k.pos.x, k.pos.z, k.pos.y + 6.0f);
    if (!hit.found() || !(k.pos.y - hit.height < 6.0f)) return std::nullopt;
    const std::uint8_t type = static_cast<std::uint8_t>(hit.tag & 0xFF);
    // A clear sideways drift on surface types 0 and 1 takes precedence over the table lookup
    // below.
    if (k.drifting && type <= 1 && std::fabs(k.drift_angle) > 0.15f) return SurfacePick{skid_sound, 1};
    const auto event = audio::sound_event_id(type, k.drifting, p.ratio > 0.6f, 0);
    if (!event) return std::nullopt;
    return SurfacePick{event->id, event->flag};
}

void surface(const RaceAudioFrame& f, const Player& p, RaceSoundState& s) {
    const std::optional<SurfacePick> pick = surface_pick(f, p);
    // Posts on a change of id, since posting the same one each frame would keep restarting it. An
    // empty surface_sound differs from any id, so the first pick is posted.
    const bool post = pick && s.surface_sound != pick->id;
    if (pick) {
        s.surface_sound = pick->id;
    } else {
        // Forgetting the id makes the same surface post again after a silent stretch.
        s.surface_sound.reset();
    }
    with_sequencer(f.audio, [&](audio::Sequencer& seq) {
        if (post) audio::post_channel_sound(seq, effects_player, surface_channel, pick->id);
        if (!pick) {
            set_levels(seq, effects_player, surface_channel, 0.0f, 1.0f);
        } else if (pick->variant == 1) {
            // At top speed the pitch factor is 1.25, at ratio 0.6 it is 1.07.
            set_levels(seq, effects_player, surface_channel, 0.8f, 0.45f * p.ratio + 0.8f);
        } else {
            set_levels(seq, effects_player, surface_channel, 0.8f, 1.0f);
        }
    });
}

// Scans for the nearest active, unfinished kart that is not respawning and gives its engine one
// shared channel. Character cars are passed over because they have no engine sound. At equal
// distance the lower index wins.
void rival_engine(const RaceAudioFrame& f, const Player& p, RaceSoundState& s) {
    const race::Race& race = f.race;
    std::optional<std::size_t> rival;
    float nearest = 0.0f;
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        const RaceKart& k = race.karts[i];
        if (i == p.index || i >= race.active.size() || !race.active[i] || k.respawning > 0.0f || k.finished) continue;
        if (k.entry.car < f.cars.size() && is_character(f.cars[k.entry.car].id)) continue;
        const float d = glm::distance(k.pos, p.kart.pos);
        if (!rival || d < nearest) {
            rival = i;
            nearest = d;
        }
    }
    if (rival && nearest < rival_range && !p.kart.finished) {
        const RaceKart& k = race.karts[*rival];
        // Catalogue indices beyond 7 wrap round: car 10 uses sound 2. Two rivals with the same id
        // share the sound, so switching between them changes just the levels.
        const std::uint32_t id = engine_base | static_cast<std::uint32_t>(k.entry.car & 7);
        const bool post = s.rival_engine != id;
        s.rival_engine = id;
        // Squared below, so the volume drops quickly with distance: at 225, half the range,
        // closeness is 0.5 and the volume 0.15.
        const float closeness = 1.0f - nearest / rival_range;
        with_sequencer(f.audio, [&](audio::Sequencer& seq) {
            if (post) audio::post_channel_sound(seq, effects_player, rival_channel, id);
            set_levels(seq, effects_player, rival_channel, 0.6f * closeness * closeness, 0.85f * speed_ratio(k) + 0.55f);
        });
    } else if (s.rival_engine) {
        // The id stays remembered, so a rival with the same id that comes back into range is faded
        // up without a new post.
        with_sequencer(f.audio, [&](audio::Sequencer& seq) { set_levels(seq, effects_player, rival_channel, 0.0f, 1.0f); });
    }
}

// Plays the one-shot sounds of nitro, drifting, flips, landings and boost pads. The was_ flags
// must be updated after their tests, or the start of an action would go unnoticed.
void driving_cues(const RaceAudioFrame& f, const Player& p, RaceSoundState& s) {
    const RaceKart& k = p.kart;
    if (k.nitro && !s.was_nitro) {
        with_sequencer(f.audio, [&](audio::Sequencer& seq) {
            voice_or(seq, f, p, 768, 0.55f, nitro_sound);
            voice_or(seq, f, p, 1228, 0.75f, p.voices | voice_nitro);
        });
    }
    s.was_nitro = k.nitro;

    // Leaving the ground ends a drift here even if the kart still reports one. Landing while still
    // drifting therefore counts as a new drift, with its sound and timer starting over.
    const bool drifting = k.drifting && k.grounded;
    if (drifting) {
        const bool begins = !s.was_drifting;
        if (begins) {
            s.drift_time = 0.0f;
            s.spark_played = false;
        }
        s.drift_time += f.dt;
        // The spark plays once per drift, after about 1.67 seconds; at 60 frames a second that is
        // around the 100th frame.
        const bool spark = s.drift_time > 1.6666666f && !s.spark_played;
        if (spark) s.spark_played = true;
        if (begins || spark) {
            with_sequencer(f.audio, [&](audio::Sequencer& seq) {
                if (begins) voice_or(seq, f, p, 18, 0.4f, drift_sound);
                if (spark) sound(seq, spark_sound);
            });
        }
    }
    s.was_drifting = drifting;

    if (k.flip > 0.0f && !s.was_flipping) {
        with_sequencer(f.audio, [&](audio::Sequencer& seq) {
            voice_or(seq, f, p, 762, 0.55f, flip_sound);
            voice_or(seq, f, p, 1236, 0.75f, p.voices | voice_flip);
        });
    }
    s.was_flipping = k.flip > 0.0f;

    if (k.grounded) {
        // Hops of 0.3 seconds or less make no landing sound, so small bumps in the road stay
        // silent.
        if (s.air_time > 0.3f && !p.quiet) {
            // Loudness grows with air time: 0.5 s gives 0.625, and from 0.8 s it is full. The
            // lower bound of 0.4 applies up to 0.32 s.
            const float loud = std::min(1.0f, std::max(0.4f, s.air_time / 0.8f));
            with_sequencer(f.audio, [&](audio::Sequencer& seq) {
                // This return leaves just the lambda, so air_time below is still reset.
                if (play_character_voice(seq, f.cars, p.car, 19, 0.55f * loud)) return;
                set_levels(seq, effects_player, sound(seq, landing_sound), loud, 1.0f);
            });
        }
        s.air_time = 0.0f;
    } else {
        s.air_time += f.dt;
    }

    const bool on_boost = k.grounded && k.ground == network::Ground::Boost;
    if (on_boost && !s.was_on_boost) with_sequencer(f.audio, [&](audio::Sequencer& seq) { sound(seq, boost_pad_sound); });
    s.was_on_boost = on_boost;
}

// Runs for voiced karts alone, so the curl, ground and step state it keeps is not updated for
// other cars.
void character_cues(const RaceAudioFrame& f, const Player& p, RaceSoundState& s) {
    const RaceKart& k = p.kart;
    const bool curled = (k.flips & curled_bit) != 0;
    if (curled != s.was_curled) {
        with_sequencer(f.audio, [&](audio::Sequencer& seq) {
            play_character_voice(seq, f.cars, p.car, curled ? 767 : 769, 0.55f);
        });
    }
    s.was_curled = curled;

    // Leaving the ground by a flip is excluded because driving_cues already plays clips for it.
    if (s.was_grounded && !k.grounded && k.flip <= 0.0f && !p.quiet) {
        with_sequencer(f.audio, [&](audio::Sequencer& seq) {
            play_character_voice(seq, f.cars, p.car, 17, 0.55f);
            play_character_voice(seq, f.cars, p.car, 1237, 0.65f);
        });
    }
    s.was_grounded = k.grounded;

    // Footsteps quicken with speed, from one each 0.32 s to one each 0.13 s.
    s.step_timer -= f.dt;
    // The timer also runs down while airborne or curled, so the first step after landing can sound
    // at once.
    if (k.grounded && !curled && !p.quiet && p.speed > 7.0f && s.step_timer <= 0.0f && f.race.clock >= 0.0f) {
        // Speed 20 gives a step each 0.25 s; below about 15.6 the upper limit applies and above
        // about 38.5 the lower one.
        s.step_timer = std::min(0.32f, std::max(0.13f, 5.0f / std::max(p.speed, 1.0f)));
        footstep(f.audio, f.cars, p.car);
    }
}

void knocks(const RaceAudioFrame& f, const Player& p, RaceSoundState& s) {
    const RaceKart& k = p.kart;
    if (k.wall_hit > 0.0f && !s.was_wall_hit) {
        const std::uint32_t id = f.course < 20 ? wall_sound | static_cast<std::uint32_t>(f.course) : wall_sound_other;
        with_sequencer(f.audio, [&](audio::Sequencer& seq) {
            // The volume follows the speed: ratio 1.0 gives 0.8, and full volume is reached at
            // about 1.29. It is set on the channel that the new sound was given.
            set_levels(seq, effects_player, sound(seq, id), std::min(1.0f, 0.7f * p.ratio + 0.1f), 1.0f);
            if (p.voiced) play_character_voice(seq, f.cars, p.car, 1222, 0.6f);
        });
    }
    s.was_wall_hit = k.wall_hit > 0.0f;

    if (k.bump > 0.0f && !s.was_bumped) with_sequencer(f.audio, [&](audio::Sequencer& seq) { sound(seq, bump_sound); });
    s.was_bumped = k.bump > 0.0f;

    // A respawn after a fall (not one after getting stuck) makes the fall sound.
    if (k.respawning > 0.0f && !s.was_respawning && !k.finished && f.race.world) {
        const world::CollisionWorld& world = *f.race.world;
        const world::FloorHit hit = world::floor_below(world, k.pos.x, k.pos.z, k.pos.y + 50.0f);
        // Without a floor below, the fall-out height is looked up with tag 0.
        const float h = world::fall_out_height(world, k.pos, hit.found() ? hit.tag : 0);
        // A kart less than 20 above the fall-out height counts as fallen; higher up, the respawn
        // stays silent.
        if (k.pos.y < h + 20.0f) {
            const std::uint32_t id = f.course == 2 || f.course == 19 ? splash_sound : fall_sound;
            with_sequencer(f.audio, [&](audio::Sequencer& seq) { sound(seq, id); });
        }
    }
    s.was_respawning = k.respawning > 0.0f;
}

// Runs its body once, on the first frame that shows the kart finished. It leaves the delayed voice
// and the music to follow in the state, where music_and_jingles picks them up on later frames.
void finish(const RaceAudioFrame& f, const Player& p, RaceSoundState& s) {
    if (!p.kart.finished || s.finish_seen) return;
    s.finish_seen = true;
    const std::size_t place = race::race_place(f.race, p.index);
    s.post_race_music = place < 5 ? 16 : 24;
    const std::uint32_t base = place == 1 ? voice_won : place <= 4 ? voice_placed : voice_lost;
    // A finish at clock 90.0 makes the voice due at 90.5.
    s.finish_voice = std::pair{f.race.clock + 0.5f, p.voices | base};
    with_sequencer(f.audio, [&](audio::Sequencer& seq) {
        sound(seq, finish_sound);
        // The loops are muted here by hand; surface and rival_engine keep them muted afterwards
        // because the kart is finished.
        set_levels(seq, effects_player, surface_channel, 0.0f, 1.0f);
        set_levels(seq, effects_player, rival_channel, 0.0f, 1.0f);
        audio::stop_sequence(seq, music_player);
        audio::play_sequence(seq, jingle_player, place == 1 ? 13 : place <= 4 ? 14 : 15);
    });
}

}  // namespace

// Course 2 plays sequence 9; course 25 lies past the table and plays entry 7, which is sequence 3.
std::size_t course_music(std::uint64_t course) {
    return course < course_sequences.size() ? course_sequences[course] : course_sequences[7];
}

// Needs the sequencer lock to be held by the caller. The false result is what lets voice_or choose
// a cartridge sound instead.
bool play_character_voice(audio::Sequencer& seq, std::span<const world::CarEntry> cars, std::size_t car,
                          std::uint32_t clip, float gain) {
    assert(car < cars.size() && "a car index of the race is a catalogue index");
    // Keeps the lookup in range in builds where assert is disabled.
    if (car >= cars.size()) return false;
    audio::PcmClipRef pcm;
    if (cars[car].id == "SONIC") {
        pcm = sonic::sonic_sound(clip);
    } else if (cars[car].id == "SHADOW") {
        pcm = sonic::shadow_sound(clip);
    }
    if (!pcm) return false;
    audio::play_clip(seq, std::move(pcm), gain);
    return true;
}

void play_character_voice_once(const SharedAudio& audio, std::span<const world::CarEntry> cars, std::size_t car) {
    if (audio.sequencer) footstep(*audio.sequencer, cars, car);
}

void direct_race_audio(const RaceAudioFrame& f, RaceSoundState& s) {
    const race::Race& race = f.race;
    if (race.karts.empty()) return;
    const std::size_t index = race::focus_kart(race);
    // Covers a focus index outside the kart list, which would make the reference below invalid.
    if (index >= race.karts.size()) return;
    const RaceKart& kart = race.karts[index];
    assert(kart.entry.car < f.cars.size() && "the race set-up gives every kart a catalogue car");
    if (kart.entry.car >= f.cars.size()) return;

    const std::string_view id = f.cars[kart.entry.car].id;
    const std::uint32_t voice_set = driver_voice_slot(f.cars, kart.entry.car);
    const float speed = glm::length(kart.vel);
    // SHADOW counts as voiced in any case, SONIC just when clip 17 is available. Without it SONIC
    // keeps the engine and surface sounds.
    const Player p{.index = index,
                   .kart = kart,
                   .car = kart.entry.car,
                   .id = id,
                   .voice_set = voice_set,
                   .voices = voice_set * 16,
                   .voiced = id == "SHADOW" || (id == "SONIC" && sonic::sonic_sound(17) != nullptr),
                   .speed = speed,
                   .ratio = speed_ratio(kart),
                   .quiet = kart.finished || kart.respawning > 0.0f};

    // star_music comes first so that the volumes are set before a sequence starts, and finish
    // comes last so that its muting is the final word on this frame.
    star_music(f, p, s);
    countdown(f, s);
    music_and_jingles(f, p, s);
    player_engine(f, p, s);
    surface(f, p, s);
    rival_engine(f, p, s);
    driving_cues(f, p, s);
    if (p.voiced) character_cues(f, p, s);
    knocks(f, p, s);
    finish(f, p, s);
}

void update_race_audio(engine::OptRes<engine::Time> time, engine::OptRes<ActiveRace> active,
                       engine::Res<RaceRequest> request, engine::Res<SharedAudio> audio,
                       engine::Res<GameContent> content, engine::Res<GameSettings> settings,
                       engine::ResMut<RaceSoundState> state, engine::OptRes<ShotMode> shot_mode,
                       engine::OptRes<loading::LoadingProgress> loading) {
    // Returning here leaves the state untouched, so no beep or cue is used up while the loading
    // screen is active.
    if (!audio->sequencer || !active || (loading && loading->active)) return;
    // The frame borrows the race, cars and sequencer for this one call. Without a clock resource
    // dt is 0: the drift, air and step timers stand still, while cues that depend on state changes
    // still play.
    const RaceAudioFrame frame{.audio = *audio->sequencer,
                               .race = active->race,
                               .cars = content->cars,
                               .course = request->course,
                               .music = settings->music,
                               .finish_music = settings->finish_music,
                               .dt = time ? race_frame_step(*time, static_cast<bool>(shot_mode)) : 0.0f};
    direct_race_audio(frame, *state);
}

}  // namespace dunevar::game
