/*
 * Turns the server's rooms into a checkpoint and back. Saving copies each room, encodes the whole
 * list and then replaces the file. Restoring reads the file under a size limit, checks every saved
 * room before building the first, and collects the rebuilt rooms in a map of its own, which
 * replaces the server's only when all have succeeded. The state path is set after that, so a
 * refused file does not become the target of later saves.
 */
#include "network/rooms/checkpoint.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "items/shots.hpp"
#include "network/rooms/lobby.hpp"
#include "network/rooms/roster.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "race/race_config.hpp"

namespace dunevar::rooms {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_saved_rooms = 32;
constexpr std::size_t max_saved_shots = 1023;

base::Error unsupported() { return base::fail("unsupported room checkpoint"); }
base::Error invalid_room() { return base::fail("invalid saved room"); }
base::Error oversized() { return base::fail("room checkpoint is oversized"); }

SavedRoom save_room(std::uint64_t id, const Room& room) {
    const race::Race& race = room.race;
    SavedRoom s;
    s.id = id;
    s.name = room.name;
    s.config = room.config;
    s.laps = room.laps;
    s.difficulty = room.difficulty;
    s.target = room.target;
    s.launched = room.launched;
    s.started = room.started;
    s.tick = room.tick;
    s.round = room.round;
    s.clock = race.clock;
    // Finish times and sides travel in lists of their own beside the snapshots; restore_room puts
    // them back by the same kart index.
    s.karts = kart_snapshots(race.karts);
    s.finishes.reserve(race.karts.size());
    for (const race::RaceKart& k : race.karts) s.finishes.push_back(k.finish);
    s.sides = kart_sides(race.karts);
    s.active = race.active;
    s.items = race.items;
    s.shots = race.shots;
    s.cooldowns = room.cooldowns;
    s.rng = race.rng;
    s.next_shot = race.next_shot;
    // Both the remembered names and the present members go in, so a player connected at the time
    // of the save can also be matched to a slot after a restart.
    for (auto& [name, slot] : remembered_humans(room.humans, room.members)) {
        s.humans.push_back(SavedHuman{std::move(name), slot});
    }
    return s;
}

// What the file must hold before a room is built from it: a configuration
// the server accepts, eight karts with their lists, rules in range, and cars
// the server's catalogue has.
bool saved_room_valid(const SavedRoom& s, std::size_t course_count, std::span<const world::CarEntry> catalogue) {
    if (!race::validate_race_config(s.config, course_count)) return false;
    // restore_room reads several of these lists with one kart index and hands the others to the
    // race whole, so each must have exactly one entry per slot; a shorter one would be read past
    // its end.
    for (std::size_t n : {s.config.cars.size(), s.karts.size(), s.finishes.size(), s.sides.size(), s.active.size(),
                          s.items.size()}) {
        if (n != room_slots) return false;
    }
    if (s.shots.size() > max_saved_shots || !race::lap_rule_valid(s.laps) || s.humans.size() > room_slots) {
        return false;
    }
    // Looking the cars up here refuses an unknown id before any course is loaded for the file.
    return std::all_of(s.config.cars.begin(), s.config.cars.end(),
                       [&](const network::ConfigCar& car) { return catalogue_index(catalogue, car.id).has_value(); });
}

// The path nodes and kart indices in the saved race point into the loaded
// course and the room's eight karts; the race indexes with them unchecked.
bool saved_race_fits(const SavedRoom& s, const world::CollisionWorld& world) {
    const std::size_t nodes = world.nodes.size();
    for (const network::KartSnapshot& k : s.karts) {
        if (k.node >= nodes || k.best_node >= nodes || k.safe.node >= nodes) return false;
    }
    for (const network::Shot& shot : s.shots) {
        // A shot's node number also carries deflected_flag. The flag is masked off for the range
        // test only, since with it a valid node could seem out of range; the saved shot keeps it.
        if (shot.owner >= room_slots || (shot.node & ~items::deflected_flag) >= nodes) return false;
    }
    return true;
}

// Builds a new room from the server's template and lays the saved state over it in stages. The
// order matters: the configuration must be in place before the course is loaded, the loaded world
// is needed to check the saved node numbers, and the return to the lobby draws new cars, so the
// saved cars and race state go in after it.
base::Result<Room> restore_room(const RoomServer& server, const SavedRoom& s) {
    TRY_ASSIGN(Room room, new_room_race(server.tmpl, server.course_cache));
    room.console = server.console;
    room.config = s.config;
    room.laps = s.laps;
    room.difficulty = s.difficulty;
    room.target = s.target;
    // Not stored in the checkpoint, but derived: every target except Off means a permanent Star.
    room.permanent_star = s.target != network::StarTarget::Off;
    TRY_STATUS(ensure_room_course(room));
    if (!saved_race_fits(s, *room.world)) return invalid_room();
    return_room_to_lobby(room);

    // The lobby return drew computer cars for every slot; the saved race goes on with its own.
    race::Race& race = room.race;
    TRY_ASSIGN(const std::vector<race::RaceEntry> roster, resolve_car_ids(s.config.cars, *room.catalogue));
    room.config.cars = s.config.cars;
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        race.karts[i].entry = roster[i];
        // The lane follows from the slot and from whether the vehicle flies, so it is worked out
        // again for the saved car.
        race.karts[i].lane = race::computer_lane(i, roster[i].stats.flying);
    }

    room.launched = s.launched;
    room.started = s.started;
    room.tick = s.tick;
    room.round = s.round;
    race.clock = s.clock;
    race.items = s.items;
    race.shots = s.shots;
    race.rng = s.rng;
    race.next_shot = s.next_shot;
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        race::RaceKart& kart = race.karts[i];
        network::apply_kart_snapshot(s.karts[i], kart);
        kart.finish = s.finishes[i];
        apply_kart_side(kart, s.sides[i]);
    }
    race.active = s.active;
    // The list has one entry per item box. If the loaded course has a different number of boxes,
    // the saved timers are left out and the new room's own stay.
    if (s.cooldowns.size() == room.cooldowns.size()) room.cooldowns = s.cooldowns;
    for (const SavedHuman& h : s.humans) {
        // saved_room_valid limits how many humans there are, not their slots. An entry with a slot
        // outside the room is skipped without refusing the file, and a repeated name ends up with
        // its last slot.
        if (h.slot < room_slots) room.humans[h.name] = h.slot;
    }
    // Only a launched race has racers to wait for; a room saved in its lobby keeps the wait it was
    // built with.
    if (room.launched) room.reconnect_wait = reconnect_grace;
    room.name = s.name;
    room.idle_time = 0.0f;
    return room;
}

// A checkpoint that cannot be used stops every start: the error names the
// file and the way out.
base::Error damaged_checkpoint(base::Error e, const fs::path& path) {
    return std::move(e).wrap(fmt::format(
        "{} (move the file aside, or start with --no-state, to start the server without rooms)",
        platform::path_text(path)));
}

base::Result<std::vector<std::uint8_t>> read_checkpoint_file(const fs::path& path) {
    // Plain file errors only name the file. An oversized file goes through damaged_checkpoint
    // instead, which also tells the operator how to start anyway.
    const auto reading = [&](base::Error e) { return std::move(e).wrap(fmt::format("reading {}", platform::path_text(path))); };
    auto file = platform::InputFile::open(path);
    if (!file.ok()) return reading(file.take_error());
    const auto size = file->size();
    if (!size.ok()) return reading(size.error());
    if (*size > checkpoint_limit) return damaged_checkpoint(oversized(), path);
    // The file may grow between the size check and the read.
    auto bytes = file->read_to_end(checkpoint_limit + 1);
    if (!bytes.ok()) return reading(bytes.take_error());
    // The read asks for one byte more than the limit, so a file that grew arrives as 33554433
    // bytes and is refused here, rather than being cut to the limit and decoded.
    if (bytes->size() > checkpoint_limit) return damaged_checkpoint(oversized(), path);
    return std::move(*bytes);
}

base::Status restore_rooms(RoomServer& server, std::span<const std::uint8_t> bytes) {
    TRY_ASSIGN(const Checkpoint cp, decode_checkpoint(bytes));
    if (cp.magic != checkpoint_magic || cp.rooms.size() > max_saved_rooms) return unsupported();
    // The public room must be among those saved. This also rules out an empty list, which the use
    // of rbegin() below depends on.
    if (std::none_of(cp.rooms.begin(), cp.rooms.end(), [](const SavedRoom& r) { return r.id == public_room_id; })) {
        return unsupported();
    }

    const std::size_t course_count = server.tmpl.source ? server.tmpl.source->course_names().size() : 0;
    for (const SavedRoom& saved : cp.rooms) {
        if (!saved_room_valid(saved, course_count, *server.tmpl.catalogue)) return invalid_room();
    }

    std::map<std::uint64_t, Room> rooms;
    for (const SavedRoom& saved : cp.rooms) {
        TRY_ASSIGN(Room room, restore_room(server, saved));
        // emplace leaves an existing entry alone and reports false, so a repeated id refuses the
        // whole file instead of quietly losing a room.
        if (!rooms.emplace(saved.id, std::move(room)).second) return base::fail("duplicate saved room");
    }
    // A largest id with no successor would make the next created room reuse an id.
    const std::uint64_t largest = rooms.rbegin()->first;
    if (largest == std::numeric_limits<std::uint64_t>::max()) return invalid_room();

    // The saved counter may lag behind the ids in the file: with a counter of 5 and a largest id
    // of 9, the next room gets 10.
    server.next_room_id = std::max(cp.next_room_id, largest + 1);
    server.rooms = std::move(rooms);
    fmt::print("Restored {} rooms; active races wait briefly for reconnection\n", server.rooms.size());
    std::fflush(stdout);
    return base::ok();
}

}  // namespace

Checkpoint room_checkpoint(const RoomServer& server) {
    Checkpoint cp;
    cp.next_room_id = server.next_room_id;
    cp.rooms.reserve(server.rooms.size());
    for (const auto& [id, room] : server.rooms) cp.rooms.push_back(save_room(id, room));
    return cp;
}

// The limit is the same as for reading, so a checkpoint too large to be read back fails here,
// before the file on disk is touched.
base::Result<std::vector<std::uint8_t>> encode_checkpoint(const Checkpoint& checkpoint) {
    return network::encode_value(checkpoint, checkpoint_limit);
}

base::Result<Checkpoint> decode_checkpoint(std::span<const std::uint8_t> bytes) {
    return network::decode_value<Checkpoint>(bytes, checkpoint_limit);
}

fs::path checkpoint_staging_path(const fs::path& path) {
    fs::path staging = path;
    // "server-rooms.bin" becomes "server-rooms.bin.next", and "state.dat" becomes
    // "state.bin.next". The folder stays the same, so the later rename does not cross file
    // systems.
    staging.replace_extension("bin.next");
    return staging;
}

base::Status save_room_checkpoint(const RoomServer& server) {
    // A server without a state path keeps no checkpoint, which counts as success.
    if (!server.state_path) return base::ok();
    const fs::path& path = *server.state_path;
    TRY_ASSIGN(const std::vector<std::uint8_t> bytes, encode_checkpoint(room_checkpoint(server)));
    // A bare file name has no parent, and so no folder to make.
    if (path.has_parent_path()) TRY_STATUS(platform::create_folder_all(path.parent_path()));
    return platform::replace_file_durably(path, checkpoint_staging_path(path), bytes)
        .context("writing {}", platform::path_text(path));
}

base::Status restore_room_checkpoint(RoomServer& server, const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || status.type() == fs::file_type::not_found) {
        // The path is set although nothing was read, so that the next save creates the file.
        server.state_path = path;
        return base::ok();
    }
    TRY_ASSIGN(const std::vector<std::uint8_t> bytes, read_checkpoint_file(path));
    if (auto restored = restore_rooms(server, bytes); !restored.ok()) {
        return damaged_checkpoint(restored.take_error(), path);
    }
    server.state_path = path;
    return base::ok();
}

}  // namespace dunevar::rooms
