/*
 * Runs a room on fake courses and cars one step at a time, with no sockets. Client messages are
 * encoded and queued in the room's mailbox, where they wait until a step handles them; the room's
 * answers gather in the outbox until take decodes and removes those of one client. A client has to
 * be connected before the room can queue anything for it, which join does ahead of the greeting.
 * Seeds come from a counter, so equal calls lead to equal rooms.
 */
#include "room_harness.hpp"

#include <gtest/gtest.h>

#include "kart/flips.hpp"
#include "network/rooms/roster.hpp"
#include "network/rooms/rules.hpp"
#include "network/rooms/session.hpp"

namespace harness {

race::ServerRaceWorld room_template(std::size_t course, bool fliers, std::shared_ptr<support::FakeCourses> courses) {
    // A caller that passes no courses gets a fresh fake set of its own.
    if (!courses) courses = std::make_shared<support::FakeCourses>();
    auto made = race::prepare_server_race(courses, support::FakeCars(fliers), course, 400.0f, 7);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().long_form());
    return std::move(*made);
}

RoomHarness::RoomHarness(std::size_t course, bool fliers) : courses(std::make_shared<support::FakeCourses>()) {
    // The harness's own courses are passed on, so the template is built from the same object a
    // test can reach through the harness.
    tmpl = room_template(course, fliers, courses);
    auto made = rooms::new_room_race(tmpl);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().long_form());
    room = std::move(*made);
    room.next_seed = counting_seeds();
}

void RoomHarness::set_car(std::size_t slot, const std::string& id) {
    const auto index = rooms::catalogue_index(*room.catalogue, id);
    // A failed assertion leaves only this function; the calling test goes on with the slot
    // unchanged.
    ASSERT_TRUE(index) << id;
    const network::Stats stats = rooms::room_car_stats((*room.catalogue)[*index], room.config.speed);
    // The slot's car is kept twice, in the configuration and in the kart's entry. Both are written
    // with the same stats so that they agree.
    room.config.cars[slot] = network::ConfigCar{id, stats};
    race::RaceKart& kart = room.race.karts[slot];
    kart.entry = race::RaceEntry{*index, stats};
    // The stats decide between flight and floor. Landing also needs the world, to find the ground
    // beneath the kart.
    if (stats.flying) {
        kart::take_off_kart(kart);
    } else {
        kart::land_flying_kart(kart, *room.world);
    }
}

void RoomHarness::plain_cars() {
    static const char* const ids[] = {"CAR_A", "CAR_B", "CAR_C", "MARIO", "LUIGI", "PEACH", "YOSHI", "CAR_B"};
    for (std::size_t slot = 0; slot < 8; ++slot) set_car(slot, ids[slot]);
}

void RoomHarness::connect(ClientId client) {
    room.mailbox.client_set.insert(client);
}

void RoomHarness::send(ClientId client, const network::ClientMessage& message, std::uint8_t channel) {
    // Messages go through the real encoding, so the room has to decode them as it would bytes from
    // a client.
    auto bytes = network::encode_message(message);
    ASSERT_TRUE(bytes.ok());
    send_bytes(client, std::move(*bytes), channel);
}

void RoomHarness::send_bytes(ClientId client, std::vector<std::uint8_t> bytes, std::uint8_t channel) {
    rooms::mailbox_deliver(room.mailbox, client, channel, std::move(bytes));
}

void RoomHarness::join(ClientId client, const network::ClientMessage& greeting) {
    connect(client);
    send(client, greeting);
    step();
}

void RoomHarness::step(float dt) {
    rooms::update_room_session(room, dt);
}

void RoomHarness::steps(std::size_t n, float dt) {
    for (std::size_t i = 0; i < n; ++i) step(dt);
}

std::vector<Sent> RoomHarness::take(ClientId client) {
    std::vector<Sent> out;
    std::vector<rooms::OutboxEntry> rest;
    for (rooms::OutboxEntry& e : room.mailbox.outbox) {
        // Entries for other clients are moved aside in order and put back below, so taking one
        // client's messages does not lose another's.
        if (e.client != client) {
            rest.push_back(std::move(e));
            continue;
        }
        auto decoded = network::decode_message<network::ServerMessage>(e.bytes);
        EXPECT_TRUE(decoded.ok());
        if (decoded.ok()) out.push_back(Sent{e.channel, std::move(*decoded)});
    }
    room.mailbox.outbox = std::move(rest);
    return out;
}

void RoomHarness::launch_and_start(ClientId host) {
    for (const auto& [id, m] : room.members) send(id, network::client::LobbyReady{true});
    // The ready flags are handled in a step of their own, before the host's launch is queued.
    step();
    send(host, network::client::Launch{});
    step();
    ASSERT_TRUE(room.launched);
    for (const auto& [id, m] : room.members) send(id, network::client::Ready{});
    // The loaded messages are still queued here and are handled by the first step inside
    // run_until. The 6 s limit leaves one second beyond the load wait.
    ASSERT_TRUE(run_until([this] { return room.started; }, 6.0f));
}

std::vector<std::string> errors(const std::vector<Sent>& sent) {
    std::vector<std::string> out;
    for (const auto& e : only<network::server::Error>(sent)) out.push_back(e.text);
    return out;
}

network::ClientMessage hello(std::size_t variant, std::string car, std::string name) {
    namespace cm = network::client;
    // The numbers are those greeting_capabilities takes. One that is not listed, such as the 31
    // used by the tests, gives the flash identity greeting. Kinds without a name drop the one
    // passed in.
    switch (variant) {
        case 0: return cm::Hello{std::move(car)};
        case 9: return cm::HelloLaps{std::move(car)};
        case 11: return cm::HelloStars{std::move(car)};
        case 14: return cm::HelloTricks{std::move(car)};
        case 15: return cm::HelloFlight{std::move(car)};
        case 16: return cm::HelloFleet{std::move(car)};
        case 17: return cm::HelloExotica{std::move(car)};
        case 19: return cm::HelloIdentity{std::move(car), std::move(name)};
        case 27: return cm::HelloShadowIdentity{std::move(car), std::move(name)};
        case 29: return cm::HelloDevilJinIdentity{std::move(car), std::move(name)};
        default: return cm::HelloFlashIdentity{std::move(car), std::move(name)};
    }
}

std::function<std::uint64_t()> counting_seeds() {
    // The count lives inside the function object: each call here starts again at 1, and a copied
    // room carries on from the count it was copied with.
    return [n = std::uint64_t{0}]() mutable { return ++n; };
}

}  // namespace harness
