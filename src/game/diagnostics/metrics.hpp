#pragma once
// The metrics strip of the race screen (frame rate, miles ever driven,
// ping) and the odometer behind it, kept across runs in total-miles.txt of
// the settings folder: one decimal number with eight decimals.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "engine/commands.hpp"
#include "engine/query.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/time.hpp"
#include "engine/ui_node.hpp"
#include "game/loading/loading_screen.hpp"
#include "game/loading/track_spawn.hpp"
#include "game/common/network_client.hpp"
#include "game/common/screen.hpp"
#include "game/common/active_race.hpp"
#include "race/race.hpp"

namespace dunevar::game {

inline constexpr std::string_view total_miles_file_name = "total-miles.txt";

struct Odometer {
    double total_miles = 0.0;     // driven in all runs so far
    double saved_miles = 0.0;     // last written to the file, or read from it
    double window_seconds = 0.0;  // wall-clock seconds of the current frame-rate window
    double fps = 0.0;             // of the last completed window; 0 before the first
    float save_timer = 0.0f;      // wall-clock seconds since the last save check
    std::uint32_t window_frames = 0;
};

struct MetricsText {};  // the strip's text node

// The file's whole text as a number; 0 when it is not exactly a finite,
// non-negative decimal number (minus zero stays).
double parse_total_miles(std::string_view text);
// The total with exactly eight decimals.
std::string total_miles_text(double miles);

// The odometer of the file in `folder` (0 when it cannot be read).
Odometer load_total_miles(const std::filesystem::path& folder);
// Of the settings folder.
Odometer load_total_miles();

// Creates the folder with its parents and replaces the file through a
// staging file, so a stopped write never leaves a cut-off number.
base::Status save_total_miles(double miles, const std::filesystem::path& folder);

// The miles a kart at `velocity` (course units per second) covers in one
// frame of `dt` seconds; a frame counts at most 0.05 s.
double odometer_increment(glm::vec3 velocity, float dt);

// Whether a race frame adds to the odometer: the course has finished
// appearing, the loading screen has settled, the client is not
// reconnecting, the countdown is over and the player's kart is not being
// put back on the track.
struct OdometerGate {
    bool course_spawning = false;
    bool loading_active = false;
    bool reconnecting = false;
    float race_clock = 0.0f;
    float respawning = 0.0f;  // the player's kart's respawn timer
};
bool odometer_counts(const OdometerGate& gate);

// Start-up: the hidden strip.
void spawn_metrics_text(engine::Commands commands);

// Every race frame after the player's control: adds the player's kart's
// distance of the frame.
void accumulate_odometer(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active_race,
                         engine::OptRes<NetworkClient> client, engine::OptRes<loading::TrackSpawnJob> track_job,
                         engine::OptRes<loading::ItemBoxJob> box_job, engine::OptRes<loading::LoadingProgress> loading,
                         engine::ResMut<Odometer> odometer);

// Every frame on every screen: the frame-rate window, the save check (every
// 5 s in a race, every frame elsewhere) and the strip, shown only in a race.
void update_metrics_text(engine::Res<engine::RealTime> time, engine::Res<engine::State<Screen>> screen,
                         engine::OptRes<NetworkClient> client, engine::ResMut<Odometer> odometer,
                         engine::Query<engine::Text, engine::UiNode, engine::With<MetricsText>> strips);

}  // namespace dunevar::game
