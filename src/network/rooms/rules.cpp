/*
 * Decides which clients can take part under a room's settings and cars, and turns the host's
 * changes into room state and messages. A greeting number becomes a set of capabilities, which the
 * two gates test against the course, star target, laps and cars, giving a notice or nothing. Host
 * changes pass through configure_room_rules or apply_room_options, which ends by calling
 * refresh_room_slots and then broadcast_room_rules; that order matters because the broadcast sends
 * the star mask the refresh has just computed. Outgoing messages are queued in the room's mailbox.
 */
#include "network/rooms/rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/fault.hpp"
#include "network/rooms/roster.hpp"
#include "race/race_config.hpp"
#include "race/vehicle_catalogue.hpp"

namespace dunevar::rooms {

namespace {

// Splits the course indices for the gates: 24 itself needs the test_track capability, anything
// above needs exotica, and anything below needs neither.
constexpr std::uint64_t test_course = 24;

namespace msg = network::server;

bool is_test_course(std::uint64_t course) {
    return course == test_course;
}

bool is_exotica_course(std::uint64_t course) {
    return course > test_course;
}

bool infinite_laps(const LapRule& laps) {
    return std::holds_alternative<network::lap_rule::Infinite>(laps);
}

bool is_coloured_arwing(std::string_view car) {
    return car == "ARWING_RED_BLACK" || car == "ARWING_BLUE_RED";
}

// False for a room without members, so a gate that looks for a member lacking a capability lets
// the first client through.
template <class Pred>
bool some_member(const Room& room, Pred pred) {
    return std::any_of(room.members.begin(), room.members.end(), [&](const auto& m) { return pred(m.second); });
}

template <class Pred>
bool some_configured_car(const Room& room, Pred pred) {
    return std::any_of(room.config.cars.begin(), room.config.cars.end(),
                       [&](const network::ConfigCar& c) { return pred(std::string_view(c.id)); });
}

// One imported character's pair of gates: the car itself needs every member
// (and the client) to show it; a client that cannot show it stays out of a
// room that races it.
std::optional<Notice> character_gate(const Room& room, const Capabilities& can, const std::string& car,
                                     std::string_view id, bool Capabilities::*flag, Notice notice) {
    // Concerns the client's own choice: one member without the flag is enough to refuse the car,
    // even when the client has it.
    if (car == id && (!(can.*flag) || some_member(room, [&](const RoomMember& m) { return !(m.can.*flag); }))) {
        return notice;
    }
    // Concerns the cars already configured, so it can refuse a client that asked for an entirely
    // different car.
    if (!(can.*flag) && some_configured_car(room, [&](std::string_view c) { return c == id; })) return notice;
    return std::nullopt;
}

std::size_t course_count(const Room& room) {
    return room.source ? room.source->course_names().size() : 0;
}

// Checks the four copied fields on a default config, leaving the room's own untouched. The ai and
// road_lock options take no part in the check.
bool options_valid(const Room& room, const LobbyOptions& options) {
    RaceConfig probe;
    probe.course = options.course;
    probe.speed = options.speed;
    probe.drift = options.drift;
    probe.stunt = options.stunt;
    return race::validate_race_config(probe, course_count(room));
}

// The host is optional, and an empty one equals no client, so without a host nobody passes this
// test.
bool is_host(const Room& room, ClientId client) {
    return room.host == client;
}

}  // namespace

// These targets need the stars capability. Off and Everyone do not, since the older Laps message
// can express both through its permanent_star flag.
bool targets_some_karts(StarTarget target) {
    return target == StarTarget::Humans || target == StarTarget::Ai || target == StarTarget::Host;
}

bool custom_lap_rule(const LapRule& laps) {
    return !std::holds_alternative<network::lap_rule::TrackDefault>(laps);
}

std::string web_build_address() {
    return DUNEVAR_WEB_BUILD_ADDRESS;
}

std::string notice_text(Notice notice) {
    const std::string web = web_build_address();
    switch (notice) {
        case Notice::CustomLaps: return "This room uses custom laps. Update DUNEVAR or play at " + web + ".";
        case Notice::TargetedStar:
            return "This room uses targeted permanent Star. Reload " + web + " for the latest version.";
        case Notice::ExoticaRoom:
            return "This Exotica room needs the latest DUNEVAR. Update the app or reload " + web + ".";
        case Notice::TestTrackRoom: return "The Test track needs the latest DUNEVAR. Reload " + web + ".";
        case Notice::UnknownCar: return "Unknown car; use the same game build as the server";
        case Notice::ColouredArwings:
            return "The colored Arwings need the latest DUNEVAR for everyone. Update the app or reload " + web + ".";
        case Notice::Flash:
            return "Flash needs the latest DUNEVAR for everyone in this room. Update the app or reload " + web + ".";
        case Notice::DevilJin:
            return "Devil Jin needs the latest DUNEVAR for everyone in this room. Update the app or reload " + web +
                   ".";
        case Notice::Shadow:
            return "Shadow needs the latest DUNEVAR for everyone in this room. Update the app or reload " + web + ".";
        case Notice::ChooseTest: return "Everyone must update DUNEVAR before choosing Test. Reload " + web + ".";
        case Notice::ChooseExotica:
            return "Everyone must update DUNEVAR before choosing an Exotica track. Reload " + web + ".";
    }
    // Reached only by a value outside the enumerators, which gives an empty text.
    return {};
}

// The position in the list, not the greeting number, is the level. Greeting 15 sits at position 4,
// which grants laps, stars, tricks and test_track but not fleet. The list must stay in build
// order, as inserting an entry in the middle would shift every threshold after it. Position 7 adds
// no flag over position 6.
std::optional<Capabilities> greeting_capabilities(std::size_t variant) {
    // Each build knows everything the builds before it knew.
    static constexpr std::array<std::size_t, 11> greetings{0, 9, 11, 14, 15, 16, 17, 19, 27, 29, 31};
    const auto at = std::find(greetings.begin(), greetings.end(), variant);
    // An unlisted number is no greeting at all, which callers can tell apart from the oldest
    // greeting: that one still returns a record.
    if (at == greetings.end()) return std::nullopt;
    const auto level = static_cast<std::size_t>(at - greetings.begin());
    Capabilities c;
    c.laps = level >= 1;
    c.stars = level >= 2;
    c.tricks = level >= 3;
    c.test_track = level >= 4;
    c.fleet = level >= 5;
    c.exotica = level >= 6;
    c.shadow = level >= 8;
    c.devil_jin = level >= 9;
    c.flash = level >= 10;
    return c;
}

// Scales a catalogue car to the room's speed. With a cap of twice the reference speed, s is 2: top
// speed doubles, limited to the cap, and acceleration grows fourfold. Speed squared over
// acceleration thus stays the same for a car below the cap. Grip, steering and flying do not
// depend on the speed.
network::Stats room_car_stats(const world::CarEntry& car, float mph) {
    const float cap = race::course_speed_of_mph(mph);
    const float s = cap / race::reference_top_speed;
    network::Stats stats;
    stats.top_speed = std::min(car.top_speed * s, cap);  // a NaN product stays NaN
    stats.acceleration = car.acceleration * (s * s);
    stats.grip = car.grip;
    stats.steering = car.steering;
    stats.flying = car.flying;
    return stats;
}

LobbyOptions room_options(const Room& room) {
    const RaceConfig& c = room.config;
    // Filled by position, so the order here must follow the field order of LobbyOptions.
    return LobbyOptions{c.course, c.speed, c.ai, c.road_lock, c.drift, c.stunt};
}

Message encode_room_message(const network::ServerMessage& message) {
    auto bytes = network::encode_message(message);
    // Room messages are expected to fit the encoder's limits, so a failure is treated as a program
    // fault and not reported to the caller.
    if (!bytes.ok()) base::fault("bounded network message");
    return std::move(*bytes);
}

void send_to(Room& room, ClientId client, const network::ServerMessage& message) {
    mailbox_send(room.mailbox, client, reliable_channel, encode_room_message(message));
}

void send_notice(Room& room, ClientId client, Notice notice) {
    send_to(room, client, msg::Error{notice_text(notice)});
}

// Reports only the first obstacle, course before rules. A client lacking both stars and laps,
// facing a targeted star with infinite laps, is told about the star.
std::optional<Notice> room_setting_gate(const Room& room, const Capabilities& can) {
    if (is_exotica_course(room.config.course) && !can.exotica) return Notice::ExoticaRoom;
    if (is_test_course(room.config.course) && !can.test_track) return Notice::TestTrackRoom;
    if (targets_some_karts(room.target) && !can.stars) return Notice::TargetedStar;
    if (custom_lap_rule(room.laps) && !can.laps) return Notice::CustomLaps;
    return std::nullopt;
}

// The capability gates come before the catalogue lookup, so a known character that someone cannot
// show gets its own notice and not UnknownCar. A room without a catalogue refuses whatever car
// reaches the last check.
std::optional<Notice> car_gate(const Room& room, const Capabilities& can, const std::string& car) {
    if (auto n = character_gate(room, can, car, "SHADOW", &Capabilities::shadow, Notice::Shadow)) return n;
    if (auto n = character_gate(room, can, car, "DEVILJIN", &Capabilities::devil_jin, Notice::DevilJin)) return n;
    if (auto n = character_gate(room, can, car, "FLASH", &Capabilities::flash, Notice::Flash)) return n;
    if (is_coloured_arwing(car) && some_member(room, [](const RoomMember& m) { return !m.can.fleet; })) {
        return Notice::ColouredArwings;
    }
    if (!can.fleet && some_configured_car(room, is_coloured_arwing)) return Notice::ColouredArwings;
    if (!room.catalogue || !catalogue_index(*room.catalogue, car)) return Notice::UnknownCar;
    return std::nullopt;
}

void apply_room_options(Room& room, ClientId client, const LobbyOptions& options) {
    // These refusals are silent; only the capability refusals below send the host a notice. All of
    // them come before the first write to the config.
    if (!is_host(room, client) || room.launched || !options_valid(room, options)) return;
    if (is_test_course(options.course) && some_member(room, [](const RoomMember& m) { return !m.can.test_track; })) {
        send_notice(room, client, Notice::ChooseTest);
        return;
    }
    if (is_exotica_course(options.course) && some_member(room, [](const RoomMember& m) { return !m.can.exotica; })) {
        send_notice(room, client, Notice::ChooseExotica);
        return;
    }
    RaceConfig& c = room.config;
    c.course = options.course;
    c.speed = options.speed;
    c.drift = options.drift;
    c.stunt = options.stunt;
    c.ai = options.ai;
    c.road_lock = options.road_lock;
    // Stats depend on the room's speed, so they are recomputed from the catalogue after c.speed is
    // set. Scaling the stored stats instead would compound with each change.
    for (network::ConfigCar& car : c.cars) {
        // Every configured car came from the catalogue; one that did not keeps its stats.
        const auto index = room.catalogue ? catalogue_index(*room.catalogue, car.id) : std::nullopt;
        if (index) car.stats = room_car_stats((*room.catalogue)[*index], c.speed);
    }
    // Members declared themselves ready for the previous settings, so they must do so again.
    for (auto& [id, m] : room.members) m.lobby_ready = false;
    // Must precede the broadcast: the ai option changes which karts are active and with them the
    // star mask that is sent.
    refresh_room_slots(room);
    broadcast_room_rules(room);
}

void configure_room_rules(Room& room, ClientId client, const LobbyOptions& options, const LapRule& laps,
                          StarTarget target) {
    if (!is_host(room, client) || room.launched || !race::lap_rule_valid(laps) || !options_valid(room, options)) {
        return;
    }
    room.laps = laps;
    // A star target is kept only with infinite laps; Everyone combined with any other lap rule is
    // stored as Off, and permanent_star becomes false.
    room.target = infinite_laps(laps) ? target : StarTarget::Off;
    room.permanent_star = room.target != StarTarget::Off;
    // Members that lack the capability are told, but they neither block the change nor leave the
    // room here.
    if (targets_some_karts(room.target)) {
        for (const auto& [id, m] : room.members) {
            if (!m.can.stars) send_notice(room, id, Notice::TargetedStar);
        }
    }
    if (custom_lap_rule(room.laps)) {
        for (const auto& [id, m] : room.members) {
            if (!m.can.laps) send_notice(room, id, Notice::CustomLaps);
        }
    }
    // Comes last so that its refresh and broadcast already see the new laps and target.
    apply_room_options(room, client, options);
}

// Each shared message is encoded when the first member needs it and its bytes are reused for the
// others, so a message nobody can read is never built.
void broadcast_room_rules(Room& room) {
    std::optional<Message> identities;
    std::optional<Message> difficulty;
    std::optional<Message> star_rules;
    std::optional<Message> laps;
    for (const auto& [id, m] : room.members) {
        // Only named members receive the identities, but the list covers unnamed members too,
        // under their "PLAYER" fallback.
        if (m.name) {
            if (!identities) {
                msg::Identities players;
                for (auto& [slot, name] : member_identities(room.members)) {
                    players.players.push_back(msg::Identity{slot, std::move(name)});
                }
                identities = encode_room_message(players);
            }
            mailbox_send(room.mailbox, id, reliable_channel, *identities);
        }
        if (m.can.exotica) {
            if (!difficulty) difficulty = encode_room_message(msg::AiDifficulty{room.difficulty});
            mailbox_send(room.mailbox, id, reliable_channel, *difficulty);
        }
        // StarRules already carries the lap rule, so a member gets either it or the older Laps
        // message, not both. A member with neither capability gets neither.
        if (m.can.stars) {
            if (!star_rules) star_rules = encode_room_message(msg::StarRules{room.laps, room.target, room.star_mask});
            mailbox_send(room.mailbox, id, reliable_channel, *star_rules);
        } else if (m.can.laps) {
            if (!laps) laps = encode_room_message(msg::Laps{room.laps, room.permanent_star});
            mailbox_send(room.mailbox, id, reliable_channel, *laps);
        }
    }

    network::LobbyState state;
    if (room.host) {
        // The host's id may no longer be among the members; state.host then keeps its default.
        if (const auto host = room.members.find(*room.host); host != room.members.end()) state.host = host->second.slot;
    }
    state.members = lobby_members(room.members, room.config.cars, room.launched);
    // The members arrive in client id order, while the lobby lists them by slot.
    std::stable_sort(state.members.begin(), state.members.end(),
                     [](const network::LobbyMember& a, const network::LobbyMember& b) { return a.slot < b.slot; });
    state.config = room.config;
    state.launched = room.launched;
    mailbox_broadcast(room.mailbox, reliable_channel, encode_room_message(msg::Lobby{std::move(state)}));
}

// Recomputes what follows from the members, host, ai option and star target: the active karts, the
// focus and the star mask. It has to run again after any of these change.
void refresh_room_slots(Room& room) {
    race::Race& race = room.race;
    const std::vector<bool> held = held_slots(room.members, 0, room_slots);
    race.active.resize(race.karts.size());
    // With ai on, every kart races. Otherwise only karts in held slots do, and karts past the
    // room's slots stay inactive.
    for (std::size_t i = 0; i < race.active.size(); ++i) race.active[i] = room.config.ai || (i < held.size() && held[i]);

    std::optional<std::uint64_t> host_slot;
    if (room.host) {
        if (const auto host = room.members.find(*room.host); host != room.members.end()) host_slot = host->second.slot;
    }
    // Without a host among the members, the focus falls to the member with the lowest client id;
    // an empty room keeps the previous focus.
    if (host_slot) {
        race.focus = static_cast<std::size_t>(*host_slot);
    } else if (!room.members.empty()) {
        race.focus = static_cast<std::size_t>(room.members.begin()->second.slot);
    }

    // Bit i stands for slot i. With ai off, slots 0 and 2 held and the target Humans, the mask is
    // 1 + 4 = 5.
    std::uint8_t mask = 0;
    for (std::size_t i = 0; i < room_slots; ++i) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        bool in = false;
        switch (room.target) {
            case StarTarget::Off: break;
            case StarTarget::Everyone: in = true; break;
            case StarTarget::Humans: in = held[i]; break;
            case StarTarget::Ai: in = !held[i]; break;
            // An empty host_slot equals no index, so this target selects nobody while there is no
            // host.
            case StarTarget::Host: in = host_slot == i; break;
        }
        const bool active = i < race.active.size() && race.active[i];
        // A selected kart must also be active. With ai off, the target Ai picks only unheld slots,
        // which are all inactive, so the mask is 0.
        if (in && active) mask = static_cast<std::uint8_t>(mask | bit);
    }
    // The room's copy is what StarRules sends, so it must match the mask given to the race.
    room.star_mask = mask;
    race::set_star_mask(race, mask);
}

void send_welcome(Room& room, ClientId client) {
    const auto member = room.members.find(client);
    // A client that is not a member has no slot to report, so nothing is sent.
    if (member == room.members.end()) return;
    send_to(room, client, msg::Welcome{member->second.slot, room.config});
}

}  // namespace dunevar::rooms
