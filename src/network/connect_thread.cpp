/*
 * Turns a connection attempt, whose steps each return early on failure, into the single outcome
 * sent on the channel. The receiver therefore sees either a session or a text, not the error
 * itself.
 */
#include "network/connect_thread.hpp"

#include "network/server_address.hpp"

namespace dunevar::network {

namespace {

base::Result<ClientSession> open_session(ConnectRequest& request) {
    // An address that does not resolve ends the attempt here, before the car and options are used.
    TRY_ASSIGN(const SocketAddress server, resolve_server_address(request.address));
    TRY_ASSIGN(ClientSession session,
               connect_to_server(server, std::move(request.car), request.settings_folder, request.options));
    // The file keeps the name connect_to_server wrote; only this session uses the given one.
    if (request.player_name) session.name = std::move(*request.player_name);
    return session;
}

}  // namespace

ConnectFailure connect_failure(std::string_view cause) {
    return ConnectFailure{fmt::format("Could not connect: {}", cause)};
}

void run_connect_thread(base::Sender<ConnectOutcome> tx, ConnectRequest request) {
    auto session = open_session(request);
    if (session.ok()) {
        tx.send(std::move(session).value());
    } else {
        tx.send(connect_failure(session.error().short_form()));
    }
}

}  // namespace dunevar::network
