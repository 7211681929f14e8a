#include "network/transport.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include <enet/enet.h>

#include "base/bytes.hpp"
#include "base/utf8.hpp"
#include "platform/os_error.hpp"
#include "wire/wire.hpp"

namespace dunevar::network {

namespace detail {

namespace {

using Clock = std::chrono::steady_clock;

// ENet channel of the transport's own frames: the protocol check and the
// reason of a disconnect. Reliable and ordered, never seen by the application.
constexpr std::uint8_t control_channel = CHANNEL_COUNT;
constexpr std::size_t enet_channels = CHANNEL_COUNT + 1;

enum Frame : std::uint8_t {
    frame_hello = 1,   // client: protocol id and client id, 8 bytes each, most significant first
    frame_accept = 2,  // server: the protocol id matched
    frame_reason = 3,  // either side: the UTF-8 reason of the disconnect that follows
};
constexpr std::size_t hello_size = 17;
constexpr std::size_t reason_limit = 1024;
// Datagrams one ENet service call reads at most; fewer mean the socket is empty.
constexpr std::size_t datagrams_per_service = 256;

// ENet's disconnect word. 0 is what ENet reports for a timeout; a closing
// side sends 1 and its reason as a frame ahead of the disconnect.
constexpr enet_uint32 closed_by_peer = 1;

std::once_flag enet_once;
bool enet_ready = false;

base::Status start_enet() {
    std::call_once(enet_once, [] { enet_ready = enet_initialize() == 0; });
    if (!enet_ready) return base::fail("the network layer could not start");
    return base::ok();
}

// A received datagram with the connected peer that sent it, matched as ENet
// matches it (peer id and session in the header, the sender's address).
struct PeerDatagram {
    ENetPeer* peer = nullptr;
    base::Bytes commands;  // what follows the header
};

// No peer for connection requests, compressed datagrams (this transport
// never compresses) and datagrams ENet is going to drop anyway.
PeerDatagram peer_datagram(ENetHost& host, base::Bytes datagram) {
    const auto word = base::be_u16_at(datagram, 0);
    if (!word || (*word & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) return {};
    const std::size_t peer_id = *word & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    const unsigned session = (*word & ENET_PROTOCOL_HEADER_SESSION_MASK) >> ENET_PROTOCOL_HEADER_SESSION_SHIFT;
    std::size_t header = (*word & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? sizeof(ENetProtocolHeader)
                                                                           : offsetof(ENetProtocolHeader, sentTime);
    if (host.checksum != nullptr) header += sizeof(enet_uint32);
    if (peer_id >= host.peerCount || header > datagram.size()) return {};
    ENetPeer& peer = host.peers[peer_id];
    if (peer.state != ENET_PEER_STATE_CONNECTED && peer.state != ENET_PEER_STATE_DISCONNECT_LATER) return {};
    if (host.receivedAddress.host != peer.address.host || host.receivedAddress.port != peer.address.port) return {};
    if (peer.outgoingPeerID < ENET_PROTOCOL_MAXIMUM_PEER_ID && session != peer.incomingSessionID) return {};
    return {&peer, datagram.subspan(header)};
}

// Whether a datagram's commands begin a message longer than MESSAGE_LIMIT.
// Only fragments can: ENet refuses those above the host's packet limit
// without a word to anyone, and the sender would learn nothing until its
// connection timed out.
bool starts_oversized_message(base::Bytes commands) {
    while (!commands.empty()) {
        const std::uint8_t command = commands[0];
        const unsigned kind = command & ENET_PROTOCOL_COMMAND_MASK;
        if (kind == ENET_PROTOCOL_COMMAND_NONE || kind >= ENET_PROTOCOL_COMMAND_COUNT) return false;
        const std::size_t size = enet_protocol_command_size(command);
        std::optional<std::uint16_t> data = 0;  // message bytes that follow the command
        switch (kind) {
            case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
                data = base::be_u16_at(commands, offsetof(ENetProtocolSendReliable, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
                data = base::be_u16_at(commands, offsetof(ENetProtocolSendUnreliable, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
                data = base::be_u16_at(commands, offsetof(ENetProtocolSendUnsequenced, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: {
                const auto total = base::be_u32_at(commands, offsetof(ENetProtocolSendFragment, totalLength));
                if (total && *total > MESSAGE_LIMIT) return true;
                data = base::be_u16_at(commands, offsetof(ENetProtocolSendFragment, dataLength));
                break;
            }
            default: break;
        }
        if (!data || !base::fits(commands, size, *data)) return false;
        commands = commands.subspan(size + *data);
    }
    return false;
}

// Every application packet points at the byte count of its connection slot
// and channel; ENet frees a packet once it is sent (unreliable) or
// acknowledged (reliable), so the count covers queued and unacknowledged bytes.
void ENET_CALLBACK release_packet_bytes(ENetPacket* packet) {
    if (auto* bytes = static_cast<std::size_t*>(packet->userData)) *bytes -= packet->dataLength;
}

std::size_t received_cost(const std::vector<std::uint8_t>& message) {
    return message.size() + RECEIVED_MESSAGE_OVERHEAD;
}

ENetAddress enet_address(const SocketAddress& a) {
    ENetAddress e{};
    std::memcpy(&e.host, a.ip.bytes.data(), 4);
    e.port = a.port;
    return e;
}

SocketAddress socket_address(const ENetAddress& e) {
    SocketAddress a;
    std::memcpy(a.ip.bytes.data(), &e.host, 4);
    a.port = e.port;
    return a;
}

base::Error ipv6_refused() { return base::fail("IPv6 is not supported; use an IPv4 address"); }

void put_be64(std::uint8_t* out, std::uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<std::uint8_t>(v);
}

std::uint64_t get_be64(const std::uint8_t* in) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | in[i];
    return v;
}

}  // namespace

enum class Role : std::uint8_t { Server, Client };

enum class LinkState : std::uint8_t {
    Connecting,   // client: ENet's handshake under way
    Handshaking,  // ENet connected; the protocol check is not done
    Open,
    Closing,  // closed for the application; ENet finishes the disconnect
};

struct Link {
    ENetPeer* peer = nullptr;
    std::uint64_t id = 0;
    LinkState state = LinkState::Connecting;
    Clock::time_point handshake_start{};
    std::array<std::deque<std::vector<std::uint8_t>>, CHANNEL_COUNT> inbox;
    std::array<std::size_t, CHANNEL_COUNT> inbox_bytes{};  // what the unread messages cost their budgets
    std::array<std::deque<ENetPacket*>, CHANNEL_COUNT> outbox;
    std::int64_t allowance = 0;  // bytes this link may still hand to ENet in the current pass
    std::string peer_reason;     // the reason frame the peer sent, if any
};

class Endpoint {
public:
    Endpoint(Role role, const TransportOptions& options, ENetHost* host)
        : role_(role), options_(options), host_(host), slot_bytes_(host->peerCount) {
        host_->maximumPacketSize = MESSAGE_LIMIT;
        std::size_t budgets = 0;
        for (const ChannelSettings& c : options_.config.channels) budgets += c.memory_budget;
        // Bounds what a peer can make ENet hold in reassembly and out-of-order buffers.
        host_->maximumWaitingData = budgets;
        host_->intercept = screen_datagram;
        // ENet counts every peer of an address that is not free, half-open
        // ones included, and leaves connects beyond the limit unanswered.
        if (role_ == Role::Server) host_->duplicatePeers = std::max<std::size_t>(options_.connections_per_address, 1);
    }

    ~Endpoint() {
        for (auto& [id, link] : links_) {
            if (link.state != LinkState::Closing)
                send_reason(link, role_ == Role::Server ? "the server stopped" : "the client left");
            drop_outbox(link);
        }
        enet_host_flush(host_);
        for (auto& [id, link] : links_) enet_peer_disconnect_now(link.peer, closed_by_peer);
        enet_host_destroy(host_);
    }

    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // As ENet recorded it when it bound the socket. ENet falls back to the
    // address asked for (port 0) when it could not read the bound one.
    SocketAddress local_address() const { return socket_address(host_->address); }

    base::Result<std::uint16_t> local_port() const {
        ENetAddress bound{};
        if (enet_socket_get_address(host_->socket, &bound) < 0) return platform::last_os_error();
        return bound.port;
    }

    base::Status update() {
        enforce_receive_budgets();
        if (role_ == Role::Server) release_half_open_peers();
        Endpoint* const previous = std::exchange(servicing_, this);
        ENetEvent event;
        int got = 0;
        // One service call takes in a batch of up to 256 datagrams and
        // returns the first event; the rest of the batch is drained without
        // servicing again. Batches follow each other until one finds the
        // socket empty: datagrams left there pile up until the system drops
        // them, honest ones with the junk. The time budget keeps a flood from
        // holding one update for ever.
        const Clock::time_point start = Clock::now();
        for (;;) {
            seen_datagrams_ = 0;
            got = enet_host_service(host_, &event, 0);
            if (got < 0) break;
            if (got > 0) {
                handle(event);
                while ((got = enet_host_check_events(host_, &event)) > 0) handle(event);
                if (got < 0) break;
            } else if (seen_datagrams_ < datagrams_per_service) {
                break;
            }
            if (Clock::now() - start >= options_.receive_budget) break;
        }
        servicing_ = previous;
        for (const std::uint64_t id : std::exchange(oversized_, {})) {
            if (const auto it = links_.find(id); it != links_.end()) close(it->second, "oversized network message");
        }
        if (got < 0) return platform::last_os_error().wrap("UDP socket");
        close_stalled_handshakes();
        return base::ok();
    }

    // Client side.
    base::Status connect(const SocketAddress& server, std::uint64_t client_id) {
        if (!server.is_v4()) return ipv6_refused().wrap(fmt::format("connecting to {}", server.text()));
        if (!links_.empty() || disconnected_) return base::fail("the transport has been used for a connection already");
        const ENetAddress address = enet_address(server);
        ENetPeer* peer = enet_host_connect(host_, &address, enet_channels, 0);
        if (peer == nullptr) return base::fail("no room for a connection to {}", server.text());
        Link& link = links_[1];
        link.peer = peer;
        link.id = 1;
        peer->data = &link;
        client_id_ = client_id;
        return base::ok();
    }

    ClientTransport::State client_state() const {
        if (disconnected_) return ClientTransport::State::Disconnected;
        if (links_.empty()) return ClientTransport::State::Idle;
        return links_.begin()->second.state == LinkState::Open ? ClientTransport::State::Connected
                                                                : ClientTransport::State::Connecting;
    }
    std::string client_reason() const { return disconnected_ ? client_reason_ : std::string(); }
    Link* client_link() { return links_.empty() ? nullptr : &links_.begin()->second; }
    const Link* client_link() const { return links_.empty() ? nullptr : &links_.begin()->second; }

    // Server side.
    std::optional<ServerTransport::Event> next_event() {
        if (events_.empty()) return std::nullopt;
        ServerTransport::Event e = std::move(events_.front());
        events_.pop_front();
        return e;
    }

    std::vector<std::uint64_t> open_ids() const {
        std::vector<std::uint64_t> ids;
        for (const auto& [id, link] : links_)
            if (link.state == LinkState::Open) ids.push_back(id);
        return ids;
    }

    Link* open_link(std::uint64_t id) { return find_open(links_, id); }
    const Link* open_link(std::uint64_t id) const { return find_open(links_, id); }

    // Both sides.
    std::optional<std::vector<std::uint8_t>> receive(Link* link, std::uint8_t channel) {
        if (channel >= CHANNEL_COUNT) return std::nullopt;
        if (link == nullptr || link->state != LinkState::Open) return pop(leftover_[channel]);
        std::optional<std::vector<std::uint8_t>> message = pop(link->inbox[channel]);
        if (message) link->inbox_bytes[channel] -= received_cost(*message);
        return message;
    }

    base::Status send(Link* link, std::uint8_t channel, std::span<const std::uint8_t> bytes) {
        if (channel >= CHANNEL_COUNT) return base::fail("no channel {}", channel);
        if (bytes.size() > MESSAGE_LIMIT)
            return base::fail("message of {} bytes is over the limit of {} bytes", bytes.size(), MESSAGE_LIMIT);
        if (link == nullptr || link->state != LinkState::Open) return base::fail("not connected");
        const ChannelSettings& settings = options_.config.channels[channel];
        std::size_t& held = channel_bytes(*link, channel);
        if (held + bytes.size() > settings.memory_budget) {
            if (settings.delivery == Delivery::Unreliable)
                return base::fail("channel {} is over its memory budget; message dropped", channel);
            const std::string reason = fmt::format("channel {} is over its memory budget", channel);
            close(*link, reason);
            return base::fail("{}", reason);
        }
        const enet_uint32 flags = settings.delivery == Delivery::Reliable
                                      ? ENET_PACKET_FLAG_RELIABLE
                                      : ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
        if (packet == nullptr) return base::fail("out of memory for a message of {} bytes", bytes.size());
        packet->freeCallback = release_packet_bytes;
        packet->userData = &held;
        held += bytes.size();
        link->outbox[channel].push_back(packet);
        return base::ok();
    }

    std::size_t queued_bytes(const Link* link, std::uint8_t channel) const {
        if (link == nullptr || channel >= CHANNEL_COUNT) return 0;
        return slot_bytes_[slot(*link)][channel];
    }

    base::Status send_packets() {
        const auto per_tick = static_cast<std::int64_t>(options_.config.bytes_per_tick);
        for (auto& [id, link] : links_) {
            if (link.state != LinkState::Open) continue;
            link.allowance = std::min(link.allowance + per_tick, per_tick);
            for (std::uint8_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
                auto& queue = link.outbox[ch];
                while (!queue.empty()) {
                    ENetPacket* packet = queue.front();
                    const auto size = static_cast<std::int64_t>(packet->dataLength);
                    // A message that does not fit waits for a full pass, where it
                    // goes whatever its size and the passes after it repay the excess.
                    if (size > link.allowance && link.allowance < per_tick) break;
                    queue.pop_front();
                    hand_to_enet(link, ch, packet);
                    link.allowance -= size;
                }
            }
        }
        // ENet's flush drops the socket's answer; the error it leaves behind
        // is the only trace of a datagram the socket refused.
        platform::clear_last_os_error();
        enet_host_flush(host_);
        if (platform::last_os_error_is_failure()) return platform::last_os_error().wrap("UDP socket");
        return base::ok();
    }

    void disconnect(Link* link, std::string_view reason) {
        if (link != nullptr) close(*link, reason);
    }

    double rtt(const Link* link) const {
        return link == nullptr ? 0.0 : static_cast<double>(link->peer->roundTripTime) / 1000.0;
    }

private:
    template <class Links>
    static auto find_open(Links& links, std::uint64_t id) -> decltype(&links.begin()->second) {
        const auto it = links.find(id);
        return it != links.end() && it->second.state == LinkState::Open ? &it->second : nullptr;
    }

    static std::optional<std::vector<std::uint8_t>> pop(std::deque<std::vector<std::uint8_t>>& queue) {
        if (queue.empty()) return std::nullopt;
        std::vector<std::uint8_t> message = std::move(queue.front());
        queue.pop_front();
        return message;
    }

    std::size_t slot(const Link& link) const { return static_cast<std::size_t>(link.peer - host_->peers); }
    std::size_t& channel_bytes(const Link& link, std::uint8_t channel) { return slot_bytes_[slot(link)][channel]; }

    static Link* link_of(ENetPeer* peer) { return static_cast<Link*>(peer->data); }

    // Sees every datagram before ENet does. ENet's intercept callback has no
    // user pointer; it runs only inside enet_host_service on the thread that
    // set `servicing_`.
    static int ENET_CALLBACK screen_datagram(ENetHost* host, ENetEvent*) {
        Endpoint* const self = servicing_;
        if (self == nullptr) return 0;
        ++self->seen_datagrams_;
        const base::Bytes datagram(host->receivedData, host->receivedDataLength);
        if (self->options_.keep_datagram && !self->options_.keep_datagram(datagram)) return 1;
        const PeerDatagram from = peer_datagram(*host, datagram);
        const Link* link = from.peer == nullptr ? nullptr : link_of(from.peer);
        if (link == nullptr || !starts_oversized_message(from.commands)) return 0;
        // The sender is closed once the service is over; nothing of this
        // datagram reaches ENet.
        self->oversized_.push_back(link->id);
        return 1;
    }

    void handle(ENetEvent& event) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: on_connect(event.peer); break;
            case ENET_EVENT_TYPE_RECEIVE:
                on_receive(event.peer, event.channelID, {event.packet->data, event.packet->dataLength});
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT: on_disconnect(event.peer, event.data); break;
            case ENET_EVENT_TYPE_NONE: break;
        }
    }

    void on_connect(ENetPeer* peer) {
        // Unreliable messages are lost only to the network or to the budgets:
        // ENet's throttle would otherwise drop them whenever the round trip grows.
        enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION,
                                     0);
        if (role_ == Role::Client) {
            Link* link = link_of(peer);
            if (link == nullptr) return;
            link->state = LinkState::Handshaking;
            link->handshake_start = Clock::now();
            if (peer->channelCount != enet_channels) return close(*link, "the server speaks another protocol");
            std::uint8_t hello[hello_size] = {frame_hello};
            put_be64(hello + 1, options_.protocol_id);
            put_be64(hello + 9, client_id_);
            send_frame(*link, hello);
            return;
        }
        if (peer->channelCount != enet_channels) {
            enet_peer_disconnect_now(peer, closed_by_peer);
            return;
        }
        const std::uint64_t id = next_id_++;
        Link& link = links_[id];
        link.peer = peer;
        link.id = id;
        link.state = LinkState::Handshaking;
        link.handshake_start = Clock::now();
        peer->data = &link;
    }

    void on_receive(ENetPeer* peer, std::uint8_t channel, std::span<const std::uint8_t> bytes) {
        Link* link = link_of(peer);
        if (link == nullptr || link->state == LinkState::Closing) return;
        if (channel == control_channel) return on_frame(*link, bytes);
        if (channel >= CHANNEL_COUNT) return close(*link, "protocol violation");
        if (link->state != LinkState::Open) {
            // The server sends nothing before it has accepted the client, but
            // the acceptance travels on another channel and may come second.
            if (role_ == Role::Server) return close(*link, "protocol violation");
            link->state = LinkState::Open;
        }
        link->inbox_bytes[channel] += received_cost(link->inbox[channel].emplace_back(bytes.begin(), bytes.end()));
    }

    void on_frame(Link& link, std::span<const std::uint8_t> frame) {
        const std::uint8_t kind = frame.empty() ? 0 : frame[0];
        if (kind == frame_reason) {
            const auto text = frame.subspan(1, std::min(frame.size() - 1, reason_limit));
            link.peer_reason = base::utf8_lossy(text);
            return;
        }
        if (role_ == Role::Server && kind == frame_hello && frame.size() == hello_size &&
            link.state == LinkState::Handshaking) {
            if (get_be64(frame.data() + 1) != options_.protocol_id) return close(link, "protocol id mismatch");
            link.state = LinkState::Open;
            const std::uint8_t accept[] = {frame_accept};
            send_frame(link, accept);
            events_.push_back({ServerTransport::Event::Kind::Connected, link.id, {}});
            return;
        }
        if (role_ == Role::Client && kind == frame_accept && frame.size() == 1) {
            link.state = LinkState::Open;
            return;
        }
        close(link, "protocol violation");
    }

    void on_disconnect(ENetPeer* peer, enet_uint32 data) {
        Link* link = link_of(peer);
        peer->data = nullptr;
        if (link == nullptr) return;
        if (link->state != LinkState::Closing) {
            std::string reason = link->peer_reason;
            if (reason.empty())
                reason = data == closed_by_peer ? role_ == Role::Server ? "connection closed by the client"
                                                                         : "connection closed by the server"
                                                : "connection timed out";
            ended(*link, reason);
            // What arrived before the end stays readable on the client: often
            // the message that explains it.
            if (role_ == Role::Client) leftover_ = std::move(link->inbox);
        }
        // Messages not yet handed to ENet go with the link.
        drop_outbox(*link);
        links_.erase(link->id);
    }

    // Messages the application left unread since the last update count
    // against their channel's budget. (Within one update a burst may pass it:
    // reliable messages held back behind a lost one arrive together.) Old
    // unreliable messages make room; a reliable backlog ends the connection.
    void enforce_receive_budgets() {
        std::vector<std::uint64_t> over;
        for (auto& [id, link] : links_) {
            if (link.state != LinkState::Open) continue;
            for (std::uint8_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
                const ChannelSettings& settings = options_.config.channels[ch];
                if (link.inbox_bytes[ch] <= settings.memory_budget) continue;
                if (settings.delivery == Delivery::Reliable) {
                    over.push_back(id);
                    break;
                }
                while (link.inbox_bytes[ch] > settings.memory_budget) {
                    link.inbox_bytes[ch] -= received_cost(link.inbox[ch].front());
                    link.inbox[ch].pop_front();
                }
            }
        }
        for (std::uint64_t id : over)
            close(links_.at(id), fmt::format("channel {} is over its memory budget", RELIABLE_CHANNEL));
    }

    // A connect that ENet has answered but whose peer never acknowledged the
    // answer holds a slot until ENet's own timeout, many seconds later;
    // spoofed or abandoned connects would keep every slot taken. Such a peer
    // is let go once the handshake has had time for a couple of resends.
    void release_half_open_peers() {
        const Clock::time_point now = Clock::now();
        half_open_.resize(host_->peerCount);
        for (std::size_t i = 0; i < host_->peerCount; ++i) {
            ENetPeer& peer = host_->peers[i];
            HalfOpen& seen = half_open_[i];
            const bool half_open = peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
                                   peer.state == ENET_PEER_STATE_CONNECTION_PENDING ||
                                   peer.state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
            if (!half_open) {
                seen.since.reset();
                continue;
            }
            // The slot may have been freed and taken by another connect since the last look.
            if (!seen.since || seen.connect_id != peer.connectID) {
                seen = {now, peer.connectID};
                continue;
            }
            if (now - *seen.since < options_.half_open_timeout) continue;
            enet_peer_reset(&peer);
            seen.since.reset();
        }
    }

    void close_stalled_handshakes() {
        const Clock::time_point now = Clock::now();
        std::vector<std::uint64_t> stalled;
        for (const auto& [id, link] : links_)
            if (link.state == LinkState::Handshaking && now - link.handshake_start > options_.handshake_timeout)
                stalled.push_back(id);
        for (std::uint64_t id : stalled) close(links_.at(id), "protocol check timed out");
    }

    // Ends the link for the application at once. Queued messages and the
    // reason go out first; ENet reports the end of the disconnect later.
    void close(Link& link, std::string_view reason) {
        if (link.state == LinkState::Closing) return;
        for (std::uint8_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
            for (ENetPacket* packet : link.outbox[ch]) hand_to_enet(link, ch, packet);
            link.outbox[ch].clear();
            link.inbox[ch].clear();
            link.inbox_bytes[ch] = 0;
        }
        ended(link, std::string(reason));
        link.state = LinkState::Closing;
        if (link.peer->state == ENET_PEER_STATE_CONNECTED) {
            send_reason(link, reason);
            enet_peer_disconnect_later(link.peer, closed_by_peer);
            enet_host_flush(host_);
            return;
        }
        // Not connected at ENet's level yet: ENet drops the peer at once and
        // reports nothing more.
        enet_peer_disconnect(link.peer, closed_by_peer);
        link.peer->data = nullptr;
        links_.erase(link.id);
    }

    // What the application learns when a link ends.
    void ended(const Link& link, std::string reason) {
        if (role_ == Role::Client) {
            disconnected_ = true;
            client_reason_ = std::move(reason);
        } else if (link.state == LinkState::Open) {
            events_.push_back({ServerTransport::Event::Kind::Disconnected, link.id, std::move(reason)});
        }
    }

    void send_reason(Link& link, std::string_view reason) {
        std::vector<std::uint8_t> frame{frame_reason};
        const std::size_t n = std::min(reason.size(), reason_limit);
        frame.insert(frame.end(), reason.begin(), reason.begin() + static_cast<std::ptrdiff_t>(n));
        send_frame(link, frame);
    }

    void send_frame(Link& link, std::span<const std::uint8_t> frame) {
        ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
        if (packet != nullptr && enet_peer_send(link.peer, control_channel, packet) != 0) enet_packet_destroy(packet);
    }

    void hand_to_enet(Link& link, std::uint8_t channel, ENetPacket* packet) {
        // ENet takes the packet only while the peer is connected; otherwise
        // it is freed here, which releases its bytes.
        if (enet_peer_send(link.peer, channel, packet) != 0) enet_packet_destroy(packet);
    }

    void drop_outbox(Link& link) {
        for (auto& queue : link.outbox) {
            for (ENetPacket* packet : queue) enet_packet_destroy(packet);
            queue.clear();
        }
    }

    static inline thread_local Endpoint* servicing_ = nullptr;  // whose host this thread is servicing

    Role role_;
    TransportOptions options_;
    ENetHost* host_;
    // Per ENet peer slot and channel: bytes of the application's packets
    // still alive. Outlives every packet: the host is destroyed first.
    std::vector<std::array<std::size_t, CHANNEL_COUNT>> slot_bytes_;
    std::map<std::uint64_t, Link> links_;  // ascending id: the order of connection
    std::deque<ServerTransport::Event> events_;
    std::uint64_t next_id_ = 1;
    std::uint64_t client_id_ = 0;
    bool disconnected_ = false;
    std::string client_reason_;
    std::array<std::deque<std::vector<std::uint8_t>>, CHANNEL_COUNT> leftover_;  // client, after the server closed
    std::vector<std::uint64_t> oversized_;  // links that sent an oversized message during the service
    std::size_t seen_datagrams_ = 0;        // datagrams the current service call has read

    struct HalfOpen {
        std::optional<Clock::time_point> since;  // first seen half-open
        enet_uint32 connect_id = 0;              // of the connect seen then
    };
    std::vector<HalfOpen> half_open_;  // per ENet peer slot (server)
};

namespace {

base::Result<ENetHost*> create_host(const SocketAddress& address, std::size_t peers) {
    TRY_STATUS(start_enet());
    if (!address.is_v4()) return ipv6_refused();
    const ENetAddress bind_to = enet_address(address);
    platform::clear_last_os_error();
    ENetHost* host = enet_host_create(&bind_to, peers, enet_channels, 0, 0);
    if (host == nullptr) {
        if (platform::last_os_error_is_failure()) return platform::last_os_error();
        return base::fail("the UDP socket could not be created");
    }
    return host;
}

}  // namespace

}  // namespace detail

// ---------------------------------------------------------------------------

ServerTransport::ServerTransport(std::unique_ptr<detail::Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}
ServerTransport::ServerTransport(ServerTransport&&) noexcept = default;
ServerTransport& ServerTransport::operator=(ServerTransport&&) noexcept = default;
ServerTransport::~ServerTransport() = default;

base::Result<ServerTransport> ServerTransport::listen(const SocketAddress& address, const TransportOptions& options) {
    auto host = detail::create_host(address, MAX_CLIENTS).context("binding UDP {}", address.text());
    if (!host.ok()) return host.take_error();
    return ServerTransport(std::make_unique<detail::Endpoint>(detail::Role::Server, options, *host));
}

SocketAddress ServerTransport::local_address() const { return endpoint_->local_address(); }
base::Status ServerTransport::update() { return endpoint_->update(); }
std::optional<ServerTransport::Event> ServerTransport::next_event() { return endpoint_->next_event(); }
std::vector<ServerTransport::ConnectionId> ServerTransport::connections() const { return endpoint_->open_ids(); }
bool ServerTransport::is_connected(ConnectionId c) const { return endpoint_->open_link(c) != nullptr; }

std::optional<std::vector<std::uint8_t>> ServerTransport::receive(ConnectionId c, std::uint8_t channel) {
    return endpoint_->receive(endpoint_->open_link(c), channel);
}

base::Status ServerTransport::send(ConnectionId c, std::uint8_t channel, std::span<const std::uint8_t> bytes) {
    return endpoint_->send(endpoint_->open_link(c), channel, bytes);
}

std::size_t ServerTransport::queued_bytes(ConnectionId c, std::uint8_t channel) const {
    return endpoint_->queued_bytes(endpoint_->open_link(c), channel);
}

// The server learns of a failing socket from its update.
void ServerTransport::send_packets() { (void)endpoint_->send_packets(); }
void ServerTransport::disconnect(ConnectionId c, std::string_view reason) {
    endpoint_->disconnect(endpoint_->open_link(c), reason);
}
double ServerTransport::rtt(ConnectionId c) const { return endpoint_->rtt(endpoint_->open_link(c)); }

// ---------------------------------------------------------------------------

ClientTransport::ClientTransport(std::unique_ptr<detail::Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}
ClientTransport::ClientTransport(ClientTransport&&) noexcept = default;
ClientTransport& ClientTransport::operator=(ClientTransport&&) noexcept = default;
ClientTransport::~ClientTransport() = default;

base::Result<ClientTransport> ClientTransport::bind(const TransportOptions& options) {
    const SocketAddress any{IpAddress::v4(0, 0, 0, 0), 0};
    auto host = detail::create_host(any, 1).context("binding UDP {}", any.text());
    if (!host.ok()) return host.take_error();
    return ClientTransport(std::make_unique<detail::Endpoint>(detail::Role::Client, options, *host));
}

SocketAddress ClientTransport::local_address() const { return endpoint_->local_address(); }
base::Result<std::uint16_t> ClientTransport::local_port() const { return endpoint_->local_port(); }
base::Status ClientTransport::connect(const SocketAddress& server, std::uint64_t client_id) {
    return endpoint_->connect(server, client_id);
}
base::Status ClientTransport::update() { return endpoint_->update(); }
ClientTransport::State ClientTransport::state() const { return endpoint_->client_state(); }
std::string ClientTransport::disconnect_reason() const { return endpoint_->client_reason(); }

std::optional<std::vector<std::uint8_t>> ClientTransport::receive(std::uint8_t channel) {
    return endpoint_->receive(endpoint_->client_link(), channel);
}

base::Status ClientTransport::send(std::uint8_t channel, std::span<const std::uint8_t> bytes) {
    return endpoint_->send(endpoint_->client_link(), channel, bytes);
}

std::size_t ClientTransport::queued_bytes(std::uint8_t channel) const {
    const detail::Link* link = endpoint_->client_link();
    return link != nullptr && link->state == detail::LinkState::Open ? endpoint_->queued_bytes(link, channel) : 0;
}

base::Status ClientTransport::send_packets() { return endpoint_->send_packets(); }
void ClientTransport::disconnect(std::string_view reason) { endpoint_->disconnect(endpoint_->client_link(), reason); }
double ClientTransport::rtt() const {
    const detail::Link* link = endpoint_->client_link();
    return link != nullptr && link->state == detail::LinkState::Open ? endpoint_->rtt(link) : 0.0;
}

}  // namespace dunevar::network
