/*
 * Builds the fixed records and messages that the wire tests round-trip and the fuzz test uses as
 * seeds. Small records feed larger ones: karts go into a snapshot, the race configuration into the
 * lobby state, and all of these into the two lists of messages. The values are spread over the
 * integer widths of the encoding and over present and empty optionals. Everything is
 * deterministic, and some tests depend on exact sizes and positions, so a changed value here can
 * break byte offsets there.
 */
#include "samples.hpp"

namespace samples {

KartSnapshot grid_kart() {
    // Fields not set below keep their defaults, which leaves the lap list empty and the tag at
    // zero. Tests that patch single bytes of this kart rely on that.
    KartSnapshot k;
    k.flight_altitude = 44.0f;
    k.pos = {120.5f, 3.0f, -88.25f};
    k.yaw = 1.5f;
    k.up = {0.0f, 1.0f, 0.0f};
    k.grounded = true;
    k.ground = Ground::Road;
    // Must stay below 251: a longer varint would change the 169 bytes and move the fields behind
    // it.
    k.node = 12;
    k.best_node = 12;
    // Copies the position and yaw, so it has to come after both are set.
    k.safe = {k.pos, k.yaw, 12};
    return k;
}

KartSnapshot racing_kart(unsigned n) {
    const float f = static_cast<float>(n);
    KartSnapshot k;
    // Odd karts fly and even ones are grounded, so the two flags are always opposite.
    k.flying = n % 2 == 1;
    k.flight_altitude = 30.0f + f;
    k.flight_pitch = 0.1f * f;
    k.flight_bank = -0.2f;
    k.flight_ground = 12.0f;
    k.pos = {100.0f * f, 5.5f, -40.0f * f};
    k.vel = {60.0f, -1.0f, 80.0f + f};
    k.yaw = 2.25f;
    k.up = {0.0f, 0.98f, 0.199f};
    k.grounded = n % 2 == 0;
    // The remainder keeps the cast within the five ground kinds for any n; kart 7, for example,
    // gets kind 2.
    k.ground = static_cast<Ground>(n % 5);
    // From 300 up the tag needs the three-byte varint. The cast would wrap for n above 65,235.
    k.tag = static_cast<std::uint16_t>(300 + n);
    k.boost = 0.65f;
    k.mushroom = 1.1f;
    k.nitro = true;
    k.drifting = true;
    k.drift_angle = 0.35f;
    k.wheelie = 0.2f;
    k.wall_hit = 0.3f;
    k.wall_point = {1.0f, 2.0f, 3.0f};
    k.bump = 0.2f;
    k.flip = 1.1f;
    k.spin = 1.8f;
    k.star = 7.5f;
    k.shrink = 4.0f;
    k.ghost = 2.5f;
    k.air_side = -24.0f;
    k.side_stale = true;
    k.backflip = true;
    // Has the top bit set, so a reader that went through a signed 32-bit number would show up in
    // the round trip.
    k.flips = 0x80000003u;
    // Starts at the first value that no longer fits a one-byte varint.
    k.node = 251 + n;
    k.checks = 7;
    k.lap = 2 + n;
    k.lap_times = {41.25f, 39.5f + f};
    k.lap_start = 80.75f;
    // Kart 3 is the finished one, matching the single finish time that race_snapshot gives to
    // index 3.
    k.finished = n == 3;
    k.respawning = 1.2f;
    // Too large for 16 bits, so it takes the marker with four bytes.
    k.respawns = 70000;
    k.stuck = 3.0f;
    k.lost = 1.5f;
    // Above 4,294,967,295, so it takes the eight-byte form and would be damaged by any 32-bit step
    // on the way.
    k.best_node = 5'000'000'000ull + n;
    k.best_time = 79.0f;
    // 250 is the largest node number that still takes a single byte.
    k.safe = {{99.0f, 5.0f, -41.0f}, 2.0f, 250};
    return k;
}

Snapshot race_snapshot(std::size_t karts) {
    Snapshot s;
    s.tick = 9000;
    s.round = 3;
    s.clock = 75.125f;
    s.started = true;
    s.ack = 4'000'000'000u;
    // Each pass adds one entry to each of six lists, which keeps them parallel: index i is the
    // same kart in all of them.
    for (std::size_t i = 0; i < karts; ++i) {
        const auto n = static_cast<unsigned>(i);
        s.karts.push_back(racing_kart(n));
        // A snapshot needs at least four karts to contain a finish time; smaller ones have only
        // empty optionals here.
        s.finishes.push_back(i == 3 ? std::optional<float>(121.5f) : std::nullopt);
        s.items.push_back({static_cast<std::uint8_t>(i + 1), 3, 1.6f, 7.5f, i % 2 == 0, 0.5f * static_cast<float>(i)});
        s.cars.push_back(i % 2 ? "MARIO" : "ARWING_BLUE_RED");
        s.active.push_back(i != 5);
        s.sides.push_back(-0.5f + 0.125f * static_cast<float>(i));
    }
    // This list has eight slots whatever the number of karts, with the first two set.
    for (std::size_t slot = 0; slot < 8; ++slot) s.humans.push_back(slot < 2);
    // One shot of each kind. The ids and the last column mix values that need one byte with values
    // that need more, such as 70000 and 300.
    s.shots = {
        {1, shot_kind::Banana{}, {1, 2, 3}, {0, 0, 0}, 0, 0.0f, 4},
        {2, shot_kind::FakeBox{}, {4, 5, 6}, {0, 0, 0}, 1, 3.5f, 4},
        {3, shot_kind::Green{}, {7, 8, 9}, {10, 0, 10}, 2, 0.5f, 300},
        {4, shot_kind::RedStraight{}, {7, 8, 9}, {10, 0, 10}, 3, 0.5f, 5},
        {5, shot_kind::Red{300}, {7, 8, 9}, {10, 0, 10}, 4, 0.5f, 6},
        {70000, shot_kind::Blue{0}, {7, 8, 9}, {10, 0, 10}, 7, 0.5f, 7},
    };
    s.boxes = {0, 3, 17, 400};
    return s;
}

RaceConfig race_config() {
    RaceConfig c;
    c.course = 23;
    c.class_ = Class::Cc150;
    // Eight cars, where the last has another name and only the third has its flag set, so entries
    // that change places are noticed.
    for (int i = 0; i < 8; ++i)
        c.cars.push_back({i == 7 ? "FLASH" : "YOSHI", {i == 2, 180.5f, 1.25f, 0.9f, 1.1f}});
    c.speed = 400.0f;
    c.drift = 1.0f;
    c.stunt = 2.0f;
    c.ai = true;
    c.road_lock = true;
    return c;
}

LobbyState lobby_state() {
    LobbyState s;
    s.host = 3;
    // The host, 3, is one of the members. The third name has four letters but five bytes in UTF-8,
    // so a length counted in letters would fail.
    s.members = {{0, "YOSHI", true}, {3, "FLASH", false}, {5, "Kärt", true}};
    s.config = race_config();
    s.launched = true;
    return s;
}

namespace {

// Shared by the three configure messages that carry lobby options, so they differ only in the
// fields they add.
LobbyOptions options() { return {23, 650.0f, true, false, 1.5f, 0.25f}; }

}  // namespace

// Position equals variant index, which the round-trip test checks entry by entry. The payload in
// RoomCommand is itself an encoded Item{true}, and the room of 5,000,000,000 needs the eight-byte
// varint.
std::vector<ClientMessage> every_client_message() {
    return {
        client::Hello{"MARIO"},
        client::Ready{},
        client::LobbyReady{true},
        client::Configure{options()},
        client::Launch{},
        client::Drive{300, {1.0f, 0.0f, -1.0f, true, false, true}},
        client::Item{true},
        client::Rescue{},
        client::ReturnToLobby{},
        client::HelloLaps{"LUIGI"},
        client::ConfigureLaps{options(), lap_rule::Count{7}, true},
        client::HelloStars{"PEACH"},
        client::ConfigureStars{options(), lap_rule::Infinite{}, StarTarget::Host},
        client::FlightStunt{FlightStunt::Curl},
        client::HelloTricks{"TOAD"},
        client::HelloFlight{"ARWING"},
        client::HelloFleet{"ARWING_RED_BLACK"},
        client::HelloExotica{"JESKO"},
        client::ConfigureAi{AiDifficulty::Expert},
        client::HelloIdentity{"WARIO", "Ana_B-12"},
        client::HelloRooms{"BOWSER", "Racer", true, std::nullopt},
        client::JoinRoom{1},
        client::CreateRoom{},
        client::QuickJoin{},
        client::BrowseRooms{},
        client::RoomCommand{7, {0x06, 0x01}},
        client::HelloShadowRooms{"SHADOW", "Zoë", false, 12},
        client::HelloShadowIdentity{"SHADOW", "Racer-0A1B2C3D"},
        client::HelloDevilJinRooms{"DEVILJIN", "", false, 5'000'000'000ull},
        client::HelloDevilJinIdentity{"DEVILJIN", "x"},
        client::HelloFlashRooms{"FLASH", "Speedy 24", false, 2},
        client::HelloFlashIdentity{"FLASH", "Speedy"},
    };
}

// The order has to follow the variant here too. Events holds each kind of item event, with Hit
// both with and without its optional number, and the snapshot is the full eight-kart one.
std::vector<ServerMessage> every_server_message() {
    return {
        server::Welcome{5, race_config()},
        server::Snapshot{race_snapshot(8)},
        server::Events{{item_event::RouletteStart{2}, item_event::Decided{2, 9}, item_event::Used{7, 1},
                        item_event::Hit{3, std::nullopt}, item_event::Hit{3, 4},
                        item_event::Broke{{1.5f, -2.0f, 300.0f}}}},
        server::Lobby{lobby_state()},
        server::Error{"Unknown vehicle. Update DUNEVAR."},
        server::Laps{lap_rule::Count{99}, true},
        server::StarRules{lap_rule::TrackDefault{}, StarTarget::Humans, 0b1010'0101},
        server::AiDifficulty{AiDifficulty::Hard},
        server::Identities{{{0, "Ana"}, {7, "Racer"}, {300, "Ümit"}}},
        server::Directory{{{1, "Public room", 23, 3, true, false}, {9, "Racer's room", 4, 0, false, true}}, 8},
        server::RoomAssigned{9, "Racer's room"},
        server::RoomPacket{9, {0x04, 0x00}},
        server::RoomNotice{"That room is full. Choose another room or Quick Join."},
    };
}

}  // namespace samples
