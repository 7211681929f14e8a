#pragma once
// Online race texts: a name tag over each human player's kart, the room's
// standings at the right and the local player's label at the bottom left
// (with a hint for the host). Nothing of it exists in an offline race.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/camera.hpp"
#include "engine/commands.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/transform.hpp"
#include "engine/ui_node.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"
#include "game/common/network_client.hpp"

namespace dunevar::race {
struct Race;
}

namespace dunevar::game {

struct PlayerTag {
    std::uint64_t slot = 0;  // whose kart the tag labels, 0 to 7
};
struct RaceRoster {};  // the standings text
struct OnlineHud {};   // the local player's label

// The colour of a racer slot (taken modulo 8).
engine::Color slot_colour(std::uint64_t slot);

// The player's name the server gave the slot, else "PLAYER n"; " | YOU"
// follows for the local player's slot.
std::string format_player_label(const NetworkClient& client, std::uint64_t slot);

// The local label: empty without a connection; the host is told about F6.
std::string online_label_text(const NetworkClient& client);
// The standings of the room's human players in `race`; empty without a
// connection or a lobby. No race counts as a race without human slots.
std::string standings_text(const NetworkClient& client, const race::Race* race);

// Where a name tag over the car at `car_position` goes, in interface
// pixels from the camera target's top left; nothing when the car is more
// than 2400 units away or projects outside the camera's target.
std::optional<glm::vec2> name_tag_position(const engine::Camera& camera, const engine::GlobalTransform& camera_at,
                                           const engine::Projection& projection, glm::vec3 car_position,
                                           float ui_scale);

// On entering the race screen: the standings panel, the label and eight
// hidden tags, all gone with the screen; nothing without a connection.
void spawn_player_tags(engine::Commands commands, engine::Res<NetworkClient> client);

// Every frame of the race, after transforms and cameras are up to date.
void update_online_hud(
    engine::Res<NetworkClient> client, engine::OptRes<ActiveRace> active_race, engine::OptRes<engine::UiScale> ui_scale,
    engine::Query<const engine::Camera, const engine::GlobalTransform, const engine::Projection, engine::With<ChaseCam>>
        cameras,
    engine::Query<const Car, const engine::GlobalTransform> cars,
    engine::Query<engine::Text, engine::With<OnlineHud>> labels,
    engine::Query<engine::Text, engine::With<RaceRoster>, engine::Without<OnlineHud>> rosters,
    engine::Query<const PlayerTag, engine::UiNode, engine::Text> tags);

}  // namespace dunevar::game
