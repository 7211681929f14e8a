/*
 * Encodes and decodes client and server messages through the wire passes, bounded by
 * MESSAGE_LIMIT. The public overloads only fix the variant type; two templates hold the shared
 * limit handling. Wrapping for a room decodes the bytes first, because the choice depends on which
 * variant they hold.
 */
#include "wire/messages.hpp"

namespace dunevar::network {

namespace {

template <class M>
base::Result<std::vector<std::uint8_t>> encode_bounded(const M& message) {
    return encode_value(message, MESSAGE_LIMIT).context("bounded network message");
}

template <class M>
base::Result<M> decode_bounded(Bytes in) {
    // Exactly 0x20000 bytes still pass; one more is refused here, before decode_value makes the
    // same comparison.
    if (in.size() > MESSAGE_LIMIT) return base::fail("oversized network message");
    return decode_value<M>(in, MESSAGE_LIMIT);
}

// Requests that move a client between rooms; they must reach the server
// unwrapped so a client can always leave or switch its room.
bool room_level(const ClientMessage& m) {
    return std::holds_alternative<client::HelloRooms>(m) || std::holds_alternative<client::JoinRoom>(m) ||
           std::holds_alternative<client::CreateRoom>(m) || std::holds_alternative<client::QuickJoin>(m) ||
           std::holds_alternative<client::BrowseRooms>(m);
}

}  // namespace

void size_client_message(SizePass& pass, const ClientMessage& message) { walk(pass, message); }
void write_client_message(WritePass& pass, const ClientMessage& message) { walk(pass, message); }
void size_server_message(SizePass& pass, const ServerMessage& message) { walk(pass, message); }
void write_server_message(WritePass& pass, const ServerMessage& message) { walk(pass, message); }

base::Result<std::vector<std::uint8_t>> encode_message(const ClientMessage& message) {
    return encode_bounded(message);
}

base::Result<std::vector<std::uint8_t>> encode_message(const ServerMessage& message) {
    return encode_bounded(message);
}

template <>
base::Result<ClientMessage> decode_message<ClientMessage>(Bytes in) {
    return decode_bounded<ClientMessage>(in);
}

template <>
base::Result<ServerMessage> decode_message<ServerMessage>(Bytes in) {
    return decode_bounded<ServerMessage>(in);
}

base::Result<std::vector<std::uint8_t>> wrap_for_room(std::optional<std::uint64_t> room,
                                                      std::vector<std::uint8_t> bytes) {
    if (!room) return bytes;
    const auto inner = decode_message<ClientMessage>(bytes);
    if (inner.ok() && room_level(*inner)) return bytes;
    // The wrapper adds bytes, so a message that fits alone can exceed the limit here: for room 7
    // and 300 inner bytes it adds 1 for the variant index, 1 for the room and 3 for the length,
    // 305 in all. Moving `bytes` is fine, as `inner` holds its own decoded strings and lists.
    return encode_message(ClientMessage{client::RoomCommand{*room, std::move(bytes)}});
}

}  // namespace dunevar::network
