/*
 * Builds what is seen of a car as child entities of the car entity: meshes, materials and places
 * in car space, where the front points to -Z and y = 0 is the ground. spawn_car_model picks one
 * source for the body and hands over to the matching builder. Imported models are turned half
 * round by negating x and z and, given a usable length, scaled from car_length, characters to half
 * of that. spawn_exhaust_flames adds its cones separately, and driver_voice_slot works from the
 * catalogue alone, without spawning.
 */
#include "game/cars/car_models.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/shapes.hpp"
#include "engine/transform.hpp"
#include "game/characters/animated_mesh.hpp"
#include "game/characters/body.hpp"
#include "game/characters/spin_ball.hpp"
#include "game/characters/sprite_kart.hpp"
#include "game/common/components.hpp"
#include "game/common/rom_assets.hpp"
#include "sonic/character_slots.hpp"

namespace dunevar::game {

namespace {

using engine::Color;
using engine::Entity;
using engine::Handle;
using engine::StandardMaterial;

// One child of the car with a mesh, a material and a place in car space.
engine::EntityCommands spawn_part(engine::Commands& commands, Entity car, Handle<engine::Mesh> mesh,
                                  Handle<StandardMaterial> material, const engine::Transform& place,
                                  const std::optional<engine::RenderLayers>& layers) {
    // The returned commands still address the new child, so a caller can add further components,
    // as spawn_vehicle_parts does with Wheel. Without layers the child gets no RenderLayers
    // component.
    engine::ChildBuilder children(commands, car);
    engine::EntityCommands child =
        children.spawn(engine::Mesh3d{std::move(mesh)}, engine::MeshMaterial3d<StandardMaterial>{std::move(material)},
                       place, engine::Visibility::Inherited);
    if (layers) child.insert(*layers);
    return child;
}

// The model's half turn about the vertical axis.
glm::vec3 half_turn(const glm::vec3& v) { return {-v.x, v.y, -v.z}; }

// Bakes the whole placement into the vertices: centred in x and z, lowest point at y = 0, turned
// and scaled. The children therefore keep an identity transform.
void spawn_exotica_model(engine::Commands& commands, Entity car, const world::DecodedModel& model, ModelStores stores,
                         const std::optional<engine::RenderLayers>& layers) {
    // An inverted box (a model without vertices) gives a length below 1.
    const float length = std::max(model.bounds_max.z - model.bounds_min.z, 1.0f);
    // A model 50 units long is scaled by car_length / 50. One shorter than 1 unit counts as 1
    // long, which also keeps the division away from zero and negative lengths.
    const float s = car_length / length;
    const float cx = (model.bounds_min.x + model.bounds_max.x) * 0.5f;
    const float cz = (model.bounds_min.z + model.bounds_max.z) * 0.5f;
    const float y0 = model.bounds_min.y;

    RomTextureCache textures(stores.images, true);
    const std::span<const rom::DecodedTexture> model_textures(model.textures);
    // Meshes and normal lists are paired by index. Stopping at the shorter list keeps both lookups
    // in range; a mesh without a normal list at its index is not drawn.
    const std::size_t parts = std::min(model.meshes.size(), model.normals.size());
    textures.prepare(model_textures, part_texture_keys(std::span(model.meshes).first(parts)));
    for (std::size_t p = 0; p < parts; ++p) {
        const world::CourseMesh& part = model.meshes[p];
        const std::vector<glm::vec3>& stored_normals = model.normals[p];
        const std::size_t n = part.vertices.size();
        // An empty part spawns no child, so the children do not map one to one to the model's
        // meshes.
        if (n == 0) continue;

        engine::Mesh mesh(engine::RenderAssetUsage::RenderWorld);
        mesh.positions.reserve(n);
        mesh.normals.reserve(n);
        mesh.uvs.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const world::CourseVertex& v = part.vertices[i];
            // With cx = 10 and s = 2, a vertex at x = 13 lands at -6. Negating x and z together is
            // a rotation, not a mirror image, so the triangles keep their winding.
            mesh.positions.emplace_back(-(v.pos.x - cx) * s, (v.pos.y - y0) * s, -(v.pos.z - cz) * s);
            mesh.uvs.emplace_back(v.u, v.v);
            // Straight up is the fallback for a missing or unusable normal, so that the mesh ends
            // up with exactly one normal per vertex.
            glm::vec3 normal(0.0f, 1.0f, 0.0f);
            if (i < stored_normals.size()) {
                const glm::vec3 turned = half_turn(stored_normals[i]);
                const float len = glm::length(turned);
                // A zero length would divide by zero, and a NaN length fails this comparison too.
                // An infinite component passes it but gives infinity / infinity = NaN, which the
                // finite test below rejects.
                if (len > 0.0f) {
                    const glm::vec3 unit = turned / len;
                    if (std::isfinite(unit.x) && std::isfinite(unit.y) && std::isfinite(unit.z)) normal = unit;
                }
            }
            mesh.normals.push_back(normal);
        }
        // The light is computed once here, from normals in car space, and stored in the vertex
        // colours. This belongs with the unlit material below: the shading stays fixed to the car
        // however it turns.
        mesh.colors = lit_vertex_colors(mesh.normals, exotica_light);
        std::vector<std::uint32_t> indices(n);
        // The vertices are used once each in their stored order, so the indices simply count 0, 1,
        // 2 and so on.
        for (std::size_t i = 0; i < n; ++i) indices[i] = static_cast<std::uint32_t>(i);
        mesh.indices = std::move(indices);

        StandardMaterial material;
        Handle<engine::Image> image;
        if (part.texture) image = textures.get(model_textures, *part.texture, wrap_pair(part.wrap_s, part.wrap_t));
        // White leaves the texture's own colours as they are; a part without an image is drawn in
        // plain grey instead.
        material.base_color = image ? Color::linear(1.0f, 1.0f, 1.0f) : Color::srgb(0.6f, 0.6f, 0.62f);
        material.base_color_texture = image;
        material.alpha_mode = engine::AlphaMode::mask(0.5f);
        material.unlit = true;
        material.double_sided = true;
        material.cull_mode = std::nullopt;
        material.fog_enabled = false;
        spawn_part(commands, car, stores.meshes.add(std::move(mesh)), stores.materials.add(std::move(material)),
                   engine::Transform{}, layers);
    }
}

// A model without a usable length is drawn at its own size.
float vehicle_scale(const world::VehicleModel& model) {
    // The first test rejects zero, negative and NaN sizes; the second rejects infinity, which
    // would shrink the model to nothing. A size of twice car_length gives 0.5, and character_scale
    // then gives 0.25.
    return model.size > 0.0f && std::isfinite(model.size) ? car_length / model.size : 1.0f;
}
// A character stands half as tall as a car of its length.
float character_scale(const world::VehicleModel& model) { return vehicle_scale(model) * 0.5f; }

// Looks at the fourth byte of each four-byte texel, the alpha. The limit agrees with the 0.5 mask
// used for characters: 127 / 255 is just below one half, 128 / 255 just above.
bool has_cutout_texel(const world::ModelTexture& texture) {
    for (std::size_t i = 3; i < texture.pixels.size(); i += 4)
        if (texture.pixels[i] < 128) return true;
    return false;
}

// The animations of the imported character whose model this is, if any.
std::shared_ptr<const dunevar::sonic::CharacterAnimations> character_animations(
    const std::shared_ptr<const world::VehicleModel>& model) {
    // The lookups go by the model pointer, not by the entry's id, and the first non-null answer
    // wins. A null from the last one makes spawn_car_model treat the model as an ordinary vehicle.
    if (auto a = dunevar::sonic::shadow_animations_for(model)) return a;
    if (auto a = dunevar::sonic::sonic_animations_for(model)) return a;
    if (auto a = dunevar::sonic::deviljin_animations_for(model)) return a;
    return dunevar::sonic::flash_animations_for(model);
}

// The car of an entry without a model: boxes and cylinders in its colour.
void spawn_placeholder(engine::Commands& commands, Entity car, const world::CarEntry& entry, ModelStores stores,
                       const std::optional<engine::RenderLayers>& layers) {
    auto lit = [&](Color colour, float roughness, bool unlit) {
        StandardMaterial m;
        m.base_color = colour;
        m.perceptual_roughness = roughness;
        m.unlit = unlit;
        return stores.materials.add(std::move(m));
    };
    const Handle<StandardMaterial> paint = lit(Color::srgb(entry.color.x, entry.color.y, entry.color.z), 0.35f, false);
    const Handle<StandardMaterial> glass = lit(Color::srgb(0.08f, 0.1f, 0.14f), 0.1f, false);
    const Handle<StandardMaterial> tyre = lit(Color::srgb(0.05f, 0.05f, 0.05f), 0.9f, false);
    const Handle<StandardMaterial> lamp = lit(Color::srgb(1.0f, 0.95f, 0.7f), 0.5f, true);

    auto box = [&](glm::vec3 half, const Handle<StandardMaterial>& material, glm::vec3 at) {
        spawn_part(commands, car, stores.meshes.add(engine::cuboid(half, engine::RenderAssetUsage::RenderWorld)),
                   material, engine::Transform::from_translation(at), layers);
    };
    // Each box takes half extents, then its centre. The body spans y = 2.0 to 5.2, the glass 5.0
    // to 7.8 and the roof 7.8 to 8.2, so the glass sinks slightly into the body and the roof rests
    // on it.
    box({5.5f, 1.6f, 9.5f}, paint, {0.0f, 3.6f, 0.0f});
    box({4.3f, 1.4f, 4.0f}, glass, {0.0f, 6.4f, 1.5f});
    box({4.0f, 0.2f, 3.6f}, paint, {0.0f, 8.0f, 1.5f});
    // The lamps mark the front: centred at z = -9.6 with a half depth of 0.2 they reach -9.8,
    // while the body ends at -9.5. Sunk flush, they would be hidden inside it.
    box({1.0f, 0.5f, 0.2f}, lamp, {-3.6f, 4.0f, -9.6f});
    box({1.0f, 0.5f, 0.2f}, lamp, {3.6f, 4.0f, -9.6f});

    // One mesh serves all four wheels. Its radius equals the height of the wheel centres, 2.5, so
    // the tyres touch y = 0. These wheels carry no Wheel component, unlike those in
    // spawn_vehicle_parts.
    const Handle<engine::Mesh> wheel =
        stores.meshes.add(engine::cylinder(2.5f, 1.0f, 32, engine::RenderAssetUsage::RenderWorld));
    // The cylinder stands upright along y; a quarter turn about z lays its axis across the car.
    const glm::quat axle_along_x = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f));
    for (const glm::vec3 at : {glm::vec3(-5.6f, 2.5f, -6.2f), glm::vec3(5.6f, 2.5f, -6.2f),
                               glm::vec3(-5.6f, 2.5f, 6.2f), glm::vec3(5.6f, 2.5f, 6.2f)})
        spawn_part(commands, car, wheel, tyre, engine::Transform::from_translation(at).with_rotation(axle_along_x),
                   layers);
}

}  // namespace

// Returns one child per model part, in the order of model.parts and including parts without
// vertices. spawn_character relies on this, since it uses the position in the list as the surface
// number. Giving character bounds switches to the half scale, adds a Body to the car, keeps the
// meshes readable and allows cut-out textures.
std::vector<Entity> spawn_vehicle_parts(engine::Commands& commands, Entity car, const world::VehicleModel& model,
                                        const std::optional<CharacterBounds>& character, ModelStores stores,
                                        const std::optional<engine::RenderLayers>& layers) {
    const float s = character ? character_scale(model) : vehicle_scale(model);

    if (character) {
        const glm::vec3 mn = character->min, mx = character->max;
        sonic::Body body;
        // The box gets the same half turn as the vertices: its centre changes sign in x and z, its
        // half extents do not. With x from 1 to 3 and s = 0.5 the centre is -1 and the half extent
        // 0.5.
        body.center = {-(mn.x + mx.x) / 2.0f * s, (mn.y + mx.y) / 2.0f * s, -(mn.z + mx.z) / 2.0f * s};
        body.half_extents = {(mx.x - mn.x) / 2.0f * s, (mx.y - mn.y) / 2.0f * s, (mx.z - mn.z) / 2.0f * s};
        commands.entity(car).insert(body);
    }

    RomTextureCache textures(stores.images, false);
    const std::span<const world::ModelTexture> model_textures(model.textures);
    std::vector<std::tuple<std::uint64_t, WrapPair>> keys;
    for (const world::ModelPart& part : model.parts) {
        // The wrap pair is part of the key, so it has to stay the same as the one passed to
        // textures.get further down.
        if (part.texture) keys.emplace_back(*part.texture, wrap_repeat);
    }
    textures.prepare(model_textures, keys);
    std::vector<Entity> children;
    children.reserve(model.parts.size());
    for (const world::ModelPart& part : model.parts) {
        // A missing or out-of-range wheel index gives a null pivot: the part is then built around
        // the model's origin and gets no Wheel component.
        const world::ModelWheel* pivot =
            part.wheel && *part.wheel < model.wheels.size() ? &model.wheels[*part.wheel] : nullptr;
        const glm::vec3 p = pivot ? glm::vec3(pivot->x, pivot->y, pivot->z) : glm::vec3(0.0f);

        // The animation rewrites a character's vertices, so its meshes stay readable.
        engine::Mesh mesh(character ? engine::RenderAssetUsage::Default : engine::RenderAssetUsage::RenderWorld);
        const std::size_t n = part.vertices.size();
        mesh.positions.reserve(n);
        mesh.uvs.reserve(n);
        mesh.colors.reserve(n);
        bool translucent = false;
        for (const world::ModelVertex& v : part.vertices) {
            // Wheel vertices are stored relative to the pivot so that rotating the child turns it
            // about its own axle. The child's translation adds the pivot back: with x = 12, pivot
            // 10 and s = 0.5, the vertex is at -1 in a child at -5, together -6, the same as -12 *
            // 0.5.
            mesh.positions.emplace_back(-(v.position.x - p.x) * s, (v.position.y - p.y) * s,
                                        -(v.position.z - p.z) * s);
            mesh.uvs.push_back(v.uv);
            mesh.colors.push_back(v.color);
            // A single vertex with alpha below 1 makes the whole part blended.
            translucent = translucent || v.color.a < 1.0f;
        }
        // Normals are copied only when there is one per vertex; otherwise the mesh is left without
        // them.
        if (part.normals.size() == n) {
            mesh.normals.reserve(n);
            for (const glm::vec3& normal : part.normals) mesh.normals.push_back(half_turn(normal));
        }
        mesh.indices = part.indices;

        StandardMaterial material;
        material.base_color = Color::linear(1.0f, 1.0f, 1.0f);
        const bool textured = part.texture && *part.texture < model.textures.size();
        if (textured) material.base_color_texture = textures.get(model_textures, *part.texture, wrap_repeat);
        // The order decides: translucent vertex colours win over a cut-out texture, and the
        // cut-out test, which may scan the whole texture, runs only for textured character parts.
        // A vehicle's cut-out texture is drawn opaque.
        if (translucent)
            material.alpha_mode = engine::AlphaMode::blend();
        else if (character && textured && has_cutout_texel(model.textures[*part.texture]))
            material.alpha_mode = engine::AlphaMode::mask(0.5f);
        else
            material.alpha_mode = engine::AlphaMode::opaque();
        material.perceptual_roughness = part.roughness;
        material.metallic = part.metallic;
        material.reflectance = part.reflectance;
        material.emissive = glm::vec4(part.emissive, 1.0f);
        material.double_sided = true;
        material.cull_mode = std::nullopt;
        material.fog_enabled = false;

        engine::EntityCommands child =
            spawn_part(commands, car, stores.meshes.add(std::move(mesh)), stores.materials.add(std::move(material)),
                       engine::Transform::from_xyz(-p.x * s, p.y * s, -p.z * s), layers);
        // The radius is scaled like the vertices, so it is in car-space units and matches the
        // wheel as drawn.
        if (pivot) child.insert(Wheel{car, pivot->radius * s, 0.0f, 0.0f, static_cast<std::uint8_t>(pivot->steered ? 1 : 0)});
        children.push_back(child.id());
    }
    return children;
}

namespace {

// The spin-ball model of SONIC or SHADOW, when its file has one.
std::shared_ptr<const dunevar::sonic::SpinBall> character_ball(std::string_view id) {
    if (id == dunevar::sonic::sonic_character.id) return dunevar::sonic::sonic_ball();
    if (id == dunevar::sonic::shadow_character.id) return dunevar::sonic::shadow_ball();
    return nullptr;
}

// An imported character: its surfaces at half the scale, each animated from
// its record in the frames, and the spin-ball of SONIC and SHADOW.
void spawn_character(engine::Commands& commands, Entity car, const world::CarEntry& entry,
                     std::shared_ptr<const dunevar::sonic::CharacterAnimations> animations, ModelStores stores,
                     const std::optional<engine::RenderLayers>& layers) {
    // The caller must have checked that entry.model and animations are set; both are dereferenced
    // here without a test.
    const world::VehicleModel& model = *entry.model;
    const std::vector<Entity> surfaces = spawn_vehicle_parts(
        commands, car, model, CharacterBounds{animations->bounds_min, animations->bounds_max}, stores, layers);
    // Has to be the scale spawn_vehicle_parts used for the same model, or vertices rewritten by
    // the animation would differ in size from the meshes first spawned.
    const float scale = character_scale(model);
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        sonic::AnimatedMesh animated;
        animated.car = car;
        // The surfaces share ownership of one animation record; the index below tells them apart.
        animated.model = animations;
        animated.surface = i;
        animated.scale = scale;
        commands.entity(surfaces[i]).insert(std::move(animated));
    }
    const std::string_view id = entry.id;
    // The ball is chosen by the entry's id, whereas the animations were found by the model. The
    // call is also made when character_ball returns null.
    if (id == dunevar::sonic::sonic_character.id || id == dunevar::sonic::shadow_character.id)
        sonic::spawn_character_ball(commands, car, stores.meshes, stores.materials, stores.images, layers,
                                    character_ball(id), id == dunevar::sonic::shadow_character.id);
}

}  // namespace

// The sources are tried in a fixed order and the first one present is used alone, so an entry with
// both rom_kart and model is drawn as the sprite kart. The placeholder is for entries with none of
// them.
void spawn_car_model(engine::Commands& commands, Entity car, const world::CarEntry& entry, ModelStores stores,
                     const std::optional<engine::RenderLayers>& layers) {
    if (entry.rom_kart) {
        kart_sprite::build_sprite_kart(commands, car, *entry.rom_kart, stores.meshes, stores.materials, stores.images,
                                       layers);
        return;
    }
    if (entry.exotica_model) {
        spawn_exotica_model(commands, car, *entry.exotica_model, stores, layers);
        return;
    }
    if (entry.model) {
        // Characters are stored in the same field as ordinary vehicles; having animations is what
        // sets them apart.
        if (auto animations = character_animations(entry.model)) {
            spawn_character(commands, car, entry, std::move(animations), stores, layers);
            return;
        }
        spawn_vehicle_parts(commands, car, *entry.model, std::nullopt, stores, layers);
        return;
    }
    spawn_placeholder(commands, car, entry, stores, layers);
}

void spawn_exhaust_flames(engine::Commands& commands, Entity car, std::uint64_t kart, bool flying,
                          engine::Assets<engine::Mesh>& meshes, engine::Assets<StandardMaterial>& materials) {
    struct Cone {
        float radius;
        float height;
        Color colour;
    };
    const Cone cones[] = {
        {1.5f, 14.0f, Color::srgba(0.9f, 0.3f, 0.04f, 1.0f)},  // outer
        {0.7f, 9.0f, Color::srgba(1.0f, 0.85f, 0.5f, 1.0f)},   // inner
    };
    const glm::vec3 base = flying ? glm::vec3(0.0f, 3.7357533f, 8.044023f) : glm::vec3(0.0f, 3.0f, 12.0f);
    // A quarter turn about x lays the upright cone's tip backwards (+Z).
    const glm::quat lay_back(0.70710677f, 0.70710677f, 0.0f, 0.0f);
    // Follows the order of the array: 0 is the outer cone, 1 the inner.
    std::uint8_t kind = 0;
    for (const Cone& cone : cones) {
        StandardMaterial m;
        m.base_color = cone.colour;
        m.emissive = cone.colour.to_linear() * 6.0f;
        m.alpha_mode = engine::AlphaMode::add();
        m.unlit = true;
        m.double_sided = true;
        m.cull_mode = std::nullopt;
        m.fog_enabled = true;
        m.perceptual_roughness = 0.5f;
        // The cone's origin is at half its height, so it is moved back by that much to put its
        // wide end on the base point. For a car on the ground the outer cone is centred at z = 19
        // and runs from 12 to 26, the inner from 12 to 21.
        const engine::Transform place =
            engine::Transform::from_xyz(base.x, base.y, base.z + cone.height * 0.5f).with_rotation(lay_back);
        engine::ChildBuilder children(commands, car);
        children.spawn(engine::Mesh3d{meshes.add(engine::cone(cone.radius, cone.height, 32,
                                                              engine::RenderAssetUsage::RenderWorld))},
                       engine::MeshMaterial3d<StandardMaterial>{materials.add(std::move(m))}, place,
                       engine::Visibility::Inherited, Flame{kart, base, kind});
        ++kind;
    }
}

// Gives a slot from 0 to 7; index must lie inside the catalogue. Fixed ids are tested first, then
// shared and named ones, and what remains takes its catalogue position modulo 8, so index 10 gives
// 2. Reordering the catalogue therefore changes the slots of those entries.
std::uint8_t driver_voice_slot(std::span<const world::CarEntry> catalogue, std::size_t index) {
    const world::CarEntry& entry = catalogue[index];
    const std::string_view id = entry.id;
    const auto own = static_cast<std::uint8_t>(index % 8);
    if (id == "JESKO") return 3;
    if (id == "FLASH" || id == "SESTO" || id == "SHADOW" || id == "DEVILJIN") return 0;
    if (id == "ARWING" || id == "ARWING_RED_BLACK" || id == "ARWING_BLUE_RED") {
        // The three variants share the slot of the plain ARWING entry: if that is at index 13,
        // each of them gets 5. Without such an entry each falls back to its own position.
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue[i].id == "ARWING") return static_cast<std::uint8_t>(i % 8);
        return own;
    }
    if (entry.rom_kart) {
        static constexpr std::string_view karts[] = {"MARIO", "LUIGI", "YOSHI", "TOAD",
                                                     "DONKEY KONG", "WARIO", "PEACH", "BOWSER"};
        // The position in the table is the slot, so the order of the names matters. A kart whose
        // id is not listed falls through to its catalogue position.
        for (std::uint8_t i = 0; i < 8; ++i)
            if (id == karts[i]) return i;
    }
    return own;
}

}  // namespace dunevar::game
