// The car models of every vehicle kind, spawned under a car entity in a
// game app without a GPU, the exhaust flames and the driver voice sets.
#include "game/cars/car_models.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render.hpp"
#include "engine/transform.hpp"
#include "game/characters/body.hpp"
#include "game/characters/sprite_kart.hpp"
#include "game/common/components.hpp"
#include "game/game_test_app.hpp"
#include "support/scratch_settings.hpp"

namespace {

using dunevar::game::CharacterBounds;
using dunevar::game::Flame;
using dunevar::game::ModelStores;
using dunevar::game::Wheel;
using dunevar::world::CarEntry;
using engine::Entity;
using engine::StandardMaterial;

// Fits coordinates up to about a hundred, where neighbouring floats lie less than 1e-5 apart.
// Larger values need a wider tolerance passed to expect_near.
constexpr float eps = 1e-5f;

void expect_near(const glm::vec3& a, const glm::vec3& b, float tolerance = eps) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Gives RGBA bytes row by row, w * h * 4 in all. Only the texel at (0, 0) takes the given alpha,
// so a 0 there makes an image with a single cut-out texel.
std::vector<std::uint8_t> texels(std::uint32_t w, std::uint32_t h, std::uint8_t alpha_of_first) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The grey fits a byte up to row 12 (240); a taller image would wrap round.
            const auto g = static_cast<std::uint8_t>(y * 20);  // one colour per row: blocky
            px.insert(px.end(), {g, g, g, x == 0 && y == 0 ? alpha_of_first : std::uint8_t{255}});
        }
    return px;
}

// A game app with a car entity at (100, 0, 50) to spawn models under.
class CarModels : public ::testing::Test {
protected:
    // The first update runs before the car is spawned, so the car meets a world that has already
    // been through one frame.
    CarModels() : app(game_test::make_game_app({})) {
        app->update();
        car = w().spawn(engine::Transform::from_xyz(100.0f, 0.0f, 50.0f), engine::Visibility::Inherited);
    }
    engine::World& w() { return app->world(); }
    // Each of the three asset resources is dereferenced unchecked, so they must already be in the
    // world.
    ModelStores stores() {
        return {*w().resource_mut<engine::Assets<engine::Mesh>>(), *w().resource_mut<engine::Assets<StandardMaterial>>(),
                *w().resource_mut<engine::Assets<engine::Image>>()};
    }
    // Runs the spawn the way a system would: the commands are recorded first and take effect in
    // apply, so the children are read only after it. The result holds all children of the car, not
    // just the new ones; a test that spawns twice has to replace the car in between.
    std::vector<Entity> spawn(const CarEntry& entry, std::optional<engine::RenderLayers> layers = std::nullopt) {
        engine::CommandQueue queue;
        engine::Commands commands(w(), queue);
        dunevar::game::spawn_car_model(commands, car, entry, stores(), layers);
        queue.apply(w());
        return children();
    }
    std::vector<Entity> children() {
        // A car without children may lack the component altogether, which counts as an empty list.
        // The entities are copied, so the list stays usable when the world changes.
        const engine::Children* c = w().get<engine::Children>(car);
        return c ? std::vector<Entity>(c->begin(), c->end()) : std::vector<Entity>{};
    }
    // Follows the entity's handle into the asset store. The entity must have a material of this
    // type, as neither lookup is checked for null. The reference points into the store and should
    // not be kept across further spawns.
    const StandardMaterial& material(Entity e) {
        return *w().resource<engine::Assets<StandardMaterial>>()->get(
            w().get<engine::MeshMaterial3d<StandardMaterial>>(e)->handle);
    }
    const engine::Mesh& mesh(Entity e) {
        return *w().resource<engine::Assets<engine::Mesh>>()->get(w().get<engine::Mesh3d>(e)->handle);
    }
    const engine::Image& image(const engine::Handle<engine::Image>& h) {
        return *w().resource<engine::Assets<engine::Image>>()->get(h);
    }
    // This is the transform relative to the car; the place in the world is in GlobalTransform
    // after an update.
    const engine::Transform& place(Entity e) { return *w().get<engine::Transform>(e); }

    // Declared before app because members are built in this order and destroyed in reverse: the
    // override is in force while the game app is made and until it is gone. Moved below app, it
    // would come too late for anything read at construction.
    support::EnvOverride classic{"DUNEVAR_CLASSIC_TEXTURES", std::nullopt};
    std::unique_ptr<engine::App> app;
    Entity car;
};

// A cartridge car box from (-4, 1, -10) to (4, 5, 42): 52 long, so scale 0.5
// about the centre x 0, z 16, standing on y 1.
std::shared_ptr<const dunevar::world::DecodedModel> exotica_model() {
    using namespace dunevar::world;
    // Five parts go in and three come out: the second has no vertices and the fifth no normals.
    // What the tests call parts[0], parts[1] and parts[2] are therefore the meshes 0, 2 and 3.
    auto m = std::make_shared<DecodedModel>();
    m->bounds_min = {-4.0f, 1.0f, -10.0f};
    m->bounds_max = {4.0f, 5.0f, 42.0f};
    m->textures.push_back({texels(8, 8, 255), 8, 8});
    auto triangle = [](std::optional<std::uint64_t> texture, std::size_t vertices) {
        CourseMesh mesh;
        mesh.texture = texture;
        mesh.wrap_s = WrapMode::Mirror;
        mesh.wrap_t = WrapMode::Clamp;
        // The box's lowest corner, its centre and its highest corner, so the expected positions
        // show the scale, the centring and the turn at once. There are only three, so the vertex
        // count must not exceed 3.
        const glm::vec3 corners[] = {{-4.0f, 1.0f, -10.0f}, {0.0f, 3.0f, 16.0f}, {4.0f, 5.0f, 42.0f}};
        for (std::size_t i = 0; i < vertices; ++i) {
            CourseVertex v;
            v.pos = corners[i];
            v.u = 0.25f * float(i);
            mesh.vertices.push_back(v);
        }
        return mesh;
    };
    m->meshes = {triangle(0, 3), triangle(std::nullopt, 0), triangle(std::nullopt, 3), triangle(0, 3),
                 triangle(0, 3)};
    // The last part has no normal list and is left out.
    m->normals = {{{2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, NAN, 0.0f}}, {}, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}},
                  {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
    return m;
}

CarEntry entry_named(std::string id) {
    // The colour matters only to the placeholder, whose body is painted with it.
    CarEntry e;
    e.id = std::move(id);
    e.color = {0.2f, 0.4f, 0.8f};
    return e;
}

TEST_F(CarModels, ExoticaCarStandsCentredAndTwentySixLong) {
    CarEntry entry = entry_named("EXOTICA");
    entry.exotica_model = exotica_model();
    const std::vector<Entity> parts = spawn(entry);
    ASSERT_EQ(parts.size(), 3u);

    const engine::Mesh& first = mesh(parts[0]);
    EXPECT_EQ(first.usage, engine::RenderAssetUsage::RenderWorld);
    // (-4, 1, -10) less the centre and the floor is (-4, 0, -26), halved (-2, 0, -13). The model
    // is then turned half round about the y axis, which flips x and z.
    expect_near(first.positions[0], {2.0f, 0.0f, 13.0f});
    expect_near(first.positions[1], {0.0f, 1.0f, 0.0f});
    expect_near(first.positions[2], {-2.0f, 2.0f, -13.0f});
    // Normals turn with the model and are unit; one without a direction points up.
    expect_near(first.normals[0], {-1.0f, 0.0f, 0.0f});
    expect_near(first.normals[1], {0.0f, 1.0f, 0.0f});
    expect_near(first.normals[2], {0.0f, 1.0f, 0.0f});
    EXPECT_NEAR(first.colors[0].r, 0.38f, eps);  // (-1, 0, 0) faces away from the light
    // The light is baked into the vertex colours: for a normal that points up the sum is about
    // 1.075. The value is expected as it is, not cut off at 1.
    EXPECT_NEAR(first.colors[1].r, 0.84788299f * 0.82f + 0.38f, eps);
    EXPECT_EQ(first.colors[1].a, 1.0f);
    EXPECT_EQ(*first.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // The third vertex has u = 0.25 * 2, and the turn leaves texture coordinates alone.
    EXPECT_EQ(first.uvs[2], glm::vec2(0.5f, 0.0f));

    const StandardMaterial& textured = material(parts[0]);
    const StandardMaterial& plain = material(parts[1]);
    // White, so the texture shows its own colours, shaded only by the vertex colours.
    EXPECT_EQ(textured.base_color.to_linear(), glm::vec4(1.0f));
    EXPECT_EQ(plain.base_color, engine::Color::srgb(0.6f, 0.6f, 0.62f));
    EXPECT_TRUE(plain.base_color_texture.is_null());
    for (Entity e : parts) {
        const StandardMaterial& m = material(e);
        EXPECT_EQ(m.alpha_mode, engine::AlphaMode::mask(0.5f));
        EXPECT_TRUE(m.unlit);
        EXPECT_TRUE(m.double_sided);
        EXPECT_FALSE(m.cull_mode.has_value());
        EXPECT_FALSE(m.fog_enabled);
        // Scale, centring and turn are already in the vertices, so the part itself sits at the
        // car's origin. A transform on top would apply them twice.
        EXPECT_EQ(place(e), engine::Transform{});
        EXPECT_FALSE(w().has<engine::RenderLayers>(e));
    }
    // Parts with the same texture and wrap modes share one upscaled image.
    EXPECT_EQ(material(parts[2]).base_color_texture, textured.base_color_texture);
    const engine::Image& img = image(textured.base_color_texture);
    // The 8 texels of the source become 32, four times as many. The sampler takes its two wrap
    // modes from the mesh, one for each axis.
    EXPECT_EQ(img.width, 32u);
    EXPECT_EQ(img.sampler.address_u, engine::AddressMode::MirrorRepeat);
    EXPECT_EQ(img.sampler.address_v, engine::AddressMode::ClampToEdge);
}

TEST_F(CarModels, ExoticaBoxShorterThanOneScalesAsOneLong) {
    // exotica_model returns a pointer to const, so the box is changed on a copy. The vertices stay
    // as they were and now reach far outside the box.
    auto model = std::make_shared<dunevar::world::DecodedModel>(*exotica_model());
    model->bounds_min = {0.0f, 0.0f, 0.0f};
    model->bounds_max = {0.0f, 0.0f, 0.5f};
    CarEntry entry = entry_named("SHORT");
    entry.exotica_model = model;
    const std::vector<Entity> parts = spawn(entry);
    ASSERT_FALSE(parts.empty());
    // (-4, 1, -10) about the centre z 0.25 at scale 26.
    expect_near(mesh(parts[0]).positions[0], {104.0f, 26.0f, 266.5f}, 1e-3f);
}

// A 52-long vehicle with one steered wheel at (10, 4, -20) of radius 3.
std::shared_ptr<const dunevar::world::VehicleModel> vehicle_model() {
    using namespace dunevar::world;
    auto m = std::make_shared<VehicleModel>();
    // The scale follows from this size: 26 / 52 is 0.5.
    m->size = 52.0f;
    m->wheels = {{10.0f, 4.0f, -20.0f, 3.0f, true}};
    // The second image has a transparent first texel, which tells apart how vehicles and
    // characters treat cut-outs.
    m->textures = {{texels(8, 8, 255), 8, 8}, {texels(4, 4, 0), 4, 4}};
    auto part = [](std::optional<std::uint64_t> texture, std::optional<std::uint64_t> wheel, float last_alpha) {
        ModelPart p;
        p.texture = texture;
        p.wheel = wheel;
        // The first vertex lies on the wheel's pivot, the others 2 units from it along x and y, so
        // a part on the wheel should end up with one vertex at zero and two at distance 1.
        p.vertices = {{{0.1f, 0.2f, 0.3f, 1.0f}, {0.0f, 0.0f}, {10.0f, 4.0f, -20.0f}},
                      {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f}, {12.0f, 4.0f, -20.0f}},
                      {{1.0f, 1.0f, 1.0f, last_alpha}, {0.0f, 1.0f}, {10.0f, 6.0f, -20.0f}}};
        // The second normal has length 2 on purpose: it shows whether normals are made unit or
        // left alone.
        p.normals = {{1.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
        p.indices = {2, 1, 0};
        p.roughness = 0.3f;
        p.metallic = 0.7f;
        p.reflectance = 0.4f;
        p.emissive = {0.1f, 0.2f, 0.3f};
        return p;
    };
    // Each part after the first differs in one respect from a plain textured one: the cut-out
    // texture, a vertex just below full alpha, no texture at all. Only the first hangs on a wheel.
    m->parts = {part(0, 0, 1.0f), part(1, std::nullopt, 1.0f), part(0, std::nullopt, 0.99f),
                part(std::nullopt, std::nullopt, 1.0f)};
    return m;
}

TEST_F(CarModels, VehicleModelPartsTurnOnTheirWheelPivots) {
    CarEntry entry = entry_named("SESTO");
    entry.model = vehicle_model();
    const std::vector<Entity> parts = spawn(entry);
    ASSERT_EQ(parts.size(), 4u);

    // The pivot (10, 4, -20) halved is (5, 2, -10), and the half turn flips x and z. The wheel's
    // place is in the transform, so that a rotation of the part turns it about its own axle.
    expect_near(place(parts[0]).translation, {-5.0f, 2.0f, 10.0f});
    const Wheel* wheel = w().get<Wheel>(parts[0]);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->car, car);
    // The radius is scaled with the model: 3 * 0.5.
    EXPECT_FLOAT_EQ(wheel->radius, 1.5f);
    EXPECT_EQ(wheel->spin, 0.0f);
    EXPECT_EQ(wheel->rolling, 0.0f);
    EXPECT_EQ(wheel->steering, 1);
    EXPECT_FALSE(w().has<Wheel>(parts[1]));
    EXPECT_EQ(place(parts[1]).translation, glm::vec3(0.0f));

    const engine::Mesh& on_wheel = mesh(parts[0]);
    EXPECT_EQ(on_wheel.usage, engine::RenderAssetUsage::RenderWorld);
    expect_near(on_wheel.positions[0], {0.0f, 0.0f, 0.0f});
    // Positions on a wheel are relative to the pivot: (12, 4, -20) less (10, 4, -20) is (2, 0, 0),
    // halved and turned (-1, 0, 0).
    expect_near(on_wheel.positions[1], {-1.0f, 0.0f, 0.0f});
    expect_near(on_wheel.positions[2], {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(on_wheel.normals[1], glm::vec3(0.0f, 2.0f, 0.0f));  // kept as stored, turned
    EXPECT_EQ(on_wheel.normals[2], glm::vec3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(on_wheel.colors[0], glm::vec4(0.1f, 0.2f, 0.3f, 1.0f));  // no sRGB decoding
    EXPECT_EQ(*on_wheel.indices, (std::vector<std::uint32_t>{2, 1, 0}));
    // The same vertex on a part without a wheel keeps its place in the car. It equals the pivot
    // (-5, 2, 10) plus the (-1, 0, 0) from above.
    expect_near(mesh(parts[1]).positions[1], {-6.0f, 2.0f, 10.0f});

    const StandardMaterial& lit = material(parts[0]);
    EXPECT_FALSE(lit.unlit);
    EXPECT_TRUE(lit.double_sided);
    EXPECT_FALSE(lit.cull_mode.has_value());
    EXPECT_FALSE(lit.fog_enabled);
    EXPECT_EQ(lit.perceptual_roughness, 0.3f);
    EXPECT_EQ(lit.metallic, 0.7f);
    EXPECT_EQ(lit.reflectance, 0.4f);
    EXPECT_EQ(lit.emissive, glm::vec4(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(lit.alpha_mode, engine::AlphaMode::opaque());
    // Cut-out texels stay opaque on a vehicle; a vertex below alpha 1 blends.
    EXPECT_EQ(material(parts[1]).alpha_mode, engine::AlphaMode::opaque());
    // One vertex at 0.99 out of three is enough.
    EXPECT_EQ(material(parts[2]).alpha_mode, engine::AlphaMode::blend());
    EXPECT_TRUE(material(parts[3]).base_color_texture.is_null());

    // Repeat-wrapped, at the model's own size, shared by parts of one texture.
    EXPECT_EQ(material(parts[2]).base_color_texture, lit.base_color_texture);
    const engine::Image& img = image(lit.base_color_texture);
    EXPECT_EQ(img.width, 8u);
    EXPECT_EQ(img.sampler.address_u, engine::AddressMode::Repeat);
    // The box component comes only with character bounds, and a plain vehicle entry passes none.
    EXPECT_FALSE(w().has<dunevar::game::sonic::Body>(car));
}

TEST_F(CarModels, CharacterModelHalvesItsScaleAndCarriesItsBox) {
    engine::CommandQueue queue;
    engine::Commands commands(w(), queue);
    // Called directly, not through an entry, because here the bounds are given. They also switch
    // the scale from 0.5 to 0.25 and let cut-out texels count.
    const auto parts = dunevar::game::spawn_vehicle_parts(
        commands, car, *vehicle_model(), CharacterBounds{{-2.0f, 0.0f, -4.0f}, {2.0f, 6.0f, 4.0f}}, stores(),
        std::nullopt);
    queue.apply(w());
    ASSERT_EQ(parts.size(), 4u);
    // The function returns the parts in the order in which they hang under the car.
    EXPECT_EQ(parts, children());
    expect_near(place(parts[0]).translation, {-2.5f, 1.0f, 5.0f});
    EXPECT_FLOAT_EQ(w().get<Wheel>(parts[0])->radius, 0.75f);
    EXPECT_EQ(mesh(parts[0]).usage, engine::RenderAssetUsage::Default);
    // The same part is opaque on a vehicle. Here its one transparent texel makes it a mask, while
    // parts[0], whose texture has none, stays opaque.
    EXPECT_EQ(material(parts[1]).alpha_mode, engine::AlphaMode::mask(0.5f));
    EXPECT_EQ(material(parts[0]).alpha_mode, engine::AlphaMode::opaque());
    EXPECT_EQ(material(parts[2]).alpha_mode, engine::AlphaMode::blend());

    const dunevar::game::sonic::Body* body = w().get<dunevar::game::sonic::Body>(car);
    ASSERT_NE(body, nullptr);
    // The box is scaled like the model: its middle (0, 3, 0) and half size (2, 3, 4), each times
    // 0.25.
    expect_near(body->center, {0.0f, 0.75f, 0.0f});
    expect_near(body->half_extents, {0.5f, 0.75f, 1.0f});
    EXPECT_EQ(body->flag, 0);
}

TEST_F(CarModels, KartSpritesWinOverEveryModel) {
    CarEntry entry = entry_named("MARIO");
    // An empty sprite set will do, since its presence alone decides. All three sources are set,
    // and the single child shows that neither model was spawned as well.
    entry.rom_kart = std::make_shared<dunevar::world::KartSprites>();
    entry.model = vehicle_model();
    entry.exotica_model = exotica_model();
    const std::vector<Entity> parts = spawn(entry);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(w().has<dunevar::game::kart_sprite::SpriteKart>(parts[0]));
}

TEST_F(CarModels, EntryWithoutModelGetsThePlaceholder) {
    const std::vector<Entity> parts = spawn(entry_named("NOTHING"));
    ASSERT_EQ(parts.size(), 9u);
    // The order is that of spawning, and the checks below rely on it: 0 is the body, 3 and 4 the
    // unlit lamps at the front, 5 to 8 the wheels.
    const glm::vec3 expected[] = {{0, 3.6f, 0},     {0, 6.4f, 1.5f},     {0, 8.0f, 1.5f},
                                  {-3.6f, 4, -9.6f}, {3.6f, 4, -9.6f},     {-5.6f, 2.5f, -6.2f},
                                  {5.6f, 2.5f, -6.2f}, {-5.6f, 2.5f, 6.2f}, {5.6f, 2.5f, 6.2f}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        expect_near(place(parts[i]).translation, expected[i]);
        // The placeholder's wheels are plain parts without the component, so nothing that works on
        // Wheel finds them.
        EXPECT_FALSE(w().has<Wheel>(parts[i]));
        EXPECT_TRUE(material(parts[i]).cull_mode.has_value());
        EXPECT_TRUE(material(parts[i]).fog_enabled);
    }
    EXPECT_EQ(material(parts[0]).base_color, engine::Color::srgb(0.2f, 0.4f, 0.8f));
    EXPECT_EQ(material(parts[0]).perceptual_roughness, 0.35f);
    EXPECT_EQ(material(parts[1]).perceptual_roughness, 0.1f);
    EXPECT_EQ(material(parts[3]).base_color, engine::Color::srgb(1.0f, 0.95f, 0.7f));
    EXPECT_TRUE(material(parts[3]).unlit);
    EXPECT_FALSE(material(parts[0]).unlit);
    EXPECT_EQ(material(parts[5]).perceptual_roughness, 0.9f);
    // The wheels lie on their side: the cylinder's axis runs along x.
    expect_near(place(parts[5]).rotation * glm::vec3(0, 1, 0), {-1.0f, 0.0f, 0.0f});
    const auto box = mesh(parts[0]).compute_aabb();
    ASSERT_TRUE(box.has_value());
    // The body is centred on its own origin, so this corner is half its size: 11 by 3.2 by 19.
    // Placed at y 3.6, its underside is at 2.
    expect_near(box->max, {5.5f, 1.6f, 9.5f});
}

TEST_F(CarModels, RenderLayersReachEveryPart) {
    CarEntry vehicle = entry_named("SESTO");
    vehicle.model = vehicle_model();
    CarEntry exotica = entry_named("EXOTICA");
    exotica.exotica_model = exotica_model();
    // The null pointer stands for the entry without any model, so that the three ways of building
    // a car run through the same checks.
    for (const CarEntry* entry : std::initializer_list<const CarEntry*>{&vehicle, &exotica, nullptr}) {
        const CarEntry placeholder = entry_named("NONE");
        SCOPED_TRACE(entry ? entry->id : placeholder.id);
        // A new car for each round, as spawn returns all children: parts of the round before would
        // otherwise be checked again.
        w().despawn_recursive(car);
        car = w().spawn(engine::Transform{});
        const std::vector<Entity> parts = spawn(entry ? *entry : placeholder, engine::RenderLayers::layer(1));
        ASSERT_FALSE(parts.empty());
        for (Entity e : parts) EXPECT_EQ(*w().get<engine::RenderLayers>(e), engine::RenderLayers::layer(1));
    }
}

TEST_F(CarModels, SpawnedPartsAreDrawnWhereTheCarIs) {
    CarEntry entry = entry_named("SESTO");
    entry.model = vehicle_model();
    const std::vector<Entity> parts = spawn(entry);
    // This frame works out the global transforms and hands the draws to the renderer; before it,
    // the parts exist only in the world.
    app->update();
    const auto* renderer = dynamic_cast<engine::NullRenderer*>(app->render_backend());
    ASSERT_NE(renderer, nullptr);
    std::size_t drawn = 0;
    // Counts the draws that belong to this car and passes over whatever else the game draws. Four
    // parts drawn once each give 4.
    for (const engine::FrameDraw& d : renderer->last_frame().draws)
        drawn += std::count(parts.begin(), parts.end(), d.entity);
    EXPECT_EQ(drawn, parts.size());
    // The wheel part: the car at (100, 0, 50) plus its pivot.
    expect_near(w().get<engine::GlobalTransform>(parts[0])->translation(), {95.0f, 2.0f, 60.0f});
}

TEST_F(CarModels, ExhaustFlamesReachBackFromTheirBase) {
    struct Case {
        bool flying;
        glm::vec3 base;
    };
    // The base depends on whether the vehicle flies; heights, colours and direction are the same
    // for both.
    const Case cases[] = {{false, {0.0f, 3.0f, 12.0f}}, {true, {0.0f, 3.7357533f, 8.044023f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flying);
        w().despawn_recursive(car);
        car = w().spawn(engine::Transform{});
        engine::CommandQueue queue;
        engine::Commands commands(w(), queue);
        dunevar::game::spawn_exhaust_flames(commands, car, 5, c.flying, stores().meshes, stores().materials);
        queue.apply(w());
        const std::vector<Entity> cones = children();
        ASSERT_EQ(cones.size(), 2u);
        // Kind 0 is the long orange cone, kind 1 the short, paler one.
        const float heights[] = {14.0f, 9.0f};
        const glm::vec4 colours[] = {{0.9f, 0.3f, 0.04f, 1.0f}, {1.0f, 0.85f, 0.5f, 1.0f}};
        for (std::size_t i = 0; i < 2; ++i) {
            const Flame* flame = w().get<Flame>(cones[i]);
            ASSERT_NE(flame, nullptr);
            EXPECT_EQ(flame->kart, 5u);
            EXPECT_EQ(flame->kind, i);
            EXPECT_EQ(flame->base, c.base);
            const engine::Transform& t = place(cones[i]);
            // A cone has its origin halfway up, so its centre lies half a height behind the base:
            // 12 + 7 = 19 for the long one on the ground. Whatever changes the length must move
            // the centre too, or the flame leaves the base.
            expect_near(t.translation, c.base + glm::vec3(0.0f, 0.0f, heights[i] * 0.5f));
            // The cone's tip (+Y) points backwards (+Z).
            expect_near(t.rotation * glm::vec3(0, 1, 0), {0.0f, 0.0f, 1.0f});
            const StandardMaterial& m = material(cones[i]);
            EXPECT_EQ(m.alpha_mode, engine::AlphaMode::add());
            EXPECT_TRUE(m.unlit);
            EXPECT_TRUE(m.fog_enabled);
            EXPECT_FALSE(m.cull_mode.has_value());
            // The glow is the linear colour times 6, so the sRGB values are converted first. The
            // alpha of 1 is multiplied as well and becomes 6.
            const glm::vec4 linear = engine::Color::srgba(colours[i].r, colours[i].g, colours[i].b, 1.0f).to_linear();
            EXPECT_NEAR(m.emissive.r, linear.r * 6.0f, eps);
            EXPECT_NEAR(m.emissive.a, 6.0f, eps);
        }
    }
    // After the loop the car is the flying one: 8.044023 + 7, written out as a number to check the
    // sum above independently.
    EXPECT_NEAR(place(children()[0]).translation.z, 15.044023f, eps);
}

TEST(DriverVoice, SlotsByIdAndCatalogueIndex) {
    auto catalogue_of = [](std::vector<std::pair<std::string, bool>> ids) {
        std::vector<CarEntry> out;
        for (auto& [id, kart] : ids) {
            CarEntry e;
            e.id = id;
            if (kart) e.rom_kart = std::make_shared<dunevar::world::KartSprites>();
            out.push_back(std::move(e));
        }
        return out;
    };
    std::vector<std::pair<std::string, bool>> ids;
    // Indices 0 to 16 get neutral ids, and those from 1 to 6 are then overwritten in place.
    // Entries must not be inserted or removed, as the cases below address them by index.
    for (int i = 0; i < 17; ++i) ids.emplace_back("CAR" + std::to_string(i), false);
    ids[1] = {"LUIGI", true};
    ids[2] = {"Mario", true};
    ids[3] = {"BOWSER", false};
    ids[4] = {"JESKO", false};
    ids[5] = {"SHADOW", false};
    ids[6] = {"DONKEY KONG", true};
    ids.emplace_back("ARWING", false);           // 17
    ids.emplace_back("ARWING_BLUE_RED", false);  // 18
    const std::vector<CarEntry> catalogue = catalogue_of(ids);
    struct Case {
        std::size_t index;
        std::uint8_t voice;
    };
    // Ids with a voice of their own ignore the index: 4 gives 3, 5 gives 0 and 6 gives 4. The
    // others go by the index, which wraps round: 9 and 17 give 1, 16 gives 0. The livery at 18
    // follows the plain entry at 17 and gets 1, where its own index would give 2.
    const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 0}, {6, 4}, {17, 1}, {18, 1}, {9, 1}, {16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(catalogue[c.index].id);
        EXPECT_EQ(dunevar::game::driver_voice_slot(catalogue, c.index), c.voice);
    }
    // Without a plain ARWING a livery falls back to its own index.
    const std::vector<CarEntry> liveries = catalogue_of({{"A", false}, {"B", false}, {"ARWING_RED_BLACK", false}});
    EXPECT_EQ(dunevar::game::driver_voice_slot(liveries, 2), 2);
}

}  // namespace
