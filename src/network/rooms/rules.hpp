#pragma once
// The rules of a room as its members see them: what each greeting variant
// says about the sender's build, the gates that keep out greetings, cars and
// settings some member could not show, the host's configuration, the rule
// messages chosen per member and the lobby state for everyone, and the
// active karts and permanent Star that follow from the members.

#include <cstddef>
#include <optional>
#include <string>

#include "network/rooms/room.hpp"
#include "wire/lobby_records.hpp"
#include "wire/messages.hpp"

namespace dunevar::rooms {

using network::LobbyOptions;

// The refusals a player sees, each the whole text of an `Error`.
enum class Notice {
    CustomLaps = 1,
    TargetedStar = 2,
    ExoticaRoom = 3,
    TestTrackRoom = 4,
    UnknownCar = 5,
    ColouredArwings = 6,
    Flash = 7,
    DevilJin = 8,
    Shadow = 9,
    ChooseTest = 10,
    ChooseExotica = 11,
};

// The address of the browser build that the update notices send players to.
std::string web_build_address();

std::string notice_text(Notice notice);

// Targets that pick some karts out (Humans, Ai, Host); older builds show
// only none or all.
bool targets_some_karts(StarTarget target);

// A lap rule other than the course's own.
bool custom_lap_rule(const LapRule& laps);

// The capabilities of the greeting with this ClientMessage variant index;
// none for a variant that is no greeting of a room member.
std::optional<Capabilities> greeting_capabilities(std::size_t variant);

// A catalogue car's handling at a room's speed cap of `mph`.
network::Stats room_car_stats(const world::CarEntry& car, float mph);

// The room's current options, as the host last set them.
LobbyOptions room_options(const Room& room);

// Encodes a message the room sends; a message past the size limit is our
// own fault ("bounded network message").
Message encode_room_message(const network::ServerMessage& message);

void send_to(Room& room, ClientId client, const network::ServerMessage& message);
void send_notice(Room& room, ClientId client, Notice notice);

// The room-setting gates for a greeting with these capabilities (also a
// member's repeated one): the first failing one's notice.
std::optional<Notice> room_setting_gate(const Room& room, const Capabilities& can);

// The car gates for a client that is not yet a member, ending with the
// catalogue look-up of the car id.
std::optional<Notice> car_gate(const Room& room, const Capabilities& can, const std::string& car);

// `Configure` and, with the room's current options, `ConfigureAi`: only the
// host in the lobby, only valid options; a course some member cannot show
// is answered with its notice and changes nothing.
void apply_room_options(Room& room, ClientId client, const LobbyOptions& options);

// `ConfigureLaps` and `ConfigureStars`: the lap rule and the Star target
// (kept only with infinite laps), then the options.
void configure_room_rules(Room& room, ClientId client, const LobbyOptions& options, const LapRule& laps,
                          StarTarget target);

// The rule messages to each member by what its build shows, and the lobby
// state to every client of the room. While `rules_held` is set it only
// marks the rules changed; `release_room_rules` then sends them once.
void broadcast_room_rules(Room& room);

// Ends a hold of rule broadcasts with one broadcast when any was asked for.
void release_room_rules(Room& room);

// The active karts, the race's player slot and the permanent-Star mask
// from the members and the room's settings.
void refresh_room_slots(Room& room);

// `Welcome` with the member's slot and the room's configuration.
void send_welcome(Room& room, ClientId client);

}  // namespace dunevar::rooms
