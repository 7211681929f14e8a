#pragma once
// The complete race state of one kart: what a snapshot carries for each kart
// and what the room checkpoint stores. The race's kart record holds these
// same fields in the same order (and may embed this record), so copying
// between the two is a plain field copy.

#include <concepts>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "wire/wire.hpp"

namespace dunevar::network {

// Floor surface under a kart, one byte on the wire.
enum class Ground : std::uint8_t { Road = 0, Offroad = 1, Slippery = 2, Boost = 3, OutOfBounds = 4 };
template <> inline constexpr std::uint64_t wire_variants<Ground> = 5;

// The last place a kart stood safely: where a respawn falls back to.
struct SafeSpot {
    glm::vec3 pos{0.0f};    // course units
    float yaw = 0.0f;       // radians
    std::uint64_t node = 0; // racing-path node

    bool operator==(const SafeSpot&) const = default;
};

// Positions in course units, velocities in course units per second, angles
// in radians, timers in seconds of race time counting down to 0; +y is up.
struct KartSnapshot {
    bool flying = false;              // in flight mode: the physics model is not used
    float flight_altitude = 0.0f;     // height held above flight_ground
    float flight_pitch = 0.0f;        // radians
    float flight_bank = 0.0f;         // radians
    float flight_ground = 0.0f;       // floor height under the flying kart
    glm::vec3 pos{0.0f};
    glm::vec3 vel{0.0f};
    float yaw = 0.0f;                 // heading about +y
    glm::vec3 up{0.0f};               // normal of the floor under the kart
    bool grounded = false;
    Ground ground = Ground::Road;
    std::uint16_t tag = 0;            // tag of the collision triangle below
    float boost = 0.0f;               // seconds
    float mushroom = 0.0f;            // seconds
    bool nitro = false;
    bool drifting = false;
    float drift_angle = 0.0f;
    float wheelie = 0.0f;             // positive while wheeling
    float wall_hit = 0.0f;            // seconds
    glm::vec3 wall_point{0.0f};       // point of the last wall contact
    float bump = 0.0f;                // seconds
    float flip = 0.0f;                // seconds of flip or stunt left
    float spin = 0.0f;                // seconds of spin-out left
    float star = 0.0f;                // seconds of Star left
    float shrink = 0.0f;              // seconds
    float ghost = 0.0f;               // seconds
    float air_side = 0.0f;            // lateral offset from the racing line
    bool side_stale = false;          // air_side must be measured again
    bool backflip = false;            // the running flip goes backwards
    std::uint32_t flips = 0;          // stunt counter; the race owns its bits
    std::uint64_t node = 0;           // racing-path node
    std::uint8_t checks = 0;          // quarter checkpoints of this lap, bits 0..2
    std::uint32_t lap = 0;            // laps completed
    std::vector<float> lap_times;     // seconds per completed lap, oldest first
    float lap_start = 0.0f;           // race clock at the start of this lap
    bool finished = false;
    float respawning = 0.0f;          // seconds of respawn left
    std::uint32_t respawns = 0;
    float stuck = 0.0f;               // seconds stalled
    float lost = 0.0f;                // seconds off the racing path
    std::uint64_t best_node = 0;      // farthest node reached
    float best_time = 0.0f;           // race clock when best_node advanced
    SafeSpot safe;

    bool operator==(const KartSnapshot&) const = default;
};

// The copies between a race kart and its record, for a kart record that
// derives from KartSnapshot: exactly the 43 fields travel; the kart's own
// further fields (physics model, finish time, driver state) stay as they are.
template <std::derived_from<KartSnapshot> Kart>
KartSnapshot kart_snapshot(const Kart& kart) {
    return static_cast<const KartSnapshot&>(kart);
}

template <std::derived_from<KartSnapshot> Kart>
void apply_kart_snapshot(const KartSnapshot& snapshot, Kart& kart) {
    static_cast<KartSnapshot&>(kart) = snapshot;
}

template <class P, RecordOf<SafeSpot> T>
void fields(P& p, T& v) {
    walk_all(p, v.pos, v.yaw, v.node);
}

template <class P, RecordOf<KartSnapshot> T>
void fields(P& p, T& v) {
    walk_all(p, v.flying, v.flight_altitude, v.flight_pitch, v.flight_bank, v.flight_ground, v.pos, v.vel,
             v.yaw, v.up, v.grounded, v.ground, v.tag, v.boost, v.mushroom, v.nitro, v.drifting,
             v.drift_angle, v.wheelie, v.wall_hit, v.wall_point, v.bump, v.flip, v.spin, v.star, v.shrink,
             v.ghost, v.air_side, v.side_stale, v.backflip, v.flips, v.node, v.checks, v.lap, v.lap_times,
             v.lap_start, v.finished, v.respawning, v.respawns, v.stuck, v.lost, v.best_node, v.best_time,
             v.safe);
}

}  // namespace dunevar::network
