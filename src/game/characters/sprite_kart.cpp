/*
 * Draws a kart as a single textured quad that follows the camera. Building uploads the pictures,
 * makes a material showing the first one and parents the quad to the car. Each frame the update
 * picks the camera that belongs to the sprite, derives picture, mirroring and rotation from the
 * car's world matrix and that camera's position, and writes them back. The material is touched
 * only when the picture number changes, so the stored frame must agree with what the material
 * shows.
 */
#include "game/characters/sprite_kart.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/arith.hpp"
#include "game/common/rom_assets.hpp"

namespace dunevar::game::kart_sprite {
namespace {

constexpr float picture_rows = 63.0f;

// 64 x 63 picture pixels, centred across the car's origin, with the lowest
// 6 rows below it, facing +z.
engine::Mesh sprite_quad(float h) {
    // Course units per picture pixel. At h = 63 a pixel is one unit and the quad spans y from -6
    // to 57.
    const float px = h / picture_rows;
    engine::Mesh mesh;
    mesh.positions = {{-32.0f * px, 57.0f * px, 0.0f},
                      {32.0f * px, 57.0f * px, 0.0f},
                      {32.0f * px, -6.0f * px, 0.0f},
                      {-32.0f * px, -6.0f * px, 0.0f}};
    mesh.normals.assign(4, glm::vec3(0.0f, 0.0f, 1.0f));
    mesh.uvs = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    mesh.indices = std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2};
    return mesh;
}

// The (x, z) of v made unit length; nothing when that is not possible.
std::optional<glm::vec2> flat_unit(const glm::vec3& v) {
    const glm::vec2 flat(v.x, v.z);
    const float len = glm::length(flat);
    if (!(len > 0.0f) || !std::isfinite(len)) return std::nullopt;
    return flat / len;
}

// Dividing out each column's length removes scale, which quat_cast would otherwise misread as
// rotation. A column of zero or non-finite length is left undivided.
glm::quat world_rotation(const glm::mat4& m) {
    glm::mat3 r(m);
    for (int c = 0; c < 3; ++c) {
        const float len = glm::length(r[c]);
        if (len > 0.0f && std::isfinite(len)) r[c] /= len;
    }
    return glm::normalize(glm::quat_cast(r));
}

// A frame beyond the loaded pictures gives an empty handle instead of reading past the list.
void show_frame(engine::Handle<engine::Image>& texture, const SpriteKart& sprite, std::uint64_t frame) {
    texture = frame < sprite.frames.size() ? sprite.frames[frame] : engine::Handle<engine::Image>{};
}

}  // namespace

void build_sprite_kart(engine::Commands& commands, engine::Entity car, const KartSpriteSet& sprites,
                       engine::Assets<engine::Mesh>& meshes, engine::Assets<engine::StandardMaterial>& materials,
                       engine::Assets<engine::Image>& images, std::optional<engine::RenderLayers> layers) {
    // Clamped and never upscaled: the sprite shows the kart's pixels as drawn.
    SpriteKart sprite;
    sprite.frames = add_rom_texture_images(sprites.frames, images);

    // The turntable preview frames its car closer, so its picture is smaller.
    const float h = sprites.scale * 18.0f * (layers ? 0.837f : 1.35f);

    engine::StandardMaterial material;
    // Must be picture 0, the initial value of SpriteKart::frame: the update skips sprites whose
    // number has not changed.
    if (!sprite.frames.empty()) material.base_color_texture = sprite.frames.front();
    material.alpha_mode = engine::AlphaMode::mask(0.5f);
    material.unlit = true;
    // Mirroring by an x scale of -1 reverses the quad's winding, so both sides have to be drawn.
    material.double_sided = true;
    material.cull_mode.reset();
    material.fog_enabled = !layers;
    sprite.material = materials.add(material);

    // Taken out before the spawn call, because sprite is moved in the same argument list and
    // arguments have no fixed evaluation order.
    engine::Handle<engine::StandardMaterial> handle = sprite.material;
    auto entity = commands.spawn(engine::Mesh3d{meshes.add(sprite_quad(h))},
                                 engine::MeshMaterial3d<engine::StandardMaterial>{handle}, engine::Transform{},
                                 std::move(sprite));
    if (layers) entity.insert(*layers);
    entity.set_parent(car);
}

std::uint64_t sprite_frame(std::uint32_t angle) {
    // Integer steps: 5200 gives 10 and 10367 gives 19, then 10368 gives 6 + 15 = 21. From 32760 on
    // the sum is 35, which the cap below brings back to 34.
    const std::uint64_t frame = angle < 10368 ? angle / 520 : angle / 1638 + 15;
    return std::min(frame, last_sprite_frame);
}

// Works with (x, z) pairs: f is the kart's heading and d the direction from camera to car, so
// equal vectors mean the camera is straight behind. A camera directly above has no flat direction
// and counts as behind.
SpriteView sprite_view(const glm::mat4& car_world, const glm::vec3& camera) {
    const glm::quat car_rotation = world_rotation(car_world);
    const glm::vec3 car_position(car_world[3]);
    const glm::vec2 f = flat_unit(car_rotation * glm::vec3(0.0f, 0.0f, -1.0f)).value_or(glm::vec2(0.0f, -1.0f));
    const glm::vec2 d = flat_unit(car_position - camera).value_or(f);

    SpriteView view;
    // Rounding can push the dot product just past 1, where acos returns NaN.
    const float c = std::clamp(glm::dot(f, d), -1.0f, 1.0f);
    // Half a turn is 32768, so a side view with c = 0 gives about 16384 and picture 25.
    view.angle = base::sat_cast<std::uint32_t>(std::acos(c) / std::numbers::pi_v<float> * 32768.0f);
    view.frame = sprite_frame(view.angle);
    // The sign of the 2D cross product tells the side. Heading (0, -1) seen from +x has d = (-1,
    // 0), and 0 < 1 gives -1; exactly behind or ahead stays unmirrored.
    view.mirror = f.x * d.y < f.y * d.x ? -1.0f : 1.0f;

    const glm::vec2 v = flat_unit(camera - car_position).value_or(glm::vec2(0.0f, 1.0f));
    const float yaw = std::atan2(v.x, v.y);
    // The quad inherits the car's rotation, so that is cancelled first; what remains in the world
    // is a pure turn about the vertical, even on a tilted car.
    view.rotation = glm::inverse(car_rotation) * glm::angleAxis(yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    return view;
}

void update_sprite_karts(Sprites sprites, engine::Query<const engine::GlobalTransform> parents,
                         ChaseCameras chase, TurntableCameras turntable,
                         engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                         engine::OptResMut<engine::Assets<star::StarMaterial>> star_materials) {
    // The first match serves all sprites of its kind; without a camera those sprites keep their
    // last pose.
    const engine::GlobalTransform* chase_camera = chase.begin() != chase.end() ? &*chase.begin() : nullptr;
    const engine::GlobalTransform* turntable_camera =
        turntable.begin() != turntable.end() ? &*turntable.begin() : nullptr;
    for (auto [entity, sprite, transform, parent, on_turntable, standard, starred] : sprites) {
        const engine::GlobalTransform* camera = on_turntable ? turntable_camera : chase_camera;
        if (!camera) continue;
        auto car = parents.get(parent.get());
        if (!car) continue;
        const SpriteView view = sprite_view((*car).matrix, camera->translation());

        if (view.frame != sprite->frame) {
            sprite->frame = view.frame;
            // Prefers the material the entity wears now and falls back to the sprite's own when it
            // has no standard one, so the right picture is there when that material is used again.
            const engine::AssetId<engine::StandardMaterial> id =
                standard ? standard->handle.id() : sprite->material.id();
            if (engine::StandardMaterial* m = materials->get_mut(id)) show_frame(m->base_color_texture, *sprite, view.frame);
            if (starred && star_materials) {
                if (star::StarMaterial* m = star_materials->get_mut(starred->handle.id()))
                    show_frame(m->base.base_color_texture, *sprite, view.frame);
            }
        }
        // Written even when the picture stays the same, as the camera moves within one picture's
        // range of angles.
        transform->rotation = view.rotation;
        transform->scale = glm::vec3(view.mirror, 1.0f, 1.0f);
    }
}

}  // namespace dunevar::game::kart_sprite
