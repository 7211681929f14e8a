#pragma once
// One room of the dedicated server: its race and lobby state, its members
// and the mailbox through which it talks to its clients. Plain data: the
// room step, the membership and the rules work on it, and the checkpoint
// writes and reads it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "network/rooms/console.hpp"
#include "network/rooms/mailbox.hpp"
#include "race/race.hpp"
#include "race/server_race.hpp"
#include "wire/lobby_records.hpp"
#include "wire/race_records.hpp"
#include "world/car_entry.hpp"
#include "world/collision_world.hpp"
#include "world/course_source.hpp"

namespace dunevar::rooms {

using network::AiDifficulty;
using network::Controls;
using network::LapRule;
using network::RaceConfig;
using network::StarTarget;

inline constexpr std::size_t room_slots = race::room_karts;  // one kart per slot 0..7

// What a member's build can show, fixed by the greeting it joined with.
struct Capabilities {
    bool laps = false;        // custom lap counts
    bool stars = false;       // targeted permanent Star
    bool tricks = false;      // flight stunts
    bool test_track = false;  // the Test course
    bool fleet = false;       // the coloured Arwings
    bool exotica = false;     // the Exotica tracks and the computer difficulty
    bool shadow = false;
    bool devil_jin = false;
    bool flash = false;

    bool operator==(const Capabilities&) const = default;
};

struct RoomMember {
    std::optional<std::string> name;  // members that greeted with a name
    Controls controls{.lock = true};  // the last accepted drive input
    std::uint64_t slot = 0;           // 0..7, the member's kart
    std::uint32_t last_seq = 0;       // sequence number of the last accepted drive input
    double last_input_at = 0.0;       // room clock at that input (at admission first)
    Capabilities can;
    bool loaded = false;              // reported ready since the last launch
    bool lobby_ready = false;
    bool rescue = false;              // a rescue waits for the next race step
    std::optional<bool> item_request;  // an item use not yet handed to the race: its `forward`

    bool operator==(const RoomMember&) const = default;
};

// One per server, shared by its rooms: each course is built once and its
// world shared by every room and race on it. A course that cannot be built
// keeps its error, so launches of it cost no second build.
struct CourseCache {
    std::mutex lock;
    std::map<std::uint64_t, race::ServerCourse> courses;  // course index -> world and boxes
    std::map<std::uint64_t, base::Error> failures;        // course index -> why it cannot be built
};

struct Room {
    race::Race race;
    std::optional<ClientId> host;          // always a member when present
    std::map<ClientId, RoomMember> members;
    RaceConfig config;                     // eight cars, one per slot
    LapRule laps = network::lap_rule::TrackDefault{};
    bool permanent_star = false;           // a permanent-Star target is in force
    AiDifficulty difficulty = AiDifficulty::Normal;
    StarTarget target = StarTarget::Off;
    std::uint8_t star_mask = 0;            // bit i: slot i under the permanent Star
    bool launched = false;                 // members are loading or racing
    bool started = false;                  // the race has begun
    std::uint64_t tick = 0;                // room steps
    std::uint64_t round = 0;               // fresh races: one per launch and per return to the lobby
    std::map<std::string, std::uint64_t> humans;  // departed named member -> its slot
    std::vector<glm::vec3> box_positions;  // item boxes, on the floor
    // Of box_positions, shared with every room on the course; without it
    // (or when its size differs) the step asks every box.
    std::shared_ptr<const race::ItemBoxIndex> box_index;
    std::vector<float> cooldowns;          // seconds until each box is back; 0 = there
    // Seconds of room steps. Double: the public room lives as long as the
    // server, and a float stops counting a tick's step after a few days.
    double room_clock = 0.0;
    float load_wait = 0.0f;                // seconds every member has been loaded
    float finish_wait = 0.0f;              // seconds every active kart has been finished
    float snapshot_timer = 0.0f;
    float rules_timer = 0.0f;
    float reconnect_wait = 0.0f;           // seconds a restored room waits for its racers
    // Seconds until the host's next launch, and its next early return to the
    // lobby, take effect: each builds a fresh race, so a client repeating
    // them must not be able to fill the server's ticks.
    float launch_wait = 0.0f;
    float return_wait = 0.0f;
    // While the step takes its clients' messages, rule broadcasts only mark
    // the rules changed and one broadcast follows the intake: a client that
    // repeats a request cannot multiply what every member is sent.
    bool rules_held = false;
    bool rules_changed = false;            // a held broadcast is owed
    std::shared_ptr<const world::CollisionWorld> world;  // of the loaded course
    std::shared_ptr<const std::vector<world::CarEntry>> catalogue;
    std::shared_ptr<const world::CourseSource> source;
    std::shared_ptr<CourseCache> course_cache;
    std::shared_ptr<ConsoleLines> console;  // the server's; none: lines go straight to standard output
    std::uint64_t loaded_course = 0;       // the course `world` belongs to
    RoomMailbox mailbox;
    std::string name;                      // shown in the room list
    float idle_time = 0.0f;                // seconds `members` has been empty
    // Seeds of the computer line-ups; the clock and a process counter unless a test injects its own.
    std::function<std::uint64_t()> next_seed;
};

// A fresh room from the server's race template: its configured cars on the
// grid with the countdown running and every kart computer-driven, no member,
// no host, no reserved slot, the template's rules, every item box present.
// Rooms of one server share `cache`; null makes a new one. The template's
// course goes into the cache. Fails when a configured car id is not in the
// catalogue.
base::Result<Room> new_room_race(const race::ServerRaceWorld& tmpl, std::shared_ptr<CourseCache> cache = nullptr);

}  // namespace dunevar::rooms
