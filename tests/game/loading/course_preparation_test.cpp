// Background course preparation: the task, the slices of asset creation,
// the cache of two most recently used courses, failures, and the chunks'
// textures, materials and scroll values.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/common/rom_assets.hpp"
#include "game/game_test_app.hpp"
#include "game/loading/course_preparation.hpp"
#include "game/loading_fixtures.hpp"
#include "support/fake_sources.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar::game::loading;
using dunevar::world::Course;
using game_test::PreparationRig;

// Course i has i + 1 chunks of three vertices; course 5 fails.
std::shared_ptr<support::FakeCourseSource> counted_courses() {
    auto source = std::make_shared<support::FakeCourseSource>();
    source->names = {"A", "B", "C", "D", "E", "F"};
    // The chunk count differs for each course, so a test can tell from the result which course was
    // built.
    source->build = [](std::size_t index) -> base::Result<Course> {
        if (index == 5) return base::fail("course {} cannot be built", index);
        return game_test::chunked_course(index + 1);
    };
    return source;
}

// Gives the course indices in the order of the cache, with the next one to be dropped in front.
std::vector<std::uint64_t> cached(const CoursePreparation& p) {
    std::vector<std::uint64_t> out;
    for (const auto& e : p.finished) out.push_back(e.first);
    return out;
}

// Requests a course and runs frames until the work has come to rest, whether the course was built
// or failed.
void prepare(PreparationRig& rig, CoursePreparation& p, const std::shared_ptr<support::FakeCourseSource>& source,
             std::uint64_t course) {
    p.requested = course;
    rig.settle(p, source);
}

TEST(CoursePreparation, PreparesTheRequestedCourseOnATaskAndFindsItByIndex) {
    PreparationRig rig;
    auto source = counted_courses();
    CoursePreparation p;
    EXPECT_EQ(course_preparation_text(p, 2), "Preparing track…") << "before anything started";

    p.requested = 2;
    // A single frame starts the task but cannot finish the course, so the running state can be
    // checked before settle takes it to the end.
    rig.step(p, source);
    ASSERT_TRUE(p.in_flight);
    EXPECT_EQ(p.in_flight->first, 2u);
    EXPECT_EQ(course_preparation_text(p, 2), "Preparing track…") << "while the task runs";
    EXPECT_FALSE(find_prepared_course(p, 2));

    rig.settle(p, source);
    EXPECT_EQ(course_preparation_text(p, 2), "");
    const auto prepared = find_prepared_course(p, 2);
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->chunks.size(), 3u);
    EXPECT_EQ(prepared->chunks[1].chunk_id, 1u);
    // The mesh handle must lead to a stored asset, which shows that the meshes were really created
    // and not just listed.
    EXPECT_TRUE(rig.meshes.get(prepared->chunks[0].mesh));
    EXPECT_EQ(prepared->chunks[0].material, prepared->chunks[2].material) << "one material key, one material";
    EXPECT_TRUE(prepared->course && prepared->collision);
    EXPECT_EQ(prepared->bounds.centre, glm::vec3(0.0f));

    // The request for course 2 is still set, so this frame would build it again if the cache were
    // not consulted first.
    rig.step(p, source);
    EXPECT_FALSE(p.in_flight) << "a cached course starts nothing";
    EXPECT_EQ(source->built, (std::vector<std::size_t>{2}));
    EXPECT_FALSE(find_prepared_course(p, 4)) << "a miss changes nothing";
    EXPECT_EQ(cached(p), (std::vector<std::uint64_t>{2}));
}

TEST(CoursePreparation, KeepsTheTwoMostRecentlyUsedCourses) {
    struct Case {
        const char* name;
        // The offset of one is needed because 0 has no negative: looking up course 0 is written as
        // -1, and course 2 would be -3.
        std::vector<std::int64_t> steps;  // a course to prepare, or -1 - course to look up
        std::vector<std::uint64_t> left;  // least recently used first
    };
    // In the second case the look-up turns the order 0, 1 into 1, 0, so course 2 pushes out course
    // 1. In the third, a request for a cached course does not count as a use, and the order stays
    // 0, 1.
    const Case cases[] = {
        {"the oldest goes", {0, 1, 2}, {1, 2}},
        {"a look-up makes a course the newest", {0, 1, -1 - 0, 2}, {0, 2}},
        {"preparing a cached course again changes nothing", {0, 1, 0}, {0, 1}},
        {"one course", {3}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparationRig rig;
        auto source = counted_courses();
        CoursePreparation p;
        for (std::int64_t s : c.steps) {
            if (s >= 0) {
                prepare(rig, p, source, static_cast<std::uint64_t>(s));
            } else {
                EXPECT_TRUE(find_prepared_course(p, static_cast<std::uint64_t>(-1 - s)));
            }
        }
        EXPECT_EQ(cached(p), c.left);
    }
}

TEST(CoursePreparation, AFailedCourseIsReportedAndNotTriedAgainWhileItIsTheRecordedFailure) {
    game_test::LogCapture log;
    PreparationRig rig;
    auto source = counted_courses();
    CoursePreparation p;
    prepare(rig, p, source, 5);
    ASSERT_TRUE(p.failure);
    EXPECT_EQ(course_preparation_text(p, 5), "Track could not load: course 5 cannot be built");
    // Exactly one line is expected, because a failure logged again in each frame would flood the
    // log.
    EXPECT_EQ(log.count_containing("Preparing course 5 failed: course 5 cannot be built"), 1u);
    EXPECT_FALSE(p.in_flight || p.staged);

    // Course 5 is still requested here, so only the recorded failure keeps it from being started
    // in each of these frames.
    for (int i = 0; i < 3; ++i) rig.step(p, source);
    EXPECT_EQ(source->built, (std::vector<std::size_t>{5})) << "no retry";

    prepare(rig, p, source, 1);
    EXPECT_TRUE(find_prepared_course(p, 1)) << "other courses still prepare";
    EXPECT_EQ(course_preparation_text(p, 5), "Track could not load: course 5 cannot be built");

    // Another failure replaces the record; then course 5 may be tried again.
    source->build = [](std::size_t index) -> base::Result<Course> { return base::fail("broken {}", index); };
    // There is room for one failure. Recording course 3 forgets course 5, whose text goes back to
    // preparing and which is built a second time below.
    prepare(rig, p, source, 3);
    EXPECT_EQ(course_preparation_text(p, 3), "Track could not load: broken 3");
    EXPECT_EQ(course_preparation_text(p, 5), "Preparing track…");
    prepare(rig, p, source, 5);
    // The list holds every build in order, so course 5 appears twice: once at the start and once
    // after its record was replaced.
    EXPECT_EQ(source->built, (std::vector<std::size_t>{5, 1, 3, 5}));
}

TEST(CoursePreparation, AssetsAreMadeInBoundedSlices) {
    struct Case {
        const char* name;
        std::size_t chunks;
        std::size_t vertices;
        std::chrono::microseconds tick;  // clock advance per reading
        std::vector<std::string> texts;  // after each frame that slices
    };
    // Percentages are finished chunks over all chunks, rounded down: 128 of 300 gives 42, and 256
    // gives 85. Five chunks of 12,288 vertices make 61,440; a sixth would pass 65,536, so 5 of 12
    // gives 41. With 1.5 ms per clock reading two chunks fit in a frame, so 2 of 5 gives 40.
    const Case cases[] = {
        {"128 chunks a frame", 300, 3, std::chrono::microseconds{0},
         {"Loading track… 42%", "Loading track… 85%", ""}},
        {"65,536 vertices a frame", 12, 12288, std::chrono::microseconds{0},
         {"Loading track… 41%", "Loading track… 83%", ""}},
        {"3 ms a frame, checked before each chunk", 5, 3, std::chrono::microseconds{1500},
         {"Loading track… 40%", "Loading track… 80%", ""}},
        {"no chunks: finished in the frame it is staged", 0, 3, std::chrono::microseconds{0}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparationRig rig;
        rig.tick = c.tick;
        auto source = std::make_shared<support::FakeCourseSource>();
        source->build = [&c](std::size_t) -> base::Result<Course> {
            return game_test::chunked_course(c.chunks, c.vertices);
        };
        CoursePreparation p;
        p.requested = 0;
        rig.step(p, source);
        // Waiting for the task first makes the next frame the one that slices. Otherwise a varying
        // number of preparing texts would come before the expected ones.
        PreparationRig::await_task(p);
        std::vector<std::string> texts;
        // The body must run at least once, because a course without chunks is staged and finished
        // within a single step and is no longer staged when the condition is checked.
        do {
            rig.step(p, source);
            texts.push_back(course_preparation_text(p, 0));
        } while (p.staged);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(find_prepared_course(p, 0)->chunks.size(), c.chunks);
    }
}

TEST(CoursePreparation, ANewSelectionWaitsForTheCourseInFlight) {
    PreparationRig rig;
    auto source = counted_courses();
    CoursePreparation p;
    p.requested = 0;
    rig.step(p, source);
    ASSERT_TRUE(p.in_flight);
    // Changing the request does not cancel the running task. Course 0 is still finished and
    // cached, and can be used if the player goes back to it.
    p.requested = 1;
    PreparationRig::await_task(p);
    rig.step(p, source);  // course 0 is staged, sliced and finished; course 1 starts in the same frame
    EXPECT_EQ(cached(p), (std::vector<std::uint64_t>{0}));
    ASSERT_TRUE(p.in_flight);
    EXPECT_EQ(p.in_flight->first, 1u);
    rig.settle(p, source);
    EXPECT_EQ(cached(p), (std::vector<std::uint64_t>{0, 1}));
}

TEST(CoursePreparation, ChunksShareImagesAndMaterialsByKeyAndScrollByTheirTextureHeight) {
    using dunevar::world::AlphaMode;
    using dunevar::world::MaterialKey;
    using dunevar::world::WrapMode;
    // Unset for this test, because the image sizes checked below expect textures to be enlarged
    // and the surrounding environment could say otherwise.
    const support::EnvOverride classic{dunevar::game::classic_textures_env, std::nullopt};
    MaterialKey plain;
    plain.texture = 0;
    // Differs from the plain key in its scroll values alone, so it must share the image but not
    // the material.
    MaterialKey scrolling = plain;
    scrolling.scroll = -8;
    scrolling.scroll_alt = 3;
    MaterialKey mirrored = plain;
    mirrored.wrap_s = WrapMode::Mirror;
    MaterialKey flat;  // texture 1 has no rows
    flat.texture = 1;
    flat.scroll = 5;
    // This key and the glass one name no texture, so they add no images to the count below.
    MaterialKey decal;
    decal.decal = 1;
    decal.alpha = AlphaMode::Cutout;
    MaterialKey glass;
    glass.alpha = AlphaMode::Translucent;

    auto source = std::make_shared<support::FakeCourseSource>();
    source->build = [&](std::size_t) -> base::Result<Course> {
        Course course = game_test::chunked_course(0);
        course.textures = {game_test::texture(8, 16), game_test::texture(4, 0)};
        // Chunks keep the order of the meshes, so the indices below follow this list. The plain
        // key comes twice, as chunks 0 and 6, to show that materials are shared.
        for (const MaterialKey& k : {plain, scrolling, mirrored, flat, decal, glass, plain})
            course.meshes.push_back(game_test::course_mesh(3, k));
        return course;
    };
    PreparationRig rig;
    CoursePreparation p;
    prepare(rig, p, source, 0);
    const auto prepared = find_prepared_course(p, 0);
    ASSERT_TRUE(prepared);
    const auto& ch = prepared->chunks;
    ASSERT_EQ(ch.size(), 7u);
    const auto image_of = [&](std::size_t i) { return rig.materials.get(ch[i].material)->base_color_texture; };

    EXPECT_EQ(ch[0].material, ch[6].material);
    EXPECT_FALSE(ch[0].material == ch[1].material) << "a different scroll needs its own material";
    EXPECT_EQ(image_of(0), image_of(1)) << "same texture and addressing: one image";
    EXPECT_FALSE(image_of(0) == image_of(2)) << "other addressing: another image";
    EXPECT_EQ(rig.images.get(image_of(2))->sampler.address_u, engine::AddressMode::MirrorRepeat);
    EXPECT_EQ(rig.images.get(image_of(0))->sampler.address_u, engine::AddressMode::Repeat);
    // The three are texture 0 repeated, texture 0 mirrored, and texture 1, which gets an image
    // even though it has no rows.
    EXPECT_EQ(rig.images.size(), 3u);
    // A small one-colour course texture is drawn four times larger.
    EXPECT_EQ(rig.images.get(image_of(0))->width, 32u);
    EXPECT_EQ(rig.images.get(image_of(0))->height, 64u);

    // This is the height of the course's own texture, not the 64 rows of the enlarged image. The
    // scroll rate is divided by it, so a scroll of -8 becomes -8 / 16 = -0.5.
    EXPECT_EQ(ch[0].texture_height, 16.0f);
    EXPECT_EQ(ch[0].scroll_rate, 0.0f);
    EXPECT_EQ(ch[1].scroll_rate, -0.5f);
    // The second scroll value is passed on as it is, without division by the height.
    EXPECT_EQ(ch[1].second_scroll, 3u);
    EXPECT_EQ(ch[3].texture_height, 1.0f) << "a texture without rows divides by 1";
    EXPECT_EQ(ch[3].scroll_rate, 5.0f);
    EXPECT_EQ(ch[4].texture_height, 1.0f) << "untextured";

    const engine::StandardMaterial& m0 = *rig.materials.get(ch[0].material);
    EXPECT_TRUE(m0.unlit && m0.double_sided && m0.fog_enabled);
    // No cull mode means that both sides of a face are drawn, which goes with the double-sided
    // flag above.
    EXPECT_FALSE(m0.cull_mode);
    EXPECT_EQ(m0.alpha_mode, engine::AlphaMode::opaque());
    EXPECT_EQ(m0.depth_bias, 0.0f);
    const engine::StandardMaterial& m4 = *rig.materials.get(ch[4].material);
    // The bias comes from the decal value of 1, while the plain material has 0. It keeps a decal
    // apart in depth from the surface it lies on.
    EXPECT_EQ(m4.depth_bias, 40.0f);
    // Cutout becomes a mask with a threshold of 0.5, while translucent surfaces are blended, as
    // the last check shows.
    EXPECT_EQ(m4.alpha_mode, engine::AlphaMode::mask(0.5f));
    EXPECT_FALSE(m4.base_color_texture);
    EXPECT_EQ(rig.materials.get(ch[5].material)->alpha_mode, engine::AlphaMode::blend());
}

}  // namespace
