/*
 * Turns packets from the transport into changes of the client's connection state. Bytes are
 * size-checked and decoded, then a visitor picks the handler for the decoded type, which checks
 * the contents before storing them, so a refused message changes nothing but the error text. A
 * room packet sends its inner message through the same decoding and visitor once more. The boolean
 * result travels back to the receive loop, where false ends the pass.
 */
#include "game/online/server_messages.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "network/transport.hpp"

namespace dunevar::game {

namespace {

namespace sm = network::server;
using network::LapRule;
using network::StarTarget;

constexpr std::size_t lobby_slots = 8;
constexpr std::size_t identity_limit = 8;
constexpr std::size_t directory_limit = 32;
constexpr std::uint32_t lap_count_max = 99;

// Stops the receiving with a connection error.
bool refuse(ServerConnection& c, std::string text) {
    c.error = std::move(text);
    return false;
}

// The configuration names one car per slot.
bool config_valid(const network::RaceConfig& config) {
    return config.cars.size() == lobby_slots;
}

// The per-kart lists must each hold exactly eight entries, so seven finishes for eight karts are
// refused. Shots vary in number and have only an upper bound.
bool snapshot_valid(const network::Snapshot& s) {
    const std::size_t n = snapshot_karts;
    return s.karts.size() == n && s.finishes.size() == n && s.items.size() == n && s.cars.size() == n &&
           s.humans.size() == n && s.active.size() == n && s.sides.size() == n &&
           s.shots.size() <= snapshot_shot_limit;
}

// A rule without a count passes; a count must lie in 1 to 99, so 0 and 100 fail.
bool count_in_range(const LapRule& laps) {
    const auto* count = std::get_if<network::lap_rule::Count>(&laps);
    return !count || (count->laps >= 1 && count->laps <= lap_count_max);
}

bool infinite(const LapRule& laps) {
    return std::holds_alternative<network::lap_rule::Infinite>(laps);
}

// The size is tested first, so an oversized packet is not decoded at all. Outer packets and the
// bytes inside a room packet share this limit.
base::Result<network::ServerMessage> decode_bounded(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > network::MESSAGE_LIMIT) return base::fail("oversized network message");
    return network::decode_message<network::ServerMessage>(bytes);
}

// Drops what belonged to the previous room; the room id, its name, the directory and any error
// stay. Without the reset of newest_tick, a new room whose ticks start lower than the old room's
// last would have its snapshots dropped as stale.
void leave_room_state(ServerConnection& c) {
    network::ClientSession& s = c.session;
    c.notice.clear();
    c.browsing = false;
    c.identities.clear();
    c.newest_tick = 0;
    c.star_target = StarTarget::Off;
    c.star_on = false;
    s.slot.reset();
    s.config.reset();
    s.lobby.reset();
    s.pending_snapshot.reset();
    s.events.clear();
    s.pending_inputs.clear();
    s.boxes.clear();
    s.remote_targets.clear();
    s.last_round = 0;
    s.input_seq = 0;
    s.ready_sent = false;
    s.started = false;
    s.laps = network::lap_rule::TrackDefault{};
    s.ai_difficulty = network::AiDifficulty::Normal;
    s.star_mask = 0;
}

// Handlers take the message by non-const reference and move its contents out, so it is spent once
// handled. False comes only from refuse.
struct Store {
    ServerConnection& c;

    network::ClientSession& s() { return c.session; }

    bool operator()(sm::Welcome& m) {
        if (m.slot >= lobby_slots || !config_valid(m.config)) return refuse(c, "invalid race configuration");
        s().slot = m.slot;
        s().config = std::move(m.config);
        return true;
    }
    bool operator()(sm::Snapshot& m) {
        // Late or repeated snapshots are skipped without an error, even before the validity check:
        // after tick 120, ticks 119 and 120 are ignored and 121 replaces the pending one.
        if (m.snapshot.tick <= c.newest_tick) return true;
        if (!snapshot_valid(m.snapshot)) return refuse(c, "invalid snapshot");
        c.newest_tick = m.snapshot.tick;
        s().pending_snapshot = std::move(m.snapshot);
        return true;
    }
    bool operator()(sm::Events& m) {
        std::vector<network::ItemEvent>& events = s().events;
        for (network::ItemEvent& e : m.events) events.push_back(std::move(e));
        // Trims from the front, so the oldest go first: 4090 waiting plus 10 new make 4100, and
        // the first 4 are erased.
        if (events.size() > client_event_limit) {
            events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(client_event_limit));
        }
        return true;
    }
    // A lobby is taken as it comes: whatever reads its slots and cars skips
    // those outside the race.
    bool operator()(sm::Lobby& m) {
        // Must run before the old lobby is replaced below. A first lobby, or a change of launched
        // in either direction, clears ready_sent; other updates keep it.
        if (!s().lobby || s().lobby->launched != m.state.launched) s().ready_sent = false;
        // Copied before the state is moved from, since its config cannot be relied on afterwards.
        s().config = m.state.config;
        s().lobby = std::move(m.state);
        return true;
    }
    bool operator()(sm::Error& m) {
        // Messages still waiting are handled after this, and a later refusal overwrites the text.
        c.error = std::move(m.text);
        return true;
    }
    bool operator()(sm::Laps& m) {
        // A permanent star needs the infinite rule; with a count of 3 laps it is refused.
        if (!count_in_range(m.laps) || (m.permanent_star && !infinite(m.laps))) {
            return refuse(c, "invalid lap setting");
        }
        s().laps = m.laps;
        c.star_on = m.permanent_star;
        c.star_target = m.permanent_star ? StarTarget::Everyone : StarTarget::Off;
        s().star_mask = m.permanent_star ? 0xFF : 0;
        return true;
    }
    // Here the mask is taken from the message and star_on follows from the target, while Laps
    // derives all of them from one flag.
    bool operator()(sm::StarRules& m) {
        if (!count_in_range(m.laps) || (m.target != StarTarget::Off && !infinite(m.laps))) {
            return refuse(c, "invalid Star rules");
        }
        s().laps = m.laps;
        c.star_target = m.target;
        s().star_mask = m.mask;
        c.star_on = m.target != StarTarget::Off;
        return true;
    }
    bool operator()(sm::AiDifficulty& m) {
        s().ai_difficulty = m.difficulty;
        return true;
    }
    bool operator()(sm::Identities& m) {
        const bool valid = m.players.size() <= identity_limit &&
                           std::all_of(m.players.begin(), m.players.end(), [](const sm::Identity& p) {
                               // A name must already be in sanitized form: one that sanitizing
                               // would change is refused, not repaired.
                               return p.slot < lobby_slots && network::sanitize_player_name(p.name) == p.name;
                           });
        if (!valid) return refuse(c, "invalid player names");
        c.identities = std::move(m.players);
        return true;
    }
    bool operator()(sm::Directory& m) {
        if (m.rooms.size() > directory_limit || m.max_rooms > directory_limit) {
            return refuse(c, "invalid room directory");
        }
        c.directory = std::move(m.rooms);
        c.max_rooms = m.max_rooms;
        return true;
    }
    bool operator()(sm::RoomAssigned& m) {
        // The reset below leaves the room and its name alone. From here on, packets of the former
        // room no longer match.
        s().room = m.room;
        c.room_name = std::move(m.name);
        leave_room_state(c);
        return true;
    }
    bool operator()(sm::RoomPacket& m) {
        // A packet for another room, such as one still in flight after a room change, is dropped
        // without an error.
        if (!s().room || *s().room != m.room) return true;
        auto inner = decode_bounded(m.bytes);
        if (!inner.ok()) return refuse(c, inner.error().short_form());
        // Unwrapping stops after one level; otherwise the visit below would recurse once for each
        // layer of nesting.
        if (std::holds_alternative<sm::RoomPacket>(*inner)) return refuse(c, "nested room packet");
        return std::visit(*this, *inner);
    }
    bool operator()(sm::RoomNotice& m) {
        c.notice = std::move(m.text);
        c.browsing = false;
        return true;
    }
};

}  // namespace

bool handle_server_message(ServerConnection& connection, network::ServerMessage message) {
    return std::visit(Store{connection}, message);
}

bool receive_server_message(ServerConnection& connection, std::span<const std::uint8_t> bytes) {
    auto message = decode_bounded(bytes);
    if (!message.ok()) return refuse(connection, message.error().short_form());
    return handle_server_message(connection, std::move(message).value());
}

// A refusal leaves the later messages of both channels unread in this pass.
bool receive_server_messages(ServerConnection& connection) {
    for (std::uint8_t channel : {network::RELIABLE_CHANNEL, network::UNRELIABLE_CHANNEL}) {
        while (std::optional<std::vector<std::uint8_t>> bytes = connection.session.transport.receive(channel)) {
            if (!receive_server_message(connection, *bytes)) return false;
        }
    }
    return true;
}

}  // namespace dunevar::game
