// The room step: message intake and its limits, drive inputs, rescues, item
// requests and boxes, the load wait, snapshots and rule broadcasts, an
// emptied room, and the bounds that keep a step's work in check.

#include "network/rooms/session.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kart/flips.hpp"
#include "network/rooms/membership.hpp"
#include "network/rooms/roster.hpp"
#include "network/rooms/rules.hpp"
#include "room_harness.hpp"

namespace {

using namespace dunevar;
using namespace harness;
namespace cm = network::client;
namespace sm = network::server;

// The tests join this client first, so it gets kart 0; client 2, when it joins, gets kart 1. The
// kart indexes below rest on that order of joining.
constexpr ClientId host = 1;

// Of the three flags only the first is set, so these controls differ from the default ones, which
// have just the lock on. A test can therefore tell an accepted input from one that left the member
// untouched.
network::Controls controls(float throttle, float brake = 0.0f, float steer = 0.0f) {
    return network::Controls{throttle, brake, steer, true, false, false};
}

// An input counts as newer when seq - last, taken modulo 2^32, lies in 1..0x7FFFFFFF. With last =
// 5, a lead of 0x7FFFFFFF is still ahead and 0x80000000 is behind; with last = 0xFFFFFFFF, seq 0
// gives 1 and passes. The values are then checked too: throttle may not be below 0 or reach 1.5,
// steer may be -1 but not -1.01, and NaN and infinity fail.
TEST(RoomSession, DriveInputsAreCheckedWhole) {
    struct Case {
        const char* name;
        std::uint32_t last;
        std::uint32_t seq;
        network::Controls c;
        bool accepted;
    };
    const Case cases[] = {
        {"newer", 5, 6, controls(1.0f), true},
        {"same number", 5, 5, controls(1.0f), false},
        {"older", 5, 4, controls(1.0f), false},
        {"far ahead", 5, 5 + 0x7FFFFFFFu, controls(1.0f), true},
        {"half the range ahead is behind", 5, 5 + 0x80000000u, controls(1.0f), false},
        {"wraps to 0", 0xFFFFFFFFu, 0, controls(1.0f), true},
        {"wraps to 1", 0xFFFFFFFFu, 1, controls(1.0f), true},
        {"throttle 1.5", 0, 1, controls(1.5f), false},
        {"throttle below 0", 0, 1, controls(-0.1f), false},
        {"brake NaN", 0, 1, controls(1.0f, NAN), false},
        {"steer -1.01", 0, 1, controls(1.0f, 0.0f, -1.01f), false},
        {"steer infinite", 0, 1, controls(1.0f, 0.0f, INFINITY), false},
        {"steer -1", 0, 1, controls(1.0f, 1.0f, -1.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        // Set directly, since reaching 0xFFFFFFFF through real messages would take billions of
        // them.
        h.room.members.at(host).last_seq = c.last;
        // These steps move the room clock past the time noted at the join. Without them an
        // accepted and a refused input could show the same last_input_at.
        h.steps(10);
        h.send(host, cm::Drive{c.seq, c.c});
        h.step();
        const rooms::RoomMember& m = h.room.members.at(host);
        if (c.accepted) {
            EXPECT_EQ(m.last_seq, c.seq);
            EXPECT_EQ(m.controls, c.c);
            EXPECT_EQ(m.last_input_at, h.room.room_clock);
        } else {
            // A refused input leaves no part behind: one bad steer value also discards its
            // throttle, does not use up its number and does not refresh the time that keeps
            // controls fresh.
            EXPECT_EQ(m.last_seq, c.last);
            EXPECT_EQ(m.controls, (network::Controls{.lock = true}));
            EXPECT_LT(m.last_input_at, h.room.room_clock);
        }
    }
}

// Client 2 has a connection but no place in the room. Its messages are well formed, so they are
// ignored without a kick; only bytes that can't be decoded cost a client its connection.
TEST(RoomSession, MessagesFromNonMembersChangeNothing) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.connect(2);
    const rooms::Room before = h.room;
    for (const network::ClientMessage& m :
         {network::ClientMessage(cm::Drive{1, controls(1.0f)}), network::ClientMessage(cm::Item{true}),
          network::ClientMessage(cm::Rescue{}), network::ClientMessage(cm::Ready{}),
          network::ClientMessage(cm::Launch{}), network::ClientMessage(cm::ReturnToLobby{}),
          network::ClientMessage(cm::JoinRoom{3}), network::ClientMessage(cm::HelloRooms{"CAR_A", "x", false, {}})}) {
        h.send(2, m);
    }
    h.step();
    EXPECT_EQ(h.room.members, before.members);
    EXPECT_EQ(h.room.launched, before.launched);
    EXPECT_TRUE(h.room.mailbox.kicks.empty());
}

// The limit is a budget for each client over both its channels together. Were it counted for each
// channel, the host would end at 200; were channel 0 read first, it would also end at 200, because
// the lower numbers from channel 1 would then count as old.
TEST(RoomSession, AtMost128MessagesAClientAStep) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.join(2, hello(0, "CAR_B"));
    for (std::uint32_t seq = 1; seq <= 100; ++seq) h.send(host, cm::Drive{seq, controls(0.5f)}, 1);
    for (std::uint32_t seq = 101; seq <= 200; ++seq) h.send(host, cm::Drive{seq, controls(0.5f)}, 0);
    // The host's flood must not use up what client 2 may send in the same step.
    h.send(2, cm::Drive{7, controls(1.0f)}, 0);
    h.step();
    // Channel 1 first: 100 from it and 28 from channel 0; the rest are gone.
    EXPECT_EQ(h.room.members.at(host).last_seq, 128u);
    EXPECT_EQ(h.room.members.at(2).last_seq, 7u);
    // Messages over the limit are thrown away and not left for the next step, so a client that
    // keeps flooding can't build up a backlog.
    EXPECT_FALSE(rooms::mailbox_receive(h.room.mailbox, host, 0));
    EXPECT_FALSE(rooms::mailbox_receive(h.room.mailbox, host, 1));
}

// However many rule requests a step takes, each client of the room is sent
// the rules once, in their final state.
TEST(RoomSession, RepeatedRuleRequestsBroadcastOnceAStep) {
    struct Case {
        const char* name;
        ClientId sender;
        bool configure;  // Configure from the host, else LobbyReady
    };
    const Case cases[] = {
        {"a member toggles its ready flag", 2, false},
        {"the host reconfigures", host, true},
        {"a client that is no member asks", 3, false},
    };
    // Exactly the number a step takes from one client, so every request is handled and the last
    // one decides the final state.
    constexpr std::size_t requests = rooms::messages_per_step;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        h.join(2, hello(31, "CAR_B", "Guest"));
        h.connect(3);
        // This step sends out what the joins caused. Setting the timer to 0 afterwards keeps the
        // periodic broadcast out of the measured step, and the takes empty the outboxes, so
        // whatever is counted later comes from the requests.
        h.step();
        h.room.rules_timer = 0.0f;
        for (ClientId id : {host, ClientId{2}, ClientId{3}}) h.take(id);
        network::LobbyOptions o = rooms::room_options(h.room);
        for (std::size_t i = 0; i < requests; ++i) {
            if (c.configure) {
                // Each request carries a different speed, 300 upwards. With 128 requests the last
                // is 427, and a broadcast showing any other value was sent before all of them had
                // been applied.
                o.speed = 300.0f + static_cast<float>(i);
                h.send(c.sender, cm::Configure{o});
            } else {
                // The flag alternates from false; the last index, 127, is odd, so the member must
                // end up ready.
                h.send(c.sender, cm::LobbyReady{i % 2 == 1});
            }
        }
        h.step();
        for (ClientId id : {host, ClientId{2}, ClientId{3}}) {
            SCOPED_TRACE(id);
            const std::vector<Sent> sent = h.take(id);
            const auto lobbies = only<sm::Lobby>(sent);
            ASSERT_EQ(lobbies.size(), 1u);
            // Client 3 is connected without being a member: it gets the lobby state, but the
            // identities and star rules go to members alone. Its own request still causes the
            // broadcast to everyone.
            EXPECT_EQ(only<sm::Identities>(sent).size(), id == 3 ? 0u : 1u);
            EXPECT_EQ(only<sm::StarRules>(sent).size(), id == 3 ? 0u : 1u);
            const network::LobbyState& state = lobbies[0].state;
            if (c.configure) {
                EXPECT_EQ(state.config.speed, 300.0f + static_cast<float>(requests - 1));
            } else if (c.sender == 2) {
                ASSERT_EQ(state.members.size(), 2u);
                EXPECT_TRUE(state.members[1].ready);
            }
        }
        // A step without requests sends no rules until their timer runs out.
        h.step();
        EXPECT_TRUE(only<sm::Lobby>(h.take(host)).empty());
    }
}

// Bytes that don't decode end the reading of that client's messages for the step. The kick is only
// noted in the mailbox: the host is still found among the members after the step.
TEST(RoomSession, ABrokenMessageKicksItsSender) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"unknown variant", {0x40}},
        {"trailing bytes", {0x01, 0x00}},
        {"cut short", {0x05, 0x01}},
        {"empty", {}},
        {"oversized", std::vector<std::uint8_t>(network::MESSAGE_LIMIT + 1, 0x01)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        h.join(2, hello(0, "CAR_B"));
        // The order matters: one good input before the broken bytes, which must still count, and
        // one after them, which must not. Client 2's input shows that the others are read as
        // usual.
        h.send(host, cm::Drive{1, controls(1.0f)});
        h.send_bytes(host, c.bytes);
        h.send(host, cm::Drive{2, controls(1.0f)});
        h.send(2, cm::Drive{3, controls(1.0f)});
        h.step();
        EXPECT_EQ(h.room.mailbox.kicks, std::vector<ClientId>{host});
        EXPECT_EQ(h.room.members.at(host).last_seq, 1u);  // what came after is dropped
        EXPECT_EQ(h.room.members.at(2).last_seq, 3u);
    }
}

// The race has to be started, because in the lobby its clock stands still and would not show the
// limit.
TEST(RoomSession, AStalledServerMovesTheRoomATenthOfASecond) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.launch_and_start(host);
    const double clock = h.room.room_clock;
    const float race_clock = h.room.race.clock;
    const std::uint64_t tick = h.room.tick;
    // A step of 0.25 s is cut to 0.1 s and the remainder is lost, not made up by extra steps: the
    // tick goes up by just one.
    h.step(0.25f);
    EXPECT_EQ(h.room.room_clock, clock + 0.1f);
    EXPECT_EQ(h.room.race.clock, race_clock + 0.1f);
    EXPECT_EQ(h.room.tick, tick + 1);
    // Such lengths must add nothing. A single NaN added to the clock would leave it NaN for good,
    // and every timeout measured against it would stop working.
    for (float bad : {NAN, -1.0f, INFINITY}) {
        SCOPED_TRACE(bad);
        const double before = h.room.room_clock;
        h.step(bad);
        EXPECT_EQ(h.room.room_clock, before);
    }
}

TEST(RoomSession, SnapshotsThirtyTimesASecondAndRulesTwice) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.join(2, hello(0, "CAR_B"));
    h.send(2, cm::Drive{41, controls(1.0f)});
    // Takes in client 2's input and the traffic of the joins before the timers are zeroed, so that
    // the counting below starts with a full period.
    h.step();
    h.take(host);
    h.take(2);
    h.room.snapshot_timer = 0.0f;
    h.room.rules_timer = 0.0f;
    // The lobby's race stands still, so this box is still away after the 5 s below, though its
    // cooldown is only 2 s.
    h.room.cooldowns[1] = 2.0f;
    // The ticks at which each kind went out, over 5 s of server ticks.
    std::vector<int> snapshot_ticks;
    std::vector<int> lobby_ticks;
    // A server tick is 1/120 s, so 600 make 5 s. At 30 snapshots a second one goes out every 4th
    // tick, 150 in all.
    for (int t = 1; t <= 600; ++t) {
        h.step();
        for (ClientId id : {host, ClientId{2}}) {
            for (const Sent& s : h.take(id)) {
                const bool snapshot = std::holds_alternative<sm::Snapshot>(s.message);
                // Snapshots use channel 0 and everything else channel 1. This is checked for both
                // clients, while the ticks are noted from the host's messages alone so as not to
                // count each broadcast twice.
                EXPECT_EQ(s.channel, snapshot ? 0 : 1);
                if (id != host) continue;
                if (snapshot) snapshot_ticks.push_back(t);
                if (std::holds_alternative<sm::Lobby>(s.message)) lobby_ticks.push_back(t);
            }
        }
    }
    EXPECT_EQ(snapshot_ticks.size(), 150u);
    for (std::size_t i = 1; i < snapshot_ticks.size(); ++i) EXPECT_EQ(snapshot_ticks[i] - snapshot_ticks[i - 1], 4);
    // The timer starts again from 0 at each broadcast, so a period is 60 or 61 ticks.
    ASSERT_GE(lobby_ticks.size(), 9u);
    EXPECT_LE(lobby_ticks.size(), 10u);
    for (std::size_t i = 1; i < lobby_ticks.size(); ++i) {
        EXPECT_GE(lobby_ticks[i] - lobby_ticks[i - 1], 60);
        EXPECT_LE(lobby_ticks[i] - lobby_ticks[i - 1], 61);
    }
    // One step as long as a whole snapshot period, so a snapshot is due in it wherever the timer
    // stood, and its tick and clock can be compared with the room as it is now.
    rooms::update_room_session(h.room, 1.0f / 30.0f);
    const auto last = only<sm::Snapshot>(h.take(2));
    ASSERT_EQ(last.size(), 1u);
    const network::Snapshot& s = last[0].snapshot;
    EXPECT_EQ(s.tick, h.room.tick);
    EXPECT_EQ(s.round, h.room.round);
    EXPECT_EQ(s.clock, h.room.race.clock);
    EXPECT_FALSE(s.started);
    // The acknowledged number is the receiver's own: client 2 sent 41, while the host has sent no
    // input at all.
    EXPECT_EQ(s.ack, 41u);
    EXPECT_EQ(s.karts.size(), 8u);
    EXPECT_EQ(s.karts, rooms::kart_snapshots(h.room.race.karts));
    EXPECT_EQ(s.finishes, std::vector<std::optional<float>>(8));
    EXPECT_EQ(s.items, h.room.race.items);
    EXPECT_EQ(s.cars, rooms::configured_car_ids(h.room.config.cars));
    EXPECT_EQ(s.humans, (std::vector<bool>{true, true, false, false, false, false, false, false}));
    EXPECT_EQ(s.active, std::vector<bool>(8, true));
    EXPECT_EQ(s.sides, rooms::kart_sides(h.room.race.karts));
    // One bit for each box, set while the box is there: box 0 gives 1, and box 1, still cooling
    // down, adds nothing.
    EXPECT_EQ(s.boxes, std::vector<std::uint64_t>{1});
    // The lobby's race stands still on the grid.
    EXPECT_EQ(s.clock, -3.0f);
}

// Controls persist from step to step until they go stale, whereas an item request is used up by
// the step that reads it.
TEST(RoomSession, AMembersKartTakesItsControlsWhileFresh) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.launch_and_start(host);
    h.send(host, cm::Drive{1, controls(0.75f, 0.0f, 0.5f)});
    h.send(host, cm::Item{false});
    h.step();
    const race::HumanInput& in = h.room.race.humans.at(0);
    EXPECT_EQ(in.input.throttle, 0.75f);
    EXPECT_EQ(in.input.steer, 0.5f);
    EXPECT_TRUE(in.input.nitro);
    EXPECT_TRUE(in.input.item);
    EXPECT_TRUE(in.input.rear);
    EXPECT_TRUE(in.lock);  // the room's road lock
    // The request is cleared as it is handed to the race; left set, it would use an item on every
    // following step.
    EXPECT_FALSE(h.room.members.at(host).item_request);
    h.step();
    EXPECT_FALSE(h.room.race.humans.at(0).input.item);  // one request, one use
    EXPECT_EQ(h.room.race.humans.at(0).input.throttle, 0.75f);

    // Half a second after the last input the kart coasts until a new one comes.
    ASSERT_TRUE(h.run_until([&] { return h.room.race.humans.at(0).input.throttle == 0.0f; }, 1.0f));
    EXPECT_GE(h.room.room_clock - h.room.members.at(host).last_input_at, rooms::input_timeout);
    // The margin of 0.02 s allows for two steps of 1/120 s, since the timeout can only be noticed
    // at a step.
    EXPECT_LT(h.room.room_clock - h.room.members.at(host).last_input_at, rooms::input_timeout + 0.02f);
    h.send(host, cm::Drive{2, controls(1.0f)});
    h.step();
    EXPECT_EQ(h.room.race.humans.at(0).input.throttle, 1.0f);
}

// The public room lives as long as the server: after days of room clock a
// member's input still goes stale half a second (60 steps) after it came.
TEST(RoomSession, InputsGoStaleOnTimeAfterDaysOfRoomClock) {
    // The clock must be a double for this to hold. As a float it would have a spacing of 1/64 s at
    // 3 days, where each step of 1/120 s would round up to nearly twice its length, and of 0.25 s
    // at 30 days, where adding a step would change nothing and inputs would never go stale.
    for (const double days : {3.0, 30.0, 180.0}) {
        SCOPED_TRACE(days);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        h.launch_and_start(host);
        // The clock is moved before the input is sent, so the input is stamped with the late time.
        h.room.room_clock = days * 86400.0;
        h.send(host, cm::Drive{1, controls(1.0f)});
        h.step();
        ASSERT_EQ(h.room.race.humans.at(0).input.throttle, 1.0f);
        // The step that took the input counts as the first. Half a second is 60 steps, and two
        // more are allowed for rounding; the limit of 120 ends the loop if the input never goes
        // stale.
        int steps = 1;
        while (steps < 120 && h.room.race.humans.at(0).input.throttle != 0.0f) {
            h.step();
            ++steps;
        }
        EXPECT_GE(steps, 60);
        EXPECT_LE(steps, 62);
    }
}

TEST(RoomSession, UnloadedMembersKartsAreTheComputersWithComputerDrivers) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.launch_and_start(host);
    // Joining after the launch leaves the member without a loaded course until it sends Ready.
    // Until then its inputs must not reach the race, so there is no entry for kart 1 among the
    // humans.
    h.join(2, hello(31, "CAR_B", "Late"));
    h.send(2, cm::Drive{1, controls(1.0f)});
    h.steps(3);
    EXPECT_NE(h.room.race.karts[1].driver, race::DriverMode::Human);
    EXPECT_FALSE(h.room.race.humans.contains(1));
    // Ready and the new input arrive in the same step, and the kart is handed over and driven
    // within it.
    h.send(2, cm::Ready{});
    h.send(2, cm::Drive{2, controls(1.0f)});
    h.step();
    EXPECT_EQ(h.room.race.karts[1].driver, race::DriverMode::Human);
    EXPECT_EQ(h.room.race.humans.at(1).input.throttle, 1.0f);
}

TEST(RoomSession, ARescueWaitsForTheNextStepAndNeverQueues) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.launch_and_start(host);
    race::RaceKart& kart = h.room.race.karts[0];
    // Starts above 0 so that the reset to 0 by the rescue can be seen.
    kart.stuck = 2.0f;
    h.send(host, cm::Rescue{});
    h.step();
    EXPECT_GT(kart.respawning, 1.1f);
    EXPECT_EQ(kart.respawns, 1u);
    EXPECT_EQ(kart.stuck, 0.0f);
    EXPECT_FALSE(h.room.members.at(host).rescue);
    // Asked again while respawning: dropped, not kept for later.
    h.send(host, cm::Rescue{});
    h.step();
    EXPECT_EQ(kart.respawns, 1u);
    EXPECT_FALSE(h.room.members.at(host).rescue);
    // The countdown holds the world, the respawn with it.
    ASSERT_TRUE(h.run_until([&] { return !(kart.respawning > 0.0f); }, 5.0f));
    EXPECT_EQ(kart.respawns, 1u);
}

// Karts 2 and 5 stand at the same box, and kart order decides between them. A kart that is too
// high or respawning is passed over and the box goes to kart 5; one already holding an item still
// uses up the box, but no roulette starts for anyone.
TEST(RoomSession, TheFirstKartAtABoxTakesIt) {
    struct Case {
        const char* name;
        std::uint8_t held_item;   // of kart 2, the first at the box
        float kart2_height;       // above the box
        bool kart2_flying;
        bool kart2_respawning;
        std::optional<std::size_t> roulette;  // the kart whose roulette starts
        bool taken;
    };
    const Case cases[] = {
        {"first in kart order", 0, 0.0f, false, false, 2, true},
        {"holding an item it breaks the box", 5, 0.0f, false, false, std::nullopt, true},
        {"too high for a driving kart", 0, 35.0f, false, false, 5, true},
        {"not too high for a flying one", 0, 35.0f, true, false, 2, true},
        {"respawning karts pass through", 0, 0.0f, false, true, 5, true},
    };
    // The boxes near each kart come from the course's box index; a room
    // without one asks every box, with the same outcome.
    for (const bool indexed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(indexed ? "indexed" : "every box");
            RoomHarness h;
            h.join(host, hello(31, "CAR_A", "Host"));
            h.launch_and_start(host);
            h.take(host);
            ASSERT_TRUE(h.room.box_index);
            if (!indexed) h.room.box_index.reset();
            race::Race& race = h.room.race;
            const glm::vec3 box = h.room.box_positions[0];
            // Moves all karts to a row away from the box, so that only the two placed next can
            // reach it.
            for (std::size_t k = 0; k < 8; ++k) race.karts[k].pos = {-300.0f, 0.0f, -40.0f * static_cast<float>(k)};
            for (std::size_t k : {2u, 5u}) {
                race.karts[k].pos = box + glm::vec3(k == 2 ? 10.0f : -10.0f, 0.0f, 5.0f);
                race.karts[k].vel = glm::vec3(0.0f);
            }
            race.karts[2].pos.y += c.kart2_height;
            race.karts[2].flying = c.kart2_flying;
            race.karts[2].respawning = c.kart2_respawning ? 1.0f : 0.0f;
            race.items[2].item = c.held_item;
            h.step();
            // The full 3 s show that the cooldown is not shortened in the step that sets it.
            EXPECT_EQ(h.room.cooldowns[0], c.taken ? 3.0f : 0.0f);
            std::vector<network::ItemEvent> expected;
            if (c.roulette) expected.push_back(network::item_event::RouletteStart{*c.roulette});
            const auto events = only<sm::Events>(h.take(host));
            if (expected.empty()) {
                EXPECT_TRUE(events.empty());
            } else {
                ASSERT_EQ(events.size(), 1u);
                EXPECT_EQ(events[0].events, expected);
            }
            // Events are removed once sent; left in the race, they would go out again with the
            // next step.
            EXPECT_TRUE(race.events.empty());
            // The box counts down to its return.
            h.steps(30);
            EXPECT_GT(h.room.cooldowns[0], 0.0f);
            EXPECT_LT(h.room.cooldowns[0], 3.0f);
        }
    }
}

// The same request is made in the lobby, in the countdown and in the running race, and only the
// last may set the curled flag. Kart 1 then shows that a running race is not enough when its
// client's build lacks tricks.
TEST(RoomSession, StuntsOnlyInARunningRaceAndForBuildsWithTricks) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.join(2, hello(11, "CAR_B"));  // no tricks
    h.send(host, cm::FlightStunt{network::FlightStunt::Curl});
    h.step();
    EXPECT_EQ(h.room.race.karts[0].flips & kart::curled_flag, 0u);  // the lobby
    h.launch_and_start(host);
    ASSERT_LT(h.room.race.clock, 0.0f);
    h.send(host, cm::FlightStunt{network::FlightStunt::Curl});
    h.step();
    EXPECT_EQ(h.room.race.karts[0].flips & kart::curled_flag, 0u);  // the countdown
    ASSERT_TRUE(h.run_until([&] { return h.room.race.clock > 0.0f; }, 4.0f));
    h.send(host, cm::FlightStunt{network::FlightStunt::Curl});
    h.send(2, cm::FlightStunt{network::FlightStunt::Curl});
    h.step();
    EXPECT_NE(h.room.race.karts[0].flips & kart::curled_flag, 0u);
    EXPECT_EQ(h.room.race.karts[1].flips & kart::curled_flag, 0u);
}

// Shots from outside the race step (a restored room) never grow the list past the race's limit.
TEST(RoomSession, AtMost48ShotsAreKept) {
    RoomHarness h;
    h.join(host, hello(31, "CAR_A", "Host"));
    h.launch_and_start(host);
    std::vector<network::Shot> shots;
    // Ids run from 1 to 60 in list order. Keeping 48 drops the oldest 12, so 13 is the lowest that
    // may remain.
    for (std::uint32_t i = 0; i < 60; ++i) {
        network::Shot s;
        s.id = i + 1;
        s.kind = network::shot_kind::Green{};
        s.pos = {0.0f, 5.0f, -2000.0f - 10.0f * static_cast<float>(i)};  // far off the course
        shots.push_back(s);
    }
    h.room.race.shots = shots;
    h.step();
    // Only an upper bound, since the race step itself may also remove shots; the direct call
    // further down checks the exact number and order.
    ASSERT_LE(h.room.race.shots.size(), items::max_shots);
    for (const network::Shot& s : h.room.race.shots) EXPECT_GT(s.id, 12u);  // the newest are kept

    race::Race race;
    race.shots = shots;
    rooms::keep_room_shots(race);
    ASSERT_EQ(race.shots.size(), items::max_shots);
    EXPECT_EQ(race.shots.front().id, 13u);
    EXPECT_EQ(race.shots.back().id, 60u);
}

// A kart going absurdly fast shrinks the sub-steps, never without end.
TEST(RoomSession, SubStepsStayBoundedForAnyKartSpeed) {
    // A sub-step length derived from speed tends to 0 for the first two values, and NaN makes
    // every comparison false, so a plain limit on the number of sub-steps could be missed.
    for (float speed : {1.0e30f, INFINITY, NAN}) {
        SCOPED_TRACE(speed);
        RoomHarness h;
        h.join(host, hello(31, "CAR_A", "Host"));
        h.launch_and_start(host);
        // The countdown holds the world, so the speed would not matter before the clock passes 0.
        ASSERT_TRUE(h.run_until([&] { return h.room.race.clock > 0.0f; }, 4.0f));
        h.room.race.karts[3].vel = {speed, 0.0f, 0.0f};
        const float clock = h.room.race.clock;
        // The longest step a room takes, and so the one that needs the most sub-steps. That it
        // returns at all is half of the check; the race clock must move as well.
        h.step(0.1f);
        EXPECT_GT(h.room.race.clock, clock);
        h.steps(10);
    }
}

}  // namespace
