#pragma once
// Everything about a room that is not the running race: the race it will
// run, the rules the host edits, the lobby view, a row of the room
// directory, and one step of a player's driving input.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/race_records.hpp"
#include "wire/wire.hpp"

namespace dunevar::network {

// One kart slot's vehicle and its handling for this race.
struct ConfigCar {
    std::string id;  // vehicle catalogue id
    Stats stats;

    bool operator==(const ConfigCar&) const = default;
};

template <class P, RecordOf<ConfigCar> T>
void fields(P& p, T& v) {
    walk_all(p, v.id, v.stats);
}

// The race a room will run.
struct RaceConfig {
    std::uint64_t course = 0;   // index in the combined course list
    Class class_ = Class::Cc50; // engine class
    std::vector<ConfigCar> cars;  // one per kart slot
    float speed = 0.0f;         // speed cap, miles per hour
    float drift = 0.0f;         // drift strength
    float stunt = 0.0f;         // stunt boost
    bool ai = false;            // computer drivers race the free slots
    bool road_lock = false;     // racing-line assist for the members' karts

    bool operator==(const RaceConfig&) const = default;
};

template <class P, RecordOf<RaceConfig> T>
void fields(P& p, T& v) {
    walk_all(p, v.course, v.class_, v.cars, v.speed, v.drift, v.stunt, v.ai, v.road_lock);
}

// The rules the host sets. The two flags come before drift and stunt here,
// after them in RaceConfig.
struct LobbyOptions {
    std::uint64_t course = 0;
    float speed = 0.0f;  // miles per hour; the room accepts 200 to 20,000
    bool ai = false;
    bool road_lock = false;
    float drift = 0.0f;  // the room accepts 0 to 1.5
    float stunt = 0.0f;  // the room accepts 0 to 2

    bool operator==(const LobbyOptions&) const = default;
};

template <class P, RecordOf<LobbyOptions> T>
void fields(P& p, T& v) {
    walk_all(p, v.course, v.speed, v.ai, v.road_lock, v.drift, v.stunt);
}

struct LobbyMember {
    std::uint64_t slot = 0;  // kart slot 0 to 7
    std::string car;         // vehicle id of the slot
    bool ready = false;      // lobby-ready before a launch, loaded after it

    bool operator==(const LobbyMember&) const = default;
};

template <class P, RecordOf<LobbyMember> T>
void fields(P& p, T& v) {
    walk_all(p, v.slot, v.car, v.ready);
}

struct LobbyState {
    std::optional<std::uint64_t> host;  // host's slot
    std::vector<LobbyMember> members;   // ascending slot
    RaceConfig config;
    bool launched = false;

    bool operator==(const LobbyState&) const = default;
};

template <class P, RecordOf<LobbyState> T>
void fields(P& p, T& v) {
    walk_all(p, v.host, v.members, v.config, v.launched);
}

// One row of the room directory.
struct RoomInfo {
    std::uint64_t id = 0;  // the public room is 1
    std::string name;
    std::uint64_t course = 0;
    std::uint64_t humans = 0;  // members in the room
    bool racing = false;       // a race has been launched
    bool infinite = false;     // the lap rule is Infinite

    bool operator==(const RoomInfo&) const = default;
};

template <class P, RecordOf<RoomInfo> T>
void fields(P& p, T& v) {
    walk_all(p, v.id, v.name, v.course, v.humans, v.racing, v.infinite);
}

// One step of a player's input; always 15 bytes on the wire. Ranges are
// the room server's to check, not the codec's.
struct Controls {
    float throttle = 0.0f;  // 0 to 1
    float brake = 0.0f;     // 0 to 1
    float steer = 0.0f;     // -1 to 1
    bool nitro = false;
    bool drift = false;
    bool lock = false;      // the road lock the client drove under

    bool operator==(const Controls&) const = default;
};

template <class P, RecordOf<Controls> T>
void fields(P& p, T& v) {
    walk_all(p, v.throttle, v.brake, v.steer, v.nitro, v.drift, v.lock);
}

}  // namespace dunevar::network
