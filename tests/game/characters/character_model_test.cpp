// The imported characters in the scene: the car model of SONIC and SHADOW
// with its animated surfaces and spin-ball, the animation and the ball
// driven by the kart's race state, the turntable camera's framing, and
// the sprite kart of a cartridge kart. The characters load once per
// process, so this program puts their files in place first: SONIC's with a
// ball model, SHADOW's without one.

#include <cmath>
#include <numbers>
#include <optional>

#include <gtest/gtest.h>

#include "engine/hierarchy.hpp"
#include "game/cars/car_models.hpp"
#include "game/characters/animated_mesh.hpp"
#include "game/characters/import_log.hpp"
#include "game/characters/spin_ball.hpp"
#include "game/characters/sprite_kart.hpp"
#include "game/characters/turntable_framing.hpp"
#include "game/game_test_app.hpp"
#include "kart/flips.hpp"
#include "sonic/character_entries.hpp"
#include "sonic/character_file.hpp"
#include "sonic/character_folder.hpp"
#include "sonic/character_slots.hpp"

namespace {

using namespace dunevar;
using game::sonic::AnimatedMesh;
using game::sonic::Ball;
using engine::Entity;
using engine::StandardMaterial;

// Checks imported characters from their files to what is shown in the scene. The first tests call
// the plain functions for animation choice, clock, vertex writing, ball roll, colours and framing
// with hand-worked numbers. The CharacterScene tests then spawn a car, step the app and read back
// components and assets, so they cover how those functions feed one another: the kart's state
// picks animation or ball, the clock picks a frame, and the frame rewrites the mesh. The character
// files must be registered before a test asks for a character, because loading happens once per
// process.
constexpr float eps = 1e-5f;
constexpr float pi = std::numbers::pi_v<float>;

void expect_near(const glm::vec3& a, const glm::vec3& b, float tolerance = eps) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// SONIC's ball texture (the file's second texture) has one strong blue
// texel and one that is not blue enough to darken.
std::vector<std::uint8_t> sonic_file() {
    // The entry is width 2, height 1 and two RGBA texels. The first has blue far above its red and
    // green and will be darkened; in the second, blue 150 is less than twice red 100 and stays.
    fixture::CharacterFile file = fixture::small_character();
    file.textures[1] = {2, 1, {10, 20, 255, 255, 100, 60, 150, 255}};
    return file.file();
}

std::vector<std::uint8_t> shadow_file() {
    fixture::CharacterFile file = fixture::plain_character();
    // The magic at the head of the file is what differs from a file made for the other character.
    file.magic = "DNVSHD01";
    return file.file();
}

// Initialising this global registers the environment before main runs the tests. GoogleTest takes
// ownership of the pointer, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const character_files = ::testing::AddGlobalTestEnvironment(
    new fixture::CharacterFolder({{"sonic.bin.z", sonic_file()}, {"shadow.bin.z", shadow_file()}}));

kart::RaceKart kart_moving(glm::vec3 vel, bool grounded = true, float respawning = 0.0f) {
    kart::RaceKart k;
    k.vel = vel;
    k.grounded = grounded;
    k.respawning = respawning;
    return k;
}

// A kart runs when it is grounded, not respawning and faster than 7; otherwise animation 0 plays
// at a fixed 24 frames per second. The running rate grows with speed between the limits 18 and 55.
TEST(CharacterAnimation, KartStateChoosesTheAnimationAndItsRate) {
    struct Case {
        const char* name;
        std::optional<kart::RaceKart> kart;
        std::uint8_t animation;
        float rate;
    };
    // Speed is the length of the velocity, so (60, 0, 80) counts as 100 and the sign of a
    // direction does not matter. A speed of 300 gives 300 / 12 = 25, while 100 / 12 falls under 18
    // and 1000 / 12 exceeds 55.
    const Case cases[] = {
        {"no kart stands", std::nullopt, 0, 24.0f},
        {"exactly 7 stands", kart_moving({0, 0, 7}), 0, 24.0f},
        {"just above 7 runs slowest", kart_moving({0, 0, 7.01f}), 1, 18.0f},
        {"100 runs at the floor", kart_moving({60, 0, 80}), 1, 18.0f},
        {"300 runs at 25", kart_moving({0, 0, -300}), 1, 25.0f},
        {"1000 runs at the ceiling", kart_moving({1000, 0, 0}), 1, 55.0f},
        {"airborne stands", kart_moving({0, 0, 300}, false), 0, 24.0f},
        {"respawning walks", kart_moving({0, 0, 300}, true, 0.5f), 0, 24.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimatedMesh mesh;
        // The call also updates the mesh's running flag, which later calls compare against to
        // notice a change.
        const game::sonic::AnimationChoice choice =
            game::sonic::choose_animation(mesh, c.kart ? &*c.kart : nullptr);
        EXPECT_EQ(choice.animation, c.animation);
        EXPECT_NEAR(choice.rate, c.rate, eps);
        EXPECT_EQ(mesh.running, c.animation == 1);
    }
}

// One mesh goes through the steps in order, because the restart depends on the running flag left
// by the step before. A clock carried into the other animation would start it part-way through.
TEST(CharacterAnimation, ClockRestartsWhenRunningStartsOrStops) {
    AnimatedMesh mesh;
    mesh.time = 1.5f;
    const kart::RaceKart running = kart_moving({0, 0, -300});
    // Still fast and grounded, so the respawn timer alone is what stops the run.
    const kart::RaceKart respawning = kart_moving({0, 0, -300}, true, 1.0f);
    const kart::RaceKart stopped = kart_moving({0, 0, 0});
    struct Step {
        const kart::RaceKart* kart;
        float time_before;
        bool running;
        float time_after;
    };
    const Step steps[] = {
        {&running, 1.5f, true, 0.0f},      // starts running: frame 0 of the second
        {&running, 1.2f, true, 1.2f},      // keeps running: the clock goes on
        {&respawning, 1.2f, false, 0.0f},  // respawn: frame 0 of the first
        {&respawning, 0.7f, false, 0.7f},
        {&running, 0.7f, true, 0.0f},      // respawn over: back to the second
        {&stopped, 0.9f, false, 0.0f},
        {&stopped, 0.9f, false, 0.9f},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // The time is set anew for each step, so a 0 afterwards can be told from a clock that was
        // simply left alone.
        mesh.time = steps[i].time_before;
        game::sonic::choose_animation(mesh, steps[i].kart);
        EXPECT_EQ(mesh.running, steps[i].running);
        // Exact comparison is right here: choosing an animation either sets the clock to 0 or does
        // not touch it, and advancing it is a separate call.
        EXPECT_EQ(mesh.time, steps[i].time_after);
    }
}

// The clock counts frames, not seconds. It advances by rate * dt, wraps into the range from 0 up
// to the frame count, and its whole part is the frame to show.
TEST(CharacterAnimation, ClockWrapsOverTheFrameCount) {
    struct Case {
        float time, rate, dt;
        std::uint64_t frames;
        float after;
        std::uint64_t frame;
    };
    // In the second row 2.5 + 24 * 0.05 = 3.7 wraps over 3 frames to 0.7, so frame 0 shows. With a
    // single frame, 2.75 wraps to 0.75 and the frame stays 0.
    const Case cases[] = {
        {0.0f, 24.0f, 0.05f, 3, 1.2f, 1},
        {2.5f, 24.0f, 0.05f, 3, 0.7f, 0},
        {1.0f, 25.0f, 0.0f, 2, 1.0f, 1},
        {0.0f, 55.0f, 0.05f, 1, 0.75f, 0},
        {-0.5f, 0.0f, 0.05f, 3, 2.5f, 2},  // a negative clock comes back in range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.time << " + " << c.rate << " x " << c.dt);
        const auto clock = game::sonic::advance_animation_clock(c.time, c.rate, c.dt, c.frames);
        EXPECT_NEAR(clock.time, c.after, eps);
        EXPECT_EQ(clock.frame, c.frame);
    }
}

// A frame is written whole or not at all. The surface must exist in the frame, and its position
// and normal counts must match the mesh, or the index and uv data would no longer belong to the
// vertices.
TEST(CharacterAnimation, RecordThatDoesNotFitTheMeshIsNotWritten) {
    engine::Mesh mesh;
    // The mesh starts without normals, so a refused write can be seen by their staying empty.
    mesh.positions = {{1, 1, 1}, {2, 2, 2}};
    mesh.uvs = {{0, 0}, {1, 1}};
    const dunevar::sonic::SurfaceFrame fits{{{1, 2, 3}, {4, 5, 6}}, {{0, 0, 1}, {1, 0, 0}}};
    const dunevar::sonic::SurfaceFrame short_record{{{1, 2, 3}}, {{0, 0, 1}}};
    const dunevar::sonic::SurfaceFrame no_normals{{{1, 2, 3}, {4, 5, 6}}, {}};
    struct Case {
        const char* name;
        dunevar::sonic::CharacterFrame frame;
        std::uint64_t surface;
        bool written;
    };
    const Case cases[] = {
        {"fits", {fits}, 0, true},
        {"surface past the frame", {fits}, 1, false},
        {"fewer vertices", {short_record}, 0, false},
        {"normals missing", {no_normals}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Mesh m = mesh;
        // Positions are scaled by 2 and given a half turn about y, which negates x and z: (1, 2,
        // 3) becomes (-2, 4, -6). Normals get the turn but not the scale.
        EXPECT_EQ(game::sonic::write_character_frame(m, c.frame, c.surface, 2.0f), c.written);
        if (c.written) {
            EXPECT_EQ(m.positions, (std::vector<glm::vec3>{{-2, 4, -6}, {-8, 10, -12}}));
            EXPECT_EQ(m.normals, (std::vector<glm::vec3>{{0, 0, -1}, {-1, 0, 0}}));
        } else {
            EXPECT_EQ(m.positions, mesh.positions);
            EXPECT_TRUE(m.normals.empty());
        }
        // Uvs are outside what a frame carries and stay the same in both outcomes.
        EXPECT_EQ(m.uvs, mesh.uvs);
    }
}

// The keys divide a full turn into as many equal parts as there are keys, and the shown angle runs
// linearly from one key to the next. The last part runs up to a full turn, so the motion closes
// without a jump.
TEST(SpinBall, KeysStretchTheRollOverOneTurn) {
    const float two_keys[] = {0.0f, 1.0f};
    const float three_keys[] = {0.0f, 1.5f, 3.0f};
    struct Case {
        const char* name;
        float angle;
        // A view, not a copy: the key arrays above must live as long as the cases.
        std::span<const float> keys;
        float shown;
    };
    // With two keys a part is pi long, so 1.5 pi lies half-way between key 1 and 2 pi. With three
    // keys, pi is one and a half parts in and gives 1.5 + 0.75 = 2.25. Without keys the angle
    // passes through unchanged.
    const Case cases[] = {
        {"half a turn on two keys", pi, two_keys, 1.0f},
        {"start", 0.0f, two_keys, 0.0f},
        {"a quarter turn on two keys", pi / 2.0f, two_keys, 0.5f},
        {"last key runs to a full turn", 1.5f * pi, two_keys, 1.0f + 0.5f * (2.0f * pi - 1.0f)},
        {"second of three", 2.0f * pi / 3.0f * 1.5f, three_keys, 1.5f + 0.5f * 1.5f},
        {"no keys", 2.0f, {}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(game::sonic::displayed_ball_angle(c.angle, c.keys), c.shown, 1e-5f);
    }
}

// The roll rate is the speed divided by 4.2, at most 28 radians per second. The heading decides
// just the sign, and the result is kept from 0 up to but not including a full turn.
TEST(SpinBall, RollFollowsTheKartsMotionAlongItsHeading) {
    struct Case {
        const char* name;
        float angle;
        glm::vec3 vel;
        float yaw;
        float dt;
        float after;
    };
    // A speed of 42 gives 10 radians per second, so 0.01 s moves the angle by 0.1. At yaw pi / 2
    // the kart faces -x, which makes travel along +x backwards. Sideways motion has no part along
    // the heading but still rolls at its full speed.
    const Case cases[] = {
        // Heading -z (yaw 0): forwards rolls the angle up, backwards down.
        {"forwards", 1.0f, {0, 0, -42}, 0.0f, 0.01f, 1.1f},
        {"backwards", 1.0f, {0, 0, 42}, 0.0f, 0.01f, 0.9f},
        {"sideways counts as forwards", 1.0f, {4.2f, 0, 0}, 0.0f, 0.5f, 1.5f},
        {"turned heading", 1.0f, {42, 0, 0}, pi / 2.0f, 0.01f, 0.9f},
        {"rate capped at 28", 0.0f, {0, 0, -1000}, 0.0f, 0.05f, 1.4f},
        {"wraps below 0", 0.05f, {0, 0, 42}, 0.0f, 0.01f, 0.05f - 0.1f + 2.0f * pi},
        {"wraps at a full turn", 6.2f, {0, 0, -42}, 0.0f, 0.01f, 6.3f - 2.0f * pi},
        // Just below 0 the remainder plus a full turn rounds to the full turn.
        {"a hair below 0 stays in range", 0.0f, {0, 0, 4.2e-7f}, 0.0f, 0.001f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float a = game::sonic::roll_ball(c.angle, c.vel, c.yaw, c.dt);
        EXPECT_NEAR(a, c.after, 1e-4f);
        EXPECT_GE(a, 0.0f);
        // The range is checked on its own because a value equal to a full turn would lie past the
        // last key's part. A tiny negative angle plus 2 pi rounds to exactly that in float.
        EXPECT_LT(a, 2.0f * pi);
    }
}

// The grey is 0.5 plus half of the normal's cosine to the light, with negative cosines counted as
// 0. Stripes then scale that value down.
TEST(SpinBall, VertexGreysFollowTheLight) {
    const glm::vec3 light = glm::normalize(glm::vec3(-0.35f, 0.8f, -0.4f));
    // About 0.92 for a normal pointing straight up.
    const float up = light.y * 0.5f + 0.5f;
    struct Case {
        const char* name;
        glm::vec3 normal;
        bool striped;
        float grey;
    };
    // The normal of length 2 gives the same grey as a unit one, so normals are normalised first. A
    // zero or non-finite normal cannot be and is taken as up. On the striped front the light's z
    // is negative, which leaves 0.5 * 0.97.
    const Case cases[] = {
        {"up", {0, 2, 0}, false, up},
        {"zero normal points up", {0, 0, 0}, false, up},
        {"non-finite normal points up", {NAN, 0, 0}, false, up},
        {"facing away", -light, false, 0.5f},
        // phi = pi / 2: no cosine band, sin(3 pi / 2) < 0.
        {"sphere top", {0, 1, 0}, true, up * 0.72f},
        // phi = 0: the full cosine band, sin(0) = 0.
        {"sphere front", {0, 0, 1}, true, (std::max(light.z, 0.0f) * 0.5f + 0.5f) * 0.97f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto colours = game::sonic::ball_vertex_colors(std::span(&c.normal, 1), c.striped);
        ASSERT_EQ(colours.size(), 1u);
        EXPECT_NEAR(colours[0].r, c.grey, 1e-5f);
        EXPECT_EQ(colours[0].g, colours[0].r);
        EXPECT_EQ(colours[0].a, 1.0f);
    }
}

// Blue is scaled by 0.65 and cut to a whole number, while red, green and alpha stay.
TEST(SpinBall, OnlyStrongBluesDarken) {
    // The second and third texels lie on either side of the limit: blue 150 is above twice 74 but
    // not above twice 75. Darkening gives 255 to 165, 150 to 97 and 1 to 0, each rounded down.
    std::vector<std::uint8_t> px = {10, 20, 255, 7,  74, 74, 150, 255, 75, 74, 150, 255,
                                    0,  0,  0,   0,  0,  0,  1,   9};
    game::sonic::darken_ball_blues(px);
    EXPECT_EQ(px, (std::vector<std::uint8_t>{10, 20, 165, 7, 74, 74, 97, 255, 75, 74, 150, 255,
                                             0,  0,  0,   0, 0,  0,  0,  9}));
}

// The id must match exactly, so lower case or a trailing space gets the wider framing, as does an
// empty id.
TEST(TurntableFraming, CharactersAreFramedCloser) {
    struct Case {
        const char* id;
        bool close;
    };
    const Case cases[] = {{"SONIC", true}, {"FLASH", true},    {"SHADOW", true}, {"DEVILJIN", true},
                          {"MARIO", false}, {"sonic", false},  {"SONIC ", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const engine::Transform t = game::sonic::character_camera_transform(c.id);
        const glm::vec3 at = c.close ? glm::vec3(0, 8, 22) : glm::vec3(0, 14, 34);
        // Added to the positions, these directions aim the near camera at (0, 5.5, 0) and the far
        // one at (0, 4, 0).
        const glm::vec3 along = c.close ? glm::vec3(0, -2.5f, -22) : glm::vec3(0, -10, -34);
        EXPECT_EQ(t.translation, at);
        EXPECT_EQ(t.scale, glm::vec3(1.0f));
        expect_near(t.forward(), glm::normalize(along));
        EXPECT_NEAR(t.right().y, 0.0f, eps);  // upright
    }
}

// The summary follows the order of the catalogue and leaves out cars that are not imported
// characters, even when they have a model. Whether a character counts as loaded depends on its
// model pointer being set.
TEST(CharacterImportLog, NamesEachImportedCharacterAndWhetherItsModelLoaded) {
    const auto entry = [](const char* id, bool model) {
        world::CarEntry car;
        car.id = id;
        if (model) car.model = std::make_shared<world::VehicleModel>();
        return car;
    };
    const std::vector<world::CarEntry> cars = {entry("MARIO", false), entry("SONIC", true), entry("JESKO", true),
                                               entry("SHADOW", false), entry("FLASH", true)};
    EXPECT_EQ(game::sonic::character_import_summary(cars),
              "Imported characters: SONIC loaded, SHADOW not loaded, FLASH loaded");
    // With no imported character the text is empty, without the leading words.
    EXPECT_EQ(game::sonic::character_import_summary(std::span(cars).first(1)), "") << "no imported character";
}

// A scene with the character systems, a catalogue of SONIC, SHADOW and a
// cartridge kart, and a car entity for kart 0.
class CharacterScene : public ::testing::Test {
protected:
    // The systems read the catalogue and the race request as resources, so both are in place
    // before the first update. The entries' order fixes the indices used below: 0 is SONIC, 1 is
    // SHADOW and 2 is the cartridge kart. The car starts without a Car component and so belongs to
    // no kart until race_with adds one.
    void SetUp() override {
        game_test::add_scene_basics(app);
        app.add_systems(engine::Update, ENGINE_SYSTEM(game::sonic::animate_character_meshes),
                        ENGINE_SYSTEM(game::sonic::update_character_ball),
                        ENGINE_SYSTEM(game::sonic::frame_character_camera));
        game::GameContent content;
        content.cars = {sonic::build_sonic_entry(), sonic::build_shadow_entry(), kart_entry()};
        app.insert_resource(std::move(content));
        app.insert_resource(game::RaceRequest{});
        car = w().spawn(engine::Transform{}, engine::Visibility::Inherited);
    }
    static world::CarEntry kart_entry() {
        world::CarEntry e;
        e.id = "MARIO";
        auto sprites = std::make_shared<world::KartSprites>();
        // Frame i is filled with the byte i, so an uploaded image can be traced back to its frame
        // by its first byte.
        for (std::uint8_t i = 0; i < 35; ++i) sprites->frames.push_back({std::vector<std::uint8_t>(64 * 63 * 4, i), 64, 63});
        sprites->scale = 0.75f;
        e.rom_kart = sprites;
        return e;
    }
    engine::World& w() { return app.world(); }
    template <typename T>
    engine::Assets<T>& store() {
        return *w().resource_mut<engine::Assets<T>>();
    }
    const world::CarEntry& entry(std::size_t i) { return w().resource<game::GameContent>()->cars[i]; }
    // Spawns the model for the fixture's car and returns its children in spawn order, which for a
    // character means the surfaces first and the ball last.
    std::vector<Entity> spawn(const world::CarEntry& e, std::optional<engine::RenderLayers> layers = std::nullopt) {
        engine::CommandQueue queue;
        engine::Commands commands(w(), queue);
        game::spawn_car_model(commands, car, e, {store<engine::Mesh>(), store<StandardMaterial>(), store<engine::Image>()},
                              layers);
        // Commands are queued, so the children do not exist until this point.
        queue.apply(w());
        const engine::Children* c = w().get<engine::Children>(car);
        // The list is copied, so it stays usable while the world changes during later steps.
        return c ? std::vector<Entity>(c->begin(), c->end()) : std::vector<Entity>{};
    }
    const engine::Mesh& mesh(Entity e) { return *store<engine::Mesh>().get(w().get<engine::Mesh3d>(e)->handle); }
    const StandardMaterial& material(Entity e) {
        return *store<StandardMaterial>().get(w().get<engine::MeshMaterial3d<StandardMaterial>>(e)->handle);
    }
    engine::Visibility visibility(Entity e) { return *w().get<engine::Visibility>(e); }
    // The race with one kart, driven by `k`, for the car as kart 0.
    void race_with(const kart::RaceKart& k) {
        game::ActiveRace active;
        active.race.karts.resize(1);
        // Copies just the snapshot part of the kart into the race's kart; anything the race kart
        // holds beyond that keeps its default.
        static_cast<network::KartSnapshot&>(active.race.karts[0]) = k;
        w().insert_resource(std::move(active));
        w().insert(car, game::Car{0});
    }
    // Looks the kart up again on each call, so a change made through it reaches the race that the
    // next step reads.
    kart::RaceKart& race_kart() { return w().resource_mut<game::ActiveRace>()->race.karts[0]; }

    engine::App app;
    Entity car;
};

// Checks the state right after spawning, before a system has run, including what the surfaces and
// the ball share with the loaded import.
TEST_F(CharacterScene, SonicGetsAnimatedSurfacesAndItsOwnBall) {
    const auto import = sonic::sonic_import();
    ASSERT_NE(import, nullptr);
    const std::vector<Entity> children = spawn(entry(0), engine::RenderLayers::layer(1));
    ASSERT_EQ(children.size(), 4u);  // three surfaces, then the ball
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const AnimatedMesh* a = w().get<AnimatedMesh>(children[i]);
        ASSERT_NE(a, nullptr);
        // Neither of the two animations has index 2, so the first update sees a difference and
        // writes the vertices even though the frame is already 0.
        EXPECT_EQ(a->shown, 2);
        EXPECT_EQ(a->frame, 0u);
        EXPECT_EQ(a->car, car);
        // Equal pointers mean that the surfaces share one set of animation data instead of copying
        // it.
        EXPECT_EQ(a->model, import->animations);
        EXPECT_EQ(a->surface, i);
        EXPECT_EQ(a->scale, 6.5f);  // 26 / 2, halved
        EXPECT_EQ(a->time, 0.0f);
        EXPECT_FALSE(a->running);
        EXPECT_FALSE(w().has<Ball>(children[i]));
        EXPECT_EQ(mesh(children[i]).usage, engine::RenderAssetUsage::Default);
    }

    const Entity ball = children[3];
    const Ball* b = w().get<Ball>(ball);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->car, car);
    EXPECT_EQ(b->model, import->ball);
    EXPECT_EQ(b->angle, 0.0f);
    EXPECT_FALSE(w().has<AnimatedMesh>(ball));
    // The car spawns in its standing form, so the ball waits hidden at its resting height of 4.5.
    EXPECT_EQ(visibility(ball), engine::Visibility::Hidden);
    EXPECT_EQ(*w().get<engine::Transform>(ball), engine::Transform::from_xyz(0.0f, 4.5f, 0.0f));
    // The layer has to be on each child: a child left out would be missing from the view that
    // draws this layer.
    for (Entity e : children) EXPECT_EQ(*w().get<engine::RenderLayers>(e), engine::RenderLayers::layer(1));

    // The ball model's own vertices, greys from its normals without stripes.
    const engine::Mesh& m = mesh(ball);
    ASSERT_EQ(m.positions.size(), 3u);
    EXPECT_EQ(m.positions[0], glm::vec3(-5, 0, 0));
    EXPECT_EQ(m.uvs[2], glm::vec2(0.5f, 1.0f));
    EXPECT_EQ(*m.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(m.colors, game::sonic::ball_vertex_colors(m.normals, false));

    const StandardMaterial& mat = material(ball);
    // The shading is already in the vertex greys, so lighting the material as well would apply it
    // twice.
    EXPECT_TRUE(mat.unlit);
    EXPECT_TRUE(mat.fog_enabled);
    EXPECT_EQ(mat.alpha_mode, engine::AlphaMode::opaque());
    EXPECT_FALSE(mat.cull_mode.has_value());
    EXPECT_EQ(mat.base_color, engine::Color::white());
    const engine::Image* texture = store<engine::Image>().get(mat.base_color_texture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->sampler.address_u, engine::AddressMode::ClampToEdge);
    EXPECT_EQ(texture->sampler.address_v, engine::AddressMode::ClampToEdge);
    EXPECT_EQ(texture->width, 2u);  // never upscaled
    // The first texel's blue has gone from 255 to 165, while the second one is unchanged.
    EXPECT_EQ(std::vector<std::uint8_t>(texture->data.begin(), texture->data.begin() + 8),
              (std::vector<std::uint8_t>{10, 20, 165, 255, 100, 60, 150, 255}));
}

// Without a ball model a sphere of radius 4.2 is made, and it differs from a loaded ball in having
// stripes, a flat base colour and no texture.
TEST_F(CharacterScene, ShadowWithoutBallModelGetsItsDarkSphere) {
    const std::vector<Entity> children = spawn(entry(1));
    ASSERT_EQ(children.size(), 4u);
    const Entity ball = children[3];
    const Ball* b = w().get<Ball>(ball);
    ASSERT_NE(b, nullptr);
    // A null model tells the ball system that there are no keys to stretch the roll with.
    EXPECT_EQ(b->model, nullptr);
    // No layers were passed to the spawn, so the component is absent, not set to a default.
    EXPECT_FALSE(w().has<engine::RenderLayers>(ball));
    const engine::Mesh& m = mesh(ball);
    EXPECT_EQ(m.positions.size(), 49u * 33u);
    const auto box = m.compute_aabb();
    ASSERT_TRUE(box.has_value());
    expect_near(box->max, {4.2f, 4.2f, 4.2f}, 1e-4f);
    // The striped greys multiply the dark base colour, which makes the roll visible on a sphere
    // without a texture.
    EXPECT_EQ(m.colors, game::sonic::ball_vertex_colors(m.normals, true));
    const StandardMaterial& mat = material(ball);
    EXPECT_EQ(mat.base_color, engine::Color::srgba(24.0f / 255.0f, 8.0f / 255.0f, 12.0f / 255.0f, 1.0f));
    EXPECT_TRUE(mat.base_color_texture.is_null());
    EXPECT_EQ(mat.cull_mode, engine::Face::Back);
    EXPECT_TRUE(mat.unlit);
}

// Covers the two pairings that the character files do not produce, by calling the ball spawn
// directly.
TEST_F(CharacterScene, SphereColourAndBallTextureFollowTheShadowFlag) {
    struct Case {
        const char* name;
        bool with_model;
        bool shadow;
    };
    const Case cases[] = {{"SONIC sphere", false, false}, {"SHADOW ball model", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the old car with its children makes the ball of this case the first child of
        // the new car.
        w().despawn_recursive(car);
        car = w().spawn(engine::Transform{});
        engine::CommandQueue queue;
        engine::Commands commands(w(), queue);
        game::sonic::spawn_character_ball(commands, car, store<engine::Mesh>(), store<StandardMaterial>(),
                                          store<engine::Image>(), std::nullopt,
                                          c.with_model ? sonic::sonic_ball() : nullptr, c.shadow);
        queue.apply(w());
        const Entity ball = w().get<engine::Children>(car)->get().front();
        const StandardMaterial& mat = material(ball);
        if (c.with_model) {
            // SHADOW's ball keeps its blues.
            EXPECT_EQ(store<engine::Image>().get(mat.base_color_texture)->data[2], 255);
        } else {
            EXPECT_EQ(mat.base_color, engine::Color::srgba(0.0f, 0.0f, 139.0f / 255.0f, 1.0f));
        }
    }
}

// A cartridge kart gets a single child that holds its whole set of frames, in place of surfaces
// and a ball.
TEST_F(CharacterScene, CartridgeKartBecomesItsSpriteKart) {
    const std::vector<Entity> children = spawn(entry(2), engine::RenderLayers::layer(1));
    ASSERT_EQ(children.size(), 1u);
    const game::kart_sprite::SpriteKart* sprite = w().get<game::kart_sprite::SpriteKart>(children[0]);
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->frames.size(), 35u);
    EXPECT_EQ(store<engine::Image>().get(sprite->frames[7])->data[0], 7);
    EXPECT_EQ(*w().get<engine::RenderLayers>(children[0]), engine::RenderLayers::layer(1));
    EXPECT_FALSE(material(children[0]).fog_enabled);  // the turntable's picture
}

// The car has no Car component here, as on the turntable, so no race state is read and the first
// animation plays.
TEST_F(CharacterScene, TurntableCharacterStandsAndPlaysTheFirstAnimation) {
    const std::vector<Entity> children = spawn(entry(0));
    game_test::step_time(app, 0.05f);  // 24 frames per second: frame 1 of 3
    const AnimatedMesh* a = w().get<AnimatedMesh>(children[0]);
    EXPECT_EQ(a->shown, 0);
    EXPECT_EQ(a->frame, 1u);
    EXPECT_NEAR(a->time, 1.2f, eps);
    EXPECT_EQ(visibility(children[0]), engine::Visibility::Inherited);
    EXPECT_EQ(visibility(children[3]), engine::Visibility::Hidden);
    // Frame 1 lifts every vertex by 1 file unit; the half turn negates x and z.
    const engine::Mesh& triangle = mesh(children[0]);
    // Vertex (1, 0, 0) is lifted to (1, 1, 0), scaled by 6.5 and turned to (-6.5, 6.5, 0).
    expect_near(triangle.positions[1], {-6.5f, 6.5f, 0.0f});
    expect_near(triangle.normals[0], {0.0f, 0.0f, -1.0f});
    expect_near(mesh(children[1]).positions[2], {-6.5f, 6.5f, -13.0f});
    EXPECT_EQ(triangle.uvs[1], glm::vec2(1.0f, 0.0f));  // uvs and colours as spawned
    EXPECT_EQ(triangle.colors[1], glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
}

// Follows the kart's speed through to the vertices: 300 units per second gives 25 frames per
// second, which is 1.25 frames after 0.05 s.
TEST_F(CharacterScene, RunningKartPlaysTheSecondAnimationFromItsSpeed) {
    const std::vector<Entity> children = spawn(entry(0));
    race_with(kart_moving({0.0f, 0.0f, -300.0f}));
    game_test::step_time(app, 0.05f);  // 25 frames per second: 1.25 of 2
    const AnimatedMesh* a = w().get<AnimatedMesh>(children[0]);
    EXPECT_TRUE(a->running);
    EXPECT_EQ(a->shown, 1);
    EXPECT_EQ(a->frame, 1u);
    expect_near(mesh(children[0]).positions[0], {0.0f, 0.0f, 19.5f});

    // A shot run steps 1/60 s whatever the frame took.
    w().insert_resource(game::ShotMode{});
    game_test::step_time(app, 0.5f);
    // The frame took 0.5 s, which would have advanced the clock by 12.5 frames. The fixed step
    // adds 25 / 60, about 0.42, so the time reaches about 1.67.
    EXPECT_NEAR(w().get<AnimatedMesh>(children[0])->time, 1.25f + 25.0f / 60.0f, 1e-4f);
}

// Follows one kart from running to ball, through a spin-out and back. The order matters, because
// the roll angle and the logged form carry over from step to step.
TEST_F(CharacterScene, BallFormHidesTheBodyAndShowsTheBall) {
    const std::vector<Entity> children = spawn(entry(0));
    const Entity ball = children[3];
    race_with(kart_moving({0.0f, 0.0f, -42.0f}));
    // Capturing starts before the first step, to show that the initial form is not logged; a line
    // appears when the form changes.
    game_test::LogCapture log;
    game_test::step_time(app, 0.05f);
    EXPECT_EQ(log.count_containing("Sonic form"), 0u);

    // The flag shares its field with the flip count, so a count of 3 alongside it must not hide
    // the ball form.
    race_kart().flips = kart::curled_flag | 3u;
    game_test::step_time(app, 0.01f);
    game_test::step_time(app, 0.01f);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(visibility(children[i]), engine::Visibility::Hidden);
    EXPECT_EQ(visibility(ball), engine::Visibility::Inherited);
    // Two steps were taken in ball form, so a single line shows that the change is logged and not
    // the state.
    EXPECT_EQ(log.count_containing("dunevar::game::sonic: Sonic form: BALL"), 1u);
    // Two frames of 10 rad/s forwards; the file's keys (0, 1.5, 3) stretch it.
    const float angle = w().get<Ball>(ball)->angle;
    // The earlier 0.05 s of running would have added 0.5 had it counted, so the angle moves in
    // ball form alone.
    EXPECT_NEAR(angle, 0.2f, 1e-4f);
    const float shown = game::sonic::displayed_ball_angle(angle, sonic::sonic_ball()->spin_keys);
    const engine::Transform& t = *w().get<engine::Transform>(ball);
    // A forward roll tips the top of the ball towards -z, the way the kart is heading. With keys
    // 1.5 apart over a third of a turn, 0.2 shows as about 0.14.
    expect_near(t.rotation * glm::vec3(0, 1, 0), {0.0f, std::cos(shown), -std::sin(shown)});
    EXPECT_EQ(t.translation, glm::vec3(0.0f, 4.5f, 0.0f));

    // Spinning out: the roll holds and the ball bounces.
    race_kart().spin = 0.125f;
    game_test::step_time(app, 0.01f);
    EXPECT_EQ(w().get<Ball>(ball)->angle, angle);
    // The bounce adds 1.5 to the resting height of 4.5 when 0.125 s of spin are left.
    expect_near(w().get<engine::Transform>(ball)->translation, {0.0f, 6.0f, 0.0f});

    // Both fields are cleared, since a kart that is still curled would stay a ball after its spin.
    race_kart().spin = 0.0f;
    race_kart().flips = 0;
    game_test::step_time(app, 0.01f);
    game_test::step_time(app, 0.01f);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(visibility(children[i]), engine::Visibility::Inherited);
    EXPECT_EQ(visibility(ball), engine::Visibility::Hidden);
    EXPECT_EQ(log.count_containing("Sonic form: RUNNING"), 1u);
    EXPECT_EQ(w().get<Ball>(ball)->angle, angle);  // kept for the next ball phase
}

// An index past the race's karts is treated as having no kart. Kart 0 is fast and curled, so
// reading it by mistake would show the ball or the run.
TEST_F(CharacterScene, CarWithoutAKartInTheRaceStands) {
    const std::vector<Entity> children = spawn(entry(0));
    race_with(kart_moving({0.0f, 0.0f, -300.0f}));
    race_kart().flips = kart::curled_flag;
    // Replaces the Car component with index 0 that race_with put on the entity.
    w().insert(car, game::Car{5});  // past the race's karts
    game_test::step_time(app, 0.05f);
    EXPECT_EQ(w().get<AnimatedMesh>(children[0])->shown, 0);
    EXPECT_EQ(visibility(children[0]), engine::Visibility::Inherited);
    EXPECT_EQ(visibility(children[3]), engine::Visibility::Hidden);
}

TEST_F(CharacterScene, SurfaceWhoseMeshIsGoneIsSkipped) {
    const std::vector<Entity> children = spawn(entry(0));
    // The entity keeps its handle, which now leads to no mesh.
    store<engine::Mesh>().remove(w().get<engine::Mesh3d>(children[0])->handle.id());
    game_test::step_time(app, 0.05f);
    // The shown animation and frame are recorded after a successful write, so a skipped surface
    // still counts as not yet written.
    EXPECT_EQ(w().get<AnimatedMesh>(children[0])->shown, 2);
    EXPECT_EQ(w().get<AnimatedMesh>(children[0])->frame, 0u);
    EXPECT_EQ(w().get<AnimatedMesh>(children[1])->shown, 0);  // the others go on
    EXPECT_EQ(w().get<AnimatedMesh>(children[1])->frame, 1u);
}

// Rewriting vertices means a new upload, so a surface compares the wanted animation and frame with
// those it last wrote.
TEST_F(CharacterScene, VerticesAreRewrittenOnlyWhenTheFrameChanges) {
    const std::vector<Entity> children = spawn(entry(0));
    const engine::AssetId<engine::Mesh> id = w().get<engine::Mesh3d>(children[0])->handle.id();
    struct Step {
        float seconds;
        bool rewritten;
    };
    // 24 frames per second over 3 frames: 0.02 s stays in frame 0 after the
    // first write; 0.03 s more reaches frame 1.
    const Step steps[] = {{0.02f, true}, {0.0f, false}, {0.01f, false}, {0.03f, true}, {0.0f, false}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // The version is compared instead of the vertices, since writing the same frame again
        // would leave equal values.
        const std::uint64_t before = store<engine::Mesh>().version(id);
        game_test::step_time(app, steps[i].seconds);
        EXPECT_EQ(store<engine::Mesh>().version(id) != before, steps[i].rewritten);
    }
}

// The camera is placed from the id of the selected catalogue entry, and the marker component
// decides which transform is moved.
TEST_F(CharacterScene, TurntableCameraFollowsTheSelection) {
    const Entity camera = w().spawn(engine::Transform::from_xyz(1, 2, 3), game::kart_sprite::TurntableCam{});
    const Entity other = w().spawn(engine::Transform::from_xyz(1, 2, 3));
    struct Step {
        std::uint64_t car;
        glm::vec3 at;
    };
    // The selections go from near framing to far and back, so each step has to move the camera.
    const Step steps[] = {{1, {0, 8, 22}}, {2, {0, 14, 34}}, {0, {0, 8, 22}}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.car);
        w().resource_mut<game::RaceRequest>()->car = s.car;
        app.update();
        EXPECT_EQ(w().get<engine::Transform>(camera)->translation, s.at);
    }
    // An entity with the same starting transform but without the marker stays where it was.
    EXPECT_EQ(w().get<engine::Transform>(other)->translation, glm::vec3(1, 2, 3));

    // Keeping the selection writes nothing.
    auto changed = [&] {
        const auto& s = w().storage<engine::Transform>();
        // The change tick shows a write even when the value written is equal, which comparing
        // translations could not.
        return s.ticks_at(s.find(camera)).changed;
    };
    const auto before = changed();
    app.update();
    EXPECT_EQ(changed(), before);
}

}  // namespace
