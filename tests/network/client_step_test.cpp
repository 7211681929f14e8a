/*
 * Runs the client's per-frame network step and its send helpers against a flat test race, checking
 * the session, the race and the messages that leave. Tests of local state use a session that was
 * never connected, while tests of outgoing messages use a Wire and read the server end once the
 * steps have run. A typical test fills the session, places a snapshot in pending_snapshot, steps
 * once and compares. Order matters within a test, because the input number, the pending inputs and
 * the lobby state carry over from one call to the next.
 */
#include "network/client_step.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "support/client_race.hpp"
#include "loopback.hpp"
#include "wire/messages.hpp"
#include "network/prediction.hpp"

namespace {

using namespace dunevar;
using network::ClientSession;
using network::ClientMessage;
namespace cm = network::client;

// One 60 Hz frame in seconds. Tests that pass 0.0f to the step instead want no time to pass, so
// that values can be compared exactly.
constexpr float frame = 1.0f / 60.0f;

// A session that is not connected: what it sends is refused by the
// transport, which the step ignores as it does any lost send.
ClientSession offline_session(std::uint64_t slot = 0) {
    // Binding can fail on the machine's side, so the result is checked before value() is taken;
    // the exception ends the test with the transport's own reason.
    auto transport = network::ClientTransport::bind();
    if (!transport.ok()) throw std::runtime_error(transport.error().short_form());
    ClientSession s(std::move(transport).value());
    // A session with a slot counts as welcomed. Without one the step does nothing, so nearly every
    // test depends on this line.
    s.slot = slot;
    return s;
}

// A session connected to a bare server transport, for reading what the step sends.
struct Wire {
    // Members are built in declaration order, and the session's initialiser calls open(), which
    // uses the rig and writes id. Both must therefore stay above session.
    loopback::Rig rig;
    // The 0 is stored before open() runs. Declared after session, this initialiser would overwrite
    // the connection id that open() had just saved.
    loopback::ConnectionId id = 0;
    ClientSession session;

    // Slot 0 makes this client the host and only member of the room that lobby() builds.
    Wire() : session(open()) { session.slot = 0; }

    ClientSession open() {
        auto [client, connection] = rig.connect();
        id = connection;
        return ClientSession(std::move(client));
    }

    // Every message the server got on the channel until `count` have arrived.
    std::vector<ClientMessage> received(std::uint8_t channel, std::size_t count) {
        // Starts empty on each call, and what it reads is taken off the server's queue, so a
        // second call on the same channel returns later messages only.
        std::vector<ClientMessage> out;
        // The condition does the reading itself, once per pass, and may collect more than `count`
        // when several messages arrive together. A timeout is not reported here: the short list is
        // returned and the caller's size check fails.
        rig.pump_until(
            [&] {
                while (auto bytes = rig.server().receive(id, channel)) {
                    out.push_back(network::decode_message<ClientMessage>(*bytes).value());
                }
                return out.size() >= count;
            },
            {&session.transport});
        return out;
    }
};

// Picks one message type out of the mix and keeps the order of arrival. The reliable channel also
// carries the Ready that the step sends by itself, so tests filter before they count.
template <class M>
std::vector<M> only(const std::vector<ClientMessage>& messages) {
    std::vector<M> out;
    for (const ClientMessage& m : messages)
        if (const auto* x = std::get_if<M>(&m)) out.push_back(*x);
    return out;
}

// A room with a single member, numbered 0, who is also the host. With a session in slot 0 this
// allows host-only commands, and a test can change `host` to take that right away.
network::LobbyState lobby(bool launched, bool ready = false) {
    network::LobbyState l;
    l.host = 0;
    l.members.push_back({0, "car", ready});
    l.launched = launched;
    return l;
}

// Everything but the slot is set up to make the step act: a started race, a running clock, full
// throttle and a waiting snapshot. The snapshot must survive the call, since it has not been
// applied yet.
TEST(ClientStep, DoesNothingBeforeWelcome) {
    ClientSession s = offline_session();
    s.slot.reset();
    race::Race race = support::flat_loop_race();
    race.clock = 1.0f;
    s.started = true;
    s.pending_snapshot = support::snapshot_of(race, 1, 0, 0);
    // Copied after the clock is set, so a difference can come only from the step.
    const race::Race before = race;
    kart::KartInput in;
    in.throttle = 1.0f;
    EXPECT_FALSE(network::step_client_network(s, race, frame, in, false));
    EXPECT_EQ(s.input_seq, 0u);
    EXPECT_TRUE(s.pending_snapshot.has_value());
    EXPECT_EQ(race.clock, before.clock);
    EXPECT_EQ(race.karts[0].pos, before.karts[0].pos);
}

// The race is built with 5 laps, and the room's rule then decides the target: the course default
// keeps 5, a count of 7 replaces it, and endless becomes the largest 32-bit value. No snapshot is
// supplied, so the lap target and difficulty come from the session's own fields.
TEST(ClientStep, RoomRulesGoIntoTheRace) {
    struct Case {
        const char* name;
        network::LapRule laps;
        std::uint32_t target;
    };
    const Case cases[] = {
        {"course's own count", network::lap_rule::TrackDefault{}, 5},
        {"room's count", network::lap_rule::Count{7}, 7},
        {"endless", network::lap_rule::Infinite{}, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientSession s = offline_session();
        race::Race race = support::flat_loop_race(5);
        s.laps = c.laps;
        s.ai_difficulty = network::AiDifficulty::Expert;
        network::step_client_network(s, race, frame, {}, false);
        EXPECT_EQ(race.lap_target, c.target);
        EXPECT_EQ(race.difficulty, network::AiDifficulty::Expert);
    }
}

// Mask 0x07 covers karts 0 to 2, and 0x04 leaves only kart 2. Kart 0 has 5.0 left, more than the
// 2.0 a mask holds a kart at, so it keeps its time. Kart 1's 1.5 is within that hold and is
// cleared. Kart 2 stays in the mask and is raised from 0.5 to at least 2.0.
TEST(ClientStep, KartLeavingTheStarMaskLosesOnlyTheHeldStar) {
    ClientSession s = offline_session();
    race::Race race = support::flat_loop_race();
    race.star_mask = 0x07;
    race.karts[0].star = 5.0f;
    race.karts[1].star = 1.5f;
    race.karts[2].star = 0.5f;
    s.star_mask = 0x04;  // kart 2 stays in, 0 and 1 leave
    network::step_client_network(s, race, frame, {}, false);
    EXPECT_EQ(race.karts[0].star, 5.0f);
    EXPECT_EQ(race.karts[1].star, 0.0f);
    EXPECT_GE(race.karts[2].star, 2.0f);
    EXPECT_TRUE(race.star_on);
}

// Once a configuration exists, its road_lock wins over the player's own switch in both directions;
// the last two cases set the two against each other. Without a configuration the switch decides.
TEST(ClientStep, RoadLockFollowsTheRoomOnceItsConfigurationIsKnown) {
    struct Case {
        const char* name;
        std::optional<bool> room_lock;
        bool own_switch;
        bool sent;
    };
    const Case cases[] = {
        {"no configuration, switch on", std::nullopt, true, true},
        {"no configuration, switch off", std::nullopt, false, false},
        {"room says off", false, true, false},
        {"room says on", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientSession s = offline_session();
        if (c.room_lock) {
            s.config = network::RaceConfig{};
            s.config->road_lock = *c.room_lock;
        }
        // An input is kept in pending_inputs only in a started race with the countdown over.
        // Without this flag and the positive clock there would be no entry whose lock could be
        // read.
        s.started = true;
        race::Race race = support::flat_loop_race();
        race.clock = 1.0f;
        network::step_client_network(s, race, frame, {}, c.own_switch);
        // An assertion rather than an expectation, because back() on an empty queue is undefined
        // behaviour.
        ASSERT_EQ(s.pending_inputs.size(), 1u);
        EXPECT_EQ(s.pending_inputs.back().controls.lock, c.sent);
    }
}

// Separates three effects of a step: numbering an input, keeping it for replay and advancing the
// clock. An open lobby stops all three. Before the start the input is still numbered, but the
// clock stands. In the countdown, and for a finished kart, the clock runs and the input is
// numbered, yet nothing is kept because nothing is predicted.
TEST(ClientStep, DrivesOnlyOutsideAnOpenLobbyAndPredictsOnlyAfterTheStart) {
    struct Case {
        const char* name;
        std::optional<network::LobbyState> lobby;
        bool started;
        float clock;
        bool finished;
        // Input number after one step: 1 if the step made a drive input, 0 if it did not.
        std::uint32_t seq;
        std::size_t pending;
        float clock_after;
    };
    const Case cases[] = {
        {"no lobby, racing", std::nullopt, true, 1.0f, false, 1, 1, 1.0f + frame},
        {"launched lobby, racing", lobby(true), true, 1.0f, false, 1, 1, 1.0f + frame},
        {"open lobby", lobby(false), true, 1.0f, false, 0, 0, 1.0f},
        {"not started: the clock stands", std::nullopt, false, 1.0f, false, 1, 0, 1.0f},
        {"countdown", std::nullopt, true, -1.0f, false, 1, 0, -1.0f + frame},
        {"finished kart", std::nullopt, true, 1.0f, true, 1, 0, 1.0f + frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientSession s = offline_session();
        s.lobby = c.lobby;
        s.started = c.started;
        race::Race race = support::flat_loop_race();
        race.clock = c.clock;
        race.karts[0].finished = c.finished;
        network::step_client_network(s, race, frame, {}, false);
        EXPECT_EQ(s.input_seq, c.seq);
        EXPECT_EQ(s.pending_inputs.size(), c.pending);
        EXPECT_FLOAT_EQ(race.clock, c.clock_after);
    }
}

// Seven frames hold two presses, frames 1 to 4 and frames 6 to 7. An item goes out when the button
// changes from up to down, so holding it adds no more, while the drive input is repeated in every
// frame.
TEST(ClientStep, SendsDriveEveryFrameAndOneItemPerPress) {
    Wire w;
    race::Race race = support::flat_loop_race();
    kart::KartInput in;
    in.throttle = 1.0f;
    in.steer = -0.5f;
    // Held for four frames, released, pressed again backwards and held.
    const std::pair<bool, bool> frames[] = {{true, false}, {true, false}, {true, false}, {true, false},
                                            {false, false}, {true, true}, {true, true}};
    for (const auto& [held, rear] : frames) {
        in.item = held;
        in.rear = rear;
        network::step_client_network(w.session, race, frame, in, false);
    }
    // Three reliable messages are awaited: the two items and one Ready, which the step sends a
    // single time although it runs seven times.
    const auto reliable = w.received(network::RELIABLE_CHANNEL, 3);
    const auto items = only<cm::Item>(reliable);
    ASSERT_EQ(items.size(), 2u);
    // The first press was not backwards, the second was: forward is the opposite of rear.
    EXPECT_TRUE(items[0].forward);
    EXPECT_FALSE(items[1].forward);
    EXPECT_EQ(only<cm::Ready>(reliable).size(), 1u);

    // Waits for all seven drives. Their numbers must run 1 to 7 in order, as the counter is raised
    // before each input is numbered.
    const auto drives = only<cm::Drive>(w.received(network::UNRELIABLE_CHANNEL, 7));
    ASSERT_EQ(drives.size(), 7u);
    for (std::size_t i = 0; i < drives.size(); ++i) EXPECT_EQ(drives[i].seq, i + 1);
    EXPECT_EQ(drives[0].controls.throttle, 1.0f);
    EXPECT_EQ(drives[0].controls.steer, -0.5f);
}

// The same stunt request is present in the first three steps, but only the third has both a
// started race and a clock past the countdown. The fourth step carries no request and must not
// repeat the last one.
TEST(ClientStep, StuntGoesOutOnlyInARunningRace) {
    Wire w;
    race::Race race = support::flat_loop_race();
    kart::KartInput in;
    // The input holds the request as a plain byte, hence the cast; kart::no_stunt_request is the
    // value for no request.
    in.request = static_cast<std::uint8_t>(network::FlightStunt::RollLeft);
    race.clock = -1.0f;
    w.session.started = true;
    network::step_client_network(w.session, race, frame, in, false);  // countdown: nothing
    race.clock = 1.0f;
    w.session.started = false;
    network::step_client_network(w.session, race, frame, in, false);  // not started: nothing
    w.session.started = true;
    network::step_client_network(w.session, race, frame, in, false);
    in.request = kart::no_stunt_request;
    network::step_client_network(w.session, race, frame, in, false);
    // The count of 2 covers the stunt and the one Ready. Waiting for a single message could end
    // with the Ready alone, before the stunt has arrived.
    const auto stunts = only<cm::FlightStunt>(w.received(network::RELIABLE_CHANNEL, 2));
    ASSERT_EQ(stunts.size(), 1u);
    EXPECT_EQ(stunts[0].stunt, network::FlightStunt::RollLeft);
}

// Input numbers are 32 bits wide and start again at 0 after 0xFFFFFFFF, so old and new cannot be
// told apart by plain size. A simple `<=` against an acknowledgement of 0xFFFFFFFF would also drop
// 0, 1 and 2, which the server has not yet applied.
TEST(ClientStep, SnapshotDropsAcknowledgedInputsAcrossTheWrap) {
    ClientSession s = offline_session();
    s.started = true;
    // The counter is raised before use, so the first input gets 0xFFFFFFFE and the third one wraps
    // to 0.
    s.input_seq = 0xFFFFFFFDu;
    race::Race race = support::flat_loop_race();
    race.clock = 1.0f;
    for (int i = 0; i < 5; ++i) network::step_client_network(s, race, frame, {}, false);
    ASSERT_EQ(s.pending_inputs.size(), 5u);  // 0xFFFFFFFE, 0xFFFFFFFF, 0, 1, 2
    EXPECT_EQ(s.pending_inputs.back().seq, 2u);

    s.pending_snapshot = support::snapshot_of(race, 1, 0, 0xFFFFFFFFu);
    network::step_client_network(s, race, frame, {}, false);
    // 0 and 1 and 2 stay, the new frame's input (3) joins them.
    ASSERT_EQ(s.pending_inputs.size(), 4u);
    EXPECT_EQ(s.pending_inputs.front().seq, 0u);

    // Acknowledging 2 removes 0, 1 and 2. Input 3 remains, and this step adds 4, which makes two.
    s.pending_snapshot = support::snapshot_of(race, 2, 0, 2);
    network::step_client_network(s, race, frame, {}, false);
    ASSERT_EQ(s.pending_inputs.size(), 2u);
    EXPECT_EQ(s.pending_inputs.front().seq, 3u);
}

// Ten inputs, 1 to 10, are waiting when a snapshot of round 4 arrives with acknowledgement 0. That
// number covers none of them, so only the change of round can have emptied the queue. Replaying
// them would apply steering from the previous round to the new start.
TEST(ClientStep, NewRoundStartsPredictionAfreshEvenWithAnOldAck) {
    ClientSession s = offline_session();
    s.started = true;
    race::Race race = support::flat_loop_race();
    race.clock = 1.0f;
    for (int i = 0; i < 10; ++i) network::step_client_network(s, race, frame, {}, false);
    s.local_side = 3.0f;
    network::Snapshot snap = support::snapshot_of(race, 1, 4, 0);
    snap.sides[0] = 0.25f;
    s.pending_snapshot = snap;
    network::step_client_network(s, race, frame, {}, false);
    EXPECT_EQ(s.last_round, 4u);
    ASSERT_EQ(s.pending_inputs.size(), 1u);  // only this frame's
    // Numbering continues across rounds: the queue is emptied, but the counter goes on from 10 to
    // 11.
    EXPECT_EQ(s.pending_inputs.front().seq, 11u);
}

// Moves remote kart 3 by less and by more than the 300-unit limit. Below it the shown position is
// kept and eased towards the target; above it, or in a new round whatever the distance, the kart
// is placed there at once.
TEST(ClientStep, SnapRuleSmoothsSmallCorrectionsOfRemoteKarts) {
    struct Case {
        const char* name;
        float moved;
        std::uint64_t round;
        bool jumps;
    };
    const Case cases[] = {
        {"250 units: glides", 250.0f, 0, false},
        {"350 units: jumps", 350.0f, 0, true},
        {"new round: jumps", 250.0f, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientSession s = offline_session();
        race::Race race = support::flat_loop_race();
        race.clock = 1.0f;
        network::Snapshot snap = support::snapshot_of(race, 1, c.round, 0);
        // Saved before the step, which overwrites the position, as the starting point of the
        // glide.
        const glm::vec3 shown = race.karts[3].pos;
        snap.karts[3].pos = shown + glm::vec3{c.moved, 0.0f, 0.0f};
        // With no velocity the target is not carried forward, so it equals the snapshot position
        // and the comparisons need no extrapolation.
        snap.karts[3].vel = {0.0f, 0.0f, 0.0f};
        s.pending_snapshot = snap;
        network::step_client_network(s, race, frame, {}, false);
        const glm::vec3 target = snap.karts[3].pos;
        // One target per kart, indexed by kart number. It is recorded whether the kart jumps or
        // glides.
        ASSERT_EQ(s.remote_targets.size(), 8u);
        EXPECT_EQ(s.remote_targets[3].position, target);
        if (c.jumps) {
            EXPECT_LT(glm::length(race.karts[3].pos - target), 1e-3f);
        } else {
            // One frame of smoothing from the shown position.
            const float share = 1.0f - std::exp(-30.0f * frame);
            // The share is 1 - e^-0.5, about 0.393, so a correction of 250 units shows as about 98
            // units in the first frame.
            EXPECT_NEAR(race.karts[3].pos.x, shown.x + c.moved * share, 1e-2f);
        }
    }
}

// After six predicted inputs a snapshot acknowledges the first two from a position 100 units away.
// The step must take over the server's kart and then replay inputs 3 to 6 on it; the test does the
// same by hand and compares.
TEST(ClientStep, LocalKartTakesTheServerPositionAndReplaysItsInputs) {
    ClientSession s = offline_session();
    s.started = true;
    race::Race race = support::flat_loop_race();
    race.clock = 1.0f;
    kart::KartInput in;
    in.throttle = 1.0f;
    for (int i = 0; i < 6; ++i) network::step_client_network(s, race, frame, in, false);

    // The server saw the kart 100 units away, with the first two inputs applied.
    race::Race server = race;
    server.karts[0].pos += glm::vec3{100.0f, 0.0f, 0.0f};
    network::Snapshot snap = support::snapshot_of(server, 1, 0, 2);
    s.pending_snapshot = snap;

    // Worked out before the step runs, because the step removes inputs from pending_inputs and
    // adds its own.
    race::Race expected = server;
    float side = 0.0f;
    // Index 2 holds input 3, the first one after the acknowledged number 2.
    for (std::size_t i = 2; i < s.pending_inputs.size(); ++i) {
        network::step_predicted_kart(expected, 0, s.pending_inputs[i].controls, s.pending_inputs[i].dt, side);
    }
    in.throttle = 0.0f;
    network::step_client_network(s, race, 0.0f, in, false);  // no time passes: the replay alone shows
    // Exact equality is intended: the same function applied to the same state, inputs and frame
    // times in the same order gives the same floats.
    EXPECT_EQ(race.karts[0].pos, expected.karts[0].pos);
    EXPECT_EQ(s.pending_inputs.size(), 5u);  // four replayed, one of this frame
}

// Changes one entry in each of several snapshot fields and looks for it in the race or session.
// The step returns true when a car name differs from the configuration and false when the same
// names arrive again. A frame time of 0 keeps the clock at exactly 12.5.
TEST(ClientStep, SnapshotCarriesRaceStateAndReportsChangedVehicles) {
    ClientSession s = offline_session(2);
    s.config = network::RaceConfig{};
    // Eight configured names for the snapshot's cars to be compared with; entry 5 differs and is
    // replaced by the step.
    s.config->cars.assign(8, network::ConfigCar{"car", {}});
    race::Race race = support::flat_loop_race();
    network::Snapshot snap = support::snapshot_of(race, 1, 0, 0);
    snap.clock = 12.5f;
    snap.cars[5] = "other";
    snap.humans[4] = true;
    snap.active[6] = false;
    snap.finishes[1] = 70.0f;
    snap.sides[2] = -0.4f;
    snap.boxes = {3, 9};
    snap.items[1].item = 3;
    s.pending_snapshot = snap;
    s.started = false;
    EXPECT_TRUE(network::step_client_network(s, race, 0.0f, {}, false));
    EXPECT_EQ(race.clock, 12.5f);
    EXPECT_TRUE(s.started);
    // The session sits in slot 2, so the focus is kart 2 and local_side comes from sides[2].
    EXPECT_EQ(race.focus, std::optional<std::size_t>(2));
    EXPECT_EQ(s.local_side, -0.4f);
    EXPECT_EQ(s.config->cars[5].id, "other");
    EXPECT_EQ(race.karts[4].driver, race::DriverMode::Human);
    EXPECT_FALSE(race.active[6]);
    EXPECT_EQ(race.karts[1].finish, std::optional<float>(70.0f));
    EXPECT_EQ(s.boxes, (std::vector<std::uint64_t>{3, 9}));
    EXPECT_EQ(race.items[1].item, 3);

    // The same cars again change nothing.
    snap.tick = 2;
    // Placed again with only the tick changed, so the false result shows that the first step
    // stored the new name.
    s.pending_snapshot = snap;
    EXPECT_FALSE(network::step_client_network(s, race, 0.0f, {}, false));
}

// Numbers from the server index the race's arrays, so each must fit before use. Path nodes are
// brought into range and their owner is kept, while shots and events that name a kart outside 0 to
// 7 are dropped.
TEST(ClientStep, ServerIndicesOutsideTheRaceAreDroppedOrBroughtOntoThePath) {
    ClientSession s = offline_session();
    race::Race race = support::flat_loop_race();
    const std::size_t nodes = race.world->nodes.size();
    network::Snapshot snap = support::snapshot_of(race, 1, 0, 0);
    // Three ways to be out of range: far beyond the path, exactly one past its last node, and the
    // largest 64-bit value, which would wrap to 0 if anything were added to it.
    snap.karts[1].node = 1'000'000;
    snap.karts[1].best_node = nodes;
    snap.karts[1].safe.node = ~std::uint64_t{0};
    network::Shot good;
    good.owner = 7;
    good.node = nodes + 5;
    network::Shot stray;
    stray.owner = 8;
    // The stray shot comes first, so the kept one must move up to index 0.
    snap.shots = {stray, good};
    s.pending_snapshot = snap;
    s.events = {network::item_event::Used{7, 1}, network::item_event::Used{8, 1},
                network::item_event::Hit{2, std::uint64_t{9}}, network::item_event::Hit{2, std::nullopt},
                network::item_event::RouletteStart{100}, network::item_event::Broke{}};
    network::step_client_network(s, race, 0.0f, {}, false);

    EXPECT_LT(race.karts[1].node, nodes);
    EXPECT_LT(race.karts[1].best_node, nodes);
    EXPECT_LT(race.karts[1].safe.node, nodes);
    ASSERT_EQ(race.shots.size(), 1u);
    EXPECT_EQ(race.shots[0].owner, 7u);
    EXPECT_LT(race.shots[0].node, nodes);
    // Three of the six events stay: Used by kart 7, Hit without a second kart, and Broke, which
    // names none. Karts 8, 9 and 100 do not exist.
    ASSERT_EQ(race.events.size(), 3u);
    EXPECT_EQ(race.events[0], network::ItemEvent(network::item_event::Used{7, 1}));
    EXPECT_EQ(race.events[1], network::ItemEvent(network::item_event::Hit{2, std::nullopt}));
    EXPECT_TRUE(std::holds_alternative<network::item_event::Broke>(race.events[2]));
    // The session's list is emptied, so the same events are not handed over again in the next
    // frame.
    EXPECT_TRUE(s.events.empty());
}

TEST(ClientStep, ASlotBeyondTheRacesKartsIsSkipped) {
    // The lobby named three cars while the server seats this client in slot 5.
    ClientSession s = offline_session(5);
    s.config = network::RaceConfig{};
    s.config->cars.assign(3, network::ConfigCar{"car", {}});
    race::Race race = support::flat_loop_race();
    network::Snapshot snap = support::snapshot_of(race, 1, 0, 0);
    // Shrunk after the snapshot was taken, so the snapshot still describes the full field while
    // the race has karts 0 to 2 only.
    race.karts.resize(3);
    race.focus.reset();
    s.pending_snapshot = snap;
    s.started = true;
    kart::KartInput throttle;
    throttle.throttle = 1.0f;
    // Started and with throttle on, the step would go on to predict kart 5. It must compare the
    // slot with the number of karts first, or it would read past the end.
    network::step_client_network(s, race, frame, throttle, false);
    EXPECT_FALSE(race.focus) << "no kart of this race is the local one";
    EXPECT_EQ(race.karts.size(), 3u);
}

// Nine calls produce seven messages. The first send_ready sends two, and three calls send nothing:
// the repeated ready, the return from a lobby that is not launched, and the return by a client
// that is not host.
TEST(ClientSend, LobbyCommandsGoOutOnlyWhenTheyMeanSomething) {
    Wire w;
    network::ClientSession& s = w.session;
    s.lobby = lobby(false);
    ASSERT_TRUE(network::send_ready(s).ok());         // LobbyReady(true), Ready
    ASSERT_TRUE(network::send_ready(s).ok());         // already ready, Ready already sent
    ASSERT_TRUE(network::send_lobby_ready(s, false).ok());  // LobbyReady(false)
    ASSERT_TRUE(network::send_return_to_lobby(s).ok());     // not launched: nothing
    s.lobby->launched = true;
    s.lobby->host = 3;
    ASSERT_TRUE(network::send_return_to_lobby(s).ok());  // not the host: nothing
    // Slot 0 is host again and the lobby is launched, so both conditions for returning hold.
    s.lobby->host = 0;
    ASSERT_TRUE(network::send_return_to_lobby(s).ok());
    ASSERT_TRUE(network::send_launch(s).ok());
    // From here on, commands meant for the room are wrapped with its number. Joining another room
    // is addressed to the server itself and goes out bare.
    s.room = 5;
    ASSERT_TRUE(network::send_join_room(s, 2).ok());  // room-level: never wrapped
    ASSERT_TRUE(network::send_rescue(s).ok());        // wrapped for room 5

    const auto got = w.received(network::RELIABLE_CHANNEL, 7);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], ClientMessage(cm::LobbyReady{true}));
    EXPECT_EQ(got[1], ClientMessage(cm::Ready{}));
    EXPECT_EQ(got[2], ClientMessage(cm::LobbyReady{false}));
    EXPECT_EQ(got[3], ClientMessage(cm::ReturnToLobby{}));
    EXPECT_EQ(got[4], ClientMessage(cm::Launch{}));
    EXPECT_EQ(got[5], ClientMessage(cm::JoinRoom{2}));
    // The wrapper carries the inner command as encoded bytes, so it takes a second decode to see
    // the Rescue.
    const auto* wrapped = std::get_if<cm::RoomCommand>(&got[6]);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->room, 5u);
    EXPECT_EQ(network::decode_message<ClientMessage>(wrapped->bytes).value(), ClientMessage(cm::Rescue{}));
}

}  // namespace
