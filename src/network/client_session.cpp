/*
 * Opens a client session and prepares what its handshake needs. The order is fixed: bind the
 * socket, learn its port, build the client id, start the handshake, then load the player name,
 * which may be made from that id. A failure in any step up to the handshake is returned and no
 * session results, while trouble with the name file only leads to a substitute name. Later sends
 * go through one function that wraps the bytes for the session's room.
 */
#include "network/client_session.hpp"

#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "wire/messages.hpp"

namespace dunevar::network {

namespace {

bool name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_';
}

}  // namespace

base::Status send_client_message(ClientSession& session, std::uint8_t channel, std::vector<std::uint8_t> bytes) {
    TRY_ASSIGN(const std::vector<std::uint8_t> wrapped, wrap_for_room(session.room, std::move(bytes)));
    return session.transport.send(channel, wrapped);
}

std::string sanitize_player_name(std::string_view text) {
    // Bytes of multi-byte characters are never ASCII, so walking bytes keeps
    // exactly the characters a walk over code points would.
    std::string kept;
    for (char c : text) {
        if (!name_character(c)) continue;
        kept.push_back(c);
        // The limit counts characters before trimming, so 24 leading spaces fill it and the result
        // is "Racer" whatever follows them.
        if (kept.size() == PLAYER_NAME_LIMIT) break;
    }
    // Spaces inside the name stay. Sanitizing a result again changes nothing, and the check of
    // incoming player names relies on that.
    const std::string_view trimmed = base::trim_unicode_space(kept);
    return trimmed.empty() ? std::string("Racer") : std::string(trimmed);
}

std::uint64_t make_client_id(std::chrono::system_clock::time_point now, std::uint32_t process_id,
                             std::uint16_t local_port) {
    const auto since_epoch = now.time_since_epoch();
    std::uint64_t nanos = 0;
    if (since_epoch.count() > 0) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
        const auto sub = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
        // Whole seconds and the rest are converted apart: 1.5 seconds gives 1,000,000,000 plus
        // 500,000,000 nanoseconds.
        nanos = static_cast<std::uint64_t>(seconds.count()) * 1'000'000'000u + static_cast<std::uint64_t>(sub.count());
    }
    // With 0 nanoseconds, process id 2 and port 5 the id is 0x200000005. For equal times, two
    // processes with different ids still get different client ids.
    return nanos ^ (std::uint64_t{process_id} << 32) ^ local_port;
}

std::string load_player_name(const std::filesystem::path& settings_folder, std::uint64_t client_id) {
    const std::filesystem::path file = settings_folder / PLAYER_NAME_FILE;
    std::string name;
    const auto bytes = platform::read_file(file);
    const std::string_view text = bytes.ok() ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
                                             : std::string_view();
    // An empty file is valid UTF-8 and gives "Racer", not a name made from the id.
    if (bytes.ok() && base::is_valid_utf8(text)) {
        name = sanitize_player_name(text);
    } else {
        // For the id 0x200000005 this gives "Racer-00000005". These characters all survive
        // sanitizing, so the next start reads the same name back.
        name = fmt::format("Racer-{:08X}", static_cast<std::uint32_t>(client_id));
    }
    if (platform::create_folder_all(settings_folder).ok()) (void)platform::write_file(file, name);
    return name;
}

base::Result<ClientSession> connect_to_server(const SocketAddress& server, std::string car,
                                              const std::filesystem::path& settings_folder,
                                              const TransportOptions& options) {
    TRY_ASSIGN(ClientTransport transport, ClientTransport::bind(options));
    return start_client_session(std::move(transport), server, std::move(car), settings_folder);
}

base::Result<ClientSession> start_client_session(ClientTransport transport, const SocketAddress& server,
                                                 std::string car, const std::filesystem::path& settings_folder) {
    const auto now = std::chrono::system_clock::now();
    // The port goes into the client id; an id made without it would pass
    // for a valid one, so a socket that cannot tell its port fails here.
    TRY_ASSIGN(const std::uint16_t port, transport.local_port().context("reading the local port of the UDP socket"));
    const std::uint64_t client_id = make_client_id(now, platform::current_process_id(), port);
    TRY_STATUS(transport.connect(server, client_id));
    // The port and the handshake both need the transport, so they come before it is moved into the
    // session.
    ClientSession session(std::move(transport));
    session.name = load_player_name(settings_folder, client_id);
    session.car = std::move(car);
    return session;
}

}  // namespace dunevar::network
