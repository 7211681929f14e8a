/*
 * Feeds server messages to a client connection that has no server behind it, and checks what is
 * stored, what is ignored and what ends the connection. Encoded bytes go through
 * `receive_server_message`, which also covers size, decoding and room packets; tests that are just
 * about the effect of a message hand it decoded to `handle_server_message`. Small builders make
 * well-formed messages, and a test then spoils or changes one detail. The results are read from
 * two places: the session holds slot, lobby, configuration and snapshot, the connection around it
 * holds error, directory, names and notice.
 */
#include "game/online/server_messages.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace dunevar;
using network::ClientSession;
using network::ServerMessage;
namespace sm = network::server;

// A bound transport that never connects is enough, since the tests pass messages in by hand. A
// failed bind throws, which fails the test at once.
game::ServerConnection fresh_connection() {
    auto transport = network::ClientTransport::bind();
    if (!transport.ok()) throw std::runtime_error(transport.error().short_form());
    return game::ServerConnection(ClientSession(std::move(transport).value()));
}

// The count of cars is what the receiver checks, so the entries are all alike.
network::RaceConfig config_with(std::size_t cars) {
    network::RaceConfig c;
    c.cars.assign(cars, network::ConfigCar{"car", {}});
    return c;
}

// Each per-kart list gets the same length. A snapshot is accepted when they agree and hold 8
// entries, so a test can break either rule by itself.
network::Snapshot snapshot_with(std::uint64_t tick, std::size_t karts = 8) {
    network::Snapshot s;
    s.tick = tick;
    s.karts.resize(karts);
    s.finishes.resize(karts);
    s.items.resize(karts);
    s.cars.assign(karts, "car");
    s.humans.assign(karts, false);
    s.active.assign(karts, true);
    s.sides.assign(karts, 0.0f);
    return s;
}

// By default one member who is also the host, in slot 0, not ready. The slots can be set past the
// valid range on purpose.
network::LobbyState lobby_with(std::size_t cars, std::uint64_t member_slot = 0,
                               std::optional<std::uint64_t> host = 0) {
    network::LobbyState l;
    l.host = host;
    l.members.push_back({member_slot, "car", false});
    l.config = config_with(cars);
    return l;
}

// Encoding doesn't check the rules that the receiver applies, which is what lets the tests produce
// faulty messages as bytes.
std::vector<std::uint8_t> bytes_of(const ServerMessage& m) {
    return network::encode_message(m).value();
}

// Wraps a message the way the server addresses it to one room: the inner message travels as bytes
// and is decoded separately.
sm::RoomPacket packet(std::uint64_t room, const ServerMessage& inner) {
    return sm::RoomPacket{room, bytes_of(inner)};
}

TEST(ClientMessages, FaultyMessagesEndTheConnectionWithTheirText) {
    // Seven entries in `sides` against eight in the other lists.
    network::Snapshot short_list = snapshot_with(1);
    short_list.sides.pop_back();
    network::Snapshot many_shots = snapshot_with(1);
    many_shots.shots.resize(1024);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t room;
        const char* error;
    };
    // Many cases sit one step past a limit: slot 8 where slots run from 0 to 7, nine karts for
    // eight places, 33 rooms. The Star cases pair values that are fine by themselves: a Star needs
    // endless laps, so it is refused with 3 laps or with the track's default. The oversized case
    // is one byte too long and must be reported for its length, not for what its bytes decode to.
    const Case cases[] = {
        {"welcome slot 8", bytes_of(sm::Welcome{8, config_with(8)}), 1, "invalid race configuration"},
        {"welcome with 7 cars", bytes_of(sm::Welcome{0, config_with(7)}), 1, "invalid race configuration"},
        {"snapshot list short", bytes_of(sm::Snapshot{short_list}), 1, "invalid snapshot"},
        {"snapshot of 9 karts", bytes_of(sm::Snapshot{snapshot_with(1, 9)}), 1, "invalid snapshot"},
        {"snapshot with 1024 shots", bytes_of(sm::Snapshot{many_shots}), 1, "invalid snapshot"},
        {"laps 0", bytes_of(sm::Laps{network::lap_rule::Count{0}, false}), 1, "invalid lap setting"},
        {"laps 100", bytes_of(sm::Laps{network::lap_rule::Count{100}, false}), 1, "invalid lap setting"},
        {"star without endless laps", bytes_of(sm::Laps{network::lap_rule::Count{3}, true}), 1,
         "invalid lap setting"},
        {"star target with counted laps",
         bytes_of(sm::StarRules{network::lap_rule::TrackDefault{}, network::StarTarget::Host, 1}), 1,
         "invalid Star rules"},
        {"star rules with 100 laps",
         bytes_of(sm::StarRules{network::lap_rule::Count{100}, network::StarTarget::Off, 0}), 1,
         "invalid Star rules"},
        {"nine identities", bytes_of(sm::Identities{std::vector<sm::Identity>(9, sm::Identity{0, "Ana"})}), 1,
         "invalid player names"},
        {"identity slot 8", bytes_of(sm::Identities{{{8, "Ana"}}}), 1, "invalid player names"},
        {"identity name not clean", bytes_of(sm::Identities{{{1, "Ana!"}}}), 1, "invalid player names"},
        {"33 rooms", bytes_of(sm::Directory{std::vector<network::RoomInfo>(33), 8}), 1, "invalid room directory"},
        {"room limit 33", bytes_of(sm::Directory{{}, 33}), 1, "invalid room directory"},
        {"oversized", std::vector<std::uint8_t>(network::MESSAGE_LIMIT + 1, 0), 1, "oversized network message"},
        {"nested room packet", bytes_of(sm::RoomPacket{1, bytes_of(packet(1, sm::RoomNotice{"x"}))}), 1,
         "nested room packet"},
        {"bad inside a room packet", bytes_of(packet(1, sm::Welcome{9, config_with(8)})), 1,
         "invalid race configuration"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new connection for each case, so an error or a value left by one case can't satisfy
        // the next.
        game::ServerConnection c = fresh_connection();
        ClientSession& s = c.session;
        // The session must be in the room named by the packets, or they would be skipped as
        // another room's and report nothing.
        s.room = k.room;
        // False tells the caller to stop reading from this connection.
        EXPECT_FALSE(game::receive_server_message(c, k.bytes));
        EXPECT_EQ(c.error, std::optional<std::string>(k.error));
        // A refused message must leave nothing behind; the checks come before any field is stored.
        EXPECT_FALSE(s.slot.has_value());
        EXPECT_FALSE(s.lobby.has_value());
        EXPECT_FALSE(s.pending_snapshot.has_value());
    }
}

TEST(ClientMessages, UndecodableBytesGiveTheDecoderText) {
    game::ServerConnection c = fresh_connection();
    const std::vector<std::uint8_t> bytes{0x7F};
    EXPECT_FALSE(game::receive_server_message(c, bytes));
    ASSERT_TRUE(c.error.has_value());
    // Compared with the decoder's own text and not with a literal, so the wording can change in
    // one place.
    EXPECT_EQ(*c.error, network::decode_message<ServerMessage>(bytes).error().short_form());
}

TEST(ClientMessages, OnlyNewerSnapshotsOfTheOwnRoomAreKept) {
    game::ServerConnection c = fresh_connection();
    ClientSession& s = c.session;
    s.room = 4;
    // The newest tick starts at 0 and a snapshot has to be above it, so the first one that can be
    // kept is tick 1.
    EXPECT_TRUE(game::receive_server_message(c, bytes_of(packet(4, sm::Snapshot{snapshot_with(0)}))));
    EXPECT_FALSE(s.pending_snapshot.has_value());  // tick 0 is not newer than none
    EXPECT_TRUE(game::receive_server_message(c, bytes_of(packet(4, sm::Snapshot{snapshot_with(5)}))));
    EXPECT_EQ(c.newest_tick, 5u);
    // Clears the snapshot as if a frame had taken it. The three messages that follow must each
    // leave it empty: tick 5 again is not newer, tick 9 belongs to room 3, and the last one is for
    // room 3 too.
    s.pending_snapshot.reset();
    EXPECT_TRUE(game::receive_server_message(c, bytes_of(packet(4, sm::Snapshot{snapshot_with(5)}))));
    EXPECT_TRUE(game::receive_server_message(c, bytes_of(packet(3, sm::Snapshot{snapshot_with(9)}))));
    // The inner byte would not decode. No error may follow, which shows that the room number is
    // compared before the contents are opened.
    EXPECT_TRUE(game::receive_server_message(c, bytes_of(sm::RoomPacket{3, {0xFF}})));
    EXPECT_FALSE(s.pending_snapshot.has_value());
    EXPECT_FALSE(c.error.has_value());
}

// An error sent by the server is recorded but returns true, unlike a faulty message, so whatever
// arrived behind it is still handled. The later welcome takes effect and doesn't clear the error
// text.
TEST(ClientMessages, ServerErrorLetsTheFrameGoOn) {
    game::ServerConnection c = fresh_connection();
    ClientSession& s = c.session;
    EXPECT_TRUE(game::receive_server_message(c, bytes_of(sm::Error{"room is full"})));
    EXPECT_TRUE(game::receive_server_message(c, bytes_of(sm::Welcome{3, config_with(8)})));
    EXPECT_EQ(s.slot, std::optional<std::uint64_t>(3));
    EXPECT_EQ(c.error, std::optional<std::string>("room is full"));
}

TEST(ClientMessages, EventsKeepTheNewest4096) {
    game::ServerConnection c = fresh_connection();
    ClientSession& s = c.session;
    std::vector<network::ItemEvent> batch;
    // Each event carries its own number, so the test can tell which ones were dropped.
    for (std::uint64_t i = 0; i < 3000; ++i) batch.push_back(network::item_event::RouletteStart{i});
    ASSERT_TRUE(game::handle_server_message(c, sm::Events{batch}));
    ASSERT_TRUE(game::handle_server_message(c, sm::Events{batch}));
    ASSERT_EQ(s.events.size(), 4096u);
    // Two batches make 6000 events and 4096 stay, so the oldest 1904 go. They all come from the
    // first batch, numbered from 0, which puts event 1904 in front.
    EXPECT_EQ(s.events.front(), network::ItemEvent(network::item_event::RouletteStart{6000 - 4096}));
    EXPECT_EQ(s.events.back(), network::ItemEvent(network::item_event::RouletteStart{2999}));
}

TEST(ClientMessages, LobbyReplacesTheConfigurationAndRearmsReady) {
    game::ServerConnection c = fresh_connection();
    ClientSession& s = c.session;
    // Set by hand before each lobby message, to see whether that message clears it. It is cleared
    // when no lobby was known or when the launched flag changes, so the client can report ready
    // again for the new phase.
    s.ready_sent = true;
    network::LobbyState l = lobby_with(8);
    l.config.course = 24;
    ASSERT_TRUE(game::handle_server_message(c, sm::Lobby{l}));
    EXPECT_FALSE(s.ready_sent);  // no lobby was known
    EXPECT_EQ(s.config->course, 24u);
    s.ready_sent = true;
    // The server may repeat a lobby at any time; a repeat must not make the client send ready
    // twice.
    ASSERT_TRUE(game::handle_server_message(c, sm::Lobby{l}));
    EXPECT_TRUE(s.ready_sent);  // same launched flag
    l.launched = true;
    ASSERT_TRUE(game::handle_server_message(c, sm::Lobby{l}));
    EXPECT_FALSE(s.ready_sent);
}

// Lobbies are not held to the rules for a welcome: 7 cars or slot 8 end the connection there but
// are stored here unchanged. Code that reads a lobby therefore can't assume eight cars or slots
// below 8.
TEST(ClientMessages, LobbiesAreTakenWhateverSlotsAndCarsTheyName) {
    struct Case {
        const char* name;
        network::LobbyState lobby;
    };
    const Case cases[] = {
        {"no cars", lobby_with(0)},
        {"7 cars", lobby_with(7)},
        {"9 cars", lobby_with(9)},
        {"member in slot 8", lobby_with(8, 8)},
        {"host in slot 8", lobby_with(8, 0, 8)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        game::ServerConnection c = fresh_connection();
        ClientSession& s = c.session;
        s.room = 1;
        EXPECT_TRUE(game::receive_server_message(c, bytes_of(packet(1, sm::Lobby{k.lobby}))));
        EXPECT_FALSE(c.error);
        // Stops the test before the two dereferences below if either value is missing.
        ASSERT_TRUE(s.lobby && s.config);
        EXPECT_EQ(*s.lobby, k.lobby);
        EXPECT_EQ(s.config->cars.size(), k.lobby.config.cars.size());
    }
}

TEST(ClientMessages, RulesMessagesSetLapsAndStars) {
    game::ServerConnection c = fresh_connection();
    ClientSession& s = c.session;
    // This message carries a plain yes or no for the Star. Yes is stored as the target Everyone
    // and a mask with all eight bits set.
    ASSERT_TRUE(game::handle_server_message(c, sm::Laps{network::lap_rule::Infinite{}, true}));
    EXPECT_EQ(s.star_mask, 0xFF);
    EXPECT_TRUE(c.star_on);
    EXPECT_EQ(c.star_target, network::StarTarget::Everyone);
    // Here target and mask arrive separately. The mask 6 is stored as sent although the target is
    // Off, and `star_on` follows the target, not the mask.
    ASSERT_TRUE(game::handle_server_message(c, sm::StarRules{network::lap_rule::Count{4}, network::StarTarget::Off, 6}));
    EXPECT_EQ(s.laps, network::LapRule(network::lap_rule::Count{4}));
    EXPECT_EQ(s.star_mask, 6);
    EXPECT_FALSE(c.star_on);
    ASSERT_TRUE(game::handle_server_message(c, sm::AiDifficulty{network::AiDifficulty::Hard}));
    EXPECT_EQ(s.ai_difficulty, network::AiDifficulty::Hard);
    ASSERT_TRUE(game::handle_server_message(c, sm::Directory{std::vector<network::RoomInfo>(2), 12}));
    EXPECT_EQ(c.directory->size(), 2u);
    EXPECT_EQ(c.max_rooms, 12u);
    ASSERT_TRUE(game::handle_server_message(c, sm::Identities{{{2, "Ana B"}}}));
    ASSERT_EQ(c.identities.size(), 1u);
    EXPECT_EQ(c.identities[0].name, "Ana B");
}

TEST(ClientMessages, RoomAssignedStartsTheRoomStateAfresh) {
    game::ServerConnection c = fresh_connection();
    ClientSession& s = c.session;
    // Gives the per-room fields values that differ from their defaults, so a field that the reset
    // forgets shows up below. A new per-room field belongs in this list and in the checks.
    s.slot = 2;
    s.config = config_with(8);
    s.lobby = lobby_with(8);
    s.pending_snapshot = snapshot_with(3);
    c.identities = {{2, "Ana"}};
    s.events = {network::item_event::Broke{}};
    s.pending_inputs.push_back({});
    s.remote_targets.push_back({});
    s.boxes = {4, 11};
    c.newest_tick = 9;
    s.last_round = 2;
    s.input_seq = 40;
    s.ready_sent = s.started = c.browsing = c.star_on = true;
    s.laps = network::lap_rule::Infinite{};
    s.ai_difficulty = network::AiDifficulty::Expert;
    c.star_target = network::StarTarget::Humans;
    s.star_mask = 3;
    c.notice = "old";
    // The message brings just an id and a name. The rest has to return to its starting value, or
    // the new room would begin with the old one's state.
    ASSERT_TRUE(game::handle_server_message(c, sm::RoomAssigned{7, "Room 7"}));
    EXPECT_EQ(s.room, std::optional<std::uint64_t>(7));
    EXPECT_EQ(c.room_name, "Room 7");
    EXPECT_TRUE(c.notice.empty());
    EXPECT_FALSE(s.slot || s.config || s.lobby || s.pending_snapshot);
    EXPECT_TRUE(c.identities.empty() && s.events.empty() && s.pending_inputs.empty() && s.remote_targets.empty());
    EXPECT_TRUE(s.boxes.empty()) << "the old room's broken boxes";
    // The counters are unsigned, so their sum is 0 when each of them is. A tick left at 9 would
    // make the client ignore the new room's first snapshots.
    EXPECT_EQ(c.newest_tick + s.last_round + s.input_seq, 0u);
    EXPECT_FALSE(s.ready_sent || s.started || c.browsing || c.star_on);
    EXPECT_EQ(s.laps, network::LapRule(network::lap_rule::TrackDefault{}));
    EXPECT_EQ(s.ai_difficulty, network::AiDifficulty::Normal);
    EXPECT_EQ(c.star_target, network::StarTarget::Off);
    EXPECT_EQ(s.star_mask, 0);
}

}  // namespace
