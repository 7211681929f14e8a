/*
 * Drives the client's link to the race server one frame at a time, from connecting to launch and,
 * after a drop, back into the room. run_multiplayer_client packs the engine's resources into a
 * ClientFrame, step_multiplayer_client works on it and on NetworkClient, and the wanted screen and
 * status line are then written back. Connecting runs on a detached thread that answers through a
 * polled channel. Failures land in the connection's error, from which end_connection chooses
 * between reconnecting and giving up. A step may destroy the connection, so later steps test for
 * it again.
 */
#include "game/online/multiplayer_client.hpp"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "game/online/server_messages.hpp"
#include "network/client_step.hpp"
#include "network/connect_thread.hpp"
#include "network/server_address.hpp"
#include "platform/env.hpp"
#include "platform/settings.hpp"

namespace dunevar::game {

namespace {

constexpr std::string_view reconnect_status = "Server reconnecting\u2026 Your room will resume automatically.";
// end_connection reconnects only for errors that begin with this, so the texts pass_messages
// writes for a lost transport must keep it.
constexpr std::string_view disconnected_prefix = "Disconnected:";

// Null when the requested index lies outside the catalogue; the callers then start no attempt.
const world::CarEntry* requested_car(const GameContent& content, const RaceRequest& request) {
    return request.car < content.cars.size() ? &content.cars[static_cast<std::size_t>(request.car)] : nullptr;
}

void take_connect_answer(NetworkClient& client) {
    if (!client.connect_result) return;
    // A result that is not ok means either that nothing has arrived yet, and the receiver stays
    // for the next frame, or that the channel closed without an answer.
    base::RecvResult<network::ConnectOutcome> answer = client.connect_result->try_recv();
    if (!answer.ok()) {
        if (answer.error == base::RecvError::Closed) {
            client.connect_result.reset();
            client.status = "Address lookup stopped. Try joining again.";
        }
        return;
    }
    // Dropping the receiver makes room for another attempt, since spawn_connect_thread refuses to
    // start one while it is set.
    client.connect_result.reset();
    if (auto* failure = std::get_if<network::ConnectFailure>(&*answer.value)) {
        client.status = std::move(failure->text);
        return;
    }
    network::ClientSession session = std::get<network::ClientSession>(std::move(*answer.value));
    // greet sends the room to resume from the session, and end_connection finds it there if the
    // link drops before a room is joined.
    if (client.resume) session.resume = client.resume->room;
    // emplace destroys the older connection, so its transport is disconnected first.
    if (client.connection) client.connection->session.transport.disconnect("replaced");
    client.connection.emplace(std::move(session));
}

void time_reconnect(NetworkClient& client, ClientFrame& frame) {
    if (!client.reconnecting) return;
    // retry_timer counts from the last attempt, reconnect_elapsed from the drop that began the
    // reconnect. Further drops do not restart the second, so an unstable link cannot put off
    // giving up.
    client.retry_timer += frame.dt;
    client.reconnect_elapsed += frame.dt;
    if (client.reconnect_elapsed > reconnect_give_up) {
        client.reconnecting = false;
        client.resume.reset();
        client.status = "Server unavailable. Please rejoin.";
        frame.next_screen = Screen::Menu;
    } else if (!client.connected() && !client.connect_result && client.retry_timer >= reconnect_retry) {
        client.retry_timer = 0.0f;
        if (const world::CarEntry* car = requested_car(frame.content, frame.request)) {
            spawn_connect_thread(client, *car, frame.endpoint);
        }
    }
}

void greet(ServerConnection& c) {
    // Waits for the transport to be up and then runs once per connection; greeted is set whatever
    // became of the send.
    if (c.greeted || !c.session.transport.is_connected()) return;
    network::ClientSession& s = c.session;
    auto hello = network::encode_message(network::ClientMessage{network::client::HelloFlashRooms{s.car, s.name, c.browse, s.resume}});
    if (hello.ok()) (void)network::send_client_message(s, network::RELIABLE_CHANNEL, std::move(hello).value());
    c.greeted = true;
}

void pass_messages(ServerConnection& c) {
    network::ClientTransport& transport = c.session.transport;
    // ENet keeps its own clock, so the frame time has no part in advancing the transport.
    if (!transport.update().ok()) {
        c.error = "Disconnected: transport";
        return;
    }
    // Greeting ahead of send_packets lets the hello leave in this same pass.
    greet(c);
    // A server's Error lets the pass go on; a message refused here ends it.
    if (!receive_server_messages(c)) return;
    // Tested after the messages were read, so those that arrived ahead of the disconnect are still
    // handled.
    if (transport.is_disconnected()) c.error = fmt::format("Disconnected: {}", transport.disconnect_reason());
    if (!transport.send_packets().ok()) c.error = "Disconnected: transport";
}

void end_connection(NetworkClient& client, ClientFrame& frame) {
    ServerConnection& c = *client.connection;
    // Copied because the connection that owns the text is reset below, while the status still
    // needs it.
    const std::string error = *c.error;
    engine::log_warn(network_log_target, "Multiplayer connection error: {}", error);

    std::optional<ResumeTarget> resume;
    const network::ClientSession& s = c.session;
    // A connection that never got its room falls back to the one it was meant to resume, so
    // several failed attempts in a row keep the same target.
    if (const std::optional<std::uint64_t> room = s.room ? s.room : s.resume) {
        std::string name = s.name;
        if (s.slot) {
            // The name listed for our slot is preferred to the session's own, so the rejoin uses
            // the name the room knew.
            const auto own = std::find_if(c.identities.begin(), c.identities.end(),
                                          [&](const network::server::Identity& i) { return i.slot == *s.slot; });
            if (own != c.identities.end()) name = own->name;
        }
        resume = ResumeTarget{*room, std::move(name)};
    }
    c.session.transport.disconnect(error);
    client.connection.reset();

    // Reconnecting needs both a room to return to and a lost transport. launched is left alone
    // here, so a race screen stays up meanwhile.
    if (resume && error.starts_with(disconnected_prefix)) {
        if (!client.reconnecting) client.reconnect_elapsed = 0.0f;
        client.resume = std::move(resume);
        client.reconnecting = true;
        client.retry_timer = 0.0f;
        client.status = std::string(reconnect_status);
        return;
    }
    client.resume.reset();
    client.reconnecting = false;
    client.status = error;
    if (frame.screen != Screen::Menu) frame.next_screen = Screen::Menu;
}

// A server that names courses or cars this build does not have runs another build.
bool other_game_build(const network::RaceConfig& config, const GameContent& content) {
    // Courses are indices: with 20 track names, 19 is known and 20 is not.
    if (config.course >= content.track_names.size()) return true;
    if (!config.cars.empty() && content.cars.empty()) return true;
    return std::any_of(config.cars.begin(), config.cars.end(), [&](const network::ConfigCar& car) {
        return std::none_of(content.cars.begin(), content.cars.end(),
                            [&](const world::CarEntry& e) { return e.id == car.id; });
    });
}

void check_build_and_launch(NetworkClient& client, ClientFrame& frame) {
    // The build check runs in each frame that has a config, during a race too, and comes before
    // the launch so that an unknown course never reaches the request.
    if (!client.welcomed() || !client.connection->session.config) return;
    network::ClientSession& s = client.connection->session;
    const network::RaceConfig& config = *s.config;
    if (other_game_build(config, frame.content)) {
        client.status = "Server uses a different game build.";
        s.transport.disconnect(client.status);
        client.connection.reset();
        // s and config refer into the connection just reset, so nothing below may run.
        return;
    }
    // A launch happens once, from the menu, and not while the player is browsing rooms.
    if (client.launched || client.connection->browsing || frame.screen != Screen::Menu || !s.lobby ||
        !s.lobby->launched) {
        return;
    }
    const std::optional<std::size_t> car = position_of_car_id(frame.content.cars, config.cars, *s.slot);
    // The build check found every configured car, so only a slot without a car is left without one.
    if (!car) return;
    frame.request.course = config.course;
    frame.request.engine_class = static_cast<std::uint8_t>(config.class_);
    frame.request.car = *car;
    engine::log_info(network_log_target, "Multiplayer launch: player {}, track {}", *s.slot + 1, config.course);
    client.launched = true;
    frame.next_screen = Screen::Loading;
}

bool is_host(const network::ClientSession& s) {
    return s.lobby && s.lobby->host == s.slot;
}

void ready_screenshot_lobby(NetworkClient& client, const ClientFrame& frame) {
    // Applies only to a request with a target. It repeats each frame until the lobby is launched,
    // and the host's client also launches once everyone is ready.
    if (!client.connected() || !frame.request.target || frame.hold_screenshot_lobby) return;
    network::ClientSession& s = client.connection->session;
    if (!s.lobby || s.lobby->launched) return;
    (void)network::send_lobby_ready(s, true);
    const auto& members = s.lobby->members;
    const bool all_ready =
        std::all_of(members.begin(), members.end(), [](const network::LobbyMember& m) { return m.ready; });
    if (is_host(s) && all_ready) (void)network::send_launch(s);
}

}  // namespace

ServerEndpoint builtin_server_endpoint() {
    ServerEndpoint e;
    const std::optional<std::string> host = platform::env_var(network::SERVER_HOST_VARIABLE);
    auto address = network::game_server_address(host);
    if (address.ok()) {
        e.address = std::move(address).value();
    } else {
        // The failure is not reported here: the raw host is kept for display, and
        // spawn_connect_thread delivers the error when a connection is tried.
        e.address = host.value_or("");
        e.address_error = address.error().short_form();
    }
    return e;
}

void spawn_connect_thread(NetworkClient& client, const world::CarEntry& car, const ServerEndpoint& endpoint) {
    if (client.connected() || client.connect_result) return;
    auto [tx, rx] = base::channel<network::ConnectOutcome>();
    // Set before the thread starts, which blocks a second attempt until take_connect_answer clears
    // it.
    client.connect_result.emplace(std::move(rx));
    client.status = fmt::format("Connecting to {}\u2026", endpoint.address);
    // A reconnect keeps launched, since it may belong to a race still on screen; a fresh join
    // starts without it.
    if (!client.reconnecting) client.launched = false;

    if (endpoint.address_error) {
        // Answered as a failed lookup is, on the next poll.
        tx.send(network::connect_failure(*endpoint.address_error));
        return;
    }
    network::ConnectRequest request;
    request.address = endpoint.address;
    request.car = car.id;
    if (client.resume) request.player_name = client.resume->name;
    // The endpoint's folder wins over the platform's; if neither is available, the request keeps
    // its default.
    if (endpoint.settings_folder) {
        request.settings_folder = *endpoint.settings_folder;
    } else if (auto folder = platform::resolve_settings_folder(); folder.ok()) {
        request.settings_folder = std::move(folder).value();
    }
    request.options = endpoint.options;
    try {
        // Both arguments are moved into the thread, so it can outlive this call; its answer comes
        // back through the sender.
        std::thread(network::run_connect_thread, std::move(tx), std::move(request)).detach();
    } catch (const std::system_error& e) {
        // The sender went with the failed thread, so the next poll reports the attempt as stopped.
        engine::log_warn(network_log_target, "Could not start the connect thread: {}", e.what());
    }
}

std::optional<std::size_t> position_of_car_id(std::span<const world::CarEntry> catalogue,
                                              std::span<const network::ConfigCar> cars, std::uint64_t slot) {
    // The slot picks a configured car, whose id is then looked up in the catalogue: if slot 2
    // names the car at catalogue place 5, the result is 5. A slot past the list or an unknown id
    // gives nothing.
    if (slot >= cars.size()) return std::nullopt;
    const std::string& id = cars[static_cast<std::size_t>(slot)].id;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].id == id) return i;
    }
    return std::nullopt;
}

std::uint32_t ping_ms(double rtt_seconds) {
    const double ms = std::round(rtt_seconds * 1000.0);
    // Written as a negation so that NaN gives 0, as negative values do. 0.0426 seconds gives 43,
    // and anything too large for 32 bits is capped, because casting it would be undefined.
    if (!(ms > 0.0)) return 0;
    return ms >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(ms);
}

void step_multiplayer_client(NetworkClient& client, ClientFrame& frame) {
    // Comes first so that a new connection already passes messages in this frame.
    take_connect_answer(client);

    if (client.auto_connect && frame.screen == Screen::Menu) {
        // Cleared before the car is looked up, so the automatic attempt is made at most once.
        client.auto_connect = false;
        if (const world::CarEntry* car = requested_car(frame.content, frame.request)) {
            spawn_connect_thread(client, *car, frame.endpoint);
        }
    }

    time_reconnect(client, frame);

    if (client.connected()) {
        pass_messages(*client.connection);
        if (client.connection->error) end_connection(client, frame);
    }

    // The reconnect is over only once the server has welcomed the client and a lobby is known;
    // until then the give-up clock runs on. On the race screen ready is sent from here, since
    // check_build_and_launch acts only from the menu.
    if (client.reconnecting && client.welcomed() && client.connection->session.lobby) {
        client.reconnecting = false;
        client.resume.reset();
        if (frame.screen == Screen::Race) (void)network::send_ready(client.connection->session);
    }

    check_build_and_launch(client, frame);

    // A lobby that is no longer launched sends the player back to the menu and lets the next
    // launch through. It cannot undo a launch made just above, which requires a launched lobby.
    if (client.launched && client.connected() && client.connection->session.lobby &&
        !client.connection->session.lobby->launched) {
        client.launched = false;
        frame.next_screen = Screen::Menu;
    }

    ready_screenshot_lobby(client, frame);

    if (client.welcomed()) {
        const network::ClientSession& s = client.connection->session;
        // Slots count from 0, so slot 0 is shown as player 1.
        frame.line = fmt::format("Connected | player {} | {} ms", *s.slot + 1, ping_ms(s.transport.rtt()));
    } else {
        frame.line = client.status;
    }
}

void run_multiplayer_client(engine::ResMut<NetworkClient> client, engine::OptRes<engine::Time> time,
                            engine::Res<GameContent> content, engine::Res<engine::State<Screen>> screen,
                            engine::ResMut<engine::NextState<Screen>> next, engine::ResMut<RaceRequest> request,
                            engine::OptRes<ServerEndpoint> endpoint,
                            engine::Query<engine::Text, engine::With<NetworkText>> texts) {
    // Static, so the environment is read for the address once and not every frame.
    static const ServerEndpoint builtin = builtin_server_endpoint();
    const ServerEndpoint& target = endpoint ? *endpoint : builtin;
    // The request changes only at a launch, which then says so.
    ClientFrame frame{.dt = time ? time->delta_secs() : 0.0f,
                      .content = *content,
                      .screen = screen->get(),
                      .request = request.bypass_change_detection(),
                      .endpoint = target,
                      .hold_screenshot_lobby = platform::env_defined("DUNEVAR_SHOT_LOBBY"),
                      .next_screen = std::nullopt,
                      .line = {}};
    // Remembered so that only a launch made in this step marks the request as changed.
    const bool launched = client.get().launched;
    step_multiplayer_client(*client, frame);
    if (client.get().launched && !launched) request.set_changed();
    if (frame.next_screen) next->set(*frame.next_screen);

    const std::string shown = fmt::format("Server: {}\n{}", target.address, frame.line);
    for (auto text : texts) {
        if (text.get().value != shown) text->value = shown;
    }
}

}  // namespace dunevar::game
