#pragma once
// The two message types of the multiplayer protocol, in wire order: the
// variant index of each is its position here and must never change. Every
// transport message carries exactly one of them, at most MESSAGE_LIMIT
// bytes encoded.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "wire/lobby_records.hpp"
#include "wire/race_records.hpp"
#include "wire/wire.hpp"

namespace dunevar::network {

// Client to server. The hello family differs only in what the sending build
// knows; the server reads that from the variant index. Variants this client
// does not send are forms of earlier builds that the server still accepts.
namespace client {
// The hello family and the bare requests come in shapes shared by several
// variants; the wire index tells the variants of one shape apart.
template <std::size_t Index>
struct CarHello {
    static constexpr std::size_t index = Index;
    std::string car;  // vehicle catalogue id
    bool operator==(const CarHello&) const = default;
};
template <std::size_t Index>
struct IdentityHello {
    static constexpr std::size_t index = Index;
    std::string car;
    std::string name;  // player name
    bool operator==(const IdentityHello&) const = default;
};
template <std::size_t Index>
struct RoomsHello {
    static constexpr std::size_t index = Index;
    std::string car;
    std::string name;
    bool browse = false;                  // stay in the room browser
    std::optional<std::uint64_t> resume;  // room to rejoin after a reconnect
    bool operator==(const RoomsHello&) const = default;
};
template <std::size_t Index>
struct Request {
    static constexpr std::size_t index = Index;
    bool operator==(const Request&) const = default;
};

using Hello = CarHello<0>;
using Ready = Request<1>;
struct LobbyReady {
    bool ready = false;
    bool operator==(const LobbyReady&) const = default;
};
struct Configure {
    LobbyOptions options;
    bool operator==(const Configure&) const = default;
};
using Launch = Request<4>;
struct Drive {
    std::uint32_t seq = 0;  // input sequence number
    Controls controls;
    bool operator==(const Drive&) const = default;
};
struct Item {
    bool forward = false;  // throw ahead rather than drop behind
    bool operator==(const Item&) const = default;
};
using Rescue = Request<7>;
using ReturnToLobby = Request<8>;
using HelloLaps = CarHello<9>;
struct ConfigureLaps {
    LobbyOptions options;
    LapRule laps;
    bool permanent_star = false;
    bool operator==(const ConfigureLaps&) const = default;
};
using HelloStars = CarHello<11>;
struct ConfigureStars {
    LobbyOptions options;
    LapRule laps;
    StarTarget target = StarTarget::Off;
    bool operator==(const ConfigureStars&) const = default;
};
struct FlightStunt {
    network::FlightStunt stunt = network::FlightStunt::Backflip;
    bool operator==(const FlightStunt&) const = default;
};
using HelloTricks = CarHello<14>;
using HelloFlight = CarHello<15>;
using HelloFleet = CarHello<16>;
using HelloExotica = CarHello<17>;
struct ConfigureAi {
    AiDifficulty difficulty = AiDifficulty::Easy;
    bool operator==(const ConfigureAi&) const = default;
};
using HelloIdentity = IdentityHello<19>;
using HelloRooms = RoomsHello<20>;
struct JoinRoom {
    std::uint64_t room = 0;
    bool operator==(const JoinRoom&) const = default;
};
using CreateRoom = Request<22>;
using QuickJoin = Request<23>;
using BrowseRooms = Request<24>;
// A message for the client's room: one complete encoded ClientMessage.
struct RoomCommand {
    std::uint64_t room = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const RoomCommand&) const = default;
};
using HelloShadowRooms = RoomsHello<26>;
using HelloShadowIdentity = IdentityHello<27>;
using HelloDevilJinRooms = RoomsHello<28>;
using HelloDevilJinIdentity = IdentityHello<29>;
using HelloFlashRooms = RoomsHello<30>;  // the hello this client greets with
using HelloFlashIdentity = IdentityHello<31>;

template <class T, template <std::size_t> class Shape>
concept ShapeOf = std::same_as<std::remove_const_t<T>, Shape<std::remove_const_t<T>::index>>;

template <class P, ShapeOf<CarHello> T>
void fields(P& p, T& v) {
    walk_all(p, v.car);
}
template <class P, ShapeOf<IdentityHello> T>
void fields(P& p, T& v) {
    walk_all(p, v.car, v.name);
}
template <class P, ShapeOf<RoomsHello> T>
void fields(P& p, T& v) {
    walk_all(p, v.car, v.name, v.browse, v.resume);
}
template <class P, RecordOf<LobbyReady> T>
void fields(P& p, T& v) {
    walk_all(p, v.ready);
}
template <class P, RecordOf<Configure> T>
void fields(P& p, T& v) {
    walk_all(p, v.options);
}
template <class P, RecordOf<Drive> T>
void fields(P& p, T& v) {
    walk_all(p, v.seq, v.controls);
}
template <class P, RecordOf<Item> T>
void fields(P& p, T& v) {
    walk_all(p, v.forward);
}
template <class P, RecordOf<ConfigureLaps> T>
void fields(P& p, T& v) {
    walk_all(p, v.options, v.laps, v.permanent_star);
}
template <class P, RecordOf<ConfigureStars> T>
void fields(P& p, T& v) {
    walk_all(p, v.options, v.laps, v.target);
}
template <class P, RecordOf<FlightStunt> T>
void fields(P& p, T& v) {
    walk_all(p, v.stunt);
}
template <class P, RecordOf<ConfigureAi> T>
void fields(P& p, T& v) {
    walk_all(p, v.difficulty);
}
template <class P, RecordOf<JoinRoom> T>
void fields(P& p, T& v) {
    walk_all(p, v.room);
}
template <class P, RecordOf<RoomCommand> T>
void fields(P& p, T& v) {
    walk_all(p, v.room, v.bytes);
}
}  // namespace client

using ClientMessage =
    std::variant<client::Hello, client::Ready, client::LobbyReady, client::Configure, client::Launch,
                 client::Drive, client::Item, client::Rescue, client::ReturnToLobby, client::HelloLaps,
                 client::ConfigureLaps, client::HelloStars, client::ConfigureStars, client::FlightStunt,
                 client::HelloTricks, client::HelloFlight, client::HelloFleet, client::HelloExotica,
                 client::ConfigureAi, client::HelloIdentity, client::HelloRooms, client::JoinRoom,
                 client::CreateRoom, client::QuickJoin, client::BrowseRooms, client::RoomCommand,
                 client::HelloShadowRooms, client::HelloShadowIdentity, client::HelloDevilJinRooms,
                 client::HelloDevilJinIdentity, client::HelloFlashRooms, client::HelloFlashIdentity>;

// Every shared-shape variant sits at the wire index its type names.
static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
    auto at_its_index = []<std::size_t At>(std::integral_constant<std::size_t, At>) {
        using M = std::variant_alternative_t<At, ClientMessage>;
        if constexpr (requires { M::index; }) return M::index == At;
        return true;
    };
    return (at_its_index(std::integral_constant<std::size_t, I>{}) && ...);
}(std::make_index_sequence<std::variant_size_v<ClientMessage>>{}));

// Server to client.
namespace server {
struct Welcome {
    std::uint64_t slot = 0;  // the client's kart slot
    RaceConfig config;
    bool operator==(const Welcome&) const = default;
};
struct Snapshot {
    network::Snapshot snapshot;
    bool operator==(const Snapshot&) const = default;
};
struct Events {
    std::vector<ItemEvent> events;
    bool operator==(const Events&) const = default;
};
struct Lobby {
    LobbyState state;
    bool operator==(const Lobby&) const = default;
};
struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
};
struct Laps {
    LapRule laps;
    bool permanent_star = false;
    bool operator==(const Laps&) const = default;
};
struct StarRules {
    LapRule laps;
    StarTarget target = StarTarget::Off;
    std::uint8_t mask = 0;  // bit i: slot i holds a permanent Star
    bool operator==(const StarRules&) const = default;
};
struct AiDifficulty {
    network::AiDifficulty difficulty = network::AiDifficulty::Easy;
    bool operator==(const AiDifficulty&) const = default;
};
struct Identity {
    std::uint64_t slot = 0;
    std::string name;
    bool operator==(const Identity&) const = default;
};
struct Identities {
    std::vector<Identity> players;
    bool operator==(const Identities&) const = default;
};
struct Directory {
    std::vector<RoomInfo> rooms;  // ascending id
    std::uint64_t max_rooms = 0;
    bool operator==(const Directory&) const = default;
};
// No room and an empty name: the client is back in the room browser.
struct RoomAssigned {
    std::optional<std::uint64_t> room;
    std::string name;
    bool operator==(const RoomAssigned&) const = default;
};
// A message of the client's room: one complete encoded ServerMessage.
struct RoomPacket {
    std::uint64_t room = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const RoomPacket&) const = default;
};
struct RoomNotice {
    std::string text;
    bool operator==(const RoomNotice&) const = default;
};

template <class P, RecordOf<Welcome> T>
void fields(P& p, T& v) {
    walk_all(p, v.slot, v.config);
}
template <class P, RecordOf<Snapshot> T>
void fields(P& p, T& v) {
    walk_all(p, v.snapshot);
}
template <class P, RecordOf<Events> T>
void fields(P& p, T& v) {
    walk_all(p, v.events);
}
template <class P, RecordOf<Lobby> T>
void fields(P& p, T& v) {
    walk_all(p, v.state);
}
template <class P, OneOf<Error, RoomNotice> T>
void fields(P& p, T& v) {
    walk_all(p, v.text);
}
template <class P, RecordOf<Laps> T>
void fields(P& p, T& v) {
    walk_all(p, v.laps, v.permanent_star);
}
template <class P, RecordOf<StarRules> T>
void fields(P& p, T& v) {
    walk_all(p, v.laps, v.target, v.mask);
}
template <class P, RecordOf<AiDifficulty> T>
void fields(P& p, T& v) {
    walk_all(p, v.difficulty);
}
template <class P, RecordOf<Identity> T>
void fields(P& p, T& v) {
    walk_all(p, v.slot, v.name);
}
template <class P, RecordOf<Identities> T>
void fields(P& p, T& v) {
    walk_all(p, v.players);
}
template <class P, RecordOf<Directory> T>
void fields(P& p, T& v) {
    walk_all(p, v.rooms, v.max_rooms);
}
template <class P, RecordOf<RoomAssigned> T>
void fields(P& p, T& v) {
    walk_all(p, v.room, v.name);
}
template <class P, RecordOf<RoomPacket> T>
void fields(P& p, T& v) {
    walk_all(p, v.room, v.bytes);
}
}  // namespace server

using ServerMessage =
    std::variant<server::Welcome, server::Snapshot, server::Events, server::Lobby, server::Error, server::Laps,
                 server::StarRules, server::AiDifficulty, server::Identities, server::Directory,
                 server::RoomAssigned, server::RoomPacket, server::RoomNotice>;

// The two passes of each message type, for callers that size or write a
// message into a buffer of their own.
void size_client_message(SizePass& pass, const ClientMessage& message);
void write_client_message(WritePass& pass, const ClientMessage& message);
void size_server_message(SizePass& pass, const ServerMessage& message);
void write_server_message(WritePass& pass, const ServerMessage& message);

// The bytes of one message. A message over MESSAGE_LIMIT is refused with an
// error ("bounded network message"); nothing the system builds comes near
// it, but names and lists from peers flow into some messages.
base::Result<std::vector<std::uint8_t>> encode_message(const ClientMessage& message);
base::Result<std::vector<std::uint8_t>> encode_message(const ServerMessage& message);

// One message from the bytes of one received channel message: ClientMessage
// on the server, ServerMessage on the client. Input over MESSAGE_LIMIT is
// refused unread; trailing bytes are an error.
template <class M>
base::Result<M> decode_message(Bytes in);
template <>
base::Result<ClientMessage> decode_message<ClientMessage>(Bytes in);
template <>
base::Result<ServerMessage> decode_message<ServerMessage>(Bytes in);

// The bytes a client sends for one encoded message. In a room, everything
// but the room-level requests (HelloRooms, JoinRoom, CreateRoom, QuickJoin,
// BrowseRooms) travels wrapped in a RoomCommand for that room, bytes that do
// not decode included; out of a room the bytes go unchanged. The wrapped
// form is refused like any message over MESSAGE_LIMIT.
base::Result<std::vector<std::uint8_t>> wrap_for_room(std::optional<std::uint64_t> room,
                                                      std::vector<std::uint8_t> bytes);

}  // namespace dunevar::network
