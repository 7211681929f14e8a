/*
 * Turns each entry of a course's sky list into a textured quad under one shared root, then keeps
 * the starred ones pulsing. add_scenery_meshes runs once per setup and gives every entry its own
 * mesh and material; for a starred entry it also stores the material's handle in a Twinkle
 * component. twinkle_scenery later finds those components and rewrites the material behind the
 * handle, which is the only link between the two.
 */
#include "game/scenery/sky_billboards.hpp"

#include <cmath>
#include <cstdint>

#include "engine/shapes.hpp"
#include "engine/state.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/common/components.hpp"
#include "game/common/rom_assets.hpp"
#include "game/scenery/sky_meshes.hpp"

namespace dunevar::game::scenery {
namespace {

constexpr float pi = 3.14159265f;

}  // namespace

void add_scenery_meshes(engine::Commands& commands, const world::Course& course, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials, engine::Assets<engine::Image>& images,
                        Screen screen) {
    if (course.sky.empty()) return;
    engine::EntityCommands root_commands = commands.spawn(engine::Transform{}, engine::Visibility::Visible, SkyDome{},
                                                          engine::StateScoped<Screen>{screen});
    if (screen == Screen::Menu) root_commands.insert(MenuCourse{});
    const engine::Entity root = root_commands.id();

    // These handles are looked up with the same index as course.sky_textures, so both lists must
    // keep the same order. If the list is empty, the root stays without children until its screen
    // is left.
    const std::vector<engine::Handle<engine::Image>> pictures = add_rom_texture_images(course.sky_textures, images);
    if (pictures.empty()) return;

    for (std::size_t i = 0; i < course.sky.size(); ++i) {
        const world::SkyObject& billboard = course.sky[i];
        if (billboard.texture >= pictures.size()) continue;
        const world::DecodedTexture& picture = course.sky_textures[billboard.texture];
        // A zero width would divide by zero in the aspect ratio below.
        const float w = picture.width == 0 ? 1.0f : static_cast<float>(picture.width);
        const float h = static_cast<float>(picture.height);

        // One material per entry, even when two share a texture, because twinkling changes the
        // alpha of the whole material.
        const engine::Handle<engine::StandardMaterial> material =
            materials.add(sky::sky_sprite_material(pictures[billboard.texture], engine::AlphaMode::blend()));
        // The width that covers `scale` degrees seen from the sky's centre.
        const float width = 32400.0f * std::tan(billboard.scale * pi / 180.0f / 2.0f);
        // A scale of 90 gives tan 45 degrees = 1, so a width of 32400; a 64 x 32 picture is then
        // 16200 high.
        const engine::Handle<engine::Mesh> mesh = meshes.add(engine::rectangle(width, width * h / w));

        // The height is in degrees and converted here, while the angle goes into sin and cos as
        // radians. Both at zero put the picture on +Z.
        const float e = billboard.height * pi / 180.0f;
        const glm::vec3 at = sky_picture_distance * glm::vec3(std::sin(billboard.angle) * std::cos(e), std::sin(e),
                                                              std::cos(e) * std::cos(billboard.angle));
        const engine::Transform placement =
            engine::Transform::from_translation(at).looking_at(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        engine::EntityCommands entity =
            commands.spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{material}, placement);
        entity.set_parent(root);
        // The index-based phase keeps neighbouring stars from pulsing in step.
        if (billboard.star != 0) entity.insert(Twinkle{material, static_cast<float>(i) * 1.7f});
    }
}

void twinkle_scenery(engine::Res<engine::Time> time, engine::Query<const Twinkle> pictures,
                     engine::ResMut<engine::Assets<engine::StandardMaterial>> materials) {
    const float t = time->elapsed_secs();
    for (const Twinkle& picture : pictures) {
        engine::StandardMaterial* m = materials->get_mut(picture.material);
        if (!m) continue;
        // Alpha comes from the total elapsed time rather than being accumulated, so the frame rate
        // does not alter the rhythm. White leaves the texture's colours as they are.
        m->base_color = engine::Color::srgba(1.0f, 1.0f, 1.0f, 0.55f + 0.45f * std::sin(picture.phase + 2.3f * t));
    }
}

}  // namespace dunevar::game::scenery
