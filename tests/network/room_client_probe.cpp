// A player's client in a process of its own, for checks of online play
// between programs (and between the native and the Windows build): it
// connects to a dedicated server as the game does, greets for the room
// browser, joins the public room from the room list, readies in the lobby,
// launches as the room's host, loads, and drives once the race has started
// until the server acknowledges its input; then it leaves.
//
//   room_client_probe <server address> [seconds allowed, 60 by default]
//
// What it saw goes to standard output and the exit code is 0. Any refusal,
// lost connection, malformed message or a wait past the limit ends it with
// one line on standard error and exit code 1.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "network/client_step.hpp"
#include "network/connect_thread.hpp"
#include "support/temp_dir.hpp"
#include "wire/messages.hpp"

namespace {

using namespace dunevar;
namespace sm = network::server;
using Clock = std::chrono::steady_clock;

// A vehicle of the game's own, in every server's catalogue whatever images it read.
constexpr std::string_view probe_car = "SESTO";
constexpr std::string_view probe_name = "Probe";
constexpr std::uint64_t public_room = 1;
constexpr std::size_t room_slots = 8;
constexpr auto frame = std::chrono::milliseconds(8);

struct Probe {
    explicit Probe(network::ClientSession s) : session(std::move(s)) {}

    network::ClientSession session;
    std::optional<std::string> failure;
    bool greeted = false;
    bool join_sent = false;
    bool launch_sent = false;
    bool listed = false;  // the room list named the public room
    std::string room_name;
    std::size_t lobby_updates = 0;
    std::size_t snapshots = 0;
    std::uint64_t newest_tick = 0;
    bool ready_seen = false;   // a lobby showed this member ready
    bool launch_seen = false;  // a lobby showed the race launched
    bool started = false;      // a snapshot showed the race running
    std::uint32_t acknowledged = 0;
    std::string snapshot_car;  // the server's vehicle id of this member's slot
};

bool fail(Probe& p, std::string text) {
    if (!p.failure) p.failure = std::move(text);
    return false;
}

bool send_reliable(Probe& p, const network::ClientMessage& message) {
    auto bytes = network::encode_message(message);
    if (!bytes.ok()) return fail(p, bytes.error().short_form());
    auto sent = network::send_client_message(p.session, network::RELIABLE_CHANNEL, std::move(bytes).value());
    return sent.ok() || fail(p, sent.error().short_form());
}

const network::LobbyMember* own_member(const Probe& p) {
    const network::ClientSession& s = p.session;
    if (!s.lobby || !s.slot) return nullptr;
    for (const network::LobbyMember& m : s.lobby->members) {
        if (m.slot == *s.slot) return &m;
    }
    return nullptr;
}

struct Take {
    Probe& p;

    network::ClientSession& s() { return p.session; }

    bool operator()(sm::Directory& m) {
        for (const network::RoomInfo& room : m.rooms) {
            if (room.id == public_room) p.listed = true;
        }
        return true;
    }
    bool operator()(sm::RoomAssigned& m) {
        if (m.room != public_room) return fail(p, fmt::format("placed in room {} instead of the public room", m.room.value_or(0)));
        s().room = m.room;
        p.room_name = m.name;
        return true;
    }
    bool operator()(sm::Welcome& m) {
        if (m.slot >= room_slots || m.config.cars.size() != room_slots) return fail(p, "invalid race configuration");
        s().slot = m.slot;
        s().config = std::move(m.config);
        return true;
    }
    bool operator()(sm::Lobby& m) {
        if (m.state.config.cars.size() != room_slots) return fail(p, "invalid race configuration");
        if (!s().lobby || s().lobby->launched != m.state.launched) s().ready_sent = false;
        s().config = m.state.config;
        s().lobby = std::move(m.state);
        ++p.lobby_updates;
        const network::LobbyMember* me = own_member(p);
        if (me && me->ready && !s().lobby->launched) p.ready_seen = true;
        if (s().lobby->launched) p.launch_seen = true;
        return true;
    }
    bool operator()(sm::Snapshot& m) {
        const network::Snapshot& snap = m.snapshot;
        if (snap.tick <= p.newest_tick) return true;
        if (snap.karts.size() != room_slots || snap.cars.size() != room_slots || snap.humans.size() != room_slots) {
            return fail(p, "invalid snapshot");
        }
        p.newest_tick = snap.tick;
        ++p.snapshots;
        if (s().slot) {
            if (!snap.humans[*s().slot]) return fail(p, "a snapshot shows no player in this client's slot");
            p.snapshot_car = snap.cars[*s().slot];
        }
        if (p.launch_seen && snap.started) p.started = true;
        if (p.started && s().input_seq > 0 && snap.ack > 0) p.acknowledged = snap.ack;
        return true;
    }
    bool operator()(sm::Error& m) { return fail(p, fmt::format("the server answered with an error: {}", m.text)); }
    bool operator()(sm::RoomNotice& m) { return fail(p, fmt::format("the server refused: {}", m.text)); }
    bool operator()(sm::RoomPacket& m) {
        if (!s().room || m.room != *s().room) return true;
        auto inner = network::decode_message<network::ServerMessage>(m.bytes);
        if (!inner.ok()) return fail(p, inner.error().short_form());
        if (std::holds_alternative<sm::RoomPacket>(*inner)) return fail(p, "nested room packet");
        return std::visit(*this, *inner);
    }
    template <class Other>
    bool operator()(Other&) {
        return true;
    }
};

void receive(Probe& p) {
    for (std::uint8_t channel : {network::RELIABLE_CHANNEL, network::UNRELIABLE_CHANNEL}) {
        while (auto bytes = p.session.transport.receive(channel)) {
            auto message = network::decode_message<network::ServerMessage>(*bytes);
            if (!message.ok()) {
                fail(p, message.error().short_form());
                return;
            }
            if (!std::visit(Take{p}, *message)) return;
        }
    }
}

// What a player does next in the room, one step a frame.
void act(Probe& p) {
    network::ClientSession& s = p.session;
    network::ClientTransport& t = s.transport;
    if (!t.is_connected()) return;
    if (!p.greeted) {
        p.greeted = send_reliable(
            p, network::client::HelloFlashRooms{s.car, s.name, /*browse=*/true, /*resume=*/std::nullopt});
        return;
    }
    if (p.listed && !p.join_sent) {
        p.join_sent = true;
        if (auto sent = network::send_join_room(s, public_room); !sent.ok()) fail(p, sent.error().short_form());
        return;
    }
    if (!s.lobby || !s.slot) return;
    if (!s.lobby->launched) {
        if (auto sent = network::send_lobby_ready(s, true); !sent.ok()) fail(p, sent.error().short_form());
        const bool host = s.lobby->host == s.slot;
        if (p.ready_seen && host && !p.launch_sent) {
            p.launch_sent = true;
            if (auto sent = network::send_launch(s); !sent.ok()) fail(p, sent.error().short_form());
        }
        return;
    }
    if (auto sent = network::send_ready(s); !sent.ok()) fail(p, sent.error().short_form());
    if (p.started) {
        // Full throttle on the unreliable channel, as the race frame sends it.
        const network::Controls controls{1.0f, 0.0f, 0.0f, false, false, true};
        auto bytes = network::encode_message(network::ClientMessage{network::client::Drive{++s.input_seq, controls}});
        if (!bytes.ok()) {
            fail(p, bytes.error().short_form());
            return;
        }
        if (auto sent = network::send_client_message(s, network::UNRELIABLE_CHANNEL, std::move(bytes).value());
            !sent.ok()) {
            fail(p, sent.error().short_form());
        }
    }
}

bool done(const Probe& p) {
    return p.started && p.acknowledged > 0 && p.snapshot_car == probe_car;
}

// Where the probe stands, for a failure line.
std::string progress(const Probe& p) {
    const network::ClientSession& s = p.session;
    return fmt::format("connected {}, greeted {}, room list {}, room {}, slot {}, {} lobby updates, ready {}, "
                       "launched {}, {} snapshots, started {}, car \"{}\", {} inputs sent, acknowledged {}",
                       s.transport.is_connected(), p.greeted, p.listed, s.room ? fmt::to_string(*s.room) : "none",
                       s.slot ? fmt::to_string(*s.slot) : "none", p.lobby_updates, p.ready_seen, p.launch_seen,
                       p.snapshots, p.started, p.snapshot_car, s.input_seq, p.acknowledged);
}

base::Result<network::ClientSession> connect(std::string_view address, const std::filesystem::path& settings) {
    auto [tx, rx] = base::channel<network::ConnectOutcome>();
    network::ConnectRequest request;
    request.address = std::string(address);
    request.car = std::string(probe_car);
    request.player_name = std::string(probe_name);
    request.settings_folder = settings;
    network::run_connect_thread(std::move(tx), std::move(request));
    auto outcome = rx.try_recv();
    if (!outcome.ok()) return base::fail("the connect step sent no outcome");
    if (auto* failure = std::get_if<network::ConnectFailure>(&*outcome.value)) return base::fail("{}", failure->text);
    return std::get<network::ClientSession>(std::move(*outcome.value));
}

int run(std::string_view address, std::chrono::seconds limit) {
    const support::TempDir settings;  // holds the player-name file the connection writes
    auto session = connect(address, settings.path());
    if (!session.ok()) {
        fmt::print(stderr, "room_client_probe: {}\n", session.error().short_form());
        return 1;
    }
    Probe p(std::move(session).value());
    network::ClientTransport& t = p.session.transport;
    const Clock::time_point deadline = Clock::now() + limit;
    while (!p.failure && !done(p)) {
        if (Clock::now() > deadline) {
            fail(p, fmt::format("no race after {} s", limit.count()));
            break;
        }
        if (auto updated = t.update(); !updated.ok()) {
            fail(p, fmt::format("Disconnected: transport: {}", updated.error().short_form()));
            break;
        }
        receive(p);
        act(p);
        if (t.is_disconnected()) fail(p, fmt::format("Disconnected: {}", t.disconnect_reason()));
        if (auto sent = t.send_packets(); !sent.ok() && !p.failure) fail(p, "Disconnected: transport");
        std::this_thread::sleep_for(frame);
    }
    if (p.failure) {
        fmt::print(stderr, "room_client_probe: {} ({})\n", *p.failure, progress(p));
        return 1;
    }
    fmt::print("joined room {} \"{}\" in slot {} as {} driving {}\n", *p.session.room, p.room_name, *p.session.slot,
               p.session.name, p.snapshot_car);
    fmt::print("{} lobby updates, {} snapshots; race started; input {} of {} acknowledged\n", p.lobby_updates,
               p.snapshots, p.acknowledged, p.session.input_seq);
    // The server sees the player leave rather than time out.
    t.disconnect("probe finished");
    for (int i = 0; i < 25; ++i) {
        (void)t.update();
        (void)t.send_packets();
        std::this_thread::sleep_for(frame);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: room_client_probe <server address> [seconds allowed]\n", stderr);
        return 2;
    }
    long seconds = 60;
    if (argc == 3) {
        char* end = nullptr;
        seconds = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || seconds <= 0) {
            std::fputs("room_client_probe: the seconds allowed must be a positive whole number\n", stderr);
            return 2;
        }
    }
    return run(argv[1], std::chrono::seconds(seconds));
}
