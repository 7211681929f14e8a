/*
 * Advances the networked client by one frame and sends the player's requests. A frame sends the
 * controls, applies the newest waiting snapshot, smooths the displayed karts, hands item events to
 * the race and then predicts the local kart one step. Each predicted step is queued as a pending
 * input; a snapshot drops the acknowledged ones and replays the rest on top of the server's state.
 * The race and the session are both changed in place, and until a Welcome has set the slot the
 * frame does nothing.
 */
#include "network/client_step.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include "kart/progress.hpp"
#include "network/prediction.hpp"
#include "wire/messages.hpp"
#include "world/queries.hpp"

namespace dunevar::network {

namespace {

base::Status send_reliable(ClientSession& session, const ClientMessage& message) {
    TRY_ASSIGN(std::vector<std::uint8_t> bytes, encode_message(message));
    return send_client_message(session, RELIABLE_CHANNEL, std::move(bytes));
}

// A session without a lobby may drive at once; with one, driving waits until the lobby has
// launched.
bool driving_allowed(const ClientSession& session) {
    return !session.lobby || session.lobby->launched;
}

// Every kart index of an event must name a kart of this race.
bool names_race_karts(const ItemEvent& event, std::size_t karts) {
    return std::visit(
        [karts](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, item_event::Broke>) {
                return true;
            } else if constexpr (std::is_same_v<E, item_event::Hit>) {
                // In a race of 4 karts, a hit on kart 2 by kart 5 is dropped, while a hit on kart
                // 2 without an owner is kept.
                return e.kart < karts && (!e.owner || *e.owner < karts);
            } else {
                return e.kart < karts;
            }
        },
        event);
}

// Runs in every frame with a slot, before any snapshot is applied, so a changed rule takes effect
// even when no snapshot has arrived. Without a world, the track's own lap count is passed as 0.
void carry_room_rules(const ClientSession& session, race::Race& race) {
    race.lap_target = race::lap_target_of(session.laps, race.world ? race.world->laps : 0);
    race.difficulty = session.ai_difficulty;
    race::set_star_mask(race, session.star_mask);
}

// The server's shots, without those whose owner is not a kart of this race,
// their path nodes brought onto the path.
void take_shots(race::Race& race, const std::vector<Shot>& shots) {
    race.shots.clear();
    for (const Shot& s : shots) {
        if (s.owner >= race.karts.size()) continue;
        race.shots.push_back(s);
        if (race.world && !race.world->nodes.empty() && s.node >= race.world->nodes.size()) {
            race.shots.back().node = world::clamp_path_index(*race.world, static_cast<std::size_t>(s.node));
        }
    }
}

// Overwrites the race with the server's state and then brings the local kart forward again. The
// session's slot must be set, as it is read without a check. Returns true when a car id in the
// configuration changed.
bool apply_snapshot(ClientSession& session, race::Race& race, Snapshot snapshot) {
    const std::size_t slot = static_cast<std::size_t>(*session.slot);
    // Pending inputs belong to one round. In the same round only the acknowledged ones go; in a
    // new round all of them go, as replaying them would move a kart that has been placed afresh.
    const bool same_round = snapshot.round == session.last_round;
    if (same_round) {
        drop_acknowledged_inputs(session.pending_inputs, snapshot.ack);
    } else {
        session.last_round = snapshot.round;
        session.pending_inputs.clear();
        session.local_side = 0.0f;
    }

    race.clock = snapshot.clock;
    session.started = snapshot.started;
    // A lobby may have named fewer cars than the slot needs; such a race has no local kart.
    if (slot < race.karts.size()) race.focus = slot;
    // Set before the replay at the end, which starts from the server's value.
    if (slot < snapshot.sides.size()) session.local_side = snapshot.sides[slot];

    // The message handling let through only snapshots with 8 entries in every
    // per-kart list; a race of another size takes what both have.
    const std::size_t count =
        std::min({race.karts.size(), snapshot.karts.size(), snapshot.finishes.size(), snapshot.humans.size()});
    // The positions shown so far are saved because the loop below overwrites them and then decides
    // for each kart whether to put the old one back.
    std::vector<glm::vec3> before(race.karts.size());
    for (std::size_t i = 0; i < race.karts.size(); ++i) before[i] = race.karts[i].pos;
    session.remote_targets.clear();
    session.smoothing_time = 0.0f;

    for (std::size_t i = 0; i < count; ++i) {
        race::RaceKart& k = race.karts[i];
        apply_kart_snapshot(snapshot.karts[i], k);
        if (race.world) kart::keep_nodes_on_path(k, *race.world);
        k.finish = snapshot.finishes[i];
        // A false entry leaves the driver mode as it was.
        if (snapshot.humans[i]) k.driver = race::DriverMode::Human;
        // Must be stored before the position may be put back below, so that smoothing aims at the
        // server's position and not at the displayed one. Targets are added in kart order, so
        // target i belongs to kart i.
        session.remote_targets.push_back({k.pos, k.vel});
        // Once finished, the local kart is no longer predicted and is treated like a remote one.
        const bool predicted = i == slot && !k.finished;
        // The predicted kart has to keep the server's position, since the replay starts there. In
        // a new round every kart takes the server's position at once.
        if (same_round && !predicted && keeps_displayed_position(before[i], k.pos)) k.pos = before[i];
    }

    race.active = std::move(snapshot.active);
    race.items = std::move(snapshot.items);
    take_shots(race, snapshot.shots);
    session.boxes = std::move(snapshot.boxes);

    bool vehicle_changed = false;
    if (session.config) {
        std::vector<ConfigCar>& cars = session.config->cars;
        for (std::size_t i = 0; i < std::min(cars.size(), snapshot.cars.size()); ++i) {
            if (snapshot.cars[i] == cars[i].id) continue;
            cars[i].id = std::move(snapshot.cars[i]);
            vehicle_changed = true;
        }
    }

    // If inputs 101 to 104 were pending and the server has acknowledged 102, then 103 and 104 are
    // replayed here, oldest first, each with the time step it was first predicted with.
    for (const PendingInput& p : session.pending_inputs) {
        step_predicted_kart(race, slot, p.controls, p.dt, session.local_side);
    }
    return vehicle_changed;
}

}  // namespace

// Steps one frame and returns true when a snapshot changed a car id in the configuration. The
// order matters: the snapshot comes before smoothing and prediction, which both build on the state
// it leaves.
bool step_client_network(ClientSession& session, race::Race& race, float dt, const kart::KartInput& input,
                         bool road_lock) {
    if (!session.slot) return false;
    const std::size_t slot = static_cast<std::size_t>(*session.slot);
    const bool driving = driving_allowed(session);
    // Send failures are the transport's to report; a lost Drive is replaced by the next frame's.
    if (driving) (void)send_ready(session);

    carry_room_rules(session, race);

    Controls controls;
    controls.throttle = input.throttle;
    controls.brake = input.brake;
    controls.steer = input.steer;
    controls.nitro = input.nitro;
    controls.drift = input.drift;
    // The race configuration decides when there is one; the caller's value counts only without it.
    controls.lock = session.config ? session.config->road_lock : road_lock;

    if (driving) {
        // The same number goes into the Drive and into the pending input below, which lets an
        // acknowledgement be matched to the predicted step.
        session.input_seq += 1;
        if (auto drive = encode_message(ClientMessage{client::Drive{session.input_seq, controls}}); drive.ok()) {
            (void)send_client_message(session, UNRELIABLE_CHANNEL, std::move(drive).value());
        }
        // Only the press counts: a button held for ten frames sends one Item.
        if (input.item && !session.item_latch) {
            (void)send_reliable(session, client::Item{!input.rear});
        }
        // Request values above Curl ask for no stunt and send nothing.
        const bool stunt = input.request <= static_cast<std::uint8_t>(FlightStunt::Curl);
        if (session.started && race.clock > 0.0f && stunt) {
            (void)send_reliable(session, client::FlightStunt{static_cast<FlightStunt>(input.request)});
        }
    }
    // Updated even while driving is not allowed, so a button already held when the lobby launches
    // does not fire an item.
    session.item_latch = input.item;

    bool vehicle_changed = false;
    // The exchange empties the session's copy, so a snapshot is applied once.
    if (std::optional<Snapshot> snapshot = std::exchange(session.pending_snapshot, std::nullopt)) {
        vehicle_changed = apply_snapshot(session, race, std::move(*snapshot));
    } else if (driving && session.started) {
        // The clock runs on locally only in frames without a snapshot; otherwise the server's
        // clock has just been set and adding the time step would put it ahead.
        race.clock = race.clock + dt;
    }

    // Read after the snapshot, which may have just marked the local kart as finished.
    const bool local_finished = slot < race.karts.size() && race.karts[slot].finished;
    // With a cap of 0.1, a time of 0.09 and a step of 0.016 give 0.1, not 0.106.
    session.smoothing_time = std::min(session.smoothing_time + dt, extrapolation_cap);
    smooth_remote_karts(race, session.remote_targets, session.smoothing_time, dt,
                        local_finished ? std::nullopt : std::optional<std::size_t>(slot));

    for (ItemEvent& event : session.events) {
        if (names_race_karts(event, race.karts.size())) race.events.push_back(std::move(event));
    }
    session.events.clear();

    // Before the clock reaches 0, Drives are sent but nothing is predicted. The input is queued
    // only after any replay, so a frame with a snapshot does not advance it twice.
    if (driving && session.started && race.clock >= 0.0f && slot < race.karts.size() && !local_finished) {
        step_predicted_kart(race, slot, controls, dt, session.local_side);
        push_pending_input(session.pending_inputs, PendingInput{controls, session.input_seq, dt});
    }
    return vehicle_changed;
}

// In a lobby that has not launched, the lobby's ready flag goes first, and if that send fails the
// Ready is not tried. The sent mark is set before the Ready goes out, so a failed send is not
// repeated until the mark is cleared by a lobby change or a new room.
base::Status send_ready(ClientSession& session) {
    if (session.lobby && !session.lobby->launched) TRY_STATUS(send_lobby_ready(session, true));
    if (session.ready_sent) return base::ok();
    session.ready_sent = true;
    return send_reliable(session, client::Ready{});
}

// The player's own member record is changed before sending, so asking for the same value again
// sends nothing. Without such a record each call sends a message.
base::Status send_lobby_ready(ClientSession& session, bool value) {
    if (session.lobby && session.slot) {
        auto& members = session.lobby->members;
        const auto me = std::find_if(members.begin(), members.end(),
                                     [&](const LobbyMember& m) { return m.slot == *session.slot; });
        if (me != members.end()) {
            if (me->ready == value) return base::ok();
            me->ready = value;
        }
    }
    return send_reliable(session, client::LobbyReady{value});
}

base::Status send_return_to_lobby(ClientSession& session) {
    // Anyone but the host of a launched lobby gets success with nothing sent.
    if (!session.lobby || !session.lobby->launched || session.slot != session.lobby->host) return base::ok();
    return send_reliable(session, client::ReturnToLobby{});
}

// This request and those below it look at no session state first, so a caller that may send them
// only in a certain state has to check that itself.
base::Status send_launch(ClientSession& session) { return send_reliable(session, client::Launch{}); }
base::Status send_rescue(ClientSession& session) { return send_reliable(session, client::Rescue{}); }
base::Status send_join_room(ClientSession& session, std::uint64_t room) {
    return send_reliable(session, client::JoinRoom{room});
}
base::Status send_create_room(ClientSession& session) { return send_reliable(session, client::CreateRoom{}); }
base::Status send_quick_join(ClientSession& session) { return send_reliable(session, client::QuickJoin{}); }
base::Status send_configure_stars(ClientSession& session, const LobbyOptions& options, const LapRule& laps,
                                  StarTarget target) {
    return send_reliable(session, client::ConfigureStars{options, laps, target});
}
base::Status send_configure_ai(ClientSession& session, AiDifficulty difficulty) {
    return send_reliable(session, client::ConfigureAi{difficulty});
}
base::Status send_browse_rooms(ClientSession& session) { return send_reliable(session, client::BrowseRooms{}); }

}  // namespace dunevar::network
