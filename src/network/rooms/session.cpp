/*
 * Steps one room: it applies the clients' queued messages, decides when the race starts, advances
 * it and queues events, snapshots and rules in the mailbox. Drive, Item and Rescue messages only
 * leave their wishes on the member, and seat_member_inputs turns these into kart input when the
 * race next steps. update_room_session fixes the order, with messages before the start check and
 * the race before the snapshot, so each stage sees the results of the one before.
 */
#include "network/rooms/session.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "items/item_race.hpp"
#include "kart/flips.hpp"
#include "network/rooms/lobby.hpp"
#include "network/rooms/membership.hpp"
#include "network/rooms/roster.hpp"
#include "network/rooms/rules.hpp"
#include "race/race_step.hpp"
#include "wire/messages.hpp"

namespace dunevar::rooms {

namespace {

namespace cm = network::client;

constexpr float box_reach = 18.0f;           // horizontal distance within which a kart takes a box
constexpr float box_height_driving = 30.0f;  // height difference allowed to a driving kart
constexpr float box_height_flying = 64.0f;   // and to a flying one
constexpr float box_cooldown = 3.0f;         // seconds before a taken box is back
constexpr float rescue_respawn = 1.2f;       // seconds a rescued kart respawns for

bool unit_interval(float v) {
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

bool drive_valid(const network::Controls& c) {
    return unit_interval(c.throttle) && unit_interval(c.brake) && std::isfinite(c.steer) && std::fabs(c.steer) <= 1.0f;
}

// Sequence numbers wrap: a number counts as newer when it is less than half the range ahead.
bool newer(std::uint32_t seq, std::uint32_t last) {
    // The unsigned difference wraps and its sign decides. With last 0xFFFFFFFE, seq 2 gives 4 and
    // is newer, while an equal number gives 0 and is not.
    return static_cast<std::int32_t>(seq - last) > 0;
}

RoomMember* member_of(Room& room, ClientId client) {
    const auto found = room.members.find(client);
    return found == room.members.end() ? nullptr : &found->second;
}

// Applies one message of a client; the conditions of each are checked here.
struct Apply {
    Room& room;
    ClientId client;

    template <std::size_t I>
    void operator()(const cm::CarHello<I>& hello) {
        admit_member(room, client, hello.car, std::nullopt, *greeting_capabilities(I));
    }
    template <std::size_t I>
    void operator()(const cm::IdentityHello<I>& hello) {
        admit_member(room, client, hello.car, clean_player_name(hello.name), *greeting_capabilities(I));
    }
    void operator()(const cm::Ready&) {
        // A Ready sent in the lobby is ignored, so `loaded` is set here only for a launched round.
        if (RoomMember* m = member_of(room, client); m && room.launched) m->loaded = true;
    }
    void operator()(const cm::LobbyReady& ready) {
        if (room.launched) return;
        if (RoomMember* m = member_of(room, client)) m->lobby_ready = ready.ready;
        broadcast_room_rules(room);
    }
    void operator()(const cm::Configure& c) { apply_room_options(room, client, c.options); }
    void operator()(const cm::Launch&) { launch_room(room, client); }
    void operator()(const cm::Drive& drive) {
        RoomMember* m = member_of(room, client);
        // A refused message leaves last_input_at alone, so stale or malformed input cannot keep a
        // kart from its input timeout. The unreliable channel may deliver out of order, hence the
        // sequence check. last_seq also goes back to the member as the snapshot's ack.
        if (!m || !drive_valid(drive.controls) || !newer(drive.seq, m->last_seq)) return;
        m->last_seq = drive.seq;
        m->controls = drive.controls;
        m->last_input_at = room.room_clock;
    }
    void operator()(const cm::Item& item) {
        // Three states: empty for no request, true for forward, false for backward. A second
        // request before the next race step replaces the first.
        if (RoomMember* m = member_of(room, client)) m->item_request = item.forward;
    }
    void operator()(const cm::Rescue&) {
        if (RoomMember* m = member_of(room, client)) m->rescue = true;
    }
    void operator()(const cm::ReturnToLobby&) {
        // Ignored like a refused request while the last early return is recent.
        if (room.host != client || !room.launched || room.return_wait > 0.0f) return;
        console_line(room.console.get(), "Host ended the round early\n");
        return_room_to_lobby(room);
        room.return_wait = return_spacing;
    }
    void operator()(const cm::ConfigureLaps& c) {
        configure_room_rules(room, client, c.options, c.laps,
                             c.permanent_star ? StarTarget::Everyone : StarTarget::Off);
    }
    void operator()(const cm::ConfigureStars& c) { configure_room_rules(room, client, c.options, c.laps, c.target); }
    void operator()(const cm::FlightStunt& stunt) {
        const RoomMember* m = member_of(room, client);
        // The clock test is negated so that a NaN clock refuses the stunt as well as one that has
        // not passed zero.
        if (!room.launched || !room.started || !(room.race.clock > 0.0f) || !m || !m->loaded || !m->can.tricks) return;
        if (m->slot < room.race.karts.size()) {
            kart::start_flight_stunt(room.race.karts[m->slot], stunt.stunt, room.config.stunt);
        }
    }
    void operator()(const cm::ConfigureAi& c) {
        // Checked here as well as in apply_room_options, because the difficulty is written before
        // that call can refuse.
        if (room.host != client || room.launched) return;
        room.difficulty = c.difficulty;
        apply_room_options(room, client, room_options(room));
    }
    // The room-level requests are the server's; they never reach a room.
    template <class Other>
    void operator()(const Other&) {}
};

void take_messages(Room& room) {
    // A copy, so that handling a message may change client_set without disturbing the loop.
    const std::vector<ClientId> clients(room.mailbox.client_set.begin(), room.mailbox.client_set.end());
    std::vector<Message> batch;
    // From here to release_room_rules there must be no early return, or later broadcasts would
    // only be marked and not sent. Ten LobbyReady messages in one step thus cause one broadcast.
    room.rules_held = true;
    for (ClientId client : clients) {
        batch.clear();
        for (std::uint8_t channel : {reliable_channel, unreliable_channel}) {
            while (std::optional<Message> bytes = mailbox_receive(room.mailbox, client, channel)) {
                // Messages past the limit are still received and then discarded, so no backlog
                // builds up in the mailbox. Reliable ones fill the batch first.
                if (batch.size() < messages_per_step) batch.push_back(std::move(*bytes));
            }
        }
        for (const Message& bytes : batch) {
            // The size is tested before decoding, so the decoder is not run on an oversized
            // message.
            auto message = bytes.size() > network::MESSAGE_LIMIT
                               ? base::Result<network::ClientMessage>(base::fail("oversized network message"))
                               : network::decode_message<network::ClientMessage>(bytes);
            if (!message.ok()) {
                // Only queues the kick, which the server carries out after this step. Messages
                // earlier in the batch have already taken effect; the rest are skipped.
                room.mailbox.kicks.push_back(client);
                break;
            }
            std::visit(Apply{room, client}, *message);
        }
    }
    release_room_rules(room);
}

void start_when_loaded(Room& room, float dt) {
    if (room.started) return;
    // The test for members is needed because all_of is true for an empty room.
    const bool all_loaded =
        room.launched && !room.members.empty() &&
        std::all_of(room.members.begin(), room.members.end(), [](const auto& m) { return m.second.loaded; });
    if (!all_loaded) {
        // The grace has to pass without a break: a member who joins unloaded sets the wait back to
        // zero.
        room.load_wait = 0.0f;
        return;
    }
    room.load_wait += dt;
    if (room.load_wait >= load_grace) {
        room.started = true;
        const std::size_t humans = room.members.size();
        console_line(room.console.get(), "Race begins with {} humans and {} CPUs\n", humans,
                     room.config.ai ? room_slots - humans : 0);
    }
}

void seat_member_inputs(Room& room) {
    race::Race& race = room.race;
    for (auto& [id, m] : room.members) {
        if (m.slot >= race.karts.size()) continue;
        race::RaceKart& kart = race.karts[m.slot];
        // With computer drivers on, the kart of a member still loading is handed over once, while
        // its mode is Human. The member's item and rescue requests stay pending meanwhile. Without
        // computer drivers the kart gets neutral controls below.
        if (!m.loaded && room.config.ai) {
            if (kart.driver == race::DriverMode::Human) race::hand_kart_to_computer(race, m.slot);
            continue;
        }
        // Input older than input_timeout is replaced by default controls, so a client that falls
        // silent does not keep its last throttle and steering.
        const bool fresh = m.loaded && room.room_clock - m.last_input_at < input_timeout;
        const network::Controls c = fresh ? m.controls : network::Controls{};
        // Taking the request out makes one press count for one race step only.
        const std::optional<bool> item = std::exchange(m.item_request, std::nullopt);
        if (m.rescue && !(kart.respawning > 0.0f)) {
            kart.respawning = rescue_respawn;
            kart.respawns += 1;
            kart.stuck = 0.0f;
        }
        // Cleared even when the rescue was not granted, so a request made during a respawn is not
        // saved up for later.
        m.rescue = false;
        race::KartInput in = race::controls_input(c);
        // A forward request sets item alone, a backward one sets item and rear, and no request
        // sets neither.
        in.item = item.has_value();
        in.rear = item.has_value() && !*item;
        race::set_kart_input(race, m.slot, in, room.config.road_lock);
    }
}

// Whether kart k takes a box at `box`: near it on the ground and within
// the height its kind of driving allows.
bool takes_box(const race::Race& race, std::size_t k, glm::vec3 box) {
    // k must be a valid kart index, as the kart is bound before any check; `active` may be shorter
    // and is tested. Offsets of 12 and 12 give a distance of about 17 and reach the box, 13 and 13
    // give about 18.4 and do not. A height difference of 40 is allowed only to a flying kart.
    const race::RaceKart& kart = race.karts[k];
    if (k >= race.active.size() || !race.active[k] || kart.respawning > 0.0f) return false;
    const float dx = kart.pos.x - box.x;
    const float dz = kart.pos.z - box.z;
    const float reach = kart.flying ? box_height_flying : box_height_driving;
    return std::sqrt(dx * dx + dz * dz) < box_reach && std::fabs(kart.pos.y - box.y) < reach;
}

// Each box present is taken by the lowest-numbered kart that reaches it,
// boxes in index order. Only the boxes near some kart are tried: the others
// cannot be taken.
void take_item_boxes(Room& room, float dt) {
    race::Race& race = room.race;
    const std::size_t boxes = std::min(room.box_positions.size(), room.cooldowns.size());
    // A sky course has thousands of boxes: their timers count down eight at
    // a time, a shape the compiler turns into vector steps.
    float* const cooldowns = room.cooldowns.data();
    // The timer must end at exactly 0, because try_box treats any other value as a box still away:
    // 0.05 less a step of 0.1 becomes 0, not -0.05.
    const auto count_down = [dt](float& c) {
        const float t = c - dt;
        c = t < 0.0f ? 0.0f : t;
    };
    std::size_t at = 0;
    // `at` carries on into the next loop, which does the remainder: of 20 boxes, 16 go in blocks
    // and 4 singly.
    for (; at + 8 <= boxes; at += 8) {
        for (std::size_t k = 0; k < 8; ++k) count_down(cooldowns[at + k]);
    }
    for (; at < boxes; ++at) count_down(cooldowns[at]);
    // Runs after the countdown, so a box that comes back in this step can be taken at once. The
    // break gives a box to one kart, though one kart may take several boxes.
    const auto try_box = [&](std::size_t i) {
        if (room.cooldowns[i] != 0.0f) return;
        for (std::size_t k = 0; k < race.karts.size(); ++k) {
            if (!takes_box(race, k, room.box_positions[i])) continue;
            race::start_item_roulette(race, k);
            room.cooldowns[i] = box_cooldown;
            break;
        }
    };
    // An index whose size differs from the positions may name the wrong boxes, so then every box
    // is tried.
    if (!room.box_index || room.box_index->size() != room.box_positions.size()) {
        for (std::size_t i = 0; i < boxes; ++i) try_box(i);
        return;
    }
    thread_local std::vector<std::uint32_t> near;
    // The list is shared by all rooms stepped on this thread, so it must be emptied first; its
    // storage is kept.
    near.clear();
    for (const race::RaceKart& kart : race.karts) room.box_index->near(kart.pos.x, kart.pos.z, box_reach, near);
    // Two karts close together report the same box. Sorting and removing duplicates restores index
    // order, so the outcome matches the full scan.
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    for (std::uint32_t i : near) {
        // The index covers all positions, but there may be fewer cooldowns, and try_box does not
        // check its range.
        if (i < boxes) try_box(i);
    }
}

void send_events(Room& room) {
    if (room.race.events.empty()) return;
    mailbox_broadcast(room.mailbox, reliable_channel,
                      encode_room_message(network::server::Events{std::move(room.race.events)}));
    // The vector was moved from and its contents are unspecified, so it is cleared before the race
    // adds events again.
    room.race.events.clear();
}

void end_round_after_finish(Room& room, float dt) {
    if (!race::all_finished(room.race)) {
        room.finish_wait = 0.0f;
        return;
    }
    room.finish_wait += dt;
    // Comes last in the race step, after the events of the finish have been queued.
    if (room.finish_wait > finish_grace) return_room_to_lobby(room);
}

void step_race(Room& room, float dt) {
    seat_member_inputs(room);
    keep_room_shots(room.race);
    // The race step keeps sub-steps short for any kart speed and stops at its
    // sub-step limit, so a runaway kart cannot stall the server.
    race::advance_race(room.race, dt, race::KartInput{}, true);
    // Needs the positions the karts have just reached, and must precede send_events so that events
    // of the roulette would go out in this step.
    take_item_boxes(room, dt);
    send_events(room);
    end_round_after_finish(room, dt);
}

void send_snapshots(Room& room) {
    if (room.members.empty()) return;
    // Built once for all members with a placeholder ack; only the ack differs, so each member gets
    // its own encoding.
    network::server::Snapshot message{room_snapshot(room, 0)};
    for (const auto& [id, m] : room.members) {
        message.snapshot.ack = m.last_seq;
        mailbox_send(room.mailbox, id, unreliable_channel, encode_room_message(message));
    }
}

}  // namespace

void keep_room_shots(race::Race& race) {
    if (race.shots.size() <= items::max_shots) return;
    // Removes from the front: with three shots too many, the first three go and the last max_shots
    // stay in order.
    race.shots.erase(race.shots.begin(), race.shots.end() - static_cast<std::ptrdiff_t>(items::max_shots));
}

network::Snapshot room_snapshot(const Room& room, std::uint32_t ack) {
    const race::Race& race = room.race;
    network::Snapshot s;
    s.tick = room.tick;
    s.round = room.round;
    s.clock = race.clock;
    s.started = room.started;
    s.ack = ack;
    s.karts = kart_snapshots(race.karts);
    s.finishes.reserve(race.karts.size());
    // Runs parallel to the karts, so entry i is the finish of kart i.
    for (const race::RaceKart& k : race.karts) s.finishes.push_back(k.finish);
    s.items = race.items;
    s.shots = race.shots;
    s.cars = configured_car_ids(room.config.cars);
    s.humans = held_slots(room.members, 0, room_slots);
    s.active = race.active;
    s.sides = kart_sides(race.karts);
    s.boxes = positive_indices(room.cooldowns);
    return s;
}

void update_room_session(Room& room, float dt) {
    // A NaN would pass through clamp and spoil every timer, so a step that is not finite counts as
    // 0.
    const float step = std::isfinite(dt) ? std::clamp(dt, 0.0f, max_room_step) : 0.0f;
    room.room_clock += step;
    room.tick += 1;
    room.reconnect_wait = std::max(room.reconnect_wait - step, 0.0f);
    room.launch_wait = std::max(room.launch_wait - step, 0.0f);
    room.return_wait = std::max(room.return_wait - step, 0.0f);

    take_messages(room);
    start_when_loaded(room, step);

    bool race_runs = room.started;
    if (room.members.empty() && room.reconnect_wait <= 0.0f) {
        // An empty room whose reconnect wait is over keeps racing only with infinite laps.
        // Otherwise it goes back to the lobby and stops.
        const bool runs_on = room.started && std::holds_alternative<network::lap_rule::Infinite>(room.laps);
        if (!runs_on) {
            if (room.launched) return_room_to_lobby(room);
            room.started = false;
            room.load_wait = 0.0f;
            race_runs = false;
        }
    } else if (room.reconnect_wait > 0.0f &&
               std::none_of(room.members.begin(), room.members.end(),
                            [](const auto& m) { return m.second.loaded; })) {
        // While members may still reconnect, the race pauses until one has loaded. none_of is true
        // for an empty room, so that pauses too; `started` stays set and the race resumes where it
        // stood.
        race_runs = false;
    }
    if (race_runs) step_race(room, step);

    room.snapshot_timer += step;
    if (room.snapshot_timer >= snapshot_period) {
        room.snapshot_timer = 0.0f;
        send_snapshots(room);
    }
    room.rules_timer += step;
    if (room.rules_timer >= rules_period) {
        room.rules_timer = 0.0f;
        // The hold set by take_messages has ended by now, so this broadcast is sent at once.
        broadcast_room_rules(room);
    }
}

}  // namespace dunevar::rooms
