/*
 * Checks the flat sprite that shows a kart as one of 35 pictures, picked by where the camera
 * stands. The first tests need no app: they feed angles to sprite_frame, and car matrices with
 * camera positions to sprite_view, and compare picture, mirror sign and quad rotation. The rest
 * runs in a small app, where SpriteApp builds a sprite under a car and update_sprite_karts then
 * turns the quad and swaps its texture in Update. A queued build has to be applied before the
 * sprite can be looked up, and cameras need their GlobalTransform before the frame runs.
 */
#include "game/characters/sprite_kart.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "game/game_test_app.hpp"

#include "engine/render.hpp"

namespace {

using namespace dunevar::game;
using namespace dunevar::game::kart_sprite;
constexpr float pi = std::numbers::pi_v<float>;

// Angles count 65536 to a full turn, with 0 straight behind the car and 32768 straight ahead. Near
// the back a picture covers 520 units: 519 still gives 0 and 520 gives 1. At 10368 the wider steps
// begin and the result jumps from 19 to 21. Past a half turn it stays at 34 instead of wrapping
// round.
TEST(SpriteFrame, NarrowStepsBehindWideStepsAhead) {
    struct Case {
        std::uint32_t angle;
        std::uint64_t frame;
    };
    const Case cases[] = {
        {0, 0},      {519, 0},    {520, 1},    {10367, 19}, {10368, 21}, {12000, 22},
        {26000, 30}, {31129, 34}, {32767, 34}, {32768, 34}, {65535, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(sprite_frame(c.angle), c.frame);
    }
}

glm::mat4 car_at(glm::vec3 position, glm::quat rotation, glm::vec3 scale = glm::vec3(1.0f)) {
    return engine::Transform{position, rotation, scale}.compute_matrix();
}

// Height plays no part in the angle, which is measured on the ground plane. The mirror is -1 for a
// camera on the car's right and 1 on its left; straight behind, ahead or above count as not
// mirrored.
TEST(SpriteView, PictureAndMirrorFromTheLineOfSight) {
    const glm::quat ahead_north{1, 0, 0, 0};  // heading (0, 0, -1), right +x
    // The heading points straight down here and has no horizontal part, but the right axis is
    // still +x, so the result has to equal that of the level car.
    const glm::quat pitched_down = glm::angleAxis(-pi / 2.0f, glm::vec3(1, 0, 0));
    // The same turn carries the right side from +x to -z, which puts a camera at +z on this car's
    // left.
    const glm::quat turned = glm::angleAxis(pi / 2.0f, glm::vec3(0, 1, 0));  // heading -x
    struct Case {
        const char* name;
        glm::mat4 car;
        glm::vec3 camera;
        std::uint32_t angle;
        std::uint64_t frame;
        float mirror;
    };
    // For the car at (10, 0, 10) the camera is 10 behind and 10 to the right: 45 degrees, or 65536
    // / 8 = 8192, and 8192 / 520 gives picture 15. For the offset (40, 0, 1) the angle is atan(1 /
    // 40), about 1.43 degrees or 260 units, still within picture 0.
    const Case cases[] = {
        {"straight behind", car_at({0, 0, 0}, ahead_north), {0, 5, 40}, 0, 0, 1.0f},
        {"straight ahead", car_at({0, 0, 0}, ahead_north), {0, 5, -40}, 32768, 34, 1.0f},
        {"on the right", car_at({0, 0, 0}, ahead_north), {40, 5, 0}, 16384, 25, -1.0f},
        {"on the left", car_at({0, 0, 0}, ahead_north), {-40, 5, 0}, 16384, 25, 1.0f},
        {"right, a little behind", car_at({10, 0, 10}, ahead_north), {20, 0, 20}, 8192, 15, -1.0f},
        {"straight above", car_at({3, 0, 4}, ahead_north), {3, 50, 4}, 0, 0, 1.0f},
        {"pitched straight down", car_at({0, 0, 0}, pitched_down), {40, 5, 0}, 16384, 25, -1.0f},
        {"turned, seen from its left", car_at({0, 0, 0}, turned), {0, 0, 40}, 16384, 25, 1.0f},
        {"turned, seen from a little behind on its left", car_at({0, 0, 0}, turned), {40, 0, 1}, 260, 0, 1.0f},
        {"scaled car", car_at({0, 0, 0}, turned, glm::vec3(0.55f)), {0, 0, -40}, 16384, 25, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpriteView v = sprite_view(c.car, c.camera);
        // One unit of float rounding is allowed in the angle; picture and mirror must match
        // exactly.
        EXPECT_NEAR(static_cast<double>(v.angle), c.angle, 1.0);
        EXPECT_EQ(v.frame, c.frame);
        EXPECT_EQ(v.mirror, c.mirror);
    }
}

TEST(SpriteView, QuadFacesTheCameraUpright) {
    const glm::quat car_rotation = glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f)));
    struct Case {
        glm::vec3 camera;
        float yaw;
    };
    // The yaw turns the quad's +z side to the camera, as atan2(x, z) does: (30, 3, 0) gives a
    // quarter turn and (-10, 3, -10) gives -135 degrees.
    const Case cases[] = {{{0, 3, 30}, 0.0f}, {{30, 3, 0}, pi / 2.0f}, {{-10, 3, -10}, -3.0f * pi / 4.0f},
                          {{0, 30, 0}, 0.0f}};  // above: no direction, yaw 0
    for (const Case& c : cases) {
        const SpriteView v = sprite_view(car_at({0, 0, 0}, car_rotation), c.camera);
        // The view's rotation is local to the car, so the car's own tilt must cancel out once the
        // two are multiplied.
        const glm::quat world = car_rotation * v.rotation;
        const glm::quat want = glm::angleAxis(c.yaw, glm::vec3(0, 1, 0));
        // A quaternion and its negative are the same rotation, hence the absolute value of the dot
        // product.
        EXPECT_NEAR(std::fabs(glm::dot(world, want)), 1.0f, 1e-5f);
    }
}

KartSpriteSet sprite_set(std::size_t frames) {
    KartSpriteSet set;
    for (std::size_t i = 0; i < frames; ++i) {
        dunevar::rom::DecodedTexture t;
        t.width = 64;
        t.height = 63;
        // Fills picture i with the byte i, so a test can tell from one byte which picture landed
        // in which slot.
        t.pixels.assign(64 * 63 * 4, static_cast<std::uint8_t>(i));
        set.frames.push_back(std::move(t));
    }
    return set;
}

class SpriteApp : public ::testing::Test {
protected:
    void SetUp() override {
        game_test::add_scene_basics(app);
        // The follow test puts a star material on a sprite, so that material's plugin is added
        // besides the scene basics.
        app.add_plugin(engine::MaterialPlugin<star::StarExt>());
        app.add_systems(engine::Update, ENGINE_SYSTEM(update_sprite_karts));
    }
    engine::World& w() { return app.world(); }
    template <typename T>
    engine::Assets<T>& store() {
        return *w().resource_mut<engine::Assets<T>>();
    }
    // A car at the origin heading -z with a sprite kart under it.
    engine::Entity sprite_under_car(std::optional<engine::RenderLayers> layers, std::size_t frames = 35) {
        const engine::Entity car = w().spawn(engine::Transform{}, engine::GlobalTransform{});
        engine::CommandQueue queue;
        engine::Commands commands(w(), queue);
        build_sprite_kart(commands, car, sprite_set(frames), store<engine::Mesh>(), store<engine::StandardMaterial>(),
                          store<engine::Image>(), layers);
        // Until the queue is applied the car has no child to return.
        queue.apply(w());
        return w().get<engine::Children>(car)->get().front();
    }
    engine::App app;
};

TEST_F(SpriteApp, BuildsAnUprightQuadUnderTheCar) {
    struct Case {
        const char* name;
        std::optional<engine::RenderLayers> layers;
        float h;
    };
    // The height depends on whether render layers are given: without them the sprite has the race
    // size, with them the smaller turntable size.
    const Case cases[] = {{"race", std::nullopt, 18.225f}, {"turntable", engine::RenderLayers::layer(1), 11.2995f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::Entity e = sprite_under_car(c.layers);
        const SpriteKart* sprite = w().get<SpriteKart>(e);
        ASSERT_NE(sprite, nullptr);
        ASSERT_EQ(sprite->frames.size(), 35u);
        EXPECT_EQ(sprite->frame, 0u);
        const engine::Image* first = store<engine::Image>().get(sprite->frames[0]);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->width, 64u);
        EXPECT_EQ(first->height, 63u);
        EXPECT_EQ(first->sampler.address_u, engine::AddressMode::ClampToEdge);
        EXPECT_EQ(first->sampler.address_v, engine::AddressMode::ClampToEdge);
        EXPECT_EQ(store<engine::Image>().get(sprite->frames[34])->data[0], 34);

        const engine::Mesh* mesh = store<engine::Mesh>().get(w().get<engine::Mesh3d>(e)->handle);
        ASSERT_NE(mesh, nullptr);
        // One texel of a 63 texel high picture. The quad runs from 57 texels above the car's
        // origin to 6 below, so at 18.225 high a texel is about 0.289 and the bottom edge lies
        // near -1.74.
        const float px = c.h / 63.0f;
        const glm::vec3 corners[] = {{-32 * px, 57 * px, 0}, {32 * px, 57 * px, 0}, {32 * px, -6 * px, 0},
                                     {-32 * px, -6 * px, 0}};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh->positions[i][k], corners[i][k], 1e-5f);
        EXPECT_EQ(mesh->uvs, (std::vector<glm::vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
        EXPECT_EQ(mesh->normals, std::vector<glm::vec3>(4, glm::vec3(0, 0, 1)));
        // Counter-clockwise seen from +z, in agreement with the normals.
        EXPECT_EQ(*mesh->indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));

        const auto* on = w().get<engine::MeshMaterial3d<engine::StandardMaterial>>(e);
        ASSERT_NE(on, nullptr);
        EXPECT_EQ(on->handle, sprite->material);
        const engine::StandardMaterial* m = store<engine::StandardMaterial>().get(sprite->material);
        EXPECT_EQ(m->base_color_texture, sprite->frames[0]);
        EXPECT_EQ(m->alpha_mode, engine::AlphaMode::mask(0.5f));
        EXPECT_TRUE(m->unlit);
        EXPECT_TRUE(m->double_sided);
        // Mirroring sets scale x to -1, which reverses the winding; with culling on, one of the
        // two sides would vanish.
        EXPECT_FALSE(m->cull_mode.has_value());
        // Fog applies to the race sprite and not to the one with its own layers.
        EXPECT_EQ(m->fog_enabled, !c.layers);
        const engine::RenderLayers* layers = w().get<engine::RenderLayers>(e);
        EXPECT_EQ(layers != nullptr, c.layers.has_value());
        if (layers && c.layers) {
            EXPECT_EQ(*layers, *c.layers);
        }
    }
}

TEST_F(SpriteApp, EmptySetShowsNoPicture) {
    const engine::Entity e = sprite_under_car(std::nullopt, 0);
    const SpriteKart* sprite = w().get<SpriteKart>(e);
    // The sprite and its material are still built, with a null texture handle in place of a first
    // picture.
    EXPECT_FALSE(store<engine::StandardMaterial>().get(sprite->material)->base_color_texture);
}

TEST_F(SpriteApp, FollowsTheChaseCameraAndSwapsPictures) {
    const engine::Entity e = sprite_under_car(std::nullopt);
    // The layers given at build time also decide the camera: this sprite goes by the TurntableCam,
    // the one without layers by the ChaseCam.
    const engine::Entity turntable_sprite = sprite_under_car(engine::RenderLayers::layer(1));
    app.update();
    EXPECT_EQ(w().get<engine::Transform>(e)->rotation, glm::quat(1, 0, 0, 0)) << "no chase camera: unchanged";

    // A second look of the Star over the sprite's material.
    const SpriteKart* sprite = w().get<SpriteKart>(e);
    // The star material holds its own copy of the base, so a picture swap has to reach both
    // stores.
    engine::Handle<star::StarMaterial> starred = store<star::StarMaterial>().add(
        {*store<engine::StandardMaterial>().get(sprite->material), star::StarExt{}});
    w().insert(e, engine::MeshMaterial3d<star::StarMaterial>{starred});

    // Cameras placed before the frame: the sprites run before propagation.
    const engine::Transform ahead = engine::Transform::from_xyz(0, 5, -40);
    const engine::Entity chase = w().spawn(ahead, engine::GlobalTransform(ahead), ChaseCam{});
    // On the left the answer is 25, ahead it is 34, so a sprite that used the wrong camera would
    // show.
    const engine::Transform left = engine::Transform::from_xyz(-40, 5, 0);
    w().spawn(left, engine::GlobalTransform(left), TurntableCam{});
    app.update();
    sprite = w().get<SpriteKart>(e);
    EXPECT_EQ(sprite->frame, 34u) << "camera straight ahead";
    EXPECT_EQ(store<engine::StandardMaterial>().get(sprite->material)->base_color_texture, sprite->frames[34]);
    EXPECT_EQ(store<star::StarMaterial>().get(starred)->base.base_color_texture, sprite->frames[34]);
    EXPECT_EQ(w().get<engine::Transform>(e)->scale, glm::vec3(1, 1, 1));

    const SpriteKart* turned = w().get<SpriteKart>(turntable_sprite);
    EXPECT_EQ(turned->frame, 25u) << "the turntable camera on the left, not the chase camera";
    EXPECT_EQ(w().get<engine::Transform>(turntable_sprite)->scale, glm::vec3(1, 1, 1));

    // Transform and GlobalTransform are written together, since a change to Transform alone would
    // be propagated after the sprites had run.
    const engine::Transform right = engine::Transform::from_xyz(40, 5, 0);
    *w().get_mut<engine::Transform>(chase) = right;
    *w().get_mut<engine::GlobalTransform>(chase) = engine::GlobalTransform(right);
    app.update();
    sprite = w().get<SpriteKart>(e);
    EXPECT_EQ(sprite->frame, 25u);
    EXPECT_EQ(w().get<engine::Transform>(e)->scale, glm::vec3(-1, 1, 1)) << "mirrored on the right";
    // The version tells whether the material was opened for writing, even if the same texture was
    // stored again.
    const std::uint64_t version = store<engine::StandardMaterial>().version(sprite->material.id());
    app.update();
    EXPECT_EQ(store<engine::StandardMaterial>().version(sprite->material.id()), version) << "same picture: untouched";
}

}  // namespace
