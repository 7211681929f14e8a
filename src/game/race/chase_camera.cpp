/*
 * Places the race camera, keeps the sky dome centred on the viewer and hides the course chunks not
 * listed for the viewer's position and facing. The pose comes from one of three paths: guided when
 * the world has frames, otherwise racing or finish depending on the kart. Racing and finish share
 * the state kept between frames: racing rewinds the finish timer, and both leave a direction for
 * the next racing frame to ease from. Chunk selection reads the camera's transform and remembers
 * what it last applied, so staying in one section and quadrant rewrites nothing.
 */
#include "game/race/chase_camera.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/common/frame_step.hpp"
#include "game/common/geometry.hpp"
#include "world/queries.hpp"

namespace dunevar::game {
namespace {

constexpr float racing_fov = 1.0471976f;  // 60 degrees
constexpr float nitro_fov = 1.3264502f;   // 76 degrees
constexpr float finish_fov = 0.9599311f;  // 55 degrees
constexpr float shot_length = 4.0f;       // seconds per cinematic shot
constexpr std::uint64_t shot_count = 5;

// Yaw 0 looks along -Z, and a quarter turn (pi / 2) along -X.
glm::vec3 heading(float yaw) { return {-std::sin(yaw), 0.0f, -std::cos(yaw)}; }

// Raises the eye to `clearance` above the floor under it, if there is one.
void keep_above_floor(const world::CollisionWorld& world, glm::vec3& eye, float clearance) {
    // The probe starts 30 above the eye, so a floor the eye has sunk under is still found. With
    // the eye at 10, a floor at 12 and a clearance of 6, the eye rises to 18.
    const world::FloorHit floor = world::floor_below(world, eye.x, eye.z, eye.y + 30.0f);
    if (floor.found()) eye.y = std::max(eye.y, floor.height + clearance);
}

// Needs a world with frames, since size() - 1 would wrap on an empty list; chase_camera_pose
// checks that. The camera state and field of view are left untouched on this path.
ChasePose guided_pose(const kart::RaceKart& kart, const world::CollisionWorld& world) {
    glm::vec3 d;
    if (const auto v = try_normalize(kart.vel)) {
        d = *v;
    } else {
        d = world.frames[std::min<std::size_t>(kart.node, world.frames.size() - 1)].forward;
    }
    return {kart.pos - 55.0f * d + 20.0f * kart.up, kart.pos + 25.0f * d + 5.0f * kart.up, kart.up};
}

ChasePose racing_pose(ChaseCameraState& state, const kart::RaceKart& kart, const world::CollisionWorld& world,
                      float dt, float& fov) {
    // Rewound on each racing frame, so the cinematic starts with its first shot when the kart
    // finishes.
    state.finish_timer = 0.0f;
    const float target = kart.nitro ? nitro_fov : racing_fov;
    // Easing by elapsed time makes the result independent of the frame rate: a step of 1/60 second
    // closes about 8% of the gap, and two of them equal one step of 1/30.
    fov += (target - fov) * (1.0f - std::exp(-5.0f * dt));

    glm::vec3 wanted = heading(kart.yaw);
    if (kart.drifting) {
        const auto travel = try_normalize({kart.vel.x, 0.0f, kart.vel.z});
        if (travel) {
            // In a drift the view leans mostly towards the actual travel. If the two directions
            // cancel out, the plain heading stays.
            if (const auto mixed = try_normalize(0.35f * wanted + 0.65f * *travel)) wanted = *mixed;
        }
    }
    glm::vec3 e = wanted;
    if (state.direction) {
        const float k = 1.0f - std::exp(-7.0f * dt);
        // At 1/60 second k is about 0.11. Mixing two unit vectors shortens the result, so it is
        // normalized again; without an earlier direction the view snaps to the wanted one.
        e = try_normalize(k * wanted + (1.0f - k) * *state.direction).value_or(wanted);
    }
    state.direction = e;

    glm::vec3 eye = kart.pos - 40.0f * e + glm::vec3(0.0f, 15.0f, 0.0f);
    keep_above_floor(world, eye, 6.0f);
    return {eye, kart.pos + 20.0f * e + glm::vec3(0.0f, 5.0f, 0.0f), {0.0f, 1.0f, 0.0f}};
}

ChasePose finish_pose(ChaseCameraState& state, const kart::RaceKart& kart, const world::CollisionWorld& world,
                      float dt, float& fov) {
    state.finish_timer += dt;
    // Five shots of 4 seconds repeat every 20: at 13 seconds this is shot 3 with phase 1, at 21
    // seconds shot 0 with phase 1.
    const auto segment = static_cast<std::uint64_t>(std::floor(state.finish_timer / shot_length)) % shot_count;
    const float phase = std::fmod(state.finish_timer, shot_length);
    // The first frame of a shot has a phase below dt, so the extra half step is a margin for
    // catching it. The old point is dropped so that the next trackside shot picks a new one.
    if (phase < 1.5f * dt) state.trackside.reset();
    fov += (finish_fov - fov) * (1.0f - std::exp(-4.0f * dt));

    const glm::vec3 f = try_normalize({kart.vel.x, 0.0f, kart.vel.z}).value_or(heading(kart.yaw));
    // The right-hand side of the travel: f along -Z gives r along +X.
    const glm::vec3 r{-f.z, 0.0f, f.x};
    glm::vec3 eye;
    switch (segment) {
        case 0: eye = kart.pos + 55.0f * f + 10.0f * r + glm::vec3(0.0f, 9.0f, 0.0f); break;
        case 1: eye = kart.pos + 42.0f * r - 6.0f * f + glm::vec3(0.0f, 8.0f, 0.0f); break;
        case 2: {
            // Starts ahead of the kart and circles it at 0.7 radians a second, about 160 degrees
            // by the end of the shot.
            const glm::vec3 around = glm::angleAxis(0.7f * phase, glm::vec3(0.0f, 1.0f, 0.0f)) * f;
            eye = kart.pos + 45.0f * around + glm::vec3(0.0f, 14.0f, 0.0f);
            break;
        }
        case 3: eye = kart.pos - 60.0f * f + glm::vec3(0.0f, 55.0f, 0.0f); break;
        default: {
            // Chosen when unset, then held while the kart drives by: 14 nodes ahead with
            // wrap-around, so node 95 of 100 gives node 9. Only the sideways offset still follows
            // the kart's travel.
            if (!state.trackside) {
                state.trackside = world.nodes.empty() ? kart.pos + 120.0f * f
                                                      : world.nodes[(kart.node + 14) % world.nodes.size()];
            }
            eye = *state.trackside + 45.0f * r + glm::vec3(0.0f, 10.0f, 0.0f);
            break;
        }
    }
    keep_above_floor(world, eye, 3.0f);
    state.direction = f;
    return {eye, kart.pos + glm::vec3(0.0f, 6.0f, 0.0f), {0.0f, 1.0f, 0.0f}};
}

}  // namespace

// Frames take precedence, so a finished kart in such a world gets no cinematic.
ChasePose chase_camera_pose(ChaseCameraState& state, const kart::RaceKart& kart, const world::CollisionWorld& world,
                            float dt, float& fov) {
    if (!world.frames.empty()) return guided_pose(kart, world);
    return kart.finished ? finish_pose(state, kart, world, dt, fov) : racing_pose(state, kart, world, dt, fov);
}

void move_chase_camera(engine::Res<engine::Time> time, engine::OptRes<ShotMode> shot, engine::OptRes<ActiveRace> active,
                       engine::Query<engine::Transform, engine::Opt<engine::Projection>, engine::With<ChaseCam>> cameras,
                       engine::Local<ChaseCameraState> state) {
    if (!active || !active->race.world) return;
    auto camera = cameras.single();
    if (!camera) return;
    auto [transform, projection] = *camera;
    const race::Race& race = active->race;
    const kart::RaceKart& kart = race.karts[race::focus_kart(race)];
    // During a respawn the camera holds its last pose, and neither the easing nor the finish timer
    // advances.
    if (kart.respawning > 0.0f) return;

    const float dt = race_frame_step(*time, static_cast<bool>(shot));
    engine::PerspectiveProjection* perspective = projection ? projection->perspective() : nullptr;
    // Without a perspective projection, easing restarts from racing_fov on each frame and its
    // result is dropped.
    float fov = perspective ? perspective->fov : racing_fov;
    const ChasePose pose = chase_camera_pose(*state, kart, *race.world, dt, fov);
    if (perspective && fov != perspective->fov) perspective->fov = fov;
    transform->translation = pose.eye;
    transform->look_at(pose.target, pose.up);
}

// A menu camera wins over a race camera, and only the first one found counts. Excluding both kinds
// from the domes keeps the transforms written here apart from those read.
void center_sky_on_camera(engine::Query<const engine::Transform, engine::With<ChaseCam>> race_cameras,
                          engine::Query<const engine::Transform, engine::With<MenuCam>> menu_cameras,
                          engine::Query<engine::Transform, engine::With<SkyDome>, engine::Without<ChaseCam>,
                                        engine::Without<MenuCam>>
                              domes) {
    std::optional<glm::vec3> eye;
    for (const engine::Transform& t : menu_cameras) {
        eye = t.translation;
        break;
    }
    if (!eye) {
        for (const engine::Transform& t : race_cameras) {
            eye = t.translation;
            break;
        }
    }
    if (!eye) return;
    for (engine::Mut<engine::Transform> dome : domes) {
        if (dome->translation != *eye) dome->translation = *eye;
    }
}

// The angle runs from +Z towards +X, ignoring height. A look along -X gives -90, wrapped to 270,
// hence 3. The quadrant around +Z straddles 0, so it is returned at both ends of the range.
std::uint64_t facing_quadrant(glm::vec3 look) {
    double a = std::atan2(static_cast<double>(look.x), static_cast<double>(look.z)) * (180.0 / 3.14159265358979323846);
    a = std::fmod(a, 360.0);
    if (a < 0.0) a += 360.0;
    if (a < 45.0) return 2;
    if (a < 135.0) return 1;
    if (a < 225.0) return 0;
    if (a < 315.0) return 3;
    return 2;
}

std::pair<std::uint64_t, std::uint64_t> chunk_selection(const world::CollisionWorld& world,
                                                        const engine::Transform& viewer,
                                                        std::optional<glm::vec3> fallback,
                                                        const CourseChunkTable& table) {
    // The section number sits above the low 8 bits of the floor's tag: tag 773 gives 3. Results
    // outside 1 to 254 count as no section.
    const auto section_at = [&](glm::vec3 p, float lift) -> std::optional<std::uint64_t> {
        const world::FloorHit hit = world::floor_below(world, p.x, p.z, p.y + lift);
        const std::uint64_t h = hit.tag >> 8;
        if (hit.found() && h >= 1 && h <= 254) return h;
        return std::nullopt;
    };
    std::optional<std::uint64_t> section = section_at(viewer.translation, 5.0f);
    if (!section && fallback) section = section_at(*fallback, 7.0f);
    // Keeping the last section avoids a jump to section 1 while neither point has a tagged floor
    // below it.
    if (!section) section = table.applied ? table.applied->first : 1;
    return {*section, facing_quadrant(viewer.forward())};
}

void show_course_chunks(std::span<const std::vector<std::uint32_t>> chunk_lists, const world::CollisionWorld& world,
                        const engine::Transform& viewer, std::optional<glm::vec3> fallback, CourseChunkTable& table,
                        const CourseChunks& chunks) {
    if (chunk_lists.empty()) return;
    const auto selection = chunk_selection(world, viewer, fallback, table);
    // Clearing applied forces a full pass on the next call.
    if (table.applied == selection) return;
    table.applied = selection;

    // Each section has four consecutive lists, one per quadrant: section 3 with quadrant 1 gives
    // (3 - 1) * 4 + 1 = 9.
    const std::uint64_t i = (selection.first - 1) * 4 + selection.second;
    // An index past the end leaves no list to go by, and then every chunk is shown instead of
    // none.
    const std::vector<std::uint32_t>* shown = i < chunk_lists.size() ? &chunk_lists[i] : nullptr;
    for (auto [chunk, visibility] : chunks) {
        const bool show = chunk.id == always_shown_chunk || shown == nullptr ||
                          std::find(shown->begin(), shown->end(), static_cast<std::uint32_t>(chunk.id)) != shown->end();
        visibility.set_if_neq(show ? engine::Visibility::Inherited : engine::Visibility::Hidden);
    }
}

void follow_player_section(engine::OptRes<ActiveRace> active, engine::ResMut<CourseChunkTable> table,
                           engine::Query<const engine::Transform, engine::With<ChaseCam>> cameras, CourseChunks chunks) {
    if (!active || !active->race.world) return;
    auto camera = cameras.single();
    if (!camera) return;
    const race::Race& race = active->race;
    // The focus kart's position serves as the fallback for when the camera itself is not above a
    // tagged floor.
    show_course_chunks(active->chunk_lists, *race.world, *camera, race.karts[race::focus_kart(race)].pos, *table,
                       chunks);
}

}  // namespace dunevar::game
