/*
 * Draws the held item and the shots of a race. spawn_items_view builds the models and icons and
 * stores them as ItemViewAssets; without that resource both update functions return at once. Each
 * frame update_items_view matches the entities with race.shots by shot id: a visual whose shot is
 * gone is despawned, the others are moved, and a shot without a visual gets one. The sign of a
 * shot's age decides its look: below zero it circles its owner at a small scale, otherwise it
 * stands at its own position, larger.
 */
#include "game/items_view/items_view.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "engine/state.hpp"
#include "game/common/rom_assets.hpp"
#include "game/common/screen.hpp"
#include "games/mk64/props.hpp"
#include "items/shots.hpp"
#include "platform/env.hpp"
#include "race/server_race.hpp"

namespace dunevar::game {
namespace {

constexpr float thrown_scale = 2.4f;
constexpr float orbit_scale = 0.75f;
constexpr float fake_box_lift = 20.784f;

glm::quat about_vertical(float angle) { return glm::angleAxis(angle, glm::vec3(0.0f, 1.0f, 0.0f)); }

std::string debug_line(const race::Race& race, std::size_t visuals) {
    // Distances are measured from the focused kart, or from the origin in a race without karts.
    const glm::vec3 local = race.karts.empty() ? glm::vec3(0.0f) : race.karts[race::focus_kart(race)].pos;
    std::string list = "[";
    for (const network::Shot& shot : race.shots) {
        // The list begins with its bracket, so a size above 1 means an entry is already there.
        if (list.size() > 1) list += ", ";
        list += fmt::format("\"{} d{:.0f} age{:.2f}\"", items::format_shot_kind(shot.kind),
                            glm::distance(local, shot.pos), shot.age);
    }
    list += "]";
    return fmt::format("t {:.2f} shots {} ents {}", race.clock, list, visuals);
}

}  // namespace

std::size_t item_icon_index(const network::Held& held, double elapsed) {
    // Sixteen steps a second through the codes 1 to 15, never 0: at 1.0 s, 16 % 15 + 1 = 2. A
    // running roulette goes before the golden timer, and both go before the held item.
    if (held.roulette > 0.0f) return static_cast<std::size_t>(std::floor(elapsed * 16.0)) % 15 + 1;
    if (held.golden > 0.0f) return 15;
    return held.item;
}

std::string item_count_text(const network::Held& held) {
    if (held.roulette > 0.0f || held.count < 2 || held.item == 0) return {};
    return fmt::format("x{}", held.count);
}

std::size_t orbit_place(float age) {
    // Age -1 gives place 0 and age -3 gives place 2. An age above -1 makes the value negative and
    // is held at 0, since a value of -1 or less cannot be converted to an unsigned type.
    const float place = -1.0f - age;
    return place < 0.0f ? 0 : static_cast<std::size_t>(place);
}

glm::vec3 shot_model_position(const race::Race& race, const network::Shot& shot, bool lifted) {
    glm::vec3 p = shot.pos;
    // A shot of negative age whose owner is not among the karts keeps its own position.
    if (shot.age < 0.0f && shot.owner < race.karts.size())
        p = items::orbit_item_position(race.karts[shot.owner], orbit_place(shot.age), race.clock);
    if (lifted) {
        p.y -= 3.0f;
        // The net rise of a fake box is -3 + 20.784 = 17.784.
        if (std::holds_alternative<network::shot_kind::FakeBox>(shot.kind)) p.y += fake_box_lift;
    }
    return p;
}

// At 1.0 s: 25 % 16 = 9. The result depends on time alone, so shots do not keep an animation phase
// of their own.
std::size_t shot_frame(double elapsed) { return static_cast<std::size_t>(std::floor(elapsed * 25.0)) % 16; }

std::vector<const ItemModel*> shot_models(const ItemViewAssets& assets, const network::ShotKind& kind) {
    // Hands out addresses inside the assets, valid only while those vectors stay unchanged.
    const auto frames = [](const std::vector<ItemModel>& list) {
        std::vector<const ItemModel*> out;
        for (const ItemModel& m : list) out.push_back(&m);
        return out;
    };
    if (std::holds_alternative<network::shot_kind::Banana>(kind)) return {&assets.banana};
    if (std::holds_alternative<network::shot_kind::FakeBox>(kind)) return {&assets.box};
    if (std::holds_alternative<network::shot_kind::Green>(kind)) return frames(assets.green);
    if (std::holds_alternative<network::shot_kind::Blue>(kind)) return frames(assets.blue);
    return frames(assets.red);  // RedStraight and Red
}

void spawn_items_view(engine::Commands& commands, const GameContent& content, race::Race& race,
                      engine::Assets<engine::Image>& images, engine::Assets<engine::Mesh>& meshes,
                      engine::Assets<engine::StandardMaterial>& materials, Screen screen) {
    // This return and the next come before any change, so a course without props keeps the race's
    // item tables as they were and inserts no resource.
    if (!content.source) return;
    const std::shared_ptr<const mk64::PropSet> props = content.source->prop_models();
    if (!props || props->icons.empty()) return;
    race.item_tables = race::course_item_tables(*content.source);

    const auto model_of = [&](const world::DecodedModel& model) {
        ItemModel out;
        for (const PartAssets& part : build_mesh_from_vertices(model, meshes, materials, images))
            out.emplace_back(part.mesh, part.material);
        return out;
    };
    ItemViewAssets assets;
    assets.banana = model_of(props->model);
    for (const ModelPart& part : assets.banana) {
        // A handle that leads to no material is skipped.
        if (engine::StandardMaterial* m = materials.get_mut(part.second)) m->fog_enabled = true;
    }
    // Without an item box the box model stays empty, and a fake box is then drawn as a root and a
    // frame with no parts.
    if (content.item_box) {
        assets.box = model_of(content.item_box->cube);
        for (ModelPart& part : model_of(content.item_box->mark)) assets.box.push_back(std::move(part));
    }
    for (const world::DecodedModel& m : props->spin_a) assets.green.push_back(model_of(m));
    for (const world::DecodedModel& m : props->spin_b) assets.red.push_back(model_of(m));
    for (const world::DecodedModel& m : props->spin_c) assets.blue.push_back(model_of(m));
    assets.icons = add_rom_texture_images(props->icons, images);

    engine::UiNode window;
    window.position_type = engine::PositionType::Absolute;
    // Centres the window: its left edge starts at the middle and the margin moves it back by 60,
    // half of the 120 px width.
    window.left = engine::Val::percent(50.0f);
    window.margin.left = engine::Val::px(-60.0f);
    window.top = engine::Val::px(14.0f);
    window.width = engine::Val::px(120.0f);
    window.height = engine::Val::px(96.0f);
    window.border = engine::UiRect::all(engine::Val::px(3.0f));
    engine::UiNode icon_node;
    icon_node.width = engine::Val::percent(100.0f);
    icon_node.height = engine::Val::percent(100.0f);
    engine::UiNode count_node;
    count_node.position_type = engine::PositionType::Absolute;
    count_node.right = engine::Val::px(4.0f);
    count_node.bottom = engine::Val::px(0.0f);
    engine::TextFont font;
    font.font_size = 26.0f;
    // A copy of the handle, as the assets themselves are moved into the resource at the end. The
    // check for empty icons above is there for this access too.
    const engine::Handle<engine::Image> first_icon = assets.icons.front();
    commands
        .spawn(window, engine::BorderColor{engine::Color::srgba(1.0f, 1.0f, 1.0f, 0.85f)},
               engine::BackgroundColor{engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.35f)},
               engine::StateScoped<Screen>{screen})
        .with_children([&](engine::ChildBuilder& children) {
            children.spawn(icon_node, engine::ImageNode{first_icon}, ItemWindow{});
            children.spawn(count_node, engine::Text{}, font, engine::TextColor{engine::Color::white()}, ItemCount{});
        });
    commands.insert_resource(std::move(assets));
}

engine::Entity spawn_shot_visual(engine::Commands& commands, const ItemViewAssets& assets, const race::Race& race,
                                 const network::Shot& shot) {
    engine::Transform root = engine::Transform::from_translation(shot_model_position(race, shot, false));
    root.scale = glm::vec3(shot.age < 0.0f ? orbit_scale : thrown_scale);
    // Collects the frame entities while the children are spawned and is attached to the root only
    // afterwards, when their ids are known.
    ShotVis vis{{}, shot.id};
    auto entity = commands.spawn(root, engine::Visibility::Inherited, engine::StateScoped<Screen>{Screen::Race});
    const std::vector<const ItemModel*> models = shot_models(assets, shot.kind);
    entity.with_children([&](engine::ChildBuilder& children) {
        for (std::size_t i = 0; i < models.size(); ++i) {
            auto frame = children.spawn(engine::Transform{}, i == 0 ? engine::Visibility::Inherited
                                                                    : engine::Visibility::Hidden);
            frame.with_children([&](engine::ChildBuilder& parts) {
                for (const ModelPart& part : *models[i])
                    parts.spawn(engine::Mesh3d{part.first}, engine::MeshMaterial3d<engine::StandardMaterial>{part.second},
                                engine::Transform{}, engine::Visibility::Inherited);
            });
            vis.frames.push_back(frame.id());
        }
    });
    entity.insert(std::move(vis));
    return entity.id();
}

void update_items_view(engine::OptRes<ItemViewAssets> assets, engine::OptRes<ActiveRace> active,
                       engine::Res<engine::Time> time,
                       engine::Query<const engine::GlobalTransform, engine::With<ChaseCam>> cameras,
                       engine::Query<engine::Entity, const ShotVis, engine::Transform> visuals,
                       engine::Query<engine::Visibility> visibility, engine::Commands commands) {
    if (!assets || !active) return;
    const race::Race& race = active->race;
    // Read every frame, so the line can be switched on and off while the game runs.
    if (!race.shots.empty() && platform::env_defined("DUNEVAR_DEBUG_ITEMS")) {
        const std::string line = debug_line(race, visuals.count());
        std::fprintf(stderr, "%s\n", line.c_str());
    }

    const double elapsed = time->elapsed_secs_f64();
    const std::size_t frame = shot_frame(elapsed);
    const glm::quat spin = about_vertical(static_cast<float>(elapsed * 1.2));
    std::optional<glm::quat> facing;
    // Without a single chase camera this stays empty, and the shots that would face it keep their
    // last rotation.
    if (const auto camera = cameras.single()) {
        const glm::vec3 z = glm::normalize(glm::vec3((*camera).matrix[2]));
        // Turns a model's +Z towards the horizontal part of the camera's Z axis, so that tilting
        // the camera does not tilt the shots. For z = (1, 0, 0) the angle is -pi/2 - pi, the same
        // turn as +pi/2.
        facing = about_vertical(std::atan2(-z.x, -z.z) - std::numbers::pi_v<float>);
    }

    std::vector<std::uint32_t> seen;
    for (auto [entity, vis, transform] : visuals) {
        const auto shot = std::find_if(race.shots.begin(), race.shots.end(),
                                       [&](const network::Shot& s) { return s.id == vis.shot; });
        if (shot == race.shots.end()) {
            commands.entity(entity).despawn_recursive();
            continue;
        }
        // Noted before the early continues below; otherwise the spawn loop at the end would give a
        // banana or a fake box another visual each frame.
        seen.push_back(vis.shot);
        // Set again each frame, because a shot's age can pass from negative to positive, which
        // changes both its scale and where it stands.
        transform->scale = glm::vec3(shot->age < 0.0f ? orbit_scale : thrown_scale);
        transform->translation = shot_model_position(race, *shot, true);
        // Bananas keep the rotation they were spawned with. They and fake boxes have a single
        // model, visible from the start, so no frame needs switching.
        if (std::holds_alternative<network::shot_kind::Banana>(shot->kind)) continue;
        if (std::holds_alternative<network::shot_kind::FakeBox>(shot->kind)) {
            transform->rotation = spin;
            continue;
        }
        if (facing) transform->rotation = *facing;
        // Keeps the modulo below from dividing by zero.
        if (vis.frames.empty()) continue;
        // Wraps for a kind with fewer models than 16: frame 9 of 4 models shows 9 % 4 = 1.
        const std::size_t shown = frame % vis.frames.size();
        for (std::size_t i = 0; i < vis.frames.size(); ++i) {
            if (auto v = visibility.get(vis.frames[i]))
                (*v).set_if_neq(i == shown ? engine::Visibility::Inherited : engine::Visibility::Hidden);
        }
    }
    // Has to follow the pass over the visuals, when the list holds the id of each shot already
    // drawn.
    for (const network::Shot& shot : race.shots) {
        if (std::find(seen.begin(), seen.end(), shot.id) == seen.end()) spawn_shot_visual(commands, *assets, race, shot);
    }
}

void update_item_slot_icon(engine::OptRes<ItemViewAssets> assets, engine::OptRes<ActiveRace> active,
                           engine::Res<engine::Time> time,
                           engine::Query<engine::ImageNode, engine::With<ItemWindow>> windows,
                           engine::Query<engine::Text, engine::With<ItemCount>> counts) {
    if (!assets || !active) return;
    const race::Race& race = active->race;
    if (race.karts.empty()) return;
    const std::size_t local = race::focus_kart(race);
    // The held items are a list apart from the karts, so the index is checked against it as well.
    if (local >= race.items.size()) return;
    const network::Held& held = race.items[local];

    const std::size_t icon = item_icon_index(held, time->elapsed_secs_f64());
    // A code beyond the icon list leaves the picture as it is.
    if (icon < assets->icons.size()) {
        if (auto window = windows.single()) {
            if (!((*window).get().image == assets->icons[icon])) (*window)->image = assets->icons[icon];
        }
    }
    if (auto count = counts.single()) {
        // An empty text blanks the count; a text equal to the shown one is not written again.
        std::string text = item_count_text(held);
        if ((*count).get().value != text) (*count)->value = std::move(text);
    }
}

}  // namespace dunevar::game
