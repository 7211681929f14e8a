#include "world/test_track.hpp"

#include <cmath>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

namespace {

using namespace dunevar::world;

void expect_near(glm::vec3 got, glm::vec3 want, float tol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

TEST(TestTrackLayout, SectionsAndLandmarks) {
    const TestTrackLayout l = build_test_track_layout();
    ASSERT_EQ(l.sections.size(), 4u);
    const std::pair<const char*, std::uint64_t> want[] = {
        {"Approach", 0}, {"Vertical loop", 138}, {"Corkscrew", 428}, {"Return bends", 658}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(l.sections[i].label, want[i].first);
        EXPECT_EQ(l.sections[i].first_node, want[i].second);
    }
    // 658 + three Bezier runs of 280, 423 and 289 points + 63 to the origin, less the repeat.
    ASSERT_EQ(l.points.size(), 1713u);
    ASSERT_EQ(l.frames.size(), l.points.size());

    EXPECT_EQ(l.points[0], glm::vec3(0, 0, 0));
    EXPECT_EQ(l.points[138], glm::vec3(0, 0, -2200));
    expect_near(l.points[138 + 120], {80, 1040, -2450}, 1e-3f);   // top of the loop
    expect_near(l.points[378], {160, 0, -2700}, 1e-3f);            // end of the loop
    expect_near(l.points[428], {160, 0, -3500}, 1e-3f);
    expect_near(l.points[428 + 90], {480, 0, -4600}, 1e-3f);       // middle of the corkscrew
    expect_near(l.points[658], {160, 0, -6500}, 1e-3f);
    EXPECT_NEAR(l.points.back().x, 0.0f, 1e-6f);
    EXPECT_NEAR(l.points.back().z, 1000.0f / 63.0f, 1e-3f);

    // The frames' up is the provisional up made square to the direction of
    // travel: upside down at the top of the loop and in the middle of the
    // corkscrew, where the road also climbs and falls.
    auto squared = [&](std::size_t i, glm::vec3 provisional) {
        const glm::vec3 f = l.frames[i].forward;
        const glm::vec3 u = provisional - f * glm::dot(provisional, f);
        return u / std::sqrt(glm::dot(u, u));
    };
    expect_near(l.frames[138 + 120].up, squared(138 + 120, {0, -1, 0}), 1e-4f);
    EXPECT_LT(l.frames[138 + 120].up.y, -0.99f);
    expect_near(l.frames[428 + 90].up, squared(428 + 90, {0, -1, 0}), 1e-4f);
    // Rolled a quarter turn where the corkscrew passes x = 320 on the way up.
    std::size_t quarter = 428;
    while (l.points[quarter].x < 320.0f) ++quarter;
    EXPECT_NEAR(l.points[quarter].y, 160.0f, 2.0f);
    EXPECT_GT(l.frames[quarter].up.x, 0.8f);
}

TEST(TestTrackLayout, FramesOnFlatRoadAndAcrossTheSeam) {
    const TestTrackLayout l = build_test_track_layout();
    const TrackFrame& f = l.frames[50];
    EXPECT_EQ(f.forward, glm::vec3(0, 0, -1));
    EXPECT_EQ(f.up, glm::vec3(0, 1, 0));
    EXPECT_EQ(f.side, glm::vec3(1, 0, 0));
    // Frame 0 runs from the last point to point 1.
    const glm::vec3 d = l.points[1] - l.points.back();
    expect_near(l.frames[0].forward, d / std::sqrt(glm::dot(d, d)), 1e-6f);
    for (const TrackFrame& fr : l.frames) {
        ASSERT_NEAR(glm::dot(fr.forward, fr.up), 0.0f, 1e-4f);
        ASSERT_NEAR(glm::dot(fr.side, fr.side), 1.0f, 1e-4f);
    }
    EXPECT_EQ(l, build_test_track_layout());
}

TEST(SubdivideTestSegment, StepsOfAtMostSixteen) {
    std::vector<glm::vec3> pts{{0, 0, 0}};
    std::vector<glm::vec3> ups{{0, 1, 0}};
    subdivide_test_segment(pts, ups, {0, 0, 0});
    EXPECT_EQ(pts.size(), 1u);
    subdivide_test_segment(pts, ups, {0, 0, -32});
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[1], glm::vec3(0, 0, -16));
    EXPECT_EQ(pts[2], glm::vec3(0, 0, -32));
    subdivide_test_segment(pts, ups, {0, 0, -32.5f});
    EXPECT_EQ(pts.size(), 4u);
    EXPECT_EQ(ups.size(), pts.size());
    EXPECT_EQ(ups.back(), glm::vec3(0, 1, 0));
}

TEST(SubdivideTestSegmentDeathTest, NeedsAStartingPoint) {
#ifdef NDEBUG
    GTEST_SKIP() << "contract checks are off";
#endif
    std::vector<glm::vec3> pts, ups;
    EXPECT_DEATH(subdivide_test_segment(pts, ups, {1, 0, 0}), "starting point");
}

}  // namespace
