#pragma once
// A room driven through its mailbox the way the server tick drives it:
// clients routed to the room, their messages queued, a step, and what the
// room queued for each client read back as decoded messages.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wire/messages.hpp"
#include "network/rooms/room.hpp"
#include "messages_of.hpp"
#include "race/server_race.hpp"
#include "support/fake_sources.hpp"

namespace harness {

using namespace dunevar;
using rooms::ClientId;

inline constexpr float tick = 0.008333334f;  // the server loop's period, 8,333,334 ns

struct Sent {
    std::uint8_t channel = 0;
    network::ServerMessage message;
};

// The server's race template on `course` at 400 MPH.
race::ServerRaceWorld room_template(std::size_t course = 1, bool fliers = false,
                                    std::shared_ptr<support::FakeCourses> courses = nullptr);

class RoomHarness {
public:
    // Without `fliers` the catalogue has no Arwings, so no line-up holds one.
    explicit RoomHarness(std::size_t course = 1, bool fliers = false);

    // Slot `slot` races catalogue car `id` (configuration and kart).
    void set_car(std::size_t slot, const std::string& id);
    // Every slot races a plain car on the ground, none that a gate looks at.
    void plain_cars();

    // The client is routed to the room, as a join makes it.
    void connect(ClientId client);
    void send(ClientId client, const network::ClientMessage& message, std::uint8_t channel = 1);
    void send_bytes(ClientId client, std::vector<std::uint8_t> bytes, std::uint8_t channel = 1);
    // connect, a greeting with this car (and a name for identity greetings), one step.
    void join(ClientId client, const network::ClientMessage& hello);
    void step(float dt = tick);
    void steps(std::size_t n, float dt = tick);
    // Steps until `done` holds or `seconds` of ticks have run; true when it held.
    template <class Done>
    bool run_until(Done done, float seconds) {
        for (float t = 0.0f; t < seconds; t += tick) {
            step();
            if (done()) return true;
        }
        return false;
    }

    // What the room queued for the client since the last take, decoded; the
    // outbox entries of every client are kept until taken.
    std::vector<Sent> take(ClientId client);
    void clear_outbox() { room.mailbox.outbox.clear(); }

    // Lobby-ready for everyone, the host's launch, everyone loaded, and the
    // 5 s load wait, so the race has started.
    void launch_and_start(ClientId host);

    std::shared_ptr<support::FakeCourses> courses;
    race::ServerRaceWorld tmpl;
    rooms::Room room;
};

using rooms_test::only;

// The texts of the `Error` messages.
std::vector<std::string> errors(const std::vector<Sent>& sent);

network::ClientMessage hello(std::size_t variant, std::string car, std::string name = "");

// A deterministic line-up seed source: 1, 2, 3, ...
std::function<std::uint64_t()> counting_seeds();

}  // namespace harness
