// The room server: its start, greetings of both kinds, joins with their
// refusals, room creation and Quick Join, the room list, departures and the
// closing of idle rooms.

#include "network/rooms/room_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "network/rooms/rules.hpp"
#include "server_rig.hpp"
#include "support/fake_sources.hpp"

namespace {

using namespace dunevar;
using namespace rig;
namespace cm = network::client;
namespace sm = network::server;

// Picks out the texts of room notices, which tell a client why a join or creation was refused
// while it stays known to the server.
std::vector<std::string> notices(const std::vector<Received>& got) {
    std::vector<std::string> out;
    for (const auto& n : only<sm::RoomNotice>(got)) out.push_back(n.text);
    return out;
}

// Picks out the texts of errors, which here accompany a refused greeting: the sender then has no
// entry among the server's clients.
std::vector<std::string> errors(const std::vector<Received>& got) {
    std::vector<std::string> out;
    for (const auto& e : only<sm::Error>(got)) out.push_back(e.text);
    return out;
}

// Greets with a room hello and lets the server answer.
Client& greeted(ServerRig& r, std::string car = "CAR_A", std::string name = "Ann", bool browse = true) {
    Client& c = r.connect();
    r.send(c, flash_hello(std::move(car), std::move(name), browse));
    // Once this returns, the server has handled the greeting. Its answer is still waiting at the
    // client, so tests that look at later messages take it first.
    r.round_trip();
    return c;
}

// A client id that is routed to a room without a connection behind it.
void fill_mailbox(rooms::Room& room, std::size_t n, ClientId first = 900) {
    // Whether a room is full is judged by client_set, so bare ids are enough to fill it. They
    // start at 900 by default to stay apart from the rig's real clients; filling two rooms at once
    // calls for separate ranges.
    for (std::size_t i = 0; i < n; ++i) room.mailbox.client_set.insert(first + i);
}

TEST(RoomServer, StartRefusals) {
    struct Case {
        const char* name;
        std::size_t course;
        float speed;
        const char* error;
    };
    // The two numeric speeds lie just outside the range or well below it. NaN is listed on its own
    // because it compares false with both bounds, so a check that only asks for too low or too
    // high would let it through.
    const Case cases[] = {
        {"slow", 1, 150.0f, "speed must be 200..20,000 MPH"},
        {"fast", 1, 20001.0f, "speed must be 200..20,000 MPH"},
        {"not a number", 1, NAN, "speed must be 200..20,000 MPH"},
        {"arena", 17, 400.0f, "server needs a race course"},
        {"course that fails", 5, 400.0f, "course 5 cannot be built"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = rooms::start_room_server({network::IpAddress::v4(127, 0, 0, 1), 0},
                                                std::make_shared<support::FakeCourses>(), support::FakeCars(),
                                                c.course, c.speed);
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().short_form(), c.error);
    }

    ServerRig taken;
    // The address is read back from the running server, so the second start asks for exactly the
    // one already in use and must fail at binding.
    const network::SocketAddress address = rooms::first_listen_address(taken.server);
    auto twice = rooms::start_room_server(address, std::make_shared<support::FakeCourses>(), support::FakeCars(), 1,
                                          400.0f);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message(), "binding UDP " + address.text());
}

TEST(RoomServer, StartsWithThePublicRoomOnly) {
    ServerRig r;
    const rooms::RoomServer& s = r.server;
    ASSERT_EQ(s.rooms.size(), 1u);
    EXPECT_EQ(s.rooms.at(1).name, "Public room");
    // The public room has id 1, so the first room a client creates gets id 2.
    EXPECT_EQ(s.next_room_id, 2u);
    EXPECT_EQ(s.max_rooms, 8u);
    EXPECT_FALSE(s.state_path);
    EXPECT_TRUE(s.clients.empty());
    EXPECT_EQ(rooms::first_listen_address(s).ip, network::IpAddress::v4(127, 0, 0, 1));
    // The address is the one really bound, so its port is a usable number and not 0.
    EXPECT_NE(rooms::first_listen_address(s).port, 0);
}

TEST(RoomServer, MaxRooms) {
    ServerRig r;
    // Zero, one past the top and a value too big for 32 bits are refused, and a refusal must leave
    // the limit at its starting value of 8.
    for (std::uint64_t n : {0ull, 33ull, 1ull << 40}) {
        SCOPED_TRACE(n);
        const auto set = rooms::set_max_rooms(r.server, n);
        ASSERT_FALSE(set.ok());
        EXPECT_EQ(set.error().message(), "max rooms must be 1..=32");
        EXPECT_EQ(r.server.max_rooms, 8u);
    }
    // Both ends of the range are accepted, as is a value between them.
    for (std::uint64_t n : {1ull, 5ull, 32ull}) {
        EXPECT_TRUE(rooms::set_max_rooms(r.server, n).ok());
        EXPECT_EQ(r.server.max_rooms, n);
    }
}

TEST(RoomServer, RoomHelloPlacesTheClient) {
    // The three blocks below share this server, so clients from earlier blocks are still connected
    // in later ones.
    ServerRig r;
    {
        SCOPED_TRACE("browse: no room, the list");
        // Browsing asks for no room, so the room list is the whole answer and the client stays
        // without one.
        Client& c = greeted(r, "CAR_A", "Ann", true);
        const auto got = r.take(c);
        ASSERT_EQ(got.size(), 1u);
        const auto dir = only<sm::Directory>(got);
        ASSERT_EQ(dir.size(), 1u);
        EXPECT_EQ(dir[0].max_rooms, 8u);
        ASSERT_EQ(dir[0].rooms.size(), 1u);
        EXPECT_EQ(dir[0].rooms[0], (network::RoomInfo{1, "Public room", 1, 0, false, false}));
        const rooms::RoomClient& rc = r.server.clients.at(c.id);
        EXPECT_FALSE(rc.room);
        EXPECT_TRUE(rc.rooms_mode && rc.can_shadow && rc.can_deviljin && rc.can_flash);
        EXPECT_EQ(rc.name, "Ann");
    }
    {
        SCOPED_TRACE("Quick Join: the public room, then the list, then the room's traffic wrapped");
        // Without browsing the client is placed at once. The public room is the only one there is,
        // so Quick Join must pick it.
        Client& c = greeted(r, "CAR_B", "Bob", false);
        const auto got = r.take(c);
        ASSERT_GE(got.size(), 3u);
        // The assignment has to come first: it tells the client which room it is in before that
        // room's own messages arrive.
        EXPECT_EQ(std::get<sm::RoomAssigned>(got[0].message), (sm::RoomAssigned{1, "Public room"}));
        EXPECT_TRUE(std::holds_alternative<sm::Directory>(got[1].message));
        const auto welcome = only<sm::Welcome>(got);
        ASSERT_EQ(welcome.size(), 1u);
        for (const Received& m : got) {
            if (std::holds_alternative<sm::Welcome>(m.message)) {
                // Clients that know about rooms get room traffic tagged with the room's id, here
                // 1.
                EXPECT_EQ(m.room, 1u);
            }
        }
        EXPECT_EQ(r.server.clients.at(c.id).room, 1u);
        EXPECT_TRUE(r.server.rooms.at(1).members.contains(c.id));
    }
    {
        SCOPED_TRACE("a repeated hello changes nothing");
        Client& c = r.connect();
        r.send(c, flash_hello("CAR_A", "Cy", true));
        r.round_trip();
        // The first answer is cleared away, so an empty take after the second hello proves that
        // nothing was sent for it.
        r.take(c);
        // The second hello changes car, name and browse flag. Had it been handled, the client
        // would now be in the public room with CAR_B.
        r.send(c, flash_hello("CAR_B", "Other", false));
        r.round_trip();
        EXPECT_TRUE(r.take(c).empty());
        EXPECT_EQ(r.server.clients.at(c.id).car, "CAR_A");
        EXPECT_FALSE(r.server.clients.at(c.id).room);
    }
}

TEST(RoomServer, HelloNamesAndVehicles) {
    struct Case {
        const char* name;
        std::string car;
        std::string given;
        std::optional<std::string> kept;  // none: refused
    };
    // Names are repaired and vehicles are not. The name loses characters outside the filter and
    // its outer spaces, is cut from 30 to 24 characters, and becomes "Racer" when nothing is left.
    // A vehicle id must match exactly, so "car_a" is refused like "BUS".
    const Case cases[] = {
        {"plain", "CAR_A", "Ann", "Ann"},
        {"filtered and trimmed", "CAR_A", "  J*o!  ", "Jo"},
        {"nothing left", "CAR_A", "*!*", "Racer"},
        {"long", "CAR_A", std::string(30, 'x'), std::string(24, 'x')},
        {"unknown vehicle", "BUS", "Ann", std::nullopt},
        {"case matters", "car_a", "Ann", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRig r;
        Client& cl = greeted(r, c.car, c.given, true);
        const auto got = r.take(cl);
        if (!c.kept) {
            EXPECT_EQ(errors(got), std::vector<std::string>{"Unknown vehicle. Update DUNEVAR."});
            EXPECT_FALSE(r.server.clients.contains(cl.id));
            // The refused client loses its entry but not its connection, so the error can still
            // reach it.
            EXPECT_TRUE(cl.transport.is_connected());
            continue;
        }
        EXPECT_EQ(r.server.clients.at(cl.id).name, *c.kept);
    }
}

TEST(RoomServer, ResumeRejoinsAnExistingRoom) {
    ServerRig r;
    // The room is put in by hand under id 4; no room has id 9, so the hellos below that ask for 9
    // name a room that is gone.
    r.server.rooms.emplace(4, rooms::make_room(r.server, "Old room"));
    Client& back = r.connect();
    // Ann asks to browse and also names room 4. The room exists, so resuming wins over browsing
    // and she is placed in it.
    r.send(back, flash_hello("CAR_A", "Ann", true, 4));
    Client& gone = r.connect();
    // Bob does not browse, so a resume that cannot be met turns into Quick Join. He ends up beside
    // Ann, which depends on her hello being handled before his.
    r.send(gone, flash_hello("CAR_A", "Bob", false, 9));
    Client& browsing = r.connect();
    // With browsing on, the same missing room leaves the client without a room instead of placing
    // it elsewhere.
    r.send(browsing, flash_hello("CAR_A", "Cy", true, 9));
    r.round_trip();
    EXPECT_EQ(r.server.clients.at(back.id).room, 4u);
    EXPECT_EQ(r.server.clients.at(gone.id).room, 4u);  // Quick Join instead, without a word: the room with company
    EXPECT_FALSE(r.server.clients.at(browsing.id).room);
    EXPECT_TRUE(notices(r.take(gone)).empty());
}

TEST(RoomServer, OlderClientsGoToThePublicRoomUnwrapped) {
    ServerRig r;
    Client& old = r.connect();
    // This greeting knows nothing of rooms. The server sends the client to room 1 and keeps no car
    // or name for it, yet the room still seats it as a member.
    r.send(old, cm::HelloExotica{"CAR_A"});
    r.round_trip();
    const rooms::RoomClient& rc = r.server.clients.at(old.id);
    EXPECT_EQ(rc.room, 1u);
    EXPECT_FALSE(rc.rooms_mode);
    EXPECT_TRUE(rc.car.empty() && rc.name.empty());
    const auto got = r.take(old);
    ASSERT_EQ(only<sm::Welcome>(got).size(), 1u);
    // The room id stays empty on each message, because such a client could not read the wrapped
    // form.
    for (const Received& m : got) EXPECT_FALSE(m.room) << "wrapped";
    EXPECT_TRUE(only<sm::Directory>(got).empty());
    EXPECT_TRUE(r.server.rooms.at(1).members.contains(old.id));

    // The public room holds 8 clients at most.
    fill_mailbox(r.server.rooms.at(1), 7);
    Client& late = r.connect();
    // An older client gets no room list, so there is no other place for it when the public room is
    // full. It is refused with an error and forgotten, where a newer client would get a notice and
    // stay.
    r.send(late, cm::HelloFlashIdentity{"CAR_A", "Late"});
    r.round_trip();
    EXPECT_EQ(errors(r.take(late)),
              std::vector<std::string>{"Public room is full. Update DUNEVAR to choose another room."});
    EXPECT_FALSE(r.server.clients.contains(late.id));
}

TEST(RoomServer, OlderCapabilitiesByHello) {
    struct Case {
        network::ClientMessage hello;
        bool shadow, deviljin, flash;
    };
    // The three abilities build on each other: the Devil Jin greeting brings Shadow with it, and
    // the Flash greeting brings both. The first two greetings bring none.
    const Case cases[] = {
        {cm::Hello{"CAR_A"}, false, false, false},
        {cm::HelloIdentity{"CAR_A", "A"}, false, false, false},
        {cm::HelloShadowIdentity{"CAR_A", "A"}, true, false, false},
        {cm::HelloDevilJinIdentity{"CAR_A", "A"}, true, true, false},
        {cm::HelloFlashIdentity{"CAR_A", "A"}, true, true, true},
    };
    // One server takes all five clients, which stays below the eight that fit in the public room.
    ServerRig r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hello.index());
        Client& cl = r.connect();
        r.send(cl, c.hello);
        r.round_trip();
        const rooms::RoomClient& rc = r.server.clients.at(cl.id);
        EXPECT_EQ(rc.can_shadow, c.shadow);
        EXPECT_EQ(rc.can_deviljin, c.deviljin);
        EXPECT_EQ(rc.can_flash, c.flash);
    }
}

TEST(RoomServer, JoinRefusals) {
    // The expected texts are built with the server's own address function, so they follow it if
    // the address changes.
    const std::string web = rooms::web_build_address();
    const std::string flash = "Flash needs the latest DUNEVAR for everyone in this room. Update the app or reload " + web + ".";
    const std::string shadow = "Shadow needs the latest DUNEVAR for everyone in this room. Update the app or reload " + web + ".";
    const std::string deviljin =
        "Devil Jin needs the latest DUNEVAR for everyone in this room. Update the app or reload " + web + ".";
    ServerRig r;
    rooms::Room& two = r.server.rooms.emplace(2, rooms::make_room(r.server, "Two")).first->second;

    {
        SCOPED_TRACE("closed");
        Client& c = greeted(r);
        // The answer to the hello is thrown away, so the notices read below come from the join
        // alone.
        r.take(c);
        // No room 7 was ever made; a missing id is answered the same way as a closed room.
        rooms::join_room(r.server, c.id, 7);
        ASSERT_TRUE(r.settle());
        EXPECT_EQ(notices(r.take(c)), std::vector<std::string>{"That room has closed. Choose another room."});
    }
    {
        SCOPED_TRACE("full: the ninth client");
        // Eight ids without members already fill the room, so the client joining next is the
        // ninth.
        fill_mailbox(two, 8);
        Client& c = greeted(r);
        r.take(c);
        rooms::join_room(r.server, c.id, 2);
        ASSERT_TRUE(r.settle());
        EXPECT_EQ(notices(r.take(c)), std::vector<std::string>{"That room is full. Choose another room or Quick Join."});
        EXPECT_FALSE(r.server.clients.at(c.id).room);
        two.mailbox.client_set.clear();
    }
    struct Case {
        const char* name;
        std::size_t member_hello;  // variant of the member already in room 2
        std::string member_car;
        std::string configured;    // a car slot 7 of room 2 races, "" for none
        network::ClientMessage hello;
        std::string notice;        // "" joins
    };
    // The check runs both ways. The newcomer's car must be one that the member already there can
    // show, and the newcomer must be able to show the cars the room has configured. For example, a
    // member with greeting 29 cannot show Flash, so a Flash driver is refused, while a member with
    // greeting 31 lets the same driver in.
    const Case cases[] = {
        {"Flash driver, Devil Jin member", 29, "CAR_A", "", cm::HelloFlashRooms{"FLASH", "F", true, {}}, flash},
        {"Flash driver, Flash member", 31, "CAR_A", "", cm::HelloFlashRooms{"FLASH", "F", true, {}}, ""},
        {"no Shadow, configured Shadow", 31, "CAR_A", "SHADOW", cm::HelloRooms{"CAR_B", "S", true, {}}, shadow},
        {"Shadow shown, configured Shadow", 31, "CAR_A", "SHADOW", cm::HelloShadowRooms{"CAR_B", "S", true, {}}, ""},
        {"Shadow driver, older member", 19, "CAR_A", "", cm::HelloShadowRooms{"SHADOW", "S", true, {}}, shadow},
        {"no Devil Jin, configured", 31, "CAR_A", "DEVILJIN", cm::HelloShadowRooms{"CAR_B", "D", true, {}}, deviljin},
        {"no Flash, configured", 31, "CAR_A", "FLASH", cm::HelloDevilJinRooms{"CAR_B", "D", true, {}}, flash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRig s;
        rooms::Room& room = s.server.rooms.emplace(2, rooms::make_room(s.server, "Two")).first->second;
        // Each slot is set to a plain car first, since a special car in the room's own line-up
        // could cause a refusal the case does not mean. Slot 7 then gets the special one, if the
        // case has any.
        for (auto& car : room.config.cars) car.id = "CAR_A";
        if (!c.configured.empty()) room.config.cars[7].id = c.configured;
        // The member is written straight into the room with the abilities of its greeting, so no
        // greeting has to pass through the server. It needs an entry in client_set as well, as a
        // real member has.
        rooms::RoomMember member;
        member.slot = 0;
        member.can = *rooms::greeting_capabilities(c.member_hello);
        room.members.emplace(900, member);
        room.mailbox.client_set.insert(900);

        Client& cl = s.connect();
        s.send(cl, c.hello);
        s.round_trip();
        // Clears the answer to the hello, so the count of assignments below covers this join only.
        s.take(cl);
        rooms::join_room(s.server, cl.id, 2);
        ASSERT_TRUE(s.settle());
        const auto got = s.take(cl);
        if (c.notice.empty()) {
            EXPECT_TRUE(notices(got).empty());
            EXPECT_EQ(s.server.clients.at(cl.id).room, 2u);
            ASSERT_EQ(only<sm::RoomAssigned>(got).size(), 1u);
            EXPECT_EQ(only<sm::RoomAssigned>(got)[0], (sm::RoomAssigned{2, "Two"}));
        } else {
            EXPECT_EQ(notices(got), std::vector<std::string>{c.notice});
            EXPECT_FALSE(s.server.clients.at(cl.id).room);
            // A refused client must not stay routed, or the room would go on queueing messages for
            // it and counting it as present.
            EXPECT_FALSE(room.mailbox.client_set.contains(cl.id));
        }
    }
}

TEST(RoomServer, JoiningTheSameRoomSendsNothing) {
    ServerRig r;
    Client& c = greeted(r, "CAR_A", "Ann", false);
    // These ticks let the traffic of the first join run out, so that it is not taken for an answer
    // to the second.
    r.ticks(3);
    ASSERT_TRUE(r.settle());
    r.take(c);
    rooms::join_room(r.server, c.id, 1);
    // Packets are sent by hand, without a tick, so anything the join queued goes out while the
    // rooms themselves do not run.
    r.server.transport.send_packets();
    ASSERT_TRUE(r.settle());
    // Channel 0 is the unreliable one and may still bring a late packet from the earlier ticks. An
    // assignment or a welcome would show up on another channel.
    for (const Received& m : r.take(c)) EXPECT_EQ(m.channel, 0) << "a reliable message";
    EXPECT_TRUE(r.server.rooms.at(1).members.contains(c.id));
}

TEST(RoomServer, JoiningMovesTheClientAndItsKart) {
    ServerRig r;
    Client& c = greeted(r, "CAR_B", "Ann", false);
    // Checked first, so that the departure tested below is a real one.
    ASSERT_TRUE(r.server.rooms.at(1).members.contains(c.id));
    r.server.rooms.emplace(2, rooms::make_room(r.server, "Two"));
    // Drops the public room's messages, so that the first message read later belongs to the move.
    r.take(c);
    rooms::join_room(r.server, c.id, 2);
    r.round_trip();
    const rooms::Room& pub = r.server.rooms.at(1);
    const rooms::Room& two = r.server.rooms.at(2);
    EXPECT_FALSE(pub.members.contains(c.id));
    EXPECT_FALSE(pub.mailbox.client_set.contains(c.id));
    EXPECT_EQ(pub.humans.at("Ann"), 0u);  // the old room keeps the named player's slot
    ASSERT_TRUE(two.members.contains(c.id));
    EXPECT_EQ(two.members.at(c.id).name, "Ann");
    // The client sends no second greeting for the new room, so its name, car and abilities have to
    // be handed over by the server.
    EXPECT_TRUE(two.members.at(c.id).can.flash);
    // The kart is found through the member's slot, because the new room gives out a slot of its
    // own.
    EXPECT_EQ(two.config.cars[two.members.at(c.id).slot].id, "CAR_B");
    const auto got = r.take(c);
    ASSERT_FALSE(got.empty());
    // As with a first placement, the assignment comes ahead of the new room's welcome.
    EXPECT_EQ(std::get<sm::RoomAssigned>(got[0].message), (sm::RoomAssigned{2, "Two"}));
    // The slot in a welcome is an index into the configuration sent with it, so a client finds its
    // own car there straight away.
    for (const auto& w : only<sm::Welcome>(got)) EXPECT_EQ(w.config.cars[w.slot].id, "CAR_B");
}

TEST(RoomServer, CreateRoom) {
    ServerRig r;
    Client& c = greeted(r, "CAR_A", "Racer");
    r.take(c);
    rooms::create_room(r.server, c.id);
    r.round_trip();
    ASSERT_TRUE(r.server.rooms.contains(2));
    // The room is named after its creator, and the creator is moved into it in the same call.
    EXPECT_EQ(r.server.rooms.at(2).name, "Racer's room");
    EXPECT_EQ(r.server.next_room_id, 3u);
    EXPECT_EQ(r.server.clients.at(c.id).room, 2u);
    EXPECT_TRUE(r.server.rooms.at(2).members.contains(c.id));

    // An id is never given twice, even after its room has gone.
    r.server.rooms.erase(2);
    // The client is taken out of the erased room by hand, so that it does not point to a room that
    // no longer exists. The next creation must then use id 3, although 2 is free again.
    r.server.clients.at(c.id).room.reset();
    rooms::create_room(r.server, c.id);
    EXPECT_TRUE(r.server.rooms.contains(3));
}

TEST(RoomServer, RoomLimit) {
    const std::string limit = "The server's room limit is reached. Join an existing room.";
    {
        SCOPED_TRACE("one room: the public room counts");
        ServerRig r;
        // With a limit of 1 the public room uses up the whole allowance.
        ASSERT_TRUE(rooms::set_max_rooms(r.server, 1).ok());
        Client& c = greeted(r);
        r.take(c);
        rooms::create_room(r.server, c.id);
        ASSERT_TRUE(r.settle());
        EXPECT_EQ(notices(r.take(c)), std::vector<std::string>{limit});
        SCOPED_TRACE("Quick Join with the public room full");
        // With no room left to join, Quick Join would have to open a new one. The limit forbids
        // that, so it ends in the same notice as a direct creation.
        fill_mailbox(r.server.rooms.at(1), 8);
        rooms::quick_join(r.server, c.id);
        ASSERT_TRUE(r.settle());
        EXPECT_EQ(notices(r.take(c)), std::vector<std::string>{limit});
        EXPECT_EQ(r.server.rooms.size(), 1u);
    }
    {
        SCOPED_TRACE("no fresh id left");
        ServerRig r;
        Client& c = greeted(r);
        r.take(c);
        // The highest id cannot be given out, because the counter would then wrap round to 0. The
        // server answers as if the room limit were reached and adds no room.
        r.server.next_room_id = std::numeric_limits<std::uint64_t>::max();
        rooms::create_room(r.server, c.id);
        ASSERT_TRUE(r.settle());
        EXPECT_EQ(notices(r.take(c)), std::vector<std::string>{limit});
        EXPECT_EQ(r.server.rooms.size(), 1u);
    }
}

TEST(RoomServer, QuickJoinPrefersLobbiesWithCompany) {
    ServerRig r;
    Client& a = greeted(r, "CAR_A", "Ann");
    Client& b = greeted(r, "CAR_A", "Bob");
    Client& c = greeted(r, "CAR_A", "Cy");
    r.server.rooms.emplace(2, rooms::make_room(r.server, "Two"));
    r.server.rooms.emplace(3, rooms::make_room(r.server, "Three"));
    rooms::Room& pub = r.server.rooms.at(1);
    // The public room has the most clients, three, but its race is launched. Room 3 is a lobby
    // with two and room 2 an empty lobby, so a choice by head count alone would go wrong.
    pub.launched = true;
    fill_mailbox(pub, 3, 900);
    fill_mailbox(r.server.rooms.at(3), 2, 910);

    rooms::quick_join(r.server, a.id);
    EXPECT_EQ(r.server.clients.at(a.id).room, 3u);

    // With room 3 gone, the choice is between the empty lobby and the launched room with three
    // clients. The lobby still wins, so being in a lobby counts before company.
    r.server.rooms.erase(3);
    rooms::quick_join(r.server, b.id);
    EXPECT_EQ(r.server.clients.at(b.id).room, 2u);

    // Full rooms are passed over.
    rooms::Room& two = r.server.rooms.at(2);
    // Bob is already in room 2, so seven more ids bring it to eight.
    fill_mailbox(two, 7, 920);
    rooms::quick_join(r.server, c.id);
    EXPECT_EQ(r.server.clients.at(c.id).room, 1u);  // launched, but the only one with room left

    // So are rooms the client's build cannot show.
    Client& d = r.connect();
    // This hello brings no ability to show Shadow, which is what keeps the client out of the next
    // room.
    r.send(d, cm::HelloRooms{"CAR_A", "Dee", true, {}});
    r.round_trip();
    rooms::Room& four = r.server.rooms.emplace(4, rooms::make_room(r.server, "Four")).first->second;
    // Room 4 is an empty lobby and would be preferred, but one configured Shadow rules it out.
    // Room 2 is full, so the launched public room is left.
    four.config.cars[7].id = "SHADOW";
    rooms::quick_join(r.server, d.id);
    EXPECT_EQ(r.server.clients.at(d.id).room, 1u);
}

TEST(RoomServer, ReturnToTheRoomList) {
    ServerRig r;
    Client& c = greeted(r, "CAR_A", "Ann", false);
    r.take(c);
    rooms::return_to_room_list(r.server, c.id);
    ASSERT_TRUE(r.settle());
    const auto got = r.take(c);
    // Exactly two messages are expected, in this order: the client leaves its room first and then
    // gets the list to choose from.
    ASSERT_EQ(got.size(), 2u);
    // An assignment with no id and an empty name tells the client that it is in no room.
    EXPECT_EQ(std::get<sm::RoomAssigned>(got[0].message), (sm::RoomAssigned{std::nullopt, ""}));
    EXPECT_TRUE(std::holds_alternative<sm::Directory>(got[1].message));
    EXPECT_FALSE(r.server.clients.at(c.id).room);
    EXPECT_FALSE(r.server.rooms.at(1).members.contains(c.id));
    // Membership and routing are separate records, and leaving has to clear both.
    EXPECT_FALSE(r.server.rooms.at(1).mailbox.client_set.contains(c.id));
}

TEST(RoomServer, DirectoryRows) {
    ServerRig r;
    rooms::Room& two = r.server.rooms.emplace(2, rooms::make_room(r.server, "Two")).first->second;
    two.launched = true;
    two.laps = network::lap_rule::Infinite{};
    two.config.course = 7;
    // The player count of a row comes from the members: these two have no entry in client_set and
    // are still counted. The test for a full room goes by client_set instead.
    two.members.emplace(900, rooms::RoomMember{});
    two.members.emplace(901, rooms::RoomMember{});
    const auto rows = rooms::room_directory(r.server);
    // Rows come in order of room id, the public room first.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (network::RoomInfo{1, "Public room", 1, 0, false, false}));
    EXPECT_EQ(rows[1], (network::RoomInfo{2, "Two", 7, 2, true, true}));
}

TEST(RoomServer, DisconnectLeavesTheRoom) {
    ServerRig r;
    Client& c = greeted(r, "CAR_A", "Ann", false);
    const ClientId id = c.id;
    ASSERT_TRUE(r.server.rooms.at(1).members.contains(id));
    c.transport.disconnect("bye");
    // The server learns of the disconnection only while it ticks, so the test waits for the
    // client's entry to go before it looks at the room.
    ASSERT_TRUE(r.tick_until([&] { return !r.server.clients.contains(id); }));
    EXPECT_FALSE(r.server.rooms.at(1).members.contains(id));
    EXPECT_FALSE(r.server.rooms.at(1).mailbox.client_set.contains(id));
    // A lost connection keeps the slot under the player's name, just as moving to another room
    // does.
    EXPECT_EQ(r.server.rooms.at(1).humans.at("Ann"), 0u);
}

TEST(RoomServer, IdleRoomsClose) {
    struct Case {
        const char* name;
        float idle;
        bool started;
        bool member;
        bool closes;
    };
    // Two things decide: no members, and an idle time of at least 300 s. The limit itself closes
    // the room and 299.9 does not; a running race makes no difference either way.
    const Case cases[] = {
        {"300 s", 300.0f, false, false, true},
        {"just under", 299.9f, false, false, false},
        // An endless race would otherwise run without anyone for ever.
        {"racing without members", 400.0f, true, false, true},
        {"racing without members, just under", 299.9f, true, false, false},
        {"with a member", 400.0f, false, true, false},
        {"racing with a member", 400.0f, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRig r;
        rooms::Room& two = r.server.rooms.emplace(2, rooms::make_room(r.server, "Two")).first->second;
        // The idle time is written directly, so no case has to wait for it to build up.
        two.idle_time = c.idle;
        two.started = c.started;
        if (c.member) two.members.emplace(900, rooms::RoomMember{});
        // The public room is put far past the limit in each case, and must still be there
        // afterwards.
        r.server.rooms.at(1).idle_time = 1000.0f;
        rooms::close_idle_rooms(r.server);
        EXPECT_EQ(!r.server.rooms.contains(2), c.closes);
        EXPECT_TRUE(r.server.rooms.contains(1));
    }
}

TEST(RoomServer, AnAbandonedRaceOfThePublicRoomEndsInItsLobby) {
    struct Case {
        const char* name;
        float idle;
        bool member;
        bool ends;
    };
    const Case cases[] = {
        {"300 s without members", 300.0f, false, true},
        {"just under", 299.9f, false, false},
        {"with a member", 400.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRig r;
        rooms::Room& pub = r.server.rooms.at(1);
        // With endless laps the race would not reach a finish of its own, so only the idle check
        // can end it.
        pub.laps = network::lap_rule::Infinite{};
        pub.launched = pub.started = true;
        pub.idle_time = c.idle;
        if (c.member) pub.members.emplace(900, rooms::RoomMember{});
        const std::uint64_t round = pub.round;
        // Output is captured in the other cases too, to show that a race left running prints
        // nothing.
        testing::internal::CaptureStdout();
        rooms::close_idle_rooms(r.server);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r.server.rooms.contains(1));
        EXPECT_EQ(pub.started, !c.ends);
        EXPECT_EQ(pub.launched, !c.ends);
        // Ending the race moves the round on by one, and the printed race number counts from one.
        // From round 0 the counter becomes 1 and the line says race 2.
        EXPECT_EQ(pub.round, c.ends ? round + 1 : round);
        EXPECT_EQ(out, c.ends ? fmt::format("Returned to lobby for race {}\n", round + 2) : "");
    }
}

TEST(RoomServer, ClosingARoomSendsItsRefusedClientsBack) {
    ServerRig r;
    rooms::Room& two = r.server.rooms.emplace(2, rooms::make_room(r.server, "Two")).first->second;
    // Plain cars in all slots keep the server's own check from refusing the client, so the refusal
    // can come from the room itself.
    for (auto& car : two.config.cars) car.id = "CAR_A";
    // The server lets the client in; the room refuses a Shadow from a build that cannot show it.
    Client& c = r.connect();
    r.send(c, cm::HelloRooms{"SHADOW", "Old", true, 2});
    r.round_trip();
    // The client is now routed to the room without being a member. The room therefore still counts
    // as empty and can close with the client inside.
    ASSERT_EQ(r.server.clients.at(c.id).room, 2u);
    EXPECT_TRUE(two.members.empty());
    // Clears the room's refusal and other earlier messages, so the assignment read at the end
    // comes from the closing.
    r.take(c);
    two.idle_time = 300.0f;
    rooms::close_idle_rooms(r.server);
    ASSERT_TRUE(r.settle());
    EXPECT_FALSE(r.server.rooms.contains(2));
    // The client itself stays known to the server; only its room is taken away, and it can choose
    // another.
    EXPECT_FALSE(r.server.clients.at(c.id).room);
    EXPECT_EQ(only<sm::RoomAssigned>(r.take(c)), (std::vector<sm::RoomAssigned>{sm::RoomAssigned{std::nullopt, ""}}));
}

}  // namespace
