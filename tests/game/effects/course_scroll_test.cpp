/*
 * Checks how far a course texture has scrolled at a given time, and that the result reaches the
 * material. A ScrollUv moves either in steps, on ticks of 1/30 s, or smoothly at a rate when its
 * step is 0. The first test calls the offset function directly and expects a fraction in [0, 1);
 * the second runs the system on real materials, where that offset is applied negated along v.
 */
#include "game/effects/course_scroll.hpp"

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/schedule.hpp"
#include "game/game_test_app.hpp"

namespace {

using dunevar::game::ScrollUv;

// Halfway through tick n, away from the tick's edges.
float at_tick(std::uint32_t n) { return (static_cast<float>(n) + 0.5f) / 30.0f; }

// The handle stays empty because the offset depends only on the numbers and the time.
ScrollUv stepping(std::int16_t step, float size) { return ScrollUv{{}, 0.0f, size, step}; }

// With step 4 and size 32 each tick adds 1/32, so tick 63 gives 63/32, whose fraction is 0.96875,
// and tick 64 starts again. A negative step starts at 0, jumps to just under 1 on its first tick
// and falls from there. A zero size or a NaN rate gives 0.
TEST(CourseScroll, OffsetsOfEachKind) {
    struct Case {
        const char* name;
        ScrollUv scroll;
        float t;
        float offset;
    };
    const Case cases[] = {
        {"step 4, tick 0", stepping(4, 32), at_tick(0), 0.0f},
        {"step 4, tick 1", stepping(4, 32), at_tick(1), 1.0f / 32.0f},
        {"step 4, tick 63", stepping(4, 32), at_tick(63), 0.96875f},
        {"step 4, tick 64 wraps", stepping(4, 32), at_tick(64), 0.0f},
        {"step -4, tick 0", stepping(-4, 32), at_tick(0), 0.0f},
        {"step -4, tick 1", stepping(-4, 32), at_tick(1), 0.9921875f},
        {"step -4, tick 2", stepping(-4, 32), at_tick(2), 0.9921875f - 1.0f / 32.0f},
        {"step -4, tick 65 wraps", stepping(-4, 32), at_tick(65), 0.9921875f},
        {"step 255, period 2", stepping(255, 16), at_tick(3), 0.984375f},
        {"step -32768, period 1", stepping(-32768, 16), at_tick(9), 0.984375f},
        {"ticks saturate", stepping(4, 32), 1e12f, 0.96875f},  // 4294967295 mod 64 = 63
        {"rate", ScrollUv{{}, 0.25f, 32.0f, 0}, 5.0f, 0.25f},
        {"rate at time 0", ScrollUv{{}, 0.25f, 32.0f, 0}, 0.0f, 0.0f},
        {"negative rate", ScrollUv{{}, -0.25f, 32.0f, 0}, 1.0f, 0.75f},
        {"no size", stepping(4, 0.0f), at_tick(1), 0.0f},
        {"rate not a number", ScrollUv{{}, std::nanf(""), 32.0f, 0}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float o = dunevar::game::course_scroll_offset(c.scroll, c.t);
        EXPECT_FLOAT_EQ(o, c.offset);
        EXPECT_GE(o, 0.0f);
        // An offset of exactly 1 is not allowed; it has to wrap to 0.
        EXPECT_LT(o, 1.0f);
    }
}

TEST(CourseScroll, ShiftsTheMaterialEveryFrame) {
    engine::App app;
    game_test::add_scene_basics(app);
    auto& materials = *app.world().resource_mut<engine::Assets<engine::StandardMaterial>>();
    const engine::Handle<engine::StandardMaterial> river = materials.add(engine::StandardMaterial{});
    const engine::Handle<engine::StandardMaterial> gone = materials.add(engine::StandardMaterial{});
    const engine::AssetId<engine::StandardMaterial> gone_id = gone.id();
    app.world().spawn(ScrollUv{river, 0.0f, 32.0f, 4});
    app.world().spawn(ScrollUv{gone, 0.0f, 32.0f, 4});
    // The material is removed while an entity still refers to it, so the system has to pass over
    // that entity and still move the river.
    materials.remove(gone_id);
    app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::scroll_course_textures));

    // This is 0.05 s, the middle of tick 1, so the 1/30 s added later lands in the middle of tick
    // 2 and rounding cannot change the tick.
    game_test::step_time(app, at_tick(1));
    const auto& store = *app.world().resource<engine::Assets<engine::StandardMaterial>>();
    EXPECT_EQ(store.get(river)->uv_transform, engine::uv_translation({0.0f, -1.0f / 32.0f}));
    // The version is read between the two steps, so the comparison below covers the second change
    // alone.
    const auto version = store.version(river.id());
    game_test::step_time(app, 1.0f / 30.0f);
    EXPECT_EQ(store.get(river)->uv_transform, engine::uv_translation({0.0f, -2.0f / 32.0f}));
    EXPECT_GT(store.version(river.id()), version);  // marked changed for the renderer
}

}  // namespace
