/*
 * Puts a course's props into the world and drives them. prepare_scenery_assets must run first,
 * since spawn_scenery_props looks parts up by model index in what it built. Each prop becomes a
 * root with a SceneProp, one child per model and the parts below those children.
 * update_scenery_props then switches the root's visibility by distance, moves the root, and shows
 * one child at a time. Shadows are separate entities that the update does not touch.
 */
#include "game/scenery/props.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>

#include "base/arith.hpp"
#include "engine/color.hpp"
#include "engine/shapes.hpp"
#include "engine/state.hpp"
#include "race/race.hpp"
#include "world/queries.hpp"

namespace dunevar::game::scenery {
namespace {

constexpr float pi = 3.14159265358979323846f;

glm::quat yaw_rotation(float angle) { return glm::angleAxis(angle, glm::vec3{0.0f, 1.0f, 0.0f}); }

void scope(engine::EntityCommands& entity, Screen screen) {
    entity.insert(engine::StateScoped<Screen>{screen});
    if (screen == Screen::Menu) entity.insert(MenuCourse{});
}

void set_visibility(engine::Mut<engine::Visibility>& v, engine::Visibility want) {
    if (v.get() != want) *v = want;
}

}  // namespace

SceneryAssets prepare_scenery_assets(const world::Course& course, loading::AssetStores stores) {
    SceneryAssets assets;
    for (const world::DecodedModel& model : course.models) {
        std::vector<PartAssets> parts = build_mesh_from_vertices(model, stores.meshes, stores.materials, stores.images);
        for (PartAssets& part : parts) {
            if (engine::StandardMaterial* m = stores.materials.get_mut(part.material)) m->fog_enabled = true;
        }
        // Pushed even when a model yields no parts, so indices stay equal to those in
        // course.models.
        assets.models.push_back(std::move(parts));
    }
    engine::Handle<engine::Image> blob = stores.images.add(make_blob_texture(shadow_texture_size));
    engine::StandardMaterial shadow;
    shadow.base_color = engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.5f);
    shadow.base_color_texture = std::move(blob);
    shadow.alpha_mode = engine::AlphaMode::blend();
    shadow.unlit = true;
    shadow.fog_enabled = true;
    shadow.cull_mode = std::nullopt;
    assets.shadow_material = stores.materials.add(std::move(shadow));
    assets.shadow_mesh = stores.meshes.add(engine::plane(glm::vec2{1.0f, 1.0f}));
    return assets;
}

void spawn_scenery_props(engine::Commands& commands, const world::Course& course,
                         const world::CollisionWorld& collision, const SceneryAssets& assets, std::size_t first,
                         std::size_t end, Screen screen) {
    end = std::min(end, course.props.size());
    for (std::size_t i = first; i < end; ++i) {
        const world::PropPlacement& p = course.props[i];
        const float x = p.position.x;
        const float z = p.position.z;
        float y = p.position.y;
        if (p.snap_to_floor) {
            // The search starts 60 above the placement, so a prop set a little under the floor can
            // still find it. With no hit the placed height stays.
            const world::FloorHit floor = world::floor_below(collision, x, z, y + 60.0f);
            if (floor.found()) y = floor.height;
        }

        engine::Transform placed = engine::Transform::from_xyz(x, y, z);
        placed.rotation = yaw_rotation(p.yaw);
        placed.scale = p.scale;
        engine::EntityCommands root = commands.spawn(placed, engine::Visibility::Inherited);
        scope(root, screen);

        SceneProp prop;
        prop.models = p.models;
        prop.motion = p.motion;
        prop.scale = p.scale;
        prop.draw_distance = p.range;
        prop.frame_time = p.frame_time;
        prop.position = p.position;
        prop.yaw = p.yaw;
        // In a placement, spin is the shadow's radius and not a turning rate; those are in motion.
        prop.shadow_radius = p.spin;
        prop.near_only = p.flag != 0;
        prop.on_floor = p.snap_to_floor;
        for (std::size_t k = 0; k < p.models.size(); ++k) {
            engine::EntityCommands frame = commands.spawn(
                engine::Transform{}, k == 0 ? engine::Visibility::Inherited : engine::Visibility::Hidden);
            // A model index out of range still leaves an empty frame, which keeps frames and
            // models the same length and the flip-book's timing intact.
            if (p.models[k] < assets.models.size()) {
                for (const PartAssets& part : assets.models[p.models[k]]) {
                    commands.spawn(engine::Mesh3d{part.mesh},
                                   engine::MeshMaterial3d<engine::StandardMaterial>{part.material}, engine::Transform{})
                        .set_parent(frame.id());
                }
            }
            root.add_child(frame.id());
            prop.frames.push_back(frame.id());
        }
        // base is the height-corrected spot that orbits use, while position keeps the raw
        // placement. The spin angle starts at yaw so turning goes on from the placed angle.
        prop.base = {x, y, z};
        prop.spin_angle = p.yaw;
        root.insert(std::move(prop));

        if (p.spin > 0.0f) {
            // The ground is looked up even when the prop was not snapped. The plane is 2 wide, so
            // spin 40 gives a shadow 80 across; the 0.8 lift keeps it off the floor's own surface,
            // where the two would flicker.
            const world::FloorHit floor = world::floor_below(collision, x, z, y + 65.0f);
            const float ground = floor.found() ? floor.height : y;
            engine::Transform at = engine::Transform::from_xyz(x, ground + 0.8f, z);
            at.scale = {p.spin, 1.0f, p.spin};
            engine::EntityCommands shadow =
                commands.spawn(engine::Mesh3d{assets.shadow_mesh},
                               engine::MeshMaterial3d<engine::StandardMaterial>{assets.shadow_material}, at);
            // Not a child of the root, so it needs its own scope to go away with the screen.
            scope(shadow, screen);
        }
    }
}

std::size_t flip_book_frame(float clock, float frame_time, std::size_t frames) {
    if (frames == 0) return 0;
    // With 3 frames of 0.5 seconds, clock 1.3 gives 2 and clock 1.6 gives 3, which wraps to 0. The
    // check above keeps the modulo from dividing by zero.
    const auto n = base::sat_cast<std::uint64_t>(clock / frame_time);
    return static_cast<std::size_t>(n % frames);
}

void update_scenery_props(
    engine::OptRes<engine::Time> time, engine::OptRes<ActiveRace> active_race,
    engine::Query<const engine::GlobalTransform, engine::With<ChaseCam>> chase_cameras,
    engine::Query<const engine::GlobalTransform, engine::With<MenuCam>> menu_cameras,
    engine::Query<SceneProp, engine::Transform, engine::Visibility> props,
    engine::Query<engine::Visibility, engine::Without<SceneProp>> frames) {
    const race::Race* race = active_race ? &active_race->race : nullptr;
    const engine::GlobalTransform* camera = nullptr;
    for (const engine::GlobalTransform& g : chase_cameras) {
        camera = &g;
        break;
    }
    if (!camera) {
        for (const engine::GlobalTransform& g : menu_cameras) {
            camera = &g;
            break;
        }
    }
    if (!camera) return;
    const glm::vec3 c = camera->translation();
    // The third matrix column is the camera's backward axis, hence the minus. Taking pi off the
    // heading points a billboard's +z back at the viewer, and one rotation serves all billboards.
    const glm::vec3 f = -glm::normalize(glm::vec3(camera->matrix[2]));
    const glm::quat billboard = yaw_rotation(std::atan2(f.x, f.z) - pi);
    // A slow frame counts as 0.05 seconds at most, so props do not jump.
    const float dt = time ? std::min(time->delta_secs(), 0.05f) : 0.0f;

    for (auto [prop, transform, visibility] : props) {
        const glm::vec3 at = transform.get().translation;
        if (prop.get().draw_distance > 0.0f) {
            const glm::vec3 d = at - c;
            const float limit = prop.get().draw_distance;
            // Squares are compared to save a root; a prop exactly at the limit hides. The continue
            // also halts its motion and clock, which pick up where they stopped.
            if (limit * limit > glm::dot(d, d)) {
                set_visibility(visibility, engine::Visibility::Inherited);
            } else {
                set_visibility(visibility, engine::Visibility::Hidden);
                continue;
            }
        }

        SceneProp& p = *prop;
        switch (p.motion.kind) {
            case world::PropMotionKind::Fixed: break;
            case world::PropMotionKind::FaceViewer: transform->rotation = billboard; break;
            case world::PropMotionKind::Spinning:
                p.spin_angle += p.motion.p0 * dt;
                transform->rotation = yaw_rotation(p.spin_angle);
                break;
            case world::PropMotionKind::Circling:
                // For Circling, p0 is the orbit radius, p1 the orbit rate and p2 the prop's own
                // turning rate, whereas Spinning reads p0 as its rate. Orbit angle 0 lies at +z of
                // base.
                p.orbit_angle += p.motion.p1 * dt;
                p.spin_angle += p.motion.p2 * dt;
                transform->translation = {p.base.x + p.motion.p0 * std::sin(p.orbit_angle), p.base.y,
                                          p.base.z + p.motion.p0 * std::cos(p.orbit_angle)};
                transform->rotation = yaw_rotation(p.spin_angle);
                break;
        }

        if (p.frames.size() < 2) continue;
        // Read again after the motion, so an orbiting prop measures nearness from where it now is.
        const glm::vec3 here = transform.get().translation;
        bool animate = true;
        if (p.near_only) {
            const float near2 = near_animation_distance * near_animation_distance;
            const auto near = [&](const glm::vec3& q) {
                const glm::vec3 d = q - here;
                return glm::dot(d, d) < near2;
            };
            // The camera is tested first; karts are searched only when it is 300 or more away and
            // a race exists.
            animate = near(c);
            if (!animate && race) {
                for (const auto& kart : race->karts) {
                    if (near(kart.pos)) {
                        animate = true;
                        break;
                    }
                }
            }
        }
        std::size_t shown = 0;
        if (animate) {
            p.frame_clock += dt;
            shown = flip_book_frame(p.frame_clock, p.frame_time, p.frames.size());
        } else {
            // Resetting the clock makes the flip-book start at its first frame the next time
            // something comes near.
            p.frame_clock = 0.0f;
        }
        for (std::size_t k = 0; k < p.frames.size(); ++k) {
            auto found = frames.get(p.frames[k]);
            if (!found.has_value()) continue;
            engine::Mut<engine::Visibility> v = *found;
            set_visibility(v, k == shown ? engine::Visibility::Inherited : engine::Visibility::Hidden);
        }
    }
}

}  // namespace dunevar::game::scenery
