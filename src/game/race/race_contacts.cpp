/*
 * Runs the item boxes and the cars' floor shadows from the state of the race. touch_item_boxes
 * measures time in thirtieths of a second, decides whether a box breaks from kart contact offline
 * or from the session's box list online, and passes that to advance_item_box, which cycles Idle,
 * Burst and Rising. The box's angles, timer and state then drive its cube, mark and piece
 * children. Shadows keep no state: car_shadow_pose works each one out afresh from the kart and the
 * floor below it.
 */
#include "game/race/race_contacts.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/rotation.hpp"
#include "world/queries.hpp"

namespace dunevar::game {
namespace {

constexpr float degree = 0.017453292f;
constexpr float touch_radius = 18.0f;
// The burst lasts 20 frames, about 0.67 s. box_piece_scale reaches zero at the same timer value,
// so changing one calls for changing the other.
constexpr float burst_frames = 20.0f;
constexpr float camera_clearance = 45.0f;  // pieces nearer the camera than this stay hidden

constexpr std::array<glm::vec3, 6> piece_rows{{
    {0.0f, 2.0f, 1.0f},
    {0.8f, 2.3f, 0.5f},
    {0.8f, 1.2f, -0.5f},
    {0.0f, 1.8f, -1.0f},
    {-0.8f, 0.6f, -0.5f},
    {-0.8f, 2.0f, 0.5f},
}};

// The step is in degrees per frame and the stored angles are in radians. A y step of -2 over k =
// 0.5 turns the box by -1 degree.
void spin(ItemBox& box, glm::vec3 step, float k) {
    box.angles[0] += step.x * degree * k;
    box.angles[1] += step.y * degree * k;
    box.angles[2] += step.z * degree * k;
}

// Inherited rather than a forced visible state, so a hidden parent still hides its children.
engine::Visibility shown(bool show) { return show ? engine::Visibility::Inherited : engine::Visibility::Hidden; }

}  // namespace

std::optional<std::size_t> kart_touching_box(std::span<const kart::RaceKart> karts, glm::vec3 position, float floor) {
    for (std::size_t i = 0; i < karts.size(); ++i) {
        const kart::RaceKart& k = karts[i];
        if (k.respawning > 0.0f) continue;
        // Height is compared with the floor under the box, not with the box itself, so how high
        // the box hovers does not change who can reach it.
        const float across = std::hypot(k.pos.x - position.x, k.pos.z - position.z);
        const float reach = k.flying ? 64.0f : 30.0f;
        if (across < touch_radius && std::abs(k.pos.y - floor) < reach) return i;
    }
    return std::nullopt;
}

void advance_item_box(ItemBox& box, glm::vec3& translation, float k, bool online, bool broken, bool touched) {
    switch (box.state) {
        case ItemBox::Idle:
            spin(box, {1.0f, -2.0f, 1.0f}, k);
            // Online, contact is ignored and the server's list alone breaks a box; offline, the
            // list plays no part.
            if (online ? broken : touched) {
                box.state = ItemBox::Burst;
                box.timer = 0.0f;
            }
            break;
        case ItemBox::Burst:
            box.timer += k;
            spin(box, {6.0f, -4.0f, 2.0f}, k);
            if (box.timer >= burst_frames) {
                box.state = ItemBox::Rising;
                box.timer = 0.0f;
                // Restart the box 20 scaled units below its resting height. At 0.45 units per
                // frame the climb takes about 44.4 frames, roughly 1.5 s.
                translation.y = box.floor + box.height - burst_frames * box.scale;
            }
            break;
        default: {
            spin(box, {1.0f, -2.0f, 1.0f}, k);
            const float rest = box.floor + box.height;
            translation.y += 0.45f * box.scale * k;
            if (translation.y >= rest) {
                // Clamping removes any overshoot from a large k. Online the box waits here in
                // Rising while the server still lists it as broken, since going Idle would burst
                // it again at once.
                translation.y = rest;
                if (!(online && broken)) box.state = ItemBox::Idle;
            }
            break;
        }
    }
}

glm::vec3 box_piece_offset(std::uint64_t piece, float timer) {
    // Offsets grow linearly with the timer, so piece 0 ends its burst at (0, 40, 20). Piece
    // numbers above 5 reuse the last row instead of reading past the table.
    return piece_rows[std::min<std::uint64_t>(piece, piece_rows.size() - 1)] * timer;
}

// Full size for ten frames, then a tenth less per frame: a timer of 15 gives 0.5.
float box_piece_scale(float timer) { return timer < 10.0f ? 1.0f : std::max(1.0f - (timer - 10.0f) * 0.1f, 0.0f); }

void touch_item_boxes(
    engine::Res<engine::Time> time, engine::OptRes<ShotMode> shot, engine::OptResMut<ActiveRace> active,
    engine::OptRes<NetworkClient> client,
    engine::Query<const engine::GlobalTransform, engine::With<engine::Camera>> cameras,
    engine::Query<engine::Transform, ItemBox, const engine::Children> boxes,
    engine::Query<engine::Transform, engine::Visibility, engine::Has<BoxCube>, engine::Has<BoxMark>,
                  engine::Opt<const BoxPiece>, engine::Without<ItemBox>>
        parts) {
    if (!active) return;
    // The cap of 0.05 s limits k to 1.5, so a long stall cannot jump a box through its states. A
    // screenshot run uses a fixed 0.5, the value of a 60 Hz frame.
    const float k = shot ? 0.5f : 30.0f * std::min(time->delta_secs(), 0.05f);
    const bool online = client && client->connected();
    const std::vector<std::uint64_t>* broken_list = online ? &client->connection->session.boxes : nullptr;

    std::optional<glm::vec3> eye;
    // The first camera found serves as the eye; with none, the clearance test below is skipped.
    for (const engine::GlobalTransform& camera : cameras) {
        eye = camera.translation();
        break;
    }

    race::Race& race = active->race;
    for (auto [transform, box, children] : boxes) {
        const bool broken = broken_list && std::find(broken_list->begin(), broken_list->end(), box->id) !=
                                               broken_list->end();
        bool touched = false;
        // Contact is tested for idle boxes alone, so one that is bursting or rising hands out no
        // second item.
        if (box.get().state == ItemBox::Idle && !online) {
            if (const auto kart = kart_touching_box(race.karts, transform.get().translation, box.get().floor)) {
                touched = true;
                race::start_item_roulette(race, *kart);
            }
        }
        glm::vec3 at = transform.get().translation;
        advance_item_box(*box, at, k, online, broken, touched);
        // The position is worked out on a copy and stored only if it moved, so resting boxes are
        // not written to.
        if (at != transform.get().translation) transform->translation = at;

        const ItemBox& b = box.get();
        for (engine::Entity child : children) {
            auto part = parts.get(child);
            if (!part) continue;
            auto [t, visibility, cube, mark, piece] = *part;
            if (cube) {
                t->rotation = engine::quat_from_euler_yxz(b.angles[1], b.angles[0], b.angles[2]);
                // The cube returns while rising, except online when the server still counts the
                // box as broken.
                const bool hidden = b.state == ItemBox::Burst || (online && b.state == ItemBox::Rising && broken);
                visibility.set_if_neq(shown(!hidden));
            } else if (mark) {
                t->rotation = glm::angleAxis(2.0f * b.angles[1], glm::vec3(0.0f, 1.0f, 0.0f));
                visibility.set_if_neq(shown(b.state == ItemBox::Idle));
            } else if (piece) {
                const glm::vec3 offset = box_piece_offset(piece->piece, b.timer);
                t->translation = offset;
                t->scale = glm::vec3(box_piece_scale(b.timer));
                bool show = b.state == ItemBox::Burst;
                // Offsets are local to the box, so they are scaled and added to its position
                // before measuring the distance to the camera.
                if (show && eye) show = glm::distance(at + b.scale * offset, *eye) >= camera_clearance;
                visibility.set_if_neq(shown(show));
            }
        }
    }
}

std::optional<engine::Transform> car_shadow_pose(const race::Race& race, std::size_t kart) {
    if (kart >= race.karts.size() || kart >= race.active.size() || !race.active[kart] || !race.world) return {};
    const kart::RaceKart& k = race.karts[kart];
    // The probe starts 6 units above the kart, so a floor slightly higher than the kart's position
    // can still be found; the height is then clamped to zero.
    const world::FloorHit floor = world::floor_below(*race.world, k.pos.x, k.pos.z, k.pos.y + 6.0f);
    if (!floor.found()) return {};
    const float h = std::max(k.pos.y - floor.height, 0.0f);
    if (k.respawning > 0.0f || h > 160.0f) return {};

    engine::Transform t;
    // Lifted 1.2 units along the normal to keep the shadow from coinciding with the floor surface.
    t.translation = glm::vec3(k.pos.x, floor.height, k.pos.z) + 1.2f * floor.normal;
    // The right-hand factor applies first: turn by the kart's yaw while flat, then tilt onto the
    // slope.
    t.rotation = engine::rotation_arc({0.0f, 1.0f, 0.0f}, floor.normal) *
                 glm::angleAxis(k.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    // At height 70 the shadow has half its size; from 98 up to the cut-off at 160 it stays at 0.3.
    t.scale = glm::vec3(std::clamp(1.0f - h / 140.0f, 0.3f, 1.0f));
    return t;
}

void place_car_shadows(engine::OptRes<ActiveRace> active,
                       engine::Query<const CarShadow, engine::Transform, engine::Visibility> shadows) {
    if (!active) return;
    for (auto [shadow, transform, visibility] : shadows) {
        const std::optional<engine::Transform> pose = car_shadow_pose(active->race, shadow.kart);
        if (pose) transform.set_if_neq(*pose);
        // A missing pose hides the shadow and leaves its last transform untouched.
        visibility.set_if_neq(shown(pose.has_value()));
    }
}

}  // namespace dunevar::game
