#pragma once
// The `--server` mode: a headless room server with no window, audio or
// renderer. It reads its options, starts the room server, restores the room
// checkpoint, prints two lines and then ticks the server about 120 times a
// second on the calling thread until a tick fails or the run time is over.
//
// Options (first occurrence counts; an option that is last keeps its default):
//   --bind ADDRESS     "0.0.0.0:5000"; IPv4 only
//   --course N         23
//   --speed MPH        400 (200..20000)
//   --seconds S        none: run until stopped from outside
//   --max-rooms N      8 (1..32)
//   --state FILE       server-rooms.bin in the settings folder
//   --no-state         neither read nor write a checkpoint

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "network/rooms/room_server.hpp"
#include "platform/arguments.hpp"

namespace dunevar::cruisn {
class CarSource;
}

namespace dunevar::rooms {

// 1/120 s rounded up to whole nanoseconds.
inline constexpr std::chrono::nanoseconds server_tick_period{8'333'334};

base::Status run_dedicated_server(const platform::Arguments& args, std::shared_ptr<const world::CourseSource> courses,
                                  const cruisn::CarSource& cars);

// server-rooms.bin in the settings folder.
base::Result<std::filesystem::path> default_room_state_path();

// Waits for about the given time, as std::this_thread::sleep_for does; it
// may wake early, as coarse system timers do.
using Pause = std::function<void(std::chrono::nanoseconds)>;

// The serving loop: one tick every server_tick_period, each told the time
// since the previous one began; a tick never starts before its period is
// over, however early `pause` wakes. With a run time it ends once that much
// time has passed, saves the checkpoint and prints "Room state saved;
// server stopped."; without one it ends only with a failed tick.
base::Status serve_rooms(RoomServer& server, std::optional<float> run_time, const Pause& pause = {});

}  // namespace dunevar::rooms
