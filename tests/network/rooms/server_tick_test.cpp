// The server tick: the per-client message budget and channel order, the
// room-switch limit, unwrapping and refusing room commands, disconnecting
// senders of bad messages, wrapping room traffic per build, the room list
// and checkpoint timers, room kicks and the capped step.

#include "network/rooms/server_tick.hpp"

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "network/rooms/checkpoint.hpp"
#include "network/rooms/console.hpp"
#include "network/rooms/lobby.hpp"
#include "network/rooms/rules.hpp"
#include "server_rig.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dunevar;
using namespace rig;
using namespace std::chrono_literals;
namespace cm = network::client;
namespace sm = network::server;

// Compared as a whole, so a new wording on the server has to be repeated here.
const std::string switch_wait = "Please wait a moment before switching rooms again.";

// Keeps the order of arrival. Comparing the full list also catches a notice too many, not just a
// missing one.
std::vector<std::string> notices(const std::vector<Received>& got) {
    std::vector<std::string> out;
    for (const auto& n : only<sm::RoomNotice>(got)) out.push_back(n.text);
    return out;
}

// A client of this build, placed in the public room.
Client& racer(ServerRig& r, std::string name = "Ann") {
    Client& c = r.connect();
    // Without browsing the greeting leads straight into room 1. The round trip also brings back
    // the assignment that later sends are wrapped with.
    r.send(c, flash_hello("CAR_A", std::move(name), false));
    r.round_trip();
    EXPECT_TRUE(r.server.rooms.at(1).members.contains(c.id));
    return c;
}

// The controls stay the same and the sequence number varies, so a member's last_seq tells which
// message was applied last.
cm::Drive drive(std::uint32_t seq) {
    return cm::Drive{seq, network::Controls{0.5f, 0.0f, 0.0f, false, false, true}};
}

// Judged from the client's end, so the server has to keep ticking until the news has crossed the
// network.
bool disconnected(ServerRig& r, Client& c) {
    return r.tick_until([&] { return !c.transport.is_connected(); });
}

// The numbers tell the channels apart: 1 to 130 travel on channel 1, 200 to 202 on channel 0. Had
// channel 0 been read first, just 125 of channel 1 would have fitted into the first tick, and
// last_seq could not be 128.
TEST(ServerTick, ReadsAtMost128MessagesOfAClientPerTickReliableFirst) {
    ServerRig r;
    Client& c = racer(r);
    // Sent first, so that the order of sending cannot explain why channel 1 is read first.
    for (std::uint32_t seq = 200; seq < 203; ++seq) r.send(c, drive(seq), 0);
    for (std::uint32_t seq = 1; seq <= 130; ++seq) r.send(c, drive(seq), 1);
    // The reliable messages must all be waiting before the tick, or it could run out of messages
    // before it runs out of budget.
    ASSERT_TRUE(r.settle());

    r.tick();
    const rooms::RoomMember& m = r.server.rooms.at(1).members.at(c.id);
    EXPECT_EQ(m.last_seq, 128u);  // 128 of channel 1; channel 0 waits
    r.tick();
    // The last two of channel 1, then channel 0 (whose datagrams may be lost on a busy machine).
    EXPECT_TRUE(m.last_seq == 130u || (m.last_seq >= 200u && m.last_seq <= 202u)) << m.last_seq;
}

// Eight switches fit into a window of ten seconds. The eight at time 0 fill it, and the calls at 5
// and 10 are refused.
TEST(ServerTick, RoomSwitchLimit) {
    rooms::RoomClient c;
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(rooms::allow_room_switch(c, 0.0f));
    EXPECT_FALSE(rooms::allow_room_switch(c, 5.0f));
    EXPECT_EQ(c.switch_times.size(), 8u);             // a refusal records nothing
    EXPECT_FALSE(rooms::allow_room_switch(c, 10.0f));  // exactly 10 s earlier still counts
    EXPECT_TRUE(rooms::allow_room_switch(c, 10.5f));
    // At 10.5 the eight entries of time 0 have aged out and are removed, which leaves the new one.
    EXPECT_EQ(c.switch_times.size(), 1u);
}

TEST(ServerTick, NinthJoinIsRefusedOthersIgnored) {
    ServerRig r;
    r.server.rooms.emplace(2, rooms::make_room(r.server, "Two"));
    Client& c = r.connect();
    r.send(c, flash_hello("CAR_A", "Ann", true));
    r.round_trip();
    // Throws away the answers to the greeting, so the counts below cover the joins alone.
    r.take(c);
    // Alternating rooms makes each join a real move. The eighth (i = 7) leads to room 2 and the
    // ninth, back to room 1, is refused, so the client ends in room 2.
    for (int i = 0; i < 9; ++i) r.send(c, cm::JoinRoom{static_cast<std::uint64_t>(1 + i % 2)});
    r.round_trip();
    const auto got = r.take(c);
    EXPECT_EQ(notices(got), std::vector<std::string>{switch_wait});
    EXPECT_EQ(only<sm::RoomAssigned>(got).size(), 8u);
    EXPECT_EQ(r.server.clients.at(c.id).room, 2u);

    struct Case {
        const char* name;
        network::ClientMessage request;
    };
    const Case cases[] = {
        {"create", cm::CreateRoom{}},
        {"quick join", cm::QuickJoin{}},
        {"browse", cm::BrowseRooms{}},
    };
    // Unlike JoinRoom, these requests are refused without a notice, so the test has to show that
    // nothing moved: no assignment, no additional room, the same room for the client.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::uint64_t rooms_before = r.server.rooms.size();
        const auto room_before = r.server.clients.at(c.id).room;
        r.send(c, k.request);
        r.round_trip();
        const auto answer = r.take(c);
        EXPECT_TRUE(notices(answer).empty());
        EXPECT_TRUE(only<sm::RoomAssigned>(answer).empty());
        EXPECT_EQ(r.server.rooms.size(), rooms_before);
        EXPECT_EQ(r.server.clients.at(c.id).room, room_before);
    }

    // Ten seconds of server clock later the client may switch again.
    r.ticks(101, 100ms);
    // The 101 ticks of 0.1 s have moved the clock by 10.1 s, clear of the exact ten-second edge,
    // which would still count.
    r.send(c, cm::BrowseRooms{});
    r.round_trip();
    EXPECT_FALSE(r.server.clients.at(c.id).room);
}

// The clock adds up 1/120 s steps for as long as the server runs: after days
// of uptime the switch limit still lifts ten seconds later, not sooner, not never.
TEST(ServerTick, SwitchLimitKeepsTimeAfterDaysOfUptime) {
    // These uptimes would break a clock kept in float. Near 3 days (259200 s) floats lie 1/64 s
    // apart, so a step of 1/120 s would round up and time would run almost twice as fast. Near 30
    // days they lie 1/4 s apart and the step would vanish.
    for (const double days : {3.0, 30.0, 180.0}) {
        SCOPED_TRACE(days);
        ServerRig r;
        // Set before the joins, so that the switch times are recorded at this uptime as well.
        r.server.clock = days * 86400.0;
        r.server.rooms.emplace(2, rooms::make_room(r.server, "Two"));
        Client& c = r.connect();
        r.send(c, flash_hello("CAR_A", "Ann", true));
        r.round_trip();
        for (int i = 0; i < 8; ++i) r.send(c, cm::JoinRoom{static_cast<std::uint64_t>(1 + i % 2)});
        r.round_trip();
        // One tick handled the whole batch, so the eight entries share one time and expire
        // together.
        ASSERT_EQ(r.server.clients.at(c.id).switch_times.size(), 8u);
        r.take(c);

        // The next request is handled 1181 ticks (9.84 s) after the switches.
        r.ticks(1180);
        // The round trip adds the tick that handles the join: 1180 + 1 = 1181.
        r.send(c, cm::JoinRoom{1});
        r.round_trip();
        EXPECT_EQ(notices(r.take(c)), std::vector<std::string>{switch_wait});
        EXPECT_EQ(r.server.clients.at(c.id).room, 2u);

        // And this one 1202 ticks (10.02 s) after them.
        r.ticks(20);
        // Counted on from 1181: the 20 ticks above and the one in the round trip make 1202.
        r.send(c, cm::JoinRoom{1});
        r.round_trip();
        EXPECT_TRUE(notices(r.take(c)).empty());
        EXPECT_EQ(r.server.clients.at(c.id).room, 1u);
    }
}

// The join gets the same notice as the switch limit, while the other two requests get no answer.
// One notice for three requests and a single room at the end show both.
TEST(ServerTick, JoinBeforeGreetingIsRefused) {
    ServerRig r;
    Client& c = r.connect();
    r.send(c, cm::JoinRoom{1});
    r.send(c, cm::CreateRoom{});
    r.send(c, cm::BrowseRooms{});
    r.round_trip();
    EXPECT_EQ(notices(r.take(c)), std::vector<std::string>{switch_wait});
    EXPECT_EQ(r.server.rooms.size(), 1u);
    EXPECT_TRUE(c.transport.is_connected());
}

// This greeting puts the client into room 1 directly. Its request to browse is then ignored: it
// keeps its room, gets no assignment and is not sent a notice that it could not read.
TEST(ServerTick, OlderClientsCannotBrowse) {
    ServerRig r;
    Client& old = r.connect();
    r.send(old, cm::HelloIdentity{"CAR_A", "Old"});
    r.round_trip();
    r.take(old);
    r.send_raw(old, *network::encode_message(cm::BrowseRooms{}));
    r.round_trip();
    EXPECT_EQ(r.server.clients.at(old.id).room, 1u);
    EXPECT_TRUE(only<sm::RoomAssigned>(r.take(old)).empty());
}

// A RoomCommand may carry messages meant for a room. Messages that choose or create rooms, and a
// RoomCommand inside another, count as invalid and cost the sender its connection.
TEST(ServerTick, RoomCommands) {
    struct Case {
        const char* name;
        network::ClientMessage inner;
        bool disconnects;
    };
    const Case cases[] = {
        {"JoinRoom", cm::JoinRoom{1}, true},
        {"HelloRooms", cm::HelloRooms{"CAR_A", "X", true, {}}, true},
        {"CreateRoom", cm::CreateRoom{}, true},
        {"BrowseRooms", cm::BrowseRooms{}, true},
        {"RoomCommand", cm::RoomCommand{1, {1}}, true},
        {"HelloFlashRooms", cm::HelloFlashRooms{"CAR_A", "X", true, {}}, true},
        {"Ready", cm::Ready{}, false},
        {"HelloFlashIdentity", cm::HelloFlashIdentity{"CAR_A", "X"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new server for each case, since a disconnected client could not send the next one.
        ServerRig r;
        Client& c = racer(r);
        // Nested by hand and sent raw, because send would decide on the wrapping itself. Room 1 is
        // the sender's own, so the inner message alone decides the outcome.
        r.send_raw(c, *network::encode_message(cm::RoomCommand{1, *network::encode_message(k.inner)}));
        if (k.disconnects) {
            EXPECT_TRUE(disconnected(r, c));
            EXPECT_EQ(c.transport.disconnect_reason(), "invalid message");
        } else {
            r.round_trip();
            EXPECT_TRUE(c.transport.is_connected());
        }
    }
}

TEST(ServerTick, RoomCommandReachesTheRoomsQueueOfItsChannel) {
    ServerRig r;
    Client& c = racer(r);
    rooms::Room& pub = r.server.rooms.at(1);
    // Out of the room's client set the room leaves the queue alone, so the test can look at it.
    pub.mailbox.client_set.erase(c.id);
    // Both commands carry the same bytes, and the queue is later compared with them: the room gets
    // the inner message with the wrapper already taken off.
    const auto inner = *network::encode_message(drive(5));
    r.send_raw(c, *network::encode_message(cm::RoomCommand{1, inner}), 0);
    r.send_raw(c, *network::encode_message(cm::RoomCommand{2, inner}), 1);  // another room: dropped
    ASSERT_TRUE(r.tick_until([&] { return pub.mailbox.inbox.contains({c.id, 0}); }));
    // The wait above ends with channel 0. This makes sure the command for room 2 has been handled
    // too, so that its absence below means it was dropped.
    r.round_trip();
    EXPECT_EQ(pub.mailbox.inbox.at({c.id, 0}), (std::deque<rooms::Message>{inner}));
    const auto other = pub.mailbox.inbox.find({c.id, 1});
    // A queue that was never made and one that is empty both mean that nothing was delivered.
    EXPECT_TRUE(other == pub.mailbox.inbox.end() || other->second.empty());
    EXPECT_TRUE(c.transport.is_connected());
}

TEST(ServerTick, BadMessagesDisconnectWithoutAWord) {
    // A complete, valid message followed by one more byte: decoding has to use up the whole input.
    std::vector<std::uint8_t> trailing = *network::encode_message(cm::Ready{});
    trailing.push_back(0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"variant 32", {32}},
        {"empty", {}},
        {"trailing byte", trailing},
        {"bad bool", {2, 7}},
        {"room command of nothing", *network::encode_message(cm::RoomCommand{1, {}})},
        {"room command of garbage", *network::encode_message(cm::RoomCommand{1, {0xFF, 0xFF}})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ServerRig r;
        Client& c = racer(r);
        // Empties the inbox, so that a notice found later can only come from the messages sent
        // below.
        r.take(c);
        r.send_raw(c, k.bytes);
        r.send(c, cm::JoinRoom{7});  // never read: the sender is gone first
        EXPECT_TRUE(disconnected(r, c));
        EXPECT_TRUE(notices(r.take(c)).empty());
        // The client may see the end of the connection before the server has removed its entry, so
        // this is awaited as well. By then the room must have let the member go too.
        EXPECT_TRUE(r.tick_until([&] { return !r.server.clients.contains(c.id); }));
        EXPECT_FALSE(r.server.rooms.at(1).members.contains(c.id));
    }
}

TEST(ServerTick, RoomTrafficIsWrappedForThisBuildOnly) {
    ServerRig r;
    Client& now = racer(r, "Now");
    Client& old = r.connect();
    r.send(old, cm::HelloFlashIdentity{"CAR_B", "Old"});
    r.round_trip();
    ASSERT_TRUE(r.server.rooms.at(1).members.contains(old.id));
    r.take(now);
    r.take(old);
    const auto snapshots = [](const std::vector<Received>& got) {
        std::vector<Received> out;
        for (const Received& m : got) {
            if (std::holds_alternative<sm::Snapshot>(m.message)) out.push_back(m);
        }
        return out;
    };
    // take empties the inbox on each call, and the two clients may get their messages in different
    // ticks, so everything is collected here across ticks.
    std::vector<Received> now_got, old_got;
    ASSERT_TRUE(r.tick_until([&] {
        for (Received& m : r.take(now)) now_got.push_back(std::move(m));
        for (Received& m : r.take(old)) old_got.push_back(std::move(m));
        return !snapshots(now_got).empty() && !snapshots(old_got).empty() && !only<sm::Lobby>(now_got).empty() &&
               !only<sm::Lobby>(old_got).empty();
    }));
    for (const Received& m : snapshots(now_got)) {
        EXPECT_EQ(m.channel, 0);
        EXPECT_EQ(m.room, 1u);
    }
    for (const Received& m : snapshots(old_got)) {
        EXPECT_EQ(m.channel, 0);
        EXPECT_FALSE(m.room);
    }
    for (const Received& m : now_got) {
        if (std::holds_alternative<sm::Lobby>(m.message)) {
            EXPECT_EQ(m.room, 1u);
        }
    }
    // Here the whole inbox is checked: a wrapped message of any kind fails the test, and so does a
    // Directory.
    for (const Received& m : old_got) {
        EXPECT_FALSE(m.room);
        EXPECT_FALSE(std::holds_alternative<sm::Directory>(m.message));
    }
}

TEST(ServerTick, DirectoryTwiceASecondAlsoWhileRacing) {
    ServerRig r;
    Client& racing = racer(r);
    Client& browsing = r.connect();
    r.send(browsing, flash_hello("CAR_A", "B", true));
    r.round_trip();
    // Set by hand, so the directory reports a race without the loading and start of a real one.
    r.server.rooms.at(1).launched = true;
    r.server.rooms.at(1).started = true;
    // From zero, 130 ticks make about 1.08 s: directories fall due near 0.5 s and 1.0 s, and the
    // third, near 1.5 s, is out of reach.
    r.server.directory_timer = 0.0f;
    r.take(racing);
    r.take(browsing);
    r.ticks(130);  // a little over a second: the timer adds up 1/120 s steps in floats
    ASSERT_TRUE(r.settle());
    for (Client* c : {&racing, &browsing}) {
        const auto dirs = only<sm::Directory>(r.take(*c));
        ASSERT_EQ(dirs.size(), 2u);
        EXPECT_TRUE(dirs[0].rooms[0].racing);
    }
}

TEST(ServerTick, CheckpointTimer) {
    support::TempDir dir;
    {
        SCOPED_TRACE("no path: the timer runs, nothing is written");
        ServerRig r;
        r.ticks(25, 100ms);
        // 25 ticks of 0.1 s make 2.5 s. The timer has passed the two-second mark without going
        // back to zero, since no save took place.
        EXPECT_GT(r.server.checkpoint_timer, 2.0f);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    {
        SCOPED_TRACE("a path: written every 2 s");
        ServerRig r;
        const auto path = dir.path() / "state" / "server-rooms.bin";
        // A missing file is no error here, and from now on the server saves to this path. The
        // state folder does not exist yet either.
        ASSERT_TRUE(rooms::restore_room_checkpoint(r.server, path).ok());
        // 19 ticks stop at 1.9 s, just short of the interval; the twentieth completes it.
        r.ticks(19, 100ms);
        EXPECT_FALSE(std::filesystem::exists(path));
        r.ticks(1, 100ms);
        EXPECT_TRUE(std::filesystem::exists(path));
        // The staging file must not be left behind once the save is done.
        EXPECT_FALSE(std::filesystem::exists(rooms::checkpoint_staging_path(path)));
        EXPECT_EQ(r.server.checkpoint_timer, 0.0f);
    }
    {
        SCOPED_TRACE("a save that fails ends the tick");
        ServerRig r;
        const auto blocker = dir.path() / "file";
        ASSERT_TRUE(std::filesystem::exists(dir.write("file", std::vector<std::uint8_t>{1})));
        r.server.state_path = blocker / "server-rooms.bin";  // a folder where a file is
        // One step of 0.1 s takes this to 2.05 s, so the very next tick tries to save.
        r.server.checkpoint_timer = 1.95f;
        // Called directly, because the rig's own tick treats an error as a test failure.
        EXPECT_FALSE(rooms::tick_room_server(r.server, 100ms).ok());
    }
}

TEST(ServerTick, StepIsCappedForTheServersTimers) {
    ServerRig r;
    struct Case {
        std::chrono::nanoseconds elapsed;
        float step;
    };
    const Case cases[] = {{5s, 0.1f}, {100ms, 0.1f}, {8'333'334ns, 0.008333334f}, {0ns, 0.0f}};
    // The cases share one server, so each compares the change since its own start and not the
    // total.
    for (const Case& c : cases) {
        const double clock = r.server.clock;
        const float directory = r.server.directory_timer;
        r.tick(c.elapsed);
        EXPECT_NEAR(r.server.clock - clock, c.step, 1e-6);
        // A directory sent in this tick puts the timer back to zero, and the difference would then
        // say nothing about the step.
        if (r.server.directory_timer != 0.0f) {
            EXPECT_NEAR(r.server.directory_timer - directory, c.step, 1e-6);
        }
    }
}

TEST(ServerTick, RoomKicksDisconnect) {
    ServerRig r;
    rooms::Room& pub = r.server.rooms.at(1);
    // Eight members without a connection take slots 0 to 7 and fill the room, so the greeting
    // below finds no place.
    for (std::uint64_t slot = 0; slot < 8; ++slot) {
        rooms::RoomMember m;
        m.slot = slot;
        m.can = *rooms::greeting_capabilities(31);
        pub.members.emplace(900 + slot, m);
    }
    Client& c = r.connect();
    r.send(c, cm::HelloFlashIdentity{"CAR_A", "Ninth"});
    EXPECT_TRUE(disconnected(r, c));
    EXPECT_EQ(c.transport.disconnect_reason(), "removed by the room");
}

TEST(ServerTick, IdleRoomsCloseAfterFiveMinutes) {
    ServerRig r;
    // Starts a second short of the limit of 300 s, so the test need not tick through five minutes.
    r.server.rooms.emplace(2, rooms::make_room(r.server, "Two")).first->second.idle_time = 299.0f;
    r.ticks(9, 1s);  // capped at 0.1 s each
    EXPECT_TRUE(r.server.rooms.contains(2));
    // Nine capped ticks reached 299.9 s. Two more give 300.1 s, past the limit even if the float
    // sum is slightly off.
    r.ticks(2, 1s);
    EXPECT_FALSE(r.server.rooms.contains(2));
    EXPECT_TRUE(r.server.rooms.contains(1));
}

// Endless races whose racers have all gone end after the idle limit, also
// when they come back from a checkpoint after a restart.
TEST(ServerTick, AbandonedEndlessRacesEndAlsoAfterARestart) {
    support::TempDir dir;
    const auto path = dir.path() / "server-rooms.bin";
    {
        ServerRig before;
        before.server.rooms.emplace(2, rooms::make_room(before.server, "Two"));
        for (auto& [id, room] : before.server.rooms) {
            room.laps = network::lap_rule::Infinite{};
            // Comes after the lap rule and before the flags, because a room back in its lobby has
            // launched and started cleared.
            rooms::return_room_to_lobby(room);
            room.launched = room.started = true;
        }
        before.server.state_path = path;
        ASSERT_TRUE(rooms::save_room_checkpoint(before.server).ok());
    }
    ServerRig r;
    // The end of an abandoned race is announced on the console, and the captured text is searched
    // for that line below.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(rooms::restore_room_checkpoint(r.server, path).ok());
    // Without this the test could pass with a race that the checkpoint had lost.
    ASSERT_TRUE(r.server.rooms.at(2).started);
    // Four minutes and 55 seconds without anyone, as a restored room has after its reconnection wait.
    for (auto& [id, room] : r.server.rooms) room.idle_time = 295.0f;
    // 40 ticks of 0.1 s take the idle time from 295 s to 299 s, so both rooms must be untouched.
    r.ticks(40, 100ms);
    EXPECT_TRUE(r.server.rooms.contains(2));
    EXPECT_TRUE(r.server.rooms.at(1).started);
    // Another 2 s make 301 s. Room 2 is closed altogether, while room 1 stays open and just ends
    // its race.
    r.ticks(20, 100ms);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Returned to lobby for race"), std::string::npos) << out;
    EXPECT_FALSE(r.server.rooms.contains(2));
    EXPECT_FALSE(r.server.rooms.at(1).started);
    EXPECT_FALSE(r.server.rooms.at(1).launched);
}

// A connection that never greets loses its place after a few seconds; one
// whose greeting was refused stays, free to greet again.
TEST(ServerTick, ConnectionsThatNeverGreetAreClosed) {
    ServerRig r;
    Client& silent = r.connect();
    Client& refused = r.connect();
    Client& greeted = r.connect();
    // This car is answered with an error, which makes it a greeting that was made but refused.
    r.send(refused, flash_hello("BUS", "Old", true));
    r.send(greeted, flash_hello("CAR_A", "Ann", true));
    r.round_trip();
    ASSERT_EQ(only<sm::Error>(r.take(refused)).size(), 1u);
    r.ticks(45, 100ms);  // 4.5 s
    r.pump_clients();
    EXPECT_TRUE(silent.transport.is_connected());
    // One second more makes about 5.5 s, so the silent connection is closed somewhere between 4.5
    // s and here.
    r.ticks(10, 100ms);
    EXPECT_TRUE(disconnected(r, silent));
    EXPECT_EQ(silent.transport.disconnect_reason(), "no greeting");
    // Six more seconds would be enough to close the other two, if a refused or accepted greeting
    // did not take them off the waiting list.
    r.ticks(60, 100ms);
    EXPECT_TRUE(refused.transport.is_connected());
    EXPECT_TRUE(greeted.transport.is_connected());
    EXPECT_TRUE(r.server.ungreeted.empty());
}

// Join and leave churn prints each kind of console line 20 times a minute
// and sums up the rest when the minute is over.
TEST(ServerTick, ConsoleLinesOfOneKindAreBoundedPerMinute) {
    ServerRig r;
    std::string out;
    *r.server.console = rooms::ConsoleLines([&](std::string_view text) { out += text; });
    Client& c = r.connect();
    r.send(c, flash_hello("CAR_A", "Ann", true));
    r.round_trip();
    // The joins call the room functions directly instead of sending messages, so the limit on room
    // switches does not get in the way of 25 rounds.
    for (int i = 0; i < 25; ++i) {
        rooms::join_room(r.server, c.id, 1);
        r.tick();
        rooms::return_to_room_list(r.server, c.id);
    }
    std::string joins;
    for (int i = 0; i < 20; ++i) joins += "Slot 1 joined with CAR_A\n";
    // An exact comparison: joins 21 to 25 are held back, and leaving the room adds no line of its
    // own here.
    EXPECT_EQ(out, joins);
    // 600 ticks of 0.1 s are a full minute, after which the five held back are summed up in one
    // line.
    r.ticks(600, 100ms);
    EXPECT_EQ(out, joins + "\u2026 and 5 more like it\n");
    // A new minute starts its count afresh, so this join is printed again.
    rooms::join_room(r.server, c.id, 1);
    r.tick();
    EXPECT_EQ(out, joins + "\u2026 and 5 more like it\nSlot 1 joined with CAR_A\n");
}

TEST(ServerTick, ALaunchThatFailsStaysInItsRoom) {
    ServerRig r;
    Client& host = racer(r);
    rooms::Room& pub = r.server.rooms.at(1);
    network::LobbyOptions options = rooms::room_options(pub);
    options.course = 5;  // passes the checks, fails to build
    r.send(host, cm::ConfigureStars{options, network::lap_rule::TrackDefault{}, network::StarTarget::Off});
    r.send(host, cm::LobbyReady{true});
    r.round_trip();
    // Shows that the room accepted the course, so the error below can only come from the launch.
    ASSERT_EQ(pub.config.course, 5u);
    r.take(host);
    r.send(host, cm::Launch{});
    r.round_trip();
    std::vector<std::string> errors;
    for (const auto& e : only<sm::Error>(r.take(host))) errors.push_back(e.text);
    EXPECT_EQ(errors, std::vector<std::string>{"course 5 cannot be built"});
    EXPECT_FALSE(pub.launched);
    // The rig fails the test if a tick returns an error, so these also show that the failed launch
    // did not upset the server.
    r.ticks(30);
    EXPECT_TRUE(host.transport.is_connected());
}

TEST(ServerTick, RoomMessageThatOutgrowsItsWrapperIsDropped) {
    ServerRig r;
    Client& c = racer(r);
    r.take(c);
    rooms::Room& pub = r.server.rooms.at(1);
    // A room message of the whole limit leaves no room for the RoomPacket around it.
    pub.mailbox.outbox.push_back({c.id, 1, rooms::Message(network::MESSAGE_LIMIT, 0)});
    // Queued behind the oversized message, to show that dropping one does not hold up the next.
    pub.mailbox.outbox.push_back({c.id, 1, *network::encode_message(sm::RoomNotice{"after"})});
    testing::internal::CaptureStderr();
    r.round_trip();
    const std::string err = testing::internal::GetCapturedStderr();
    // Searched for by its beginning, since the rest of the line depends on the client's id.
    EXPECT_NE(err.find("dunevar: a message of room 1 for client"), std::string::npos) << err;
    EXPECT_EQ(notices(r.take(c)), std::vector<std::string>{"after"});
    EXPECT_TRUE(c.transport.is_connected());
}

}  // namespace
