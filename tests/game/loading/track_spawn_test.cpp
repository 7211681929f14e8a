// Track and item-box spawning over frames in a null-renderer game app: the
// batch sizes, the order chunks-then-props, the components a chunk gets,
// the item boxes with their floor probe and parts, and the jobs' removal.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/hierarchy.hpp"
#include "engine/query.hpp"
#include "engine/state.hpp"
#include "engine/visibility.hpp"
#include "game/common/components.hpp"
#include "game/game_test_app.hpp"
#include "game/loading/track_spawn.hpp"
#include "game/loading_fixtures.hpp"
#include "game/water/water_material.hpp"

namespace {

using namespace dunevar::game;
using namespace dunevar::game::loading;
using engine::Entity;
using engine::Query;
using engine::With;

// Feeds spawn jobs to a game app as resources and checks what each update makes of them. A test
// builds a prepared course or a list of box points, inserts the job and calls update; one batch is
// spawned per frame, and the job resource goes away with its last batch or when the screen
// changes. The helpers count entities in the whole world, so the exact numbers hold only while no
// other course or boxes are present. Entities carry the job's screen, which is what removes them
// when that screen is left.
struct SpawnApp {
    std::unique_ptr<engine::App> app;

    explicit SpawnApp(Screen screen) {
        GameSetup setup;
        setup.args = {"dunevar"};
        setup.content = game_test::small_content();
        app = game_test::make_game_app(std::move(setup));
        // The first update runs before any screen change, so the app has started up when go_to
        // sets the next screen.
        app->update();
        go_to(screen);
    }
    engine::World& w() { return app->world(); }
    void go_to(Screen screen) {
        // The course has to be in the cache before the switch, because entering Race looks for it
        // there.
        if (screen == Screen::Race) game_test::cache_race_course(*app);
        w().resource_mut<engine::NextState<Screen>>()->set(screen);
        app->update();
        // Only the spawning is under test: the race the set-up made stays still.
        if (screen == Screen::Race) w().remove_resource<dunevar::game::ActiveRace>();
    }
    // Each call adds a new empty mesh and a new default material, so two parts never share handles
    // unless the caller reuses one, as prepared() does.
    dunevar::game::PartAssets part() {
        return {w().resource_mut<engine::Assets<engine::Mesh>>()->add(engine::Mesh{}),
                w().resource_mut<engine::Assets<engine::StandardMaterial>>()->add(engine::StandardMaterial{})};
    }
    // `chunks` plain chunks over `course`.
    std::shared_ptr<PreparedCourse> prepared(std::size_t chunks, dunevar::world::Course course) {
        auto p = std::make_shared<PreparedCourse>();
        const dunevar::game::PartAssets shared = part();
        for (std::size_t i = 0; i < chunks; ++i) {
            PreparedChunk c;
            c.mesh = shared.mesh;
            c.material = shared.material;
            // Ids count up from 0 in list order; tests that need a special id overwrite it before
            // inserting the job.
            c.chunk_id = static_cast<std::uint32_t>(i);
            p->chunks.push_back(c);
        }
        // The collision world is built from the course before the next line moves the course away;
        // in the other order it would be built from a moved-from object.
        p->collision = std::make_shared<dunevar::world::CollisionWorld>(dunevar::world::build_collision_world(course));
        p->course = std::make_shared<dunevar::world::Course>(std::move(course));
        return p;
    }
    // Counts chunks of any job and screen, so a course left over from an earlier job would show up
    // here too.
    std::size_t chunks() { return Query<Entity, With<CourseChunk>>(w()).count(); }
    std::size_t props() { return Query<Entity, With<scenery::SceneProp>>(w()).count(); }
    std::size_t boxes() { return Query<Entity, With<ItemBox>>(w()).count(); }
};

// A course with `props` static props of model 0 over the usual floor.
dunevar::world::Course course_with_props(std::size_t props) {
    // The base course has no meshes, only its floor, so props are the only scenery in it. They all
    // share the single model added below.
    dunevar::world::Course course = game_test::chunked_course(0);
    course.models.push_back({});
    course.models[0].meshes.push_back(game_test::course_mesh(3));
    course.props.resize(props);
    for (auto& p : course.props) p.models = {0};
    return course;
}

TEST(TrackSpawn, ChunksGoOutInBatchesOf192ThenThePropsInBatchesOf96) {
    struct Case {
        const char* name;
        std::size_t chunks;
        std::size_t props;
        std::vector<std::pair<std::size_t, std::size_t>> after_frames;  // chunks, props
        std::size_t job_frames;  // frames until the job is gone
    };
    // 400 chunks go out as 192, 192 and 16. The third frame finishes the chunks and still places a
    // full batch of 96 props, so the two limits are counted separately; the last 4 props follow in
    // the fourth. An empty job also takes one update to disappear.
    const Case cases[] = {
        {"400 chunks: props start in the third frame", 400, 100, {{192, 0}, {384, 0}, {400, 96}, {400, 100}}, 4},
        {"no props: the job goes with the last chunks", 150, 0, {{150, 0}}, 1},
        {"nothing at all", 0, 0, {{0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnApp s(Screen::Race);
        s.w().insert_resource(TrackSpawnJob{{}, s.prepared(c.chunks, course_with_props(c.props)), 0, 0, Screen::Race});
        for (std::size_t f = 0; f < c.after_frames.size(); ++f) {
            s.app->update();
            EXPECT_EQ(s.chunks(), c.after_frames[f].first) << "frame " << f + 1;
            EXPECT_EQ(s.props(), c.after_frames[f].second) << "frame " << f + 1;
            // The job must exist after every frame before `job_frames` and be gone after that one,
            // so removal is checked as neither early nor late.
            EXPECT_EQ(s.w().has_resource<TrackSpawnJob>(), f + 1 < c.job_frames) << "frame " << f + 1;
        }
    }
}

TEST(TrackSpawn, AChunkScrollsOrIsWaterByItsValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float rate;
        std::uint16_t second;
        bool water;
        bool scrolls;
    };
    // NaN compares unequal to zero, so it counts as a moving rate. Water takes precedence over
    // both scroll values: with rate 0.5 and second scroll 9 the chunk gets no ScrollUv, and the
    // rate becomes the speed of its water surface instead.
    const Case cases[] = {
        {"still", 0.0f, 0, false, false},       {"scrolling", -0.5f, 0, false, true},
        {"second scroll only", 0.0f, 2, false, true}, {"a NaN rate scrolls", nan, 0, false, true},
        {"water never scrolls", 0.5f, 9, true, false},   {"still water", 0.0f, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnApp s(Screen::Race);
        auto prepared = s.prepared(1, course_with_props(0));
        prepared->chunks[0].scroll_rate = c.rate;
        prepared->chunks[0].texture_height = 32.0f;
        prepared->chunks[0].second_scroll = c.second;
        prepared->chunks[0].water = c.water;
        prepared->chunks[0].chunk_id = 42;
        s.w().insert_resource(TrackSpawnJob{{}, prepared, 0, 0, Screen::Race});
        s.app->update();
        const Entity e = Query<Entity, With<CourseChunk>>(s.w()).single().value();
        EXPECT_EQ(s.w().get<CourseChunk>(e)->id, 42);
        EXPECT_EQ(s.w().get<engine::StateScoped<Screen>>(e)->value, Screen::Race);
        EXPECT_FALSE(s.w().has<MenuCourse>(e));
        // The pointer is null when the chunk has no such component, which is the expected result
        // for still chunks and for water.
        const ScrollUv* scroll = s.w().get<ScrollUv>(e);
        EXPECT_EQ(scroll != nullptr, c.scrolls);
        if (scroll) {
            EXPECT_EQ(scroll->material, prepared->chunks[0].material);
            EXPECT_EQ(scroll->texture_size, 32.0f);
            // The unsigned 16-bit value is taken over as a signed step, so 65535 would become -1;
            // the 2 used here is the same in both.
            EXPECT_EQ(scroll->step, static_cast<std::int16_t>(c.second));
        }
        // The water system turns the marked chunk into water on layer 2.
        const dunevar::game::water::WaterSurface* surface = s.w().get<dunevar::game::water::WaterSurface>(e);
        ASSERT_EQ(surface != nullptr, c.water);
        if (surface) {
            EXPECT_EQ(surface->speed, c.rate);
        }
        const engine::RenderLayers* layers = s.w().get<engine::RenderLayers>(e);
        // A chunk without any RenderLayers component counts as not being on layer 2, so the plain
        // chunks pass without one.
        EXPECT_EQ(layers && *layers == engine::RenderLayers::layer(2), c.water);
        EXPECT_EQ(s.w().has<engine::MeshMaterial3d<dunevar::game::water::WaterMaterial>>(e), c.water);
    }
}

TEST(TrackSpawn, AChunkOutsideEveryDrawListIsAlwaysShown) {
    SpawnApp s(Screen::Race);
    auto prepared = s.prepared(1, course_with_props(0));
    // This reserved id is turned into -1 in the component, while an ordinary id such as 42 is
    // carried over unchanged.
    prepared->chunks[0].chunk_id = dunevar::world::no_list_id;
    s.w().insert_resource(TrackSpawnJob{{}, prepared, 0, 0, Screen::Race});
    s.app->update();
    EXPECT_EQ(Query<const CourseChunk>(s.w()).single().value().id, -1);
}

TEST(TrackSpawn, TheMenuCourseIsMarkedAndAScreenChangeEndsTheJobAndItsEntities) {
    SpawnApp s(Screen::Menu);
    s.w().insert_resource(TrackSpawnJob{{}, s.prepared(300, course_with_props(1)), 0, 0, Screen::Menu});
    s.app->update();
    EXPECT_EQ(s.chunks(), 192u);
    EXPECT_EQ((Query<Entity, With<CourseChunk>, With<MenuCourse>>(s.w()).count()), 192u);
    // The second frame spawns the remaining 108 chunks and, with room left for props, the single
    // prop too.
    s.app->update();
    EXPECT_EQ((Query<Entity, With<scenery::SceneProp>, With<MenuCourse>>(s.w()).count()), 1u);

    // A second Menu job is queued on top of the finished course, and the screen changes in its
    // first update. Zero chunks afterwards means that the 300 old ones were removed and that the
    // new job spawned nothing on the wrong screen.
    s.w().insert_resource(TrackSpawnJob{{}, s.prepared(300, course_with_props(1)), 0, 0, Screen::Menu});
    s.go_to(Screen::Loading);
    EXPECT_FALSE(s.w().has_resource<TrackSpawnJob>()) << "the screen no longer matches";
    EXPECT_EQ(s.chunks(), 0u) << "a half-built course leaves with its screen";
    EXPECT_EQ(s.props(), 0u);
}

ItemBoxJob box_job(SpawnApp& s, std::size_t points) {
    ItemBoxJob job;
    // Box i stands at x = i and z = 0, so its id alone gives the expected position, floor and
    // angles.
    for (std::size_t i = 0; i < points; ++i) job.points.push_back({static_cast<float>(i), 5.0f, 0.0f});
    job.cube_parts = {s.part(), s.part()};
    job.mark_parts = {s.part()};
    // The part counts differ between the two pieces, so a mix-up of their order shows in the
    // number of children.
    job.piece_parts = {{s.part()}, {s.part(), s.part()}};
    std::vector<dunevar::world::CollisionTri> floor;
    support::push_floor_rect(floor, -1.0f, -10.0f, 20.0f, 10.0f, 2.0f);  // x 20 and beyond: a gap
    job.collision = std::make_shared<dunevar::world::CollisionWorld>(support::world_of(floor));
    // Course 3 has the ordinary placement, an offset of 20.784 and a scale of 2.4, which the
    // expected values in the spawn test rely on.
    const ItemBoxPlacement placement = item_box_placement(3);
    job.height_offset = placement.height_offset;
    job.scale = placement.scale;
    return job;
}

TEST(ItemBoxSpawn, ThirtyTwoBoxesAFrameEachOnTheFloorWithItsParts) {
    SpawnApp s(Screen::Race);
    s.w().insert_resource(box_job(s, 40));
    s.app->update();
    EXPECT_EQ(s.boxes(), 32u);
    EXPECT_TRUE(s.w().has_resource<ItemBoxJob>());
    s.app->update();
    EXPECT_EQ(s.boxes(), 40u);
    EXPECT_FALSE(s.w().has_resource<ItemBoxJob>()) << "removed in the frame of the last boxes";

    // The query's order is not relied on: boxes are sorted in by id. With 40 boxes, an id used
    // twice would leave an empty slot, which the loop at the end finds.
    std::vector<const ItemBox*> by_index(40, nullptr);
    for (auto [e, box] : Query<Entity, const ItemBox>(s.w())) {
        // Stops before an id out of range could write past the end of the vector.
        ASSERT_LT(box.id, 40u);
        by_index[box.id] = &box;
        const float x = static_cast<float>(box.id);
        const engine::Transform* t = s.w().get<engine::Transform>(e);
        const float floor = x <= 20.0f ? 2.0f : 5.0f;  // over the gap: the point's own height
        EXPECT_EQ(box.floor, floor) << box.id;
        // The offset is added to the probed floor, not to the point: box 3 hangs at 2 + 20.784,
        // while box 30, with no floor below, starts from its own height of 5.
        EXPECT_EQ(t->translation, glm::vec3(x, floor + 20.784f, 0.0f)) << box.id;
        EXPECT_EQ(t->scale, glm::vec3(2.4f));
        // The starting angles follow from the position, so they are the same in each run: box 0
        // gets 0, 3 and 0. The middle one is 3 for all boxes here, since the cosine of 0 is 1.
        EXPECT_EQ(glm::vec3(box.angles[0], box.angles[1], box.angles[2]),
                  glm::vec3(3.0f * std::sin(x), 3.0f * std::cos(0.0f), 3.0f * std::sin(x)));
        EXPECT_EQ(box.timer, 0.0f);
        EXPECT_EQ(box.state, ItemBox::Idle);
        EXPECT_EQ(s.w().get<engine::StateScoped<Screen>>(e)->value, Screen::Race);
    }
    for (std::size_t i = 0; i < by_index.size(); ++i) EXPECT_TRUE(by_index[i]) << "index " << i;
}

TEST(ItemBoxSpawn, TheBoxTreeIsCubeMarkAndHiddenPiecesInOrder) {
    SpawnApp s(Screen::Race);
    s.w().insert_resource(box_job(s, 1));
    s.app->update();
    const Entity box = Query<Entity, With<ItemBox>>(s.w()).single().value();
    const engine::Children* children = s.w().get<engine::Children>(box);
    ASSERT_TRUE(children);
    // One cube, one mark and two pieces. The size is asserted before the list is indexed, as a
    // shorter list would be read past its end.
    ASSERT_EQ(children->size(), 4u);
    // An entity without a Children component counts as having none, so a missing part gives a
    // failed comparison instead of a null access.
    const auto kids = [&](Entity e) {
        const engine::Children* c = s.w().get<engine::Children>(e);
        return c ? c->size() : 0u;
    };
    const auto list = children->get();
    const Entity cube = list[0], mark = list[1], piece0 = list[2], piece1 = list[3];
    EXPECT_TRUE(s.w().has<BoxCube>(cube));
    EXPECT_EQ(kids(cube), 2u);
    EXPECT_TRUE(s.w().has<BoxMark>(mark));
    EXPECT_EQ(kids(mark), 1u);
    EXPECT_EQ(s.w().get<BoxPiece>(piece0)->piece, 0u);
    EXPECT_EQ(s.w().get<BoxPiece>(piece1)->piece, 1u);
    EXPECT_EQ(kids(piece1), 2u);
    // The pieces start hidden while the cube takes its visibility from the box.
    EXPECT_EQ(*s.w().get<engine::Visibility>(piece0), engine::Visibility::Hidden);
    EXPECT_EQ(*s.w().get<engine::Visibility>(cube), engine::Visibility::Inherited);
}

TEST(ItemBoxSpawn, LeavingTheRaceDropsTheQueuedBoxes) {
    for (Screen to : {Screen::Menu, Screen::Restart}) {
        SCOPED_TRACE(screen_name(to));
        SpawnApp s(Screen::Race);
        s.w().insert_resource(box_job(s, 40));
        // One update leaves 32 boxes in the world and 8 in the job, so both the spawned and the
        // queued ones have to go.
        s.app->update();
        s.go_to(to);
        EXPECT_FALSE(s.w().has_resource<ItemBoxJob>());
        EXPECT_EQ(s.boxes(), 0u);
    }
}

TEST(ItemBoxSpawn, TheSmallCoursesHangTheirBoxesLowerAndSmaller) {
    for (std::uint64_t course : {20u, 24u}) {
        EXPECT_EQ(item_box_placement(course).height_offset, 13.0f);
        EXPECT_EQ(item_box_placement(course).scale, 1.3f);
    }
    // 19 and 25 lie just outside the two small courses, so a comparison that reaches one course
    // too far in either direction fails here.
    for (std::uint64_t course : {0u, 19u, 25u}) {
        EXPECT_EQ(item_box_placement(course).height_offset, 20.784f);
        EXPECT_EQ(item_box_placement(course).scale, 2.4f);
    }
}

}  // namespace
