// Two clients of this build meet in a room over the loopback interface and
// race one lap of the Test track to the finish, as players would: Quick Join,
// the host's rules, ready, launch, loading, driving, and the return to the
// lobby after everyone has finished.

#include <gtest/gtest.h>

#include "network/rooms/rules.hpp"
#include "server_rig.hpp"
#include "support/fake_sources.hpp"

namespace {

using namespace dunevar;
using namespace rig;
namespace cm = network::client;
namespace sm = network::server;

struct Player {
    Client* client = nullptr;
    std::optional<std::uint64_t> slot{};
    std::optional<network::Snapshot> snapshot{};  // the newest
    bool launched = false;
    bool ready_sent = false;
    std::uint32_t seq = 0;
};

void read(ServerRig& r, Player& p) {
    for (Received& m : r.take(*p.client)) {
        if (auto* w = std::get_if<sm::Welcome>(&m.message)) p.slot = w->slot;
        if (auto* l = std::get_if<sm::Lobby>(&m.message)) p.launched = l->state.launched;
        if (auto* s = std::get_if<sm::Snapshot>(&m.message)) {
            if (!p.snapshot || s->snapshot.tick > p.snapshot->tick) p.snapshot = std::move(s->snapshot);
        }
    }
}

bool finished(const Player& p) {
    return p.slot && p.snapshot && p.snapshot->finishes.at(*p.slot).has_value();
}

TEST(ServerRace, TwoClientsQuickJoinAndRaceToTheFinish) {
    ServerRig r(support::own_courses(), 24);
    Player a{&r.connect()};
    Player b{&r.connect()};
    r.send(*a.client, flash_hello("CAR_A", "Ann", false));
    r.round_trip();
    r.send(*b.client, flash_hello("CAR_B", "Bob", false));
    r.round_trip();
    ASSERT_EQ(a.client->room, 1u);
    ASSERT_EQ(b.client->room, 1u);
    rooms::Room& room = r.server.rooms.at(1);
    ASSERT_EQ(room.host, a.client->id);

    r.send(*a.client, cm::ConfigureStars{rooms::room_options(room), network::lap_rule::Count{1}, network::StarTarget::Off});
    r.round_trip();
    ASSERT_EQ(room.laps, network::LapRule(network::lap_rule::Count{1}));
    r.send(*a.client, cm::LobbyReady{true});
    r.send(*b.client, cm::LobbyReady{true});
    r.round_trip();
    r.send(*a.client, cm::Launch{});
    r.round_trip();

    // Load, wait for the start, then drive with the road lock until both have finished.
    const network::Controls full{1.0f, 0.0f, 0.0f, false, false, true};
    const bool done = r.tick_until([&] {
        for (Player* p : {&a, &b}) {
            read(r, *p);
            if (p->launched && !p->ready_sent) {
                r.send(*p->client, cm::Ready{});
                p->ready_sent = true;
            }
            if (p->snapshot && p->snapshot->started) r.send(*p->client, cm::Drive{++p->seq, full}, 0);
        }
        return finished(a) && finished(b);
    });
    ASSERT_TRUE(done) << "Ann " << (a.snapshot ? a.snapshot->karts[*a.slot].lap : 0) << " laps, Bob "
                      << (b.snapshot ? b.snapshot->karts[*b.slot].lap : 0);
    EXPECT_NE(a.slot, b.slot);
    for (const Player* p : {&a, &b}) {
        const network::KartSnapshot& kart = p->snapshot->karts[*p->slot];
        EXPECT_TRUE(kart.finished);
        EXPECT_EQ(kart.lap, 1u);
        EXPECT_EQ(p->snapshot->cars[*p->slot], p == &a ? "CAR_A" : "CAR_B");
        EXPECT_TRUE(p->snapshot->humans[*p->slot]);
        EXPECT_GT(*p->snapshot->finishes[*p->slot], 0.0f);
    }

    // Once every kart is in, the room goes back to its lobby with a fresh race.
    const std::uint64_t round = room.round;
    ASSERT_TRUE(r.tick_until([&] { return !room.launched; }));
    EXPECT_EQ(room.round, round + 1);
    EXPECT_EQ(room.members.size(), 2u);
}

}  // namespace
