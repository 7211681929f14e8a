/*
 * Compares the menu's request with what MenuView recorded as shown and rebuilds only the half that
 * differs, course or vehicle. A course or sky change clears the old scene; from then on each frame
 * looks for the prepared course until it is cached. The frame that finds it inserts the track job,
 * builds the sky and fog and fills the view that move_menu_camera reads. Setting view.world marks
 * the course as built and stops further work on it. The pose functions work only from the points
 * they are given and return nothing when these cannot frame a shot.
 */
#include "game/menu/menu_course.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>

#include "base/parse.hpp"
#include "engine/color.hpp"
#include "engine/visibility.hpp"
#include "engine/state.hpp"
#include "game/cars/car_models.hpp"
#include "game/scenery/space_sky.hpp"
#include "game/scenery/day_sky.hpp"
#include "game/loading/track_spawn.hpp"
#include "game/race/race_scene.hpp"
#include "game/scenery/sky_billboards.hpp"
#include "game/common/start_options.hpp"
#include "game/water/water_material.hpp"

namespace dunevar::game {
namespace {

constexpr glm::vec3 up{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 cosmic_sky{0.09f, 0.05f, 0.16f};

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every vertex of the meshes whose texture scrolls: the course's ramps and
// conveyors, which a screenshot of them frames.
std::vector<glm::vec3> scrolling_points(const world::Course& course) {
    std::vector<glm::vec3> points;
    for (const world::CourseMesh& mesh : course.meshes) {
        // A course without scrolling meshes gives an empty list, which overview_pose answers with
        // no pose.
        if (mesh.scroll == 0) continue;
        for (const world::CourseVertex& v : mesh.vertices) points.push_back(v.pos);
    }
    return points;
}

engine::Color opaque_srgb(const glm::vec3& c) { return engine::Color::srgb(c.x, c.y, c.z); }

// Builds the sky of mode `mode` for the course and says the water's sky;
// the sky colour (sRGB) for the clear colour and the fog.
glm::vec3 build_menu_sky(engine::Commands& commands, std::uint8_t mode, std::uint32_t seed, const world::Course& c,
                         engine::Assets<engine::Mesh>& meshes, engine::Assets<engine::StandardMaterial>& materials,
                         engine::Assets<engine::Image>& images) {
    // The cosmic sky takes nothing from the course's palette: its water colours and the returned
    // sky colour are fixed, and only the seed varies it.
    if (mode == sky_cosmic) {
        commands.insert_resource(water::WaterLook{{0.12f, 0.06f, 0.28f}, {0.35f, 0.2f, 0.45f}, {0.5f, 0.35f, -0.4f}});
        cosmos::setup_cosmos_sky(commands, seed, meshes, materials, images, Screen::Menu, true);
        return cosmic_sky;
    }
    if (mode == sky_classic) {
        commands.insert_resource(water::WaterLook{c.sky_top, c.sky_horizon, {0.4f, 0.55f, 0.3f}});
        daysky::spawn_classic_sky(commands, c.sky_top, c.sky_horizon, c.sky_bottom, meshes, materials, Screen::Menu,
                                  true);
        // Only this mode adds the scenery meshes to the sky.
        scenery::add_scenery_meshes(commands, c, meshes, materials, images, Screen::Menu);
        return c.clear_colour;
    }
    // The sky builder returns the horizon colour, so the water look has to wait for it here.
    // Water, fog and clear colour then share that one horizon.
    const glm::vec3 horizon =
        daysky::setup_day_sky(commands, c.sky_top, c.sky_horizon, seed, meshes, materials, images, Screen::Menu, true);
    commands.insert_resource(water::WaterLook{c.sky_top, horizon, {0.45f, 0.42f, -0.62f}});
    return horizon;
}

// Part A: the course, its sky, fog and camera path.
void update_menu_course(engine::Commands& commands, const RaceRequest& request, MenuView& view,
                        loading::CoursePreparation& preparation, CourseChunkTable& table, ModelStores stores,
                        engine::ClearColor& clear, const engine::Query<engine::Entity, engine::With<MenuCourse>>& shown,
                        engine::Query<engine::DistanceFog, engine::With<MenuCam>>& fogs) {
    // A change of sky alone also tears down and rebuilds the whole course.
    if (request.course != view.shown_course || request.sky != view.shown_sky) {
        view.shown_course = request.course;
        view.shown_sky = request.sky;
        for (engine::Entity e : shown) commands.entity(e).despawn_recursive();
        view.world.reset();
        // An unfinished job still names the Menu screen, so it would go on spawning chunks of the
        // old course after the despawn above.
        commands.remove_resource<loading::TrackSpawnJob>();
    }
    preparation.requested = request.course;
    // The world is set further down once everything is built and reset on a change, so the rest
    // runs once per selection.
    if (view.world) return;
    std::shared_ptr<const loading::PreparedCourse> prepared = loading::find_prepared_course(preparation, request.course);
    // Not prepared yet: the view stays without a world and the next frame looks again.
    if (!prepared || !prepared->course) return;
    const world::Course& c = *prepared->course;
    // A pose held for the previous course would otherwise freeze the camera at the wrong place.
    view.fixed.reset();

    const bool overview = process_env(shot_overview_env).has_value();
    // The screenshot switches count only when the request renders to a target of its own. Without
    // a usable pose the camera moves as usual.
    if (request.target) {
        const std::optional<std::string> scenic = process_env(shot_scenic_env);
        std::optional<engine::Transform> pose =
            menu_shot_pose(c, overview, process_env(shot_ramp_env).has_value(),
                           scenic ? std::optional<std::string_view>(*scenic) : std::nullopt);
        if (pose) view.fixed = *pose;
    }

    loading::TrackSpawnJob job;
    job.prepared = prepared;
    job.screen = Screen::Menu;
    commands.insert_resource(std::move(job));

    const std::uint8_t mode = race_sky_mode(request.course, request.sky);
    const auto seed = static_cast<std::uint32_t>(sky_seed(request.course));
    const glm::vec3 sky = build_menu_sky(commands, mode, seed, c, stores.meshes, stores.materials, stores.images);

    // The background gets the same colour as the fog, so distant ground fades into it without an
    // edge.
    clear.color = opaque_srgb(sky);
    const engine::DistanceFog fog = menu_course_fog(sky, overview);
    for (engine::Mut<engine::DistanceFog> f : fogs) *f = fog;

    // The view keeps what the camera needs each frame: the draw lists, the path, and the bounds it
    // circles when the path is too short to follow.
    view.chunk_lists = c.draw_lists;
    view.orbit_center = prepared->bounds.centre;
    view.orbit_radius = prepared->bounds.radius;
    view.path_distances = prepared->path_distances;
    view.world = prepared->collision;
    // The camera starts this course at the beginning of its path.
    view.elapsed = 0.0f;
    // What was last applied belonged to the previous course's chunks.
    table.applied.reset();
}

}  // namespace

std::optional<engine::Transform> overview_pose(std::span<const glm::vec3> points) {
    // Starting from inverted infinite bounds, any finite point sets both corners; with no points
    // hi stays below lo and the check after the loop returns nothing.
    glm::vec3 lo(std::numeric_limits<float>::infinity());
    glm::vec3 hi(-std::numeric_limits<float>::infinity());
    for (const glm::vec3& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    if (hi.x < lo.x || !finite(lo) || !finite(hi)) return std::nullopt;
    const glm::vec3 centre = (lo + hi) * 0.5f;
    // The distance grows with the diagonal, but is at least 120 so a tiny set is not viewed from
    // inside. Bounds from (0, 0, 0) to (300, 0, 400) give d = 500, centre (150, 0, 200) and a
    // camera at (375, 300, 425).
    const float d = std::max(glm::length(hi - lo), 120.0f);
    return engine::Transform::from_translation(centre + glm::vec3(0.45f * d, 0.6f * d, 0.45f * d))
        .looking_at(centre, up);
}

std::optional<engine::Transform> scenic_pose(std::span<const glm::vec3> path, std::uint64_t node) {
    const std::size_t n = path.size();
    if (n < 3) return std::nullopt;
    // The node after i is read too, so i stops at n - 2: with 10 nodes, node 50 becomes 8 and the
    // direction runs from 8 to 9.
    const std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(node, n - 2));
    const glm::vec3 p = path[i], q = path[i + 1];
    glm::vec3 f(q.x - p.x, 0.0f, q.z - p.z);
    const float inverse = 1.0f / glm::length(f);
    // Two nodes at the same horizontal place have length 0 and an infinite inverse; the direction
    // then falls back to negative z instead of spreading NaN into the pose.
    f = std::isfinite(inverse) && inverse > 0.0f ? f * inverse : glm::vec3(0.0f, 0.0f, -1.0f);
    // The eye is 1800 back, 1300 to the side and 1100 up; the look point is 500 ahead and 350 to
    // the same side. For f = (0, 0, -1) the eye is p + (1300, 1100, 1800) and the look point p +
    // (350, 0, -500).
    const glm::vec3 eye(p.x - 1800.0f * f.x - 1300.0f * f.z, p.y + 1100.0f, p.z - 1800.0f * f.z + 1300.0f * f.x);
    const glm::vec3 look(p.x + 500.0f * f.x - 350.0f * f.z, p.y, p.z + 500.0f * f.z + 350.0f * f.x);
    return engine::Transform::from_translation(eye).looking_at(look, up);
}

std::optional<engine::Transform> menu_shot_pose(const world::Course& course, bool overview, bool ramp,
                                                std::optional<std::string_view> scenic) {
    std::optional<engine::Transform> pose;
    if (overview) {
        pose = overview_pose(course.path);
    } else if (ramp) {
        const std::vector<glm::vec3> points = scrolling_points(course);
        pose = overview_pose(points);
    }
    // Tried last so that it replaces the pose above. A value that is no number, or a path that is
    // too short, leaves that pose in place.
    if (scenic) {
        if (const std::optional<std::uint64_t> node = base::parse_u64(*scenic)) {
            if (std::optional<engine::Transform> close = scenic_pose(course.path, *node)) pose = close;
        }
    }
    return pose;
}

engine::DistanceFog menu_course_fog(const glm::vec3& sky_srgb, bool overview) {
    engine::DistanceFog fog;
    fog.color = opaque_srgb(sky_srgb);
    fog.directional_light_color = engine::Color::none();
    fog.directional_light_exponent = 8.0f;
    // An overview camera can stand farther off than 16000, where the usual range would hide the
    // course completely in fog.
    fog.start = overview ? 100000.0f : 3500.0f;
    fog.end = overview ? 200000.0f : 16000.0f;
    return fog;
}

void setup_menu_course(engine::Commands commands, engine::Res<GameContent> content, engine::Res<RaceRequest> request,
                       engine::OptRes<GameSettings> settings, engine::OptResMut<MenuView> view,
                       engine::ResMut<loading::CoursePreparation> preparation, engine::ResMut<CourseChunkTable> table,
                       engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                       engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                       engine::ResMut<engine::Assets<engine::Image>> images, engine::ResMut<engine::ClearColor> clear,
                       engine::Query<engine::Entity, engine::With<MenuCourse>> shown,
                       engine::Query<engine::DistanceFog, engine::With<MenuCam>> fogs,
                       engine::Query<engine::Entity, engine::Opt<const engine::Children>, engine::With<Turntable>>
                           turntables,
                       engine::Query<engine::Text, engine::With<CarName>> names) {
    if (!view) return;
    const ModelStores stores{*meshes, *materials, *images};
    // Performance mode skips the course but not the vehicle below. Missing settings count as
    // performance mode off.
    if (!(settings && settings->performance))
        update_menu_course(commands, *request, *view, *preparation, *table, stores, *clear, shown, fogs);

    // Part B: the vehicle on the turntable.
    if (request->car == view->shown_car) return;
    // Recorded before the range check, so an index past the list is turned away once and then
    // ignored until the selection changes.
    view->shown_car = request->car;
    if (request->car >= content->cars.size()) return;
    const world::CarEntry& entry = content->cars[request->car];
    if (auto stand = turntables.single()) {
        auto [turntable, children] = *stand;
        if (children) {
            // Only the old model goes; the turntable itself stays and keeps its rotation.
            for (engine::Entity child : *children) commands.entity(child).despawn_recursive();
        }
        // Layer 1 is what the turntable camera draws. The main menu camera draws layers 0 and 2,
        // so the vehicle shows only in the preview image.
        spawn_car_model(commands, turntable, entry, stores, engine::RenderLayers::layer(1));
    }
    const std::string label = car_name_label(entry);
    for (engine::Mut<engine::Text> text : names) {
        // The text is read first and written only when it differs, so an unchanged label is not
        // touched.
        if (text.get().value != label) text->value = label;
    }
}

}  // namespace dunevar::game
