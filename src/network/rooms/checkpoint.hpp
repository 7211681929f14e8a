#pragma once
// The room checkpoint: every room of the server with its configuration, its
// rules and the whole state of its race, in the compact wire encoding. The
// server writes it every 2 s and reads it back at start, so races in progress
// continue after a restart; a launched race gives its racers 20 s to come back.
//
// File layout: the 8 bytes "DNVROOM1", the next room id (varint), then the
// list of saved rooms (varint count, at most 32 when read). At most 32 MiB.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "wire/kart_snapshot.hpp"
#include "wire/lobby_records.hpp"
#include "wire/race_records.hpp"
#include "wire/wire.hpp"
#include "network/rooms/room_server.hpp"

namespace dunevar::rooms {

inline constexpr std::size_t checkpoint_limit = 0x2000000;  // bytes of the whole file
inline constexpr std::array<std::uint8_t, 8> checkpoint_magic{'D', 'N', 'V', 'R', 'O', 'O', 'M', '1'};
inline constexpr float reconnect_grace = 20.0f;  // seconds a restored launched race waits for its racers

struct SavedHuman {
    std::string name;
    std::uint64_t slot = 0;
    bool operator==(const SavedHuman&) const = default;
};

struct SavedRoom {
    std::uint64_t id = 0;
    std::string name;
    network::RaceConfig config;
    network::LapRule laps;
    network::AiDifficulty difficulty = network::AiDifficulty::Normal;
    network::StarTarget target = network::StarTarget::Off;
    bool launched = false;
    bool started = false;
    std::uint64_t tick = 0;
    std::uint64_t round = 0;
    float clock = 0.0f;  // the race clock
    std::vector<network::KartSnapshot> karts;
    std::vector<std::optional<float>> finishes;
    std::vector<float> sides;
    std::vector<bool> active;
    std::vector<network::Held> items;
    std::vector<network::Shot> shots;
    std::vector<float> cooldowns;  // one per item box
    std::uint32_t rng = 0;
    std::uint32_t next_shot = 0;
    std::vector<SavedHuman> humans;  // named players and the slots they hold or left, by slot

    bool operator==(const SavedRoom&) const = default;
};

struct Checkpoint {
    std::array<std::uint8_t, 8> magic = checkpoint_magic;
    std::uint64_t next_room_id = 0;
    std::vector<SavedRoom> rooms;

    bool operator==(const Checkpoint&) const = default;
};

template <class P, network::RecordOf<SavedHuman> T>
void fields(P& p, T& v) {
    network::walk_all(p, v.name, v.slot);
}

template <class P, network::RecordOf<SavedRoom> T>
void fields(P& p, T& v) {
    network::walk_all(p, v.id, v.name, v.config, v.laps, v.difficulty, v.target, v.launched, v.started, v.tick,
                      v.round, v.clock, v.karts, v.finishes, v.sides, v.active, v.items, v.shots, v.cooldowns, v.rng,
                      v.next_shot, v.humans);
}

template <class P, network::RecordOf<Checkpoint> T>
void fields(P& p, T& v) {
    network::walk_all(p, v.magic, v.next_room_id, v.rooms);
}

// Every room of the server, in ascending id.
Checkpoint room_checkpoint(const RoomServer& server);

base::Result<std::vector<std::uint8_t>> encode_checkpoint(const Checkpoint& checkpoint);
base::Result<Checkpoint> decode_checkpoint(std::span<const std::uint8_t> bytes);

// Writes the checkpoint to the server's state path, when it has one: into
// the sibling "{stem}.bin.next", flushed to the disk, then renamed over the
// path, so the path only ever holds a whole checkpoint. Folders are made as
// needed. Fails with the size limit or the file error; the earlier
// checkpoint then stays.
base::Status save_room_checkpoint(const RoomServer& server);

// Replaces the server's rooms with those of the file and makes the path the
// server's state path; a missing file restores nothing and still sets the
// path. A file that is not a whole, valid checkpoint for this server's
// courses and vehicles is refused ("room checkpoint is oversized",
// "unsupported room checkpoint", "invalid saved room", "duplicate saved
// room", the codec's and the file's errors, a course that cannot be loaded),
// and the rooms stay as they were. Prints "Restored {} rooms; ..." on success.
base::Status restore_room_checkpoint(RoomServer& server, const std::filesystem::path& path);

// The sibling the checkpoint is first written to: the extension replaced by "bin.next".
std::filesystem::path checkpoint_staging_path(const std::filesystem::path& path);

}  // namespace dunevar::rooms
