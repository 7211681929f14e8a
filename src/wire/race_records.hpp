#pragma once
// A running race on the wire: the snapshot the server sends every 1/30 s,
// the per-kart item state, the items in flight, item events, stunt requests,
// a vehicle's handling numbers and the small rule enums of the lobby.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "wire/kart_snapshot.hpp"
#include "wire/wire.hpp"

namespace dunevar::network {

// Who holds a permanent Star when a room runs endless laps.
enum class StarTarget : std::uint8_t { Off = 0, Everyone = 1, Humans = 2, Ai = 3, Host = 4 };
template <> inline constexpr std::uint64_t wire_variants<StarTarget> = 5;

// Engine class of a race.
enum class Class : std::uint8_t { Cc50 = 0, Cc100 = 1, Cc150 = 2 };
template <> inline constexpr std::uint64_t wire_variants<Class> = 3;

// Strength of the computer drivers.
enum class AiDifficulty : std::uint8_t { Easy = 0, Normal = 1, Hard = 2, Expert = 3 };
template <> inline constexpr std::uint64_t wire_variants<AiDifficulty> = 4;

// A stunt a player asks for; all but Curl need a flying kart.
enum class FlightStunt : std::uint8_t { Backflip = 0, RollLeft = 1, RollRight = 2, Curl = 3 };
template <> inline constexpr std::uint64_t wire_variants<FlightStunt> = 4;

namespace lap_rule {
struct TrackDefault {  // the course's own lap count
    bool operator==(const TrackDefault&) const = default;
};
struct Count {
    std::uint32_t laps = 0;  // the room server accepts 1 to 99
    bool operator==(const Count&) const = default;
};
struct Infinite {  // endless: each kart keeps only its last 8 lap times
    bool operator==(const Infinite&) const = default;
};

template <class P, RecordOf<Count> T>
void fields(P& p, T& v) {
    walk_all(p, v.laps);
}
}  // namespace lap_rule

using LapRule = std::variant<lap_rule::TrackDefault, lap_rule::Count, lap_rule::Infinite>;

namespace shot_kind {
struct Banana {
    bool operator==(const Banana&) const = default;
};
struct FakeBox {
    bool operator==(const FakeBox&) const = default;
};
struct Green {
    bool operator==(const Green&) const = default;
};
struct RedStraight {
    bool operator==(const RedStraight&) const = default;
};
// A homing shot; a target index past the last kart means the last kart.
struct Red {
    std::uint64_t target = 0;
    bool operator==(const Red&) const = default;
};
struct Blue {
    std::uint64_t target = 0;
    bool operator==(const Blue&) const = default;
};

template <class P, OneOf<Red, Blue> T>
void fields(P& p, T& v) {
    walk_all(p, v.target);
}
}  // namespace shot_kind

using ShotKind = std::variant<shot_kind::Banana, shot_kind::FakeBox, shot_kind::Green, shot_kind::RedStraight,
                              shot_kind::Red, shot_kind::Blue>;

// One kart's item state.
struct Held {
    std::uint8_t item = 0;   // item code of the race rules; 0 is none
    std::uint8_t count = 0;  // uses left
    float roulette = 0.0f;   // seconds of roulette left
    float golden = 0.0f;     // seconds of the golden item's period left
    bool pressed = false;    // the item button was down on the last step
    float hold = 0.0f;       // seconds before a computer driver uses its item

    bool operator==(const Held&) const = default;
};

template <class P, RecordOf<Held> T>
void fields(P& p, T& v) {
    walk_all(p, v.item, v.count, v.roulette, v.golden, v.pressed, v.hold);
}

// One thrown, dropped or fired item.
struct Shot {
    std::uint32_t id = 0;  // the race's shot number
    ShotKind kind;
    glm::vec3 pos{0.0f};
    glm::vec3 vel{0.0f};
    std::uint64_t owner = 0;  // kart that made it
    float age = 0.0f;         // seconds since it was made
    std::uint64_t node = 0;   // racing-path node

    bool operator==(const Shot&) const = default;
};

template <class P, RecordOf<Shot> T>
void fields(P& p, T& v) {
    walk_all(p, v.id, v.kind, v.pos, v.vel, v.owner, v.age, v.node);
}

namespace item_event {
struct RouletteStart {
    std::uint64_t kart = 0;
    bool operator==(const RouletteStart&) const = default;
};
struct Decided {  // the roulette ended on this item
    std::uint64_t kart = 0;
    std::uint8_t item = 0;
    bool operator==(const Decided&) const = default;
};
struct Used {
    std::uint64_t kart = 0;
    std::uint8_t item = 0;
    bool operator==(const Used&) const = default;
};
struct Hit {
    std::uint64_t kart = 0;
    std::optional<std::uint64_t> owner;  // none when the kart ran into its own shot
    bool operator==(const Hit&) const = default;
};
struct Broke {  // a shot broke here
    glm::vec3 pos{0.0f};
    bool operator==(const Broke&) const = default;
};

template <class P, RecordOf<RouletteStart> T>
void fields(P& p, T& v) {
    walk_all(p, v.kart);
}
template <class P, OneOf<Decided, Used> T>
void fields(P& p, T& v) {
    walk_all(p, v.kart, v.item);
}
template <class P, RecordOf<Hit> T>
void fields(P& p, T& v) {
    walk_all(p, v.kart, v.owner);
}
template <class P, RecordOf<Broke> T>
void fields(P& p, T& v) {
    walk_all(p, v.pos);
}
}  // namespace item_event

using ItemEvent = std::variant<item_event::RouletteStart, item_event::Decided, item_event::Used,
                               item_event::Hit, item_event::Broke>;

// A vehicle's handling numbers as a race uses them.
struct Stats {
    bool flying = false;
    float top_speed = 0.0f;
    float acceleration = 0.0f;
    float grip = 0.0f;
    float steering = 0.0f;

    bool operator==(const Stats&) const = default;
};

template <class P, RecordOf<Stats> T>
void fields(P& p, T& v) {
    walk_all(p, v.flying, v.top_speed, v.acceleration, v.grip, v.steering);
}

// The whole race as one room member sees it. Per-kart lists are in kart
// order; `humans` always has one entry per slot 0 to 7.
struct Snapshot {
    std::uint64_t tick = 0;    // server steps of the room's race session
    std::uint64_t round = 0;   // fresh races the room has set up
    float clock = 0.0f;        // race clock, seconds
    bool started = false;
    std::uint32_t ack = 0;     // newest accepted input sequence number of this member
    std::vector<KartSnapshot> karts;
    std::vector<std::optional<float>> finishes;  // finish time once finished
    std::vector<Held> items;
    std::vector<Shot> shots;
    std::vector<std::string> cars;   // vehicle id per kart
    std::vector<bool> humans;        // a member holds slot i
    std::vector<bool> active;        // the kart takes part
    std::vector<float> sides;        // lateral offset goal per kart
    std::vector<std::uint64_t> boxes;  // gone item boxes, ascending

    bool operator==(const Snapshot&) const = default;
};

template <class P, RecordOf<Snapshot> T>
void fields(P& p, T& v) {
    walk_all(p, v.tick, v.round, v.clock, v.started, v.ack, v.karts, v.finishes, v.items, v.shots, v.cars,
             v.humans, v.active, v.sides, v.boxes);
}

}  // namespace dunevar::network
