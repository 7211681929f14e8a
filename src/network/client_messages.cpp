/*
 * Takes in what the server sends, checks it and files it in the client session for the client step
 * to use. Each packet passes a size check and decoding, then goes to the visitor, which has one
 * overload per message kind; a room packet sends its inner message through the same visitor again.
 * Checks come before changes, so a refused message leaves only its error text in the session. A
 * false result means a refusal and ends the receiving, while messages that are merely stale or
 * meant for another room are dropped with true.
 */
#include "network/client_messages.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "network/transport.hpp"

namespace dunevar::network {

namespace {

namespace sm = server;

constexpr std::size_t lobby_slots = 8;
constexpr std::size_t identity_limit = 8;
constexpr std::size_t directory_limit = 32;
constexpr std::uint32_t lap_count_max = 99;

// Stops the receiving with a connection error.
bool refuse(ClientSession& session, std::string text) {
    session.error = std::move(text);
    return false;
}

// The configuration names one car per slot; a lobby's host and members name slots.
bool config_valid(const RaceConfig& config) {
    return config.cars.size() == lobby_slots;
}

// Slots run from 0 to 7: a host or member in slot 8 fails, while a lobby without a host or without
// members passes.
bool lobby_valid(const LobbyState& lobby) {
    if (lobby.host && *lobby.host >= lobby_slots) return false;
    for (const LobbyMember& m : lobby.members) {
        if (m.slot >= lobby_slots) return false;
    }
    return config_valid(lobby.config);
}

// The per-kart lists must all have the same fixed length, so that one kart index fits each of
// them. Shots vary in number and have only an upper bound.
bool snapshot_valid(const Snapshot& s) {
    const std::size_t n = snapshot_karts;
    return s.karts.size() == n && s.finishes.size() == n && s.items.size() == n && s.cars.size() == n &&
           s.humans.size() == n && s.active.size() == n && s.sides.size() == n &&
           s.shots.size() <= snapshot_shot_limit;
}

// Only a counted rule carries a number to check, so the other kinds pass. Counts of 1 and 99 pass,
// 0 and 100 fail.
bool count_in_range(const LapRule& laps) {
    const auto* count = std::get_if<lap_rule::Count>(&laps);
    return !count || (count->laps >= 1 && count->laps <= lap_count_max);
}

bool infinite(const LapRule& laps) {
    return std::holds_alternative<lap_rule::Infinite>(laps);
}

// Clears what belongs to one room; the room id and name, the player's name and car, and the room
// directory stay. The newest tick must go back to 0, or a new room with lower ticks would have its
// snapshots dropped as old. With the slot empty, the client step does nothing until the next
// Welcome.
void leave_room_state(ClientSession& s) {
    s.notice.clear();
    s.browsing = false;
    s.slot.reset();
    s.config.reset();
    s.lobby.reset();
    s.pending_snapshot.reset();
    s.identities.clear();
    s.events.clear();
    s.pending_inputs.clear();
    s.remote_targets.clear();
    s.newest_tick = 0;
    s.last_round = 0;
    s.input_seq = 0;
    s.ready_sent = false;
    s.started = false;
    s.laps = lap_rule::TrackDefault{};
    s.ai_difficulty = AiDifficulty::Normal;
    s.star_target = StarTarget::Off;
    s.star_mask = 0;
    s.star_on = false;
}

// Visitor over the server messages: true means go on, false follows a refusal. The overloads take
// a mutable message because they move strings and lists out of it, so the message is spent
// afterwards. The session is held by reference and must outlive the visitor.
struct Store {
    ClientSession& s;

    bool operator()(sm::Welcome& m) {
        if (m.slot >= lobby_slots || !config_valid(m.config)) return refuse(s, "invalid race configuration");
        s.slot = m.slot;
        s.config = std::move(m.config);
        return true;
    }
    bool operator()(sm::Snapshot& m) {
        // A repeated or late snapshot is no error: with the newest tick at 120, ticks 119 and 120
        // are ignored and 121 is taken.
        if (m.snapshot.tick <= s.newest_tick) return true;
        if (!snapshot_valid(m.snapshot)) return refuse(s, "invalid snapshot");
        s.newest_tick = m.snapshot.tick;
        // Replaces a snapshot that no step has applied yet, so of several that arrive within one
        // frame only the newest counts.
        s.pending_snapshot = std::move(m.snapshot);
        return true;
    }
    bool operator()(sm::Events& m) {
        for (ItemEvent& e : m.events) s.events.push_back(std::move(e));
        // The oldest events go first: if the limit were 4, a queue of 6 would lose its first 2.
        if (s.events.size() > client_event_limit) {
            s.events.erase(s.events.begin(), s.events.end() - static_cast<std::ptrdiff_t>(client_event_limit));
        }
        return true;
    }
    bool operator()(sm::Lobby& m) {
        // Refused like a Welcome: the lobby's configuration replaces the race's.
        if (!lobby_valid(m.state)) return refuse(s, "invalid race configuration");
        // Compared before the old lobby is overwritten below. Ready is owed again when a lobby
        // first appears or its launched state flips; a change of members alone does not cause
        // another one.
        if (!s.lobby || s.lobby->launched != m.state.launched) s.ready_sent = false;
        s.config = m.state.config;
        s.lobby = std::move(m.state);
        return true;
    }
    bool operator()(sm::Error& m) {
        // The text is stored but the result is true, so packets behind this one are still handled.
        s.error = std::move(m.text);
        return true;
    }
    bool operator()(sm::Laps& m) {
        // A permanent Star is accepted only with infinite laps; with a counted or default lap rule
        // the message is refused.
        if (!count_in_range(m.laps) || (m.permanent_star && !infinite(m.laps))) {
            return refuse(s, "invalid lap setting");
        }
        s.laps = m.laps;
        s.star_on = m.permanent_star;
        s.star_target = m.permanent_star ? StarTarget::Everyone : StarTarget::Off;
        // Eight set bits, one for each lobby slot.
        s.star_mask = m.permanent_star ? 0xFF : 0;
        return true;
    }
    bool operator()(sm::StarRules& m) {
        if (!count_in_range(m.laps) || (m.target != StarTarget::Off && !infinite(m.laps))) {
            return refuse(s, "invalid Star rules");
        }
        s.laps = m.laps;
        s.star_target = m.target;
        s.star_mask = m.mask;
        s.star_on = m.target != StarTarget::Off;
        return true;
    }
    bool operator()(sm::AiDifficulty& m) {
        s.ai_difficulty = m.difficulty;
        return true;
    }
    bool operator()(sm::Identities& m) {
        const bool valid = m.players.size() <= identity_limit &&
                           std::all_of(m.players.begin(), m.players.end(), [](const sm::Identity& p) {
                               // A name must already be in its sanitized form. "Bo" passes; " Bo"
                               // would be trimmed and an empty name would become "Racer", so both
                               // are refused.
                               return p.slot < lobby_slots && sanitize_player_name(p.name) == p.name;
                           });
        if (!valid) return refuse(s, "invalid player names");
        s.identities.clear();
        for (sm::Identity& p : m.players) s.identities.emplace_back(p.slot, std::move(p.name));
        return true;
    }
    bool operator()(sm::Directory& m) {
        if (m.rooms.size() > directory_limit || m.max_rooms > directory_limit) {
            return refuse(s, "invalid room directory");
        }
        s.directory = std::move(m.rooms);
        s.max_rooms = m.max_rooms;
        return true;
    }
    bool operator()(sm::RoomAssigned& m) {
        s.room = m.room;
        s.room_name = std::move(m.name);
        leave_room_state(s);
        return true;
    }
    bool operator()(sm::RoomPacket& m) {
        // Packets of another room, such as late ones from a room just left, are dropped without an
        // error.
        if (!s.room || *s.room != m.room) return true;
        auto inner = decode_bounded(m.bytes);
        if (!inner.ok()) return refuse(s, inner.error().short_form());
        // Keeps the visitor's recursion to one level, since a packet could otherwise wrap another
        // one again and again.
        if (std::holds_alternative<sm::RoomPacket>(*inner)) return refuse(s, "nested room packet");
        return std::visit(*this, *inner);
    }
    bool operator()(sm::RoomNotice& m) {
        s.notice = std::move(m.text);
        s.browsing = false;
        return true;
    }

    // Used for whole packets and for the bytes inside a room packet, so both meet the same size
    // limit before decoding starts.
    static base::Result<ServerMessage> decode_bounded(std::span<const std::uint8_t> bytes) {
        if (bytes.size() > MESSAGE_LIMIT) return base::fail("oversized network message");
        return decode_message<ServerMessage>(bytes);
    }
};

}  // namespace

bool handle_server_message(ClientSession& session, ServerMessage message) {
    return std::visit(Store{session}, message);
}

bool receive_server_message(ClientSession& session, std::span<const std::uint8_t> bytes) {
    auto message = Store::decode_bounded(bytes);
    if (!message.ok()) return refuse(session, message.error().short_form());
    return handle_server_message(session, std::move(message).value());
}

// Empties the reliable channel before it looks at the unreliable one. A refusal returns at once
// and leaves the packets behind it unread.
void receive_server_messages(ClientSession& session) {
    for (std::uint8_t channel : {RELIABLE_CHANNEL, UNRELIABLE_CHANNEL}) {
        while (std::optional<std::vector<std::uint8_t>> bytes = session.transport.receive(channel)) {
            if (!receive_server_message(session, *bytes)) return;
        }
    }
}

}  // namespace dunevar::network
