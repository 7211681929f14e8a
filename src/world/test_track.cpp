/*
 * Grows two parallel lists, centre-line points and provisional up vectors, one piece at a time:
 * straights in even steps, the loop and corkscrew from formulas, the bends from Bezier curves.
 * Each piece continues from the last point laid, so the pieces must be added in driving order. The
 * lists must stay equally long, because the frames are worked out last, index by index, with the
 * points taken as a ring.
 */
#include "world/test_track.hpp"

#include <cassert>
#include <cmath>

#include <glm/geometric.hpp>

#include "base/arith.hpp"
#include "world/geometry_kit.hpp"
#include "world/rotation.hpp"

namespace dunevar::world {

namespace {

constexpr float tau = 6.2831855f;
constexpr glm::vec3 world_up{0.0f, 1.0f, 0.0f};

// The frames divide by the length unguarded: the layout has no repeated points.
glm::vec3 unit(glm::vec3 v) {
    return v / glm::length(v);
}

// The section starts at the last point already laid, its joint with the piece before, so this must
// be called before the section's own points are added, and never on an empty list.
CourseSection section_here(const char* label, const std::vector<glm::vec3>& points) {
    return CourseSection{label, points.size() - 1};
}

}  // namespace

void subdivide_test_segment(std::vector<glm::vec3>& points, std::vector<glm::vec3>& ups, glm::vec3 target) {
    assert(!points.empty() && "subdivide_test_segment needs a starting point");
    const glm::vec3 last = points.back();
    // One step per 16 units, rounded up: 2200 units give 137.5, so 138 steps of about 15.94. A
    // target equal to the last point adds nothing.
    const std::size_t n = base::sat_cast<std::size_t>(std::ceil(glm::length(target - last) * 0.0625f));
    for (std::size_t k = 1; k <= n; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(n);
        points.push_back(last * (1.0f - t) + target * t);
        ups.push_back(world_up);
    }
}

std::vector<TrackFrame> compute_track_frames(std::span<const glm::vec3> points, std::span<const glm::vec3> ups) {
    assert(points.size() == ups.size() && "one up vector per point");
    const std::size_t n = points.size();
    std::vector<TrackFrame> frames;
    frames.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t next = (i + 1) % n;
        // Adding n first keeps the unsigned index from wrapping below zero at i = 0.
        const std::size_t prev = (i + n - 1) % n;
        TrackFrame f;
        f.forward = unit(points[next] - points[prev]);
        // Heading along -z with up +y, this gives side +x. The up vector is then rebuilt, since
        // the provisional one need not be perpendicular to sloping road.
        f.side = unit(glm::cross(f.forward, ups[i]));
        f.up = unit(glm::cross(f.side, f.forward));
        frames.push_back(f);
    }
    return frames;
}

TestTrackLayout build_test_track_layout() {
    std::vector<glm::vec3> points{glm::vec3{0.0f}};
    std::vector<glm::vec3> ups{world_up};
    std::vector<CourseSection> sections{CourseSection{"Approach", 0}};

    subdivide_test_segment(points, ups, glm::vec3{0.0f, 0.0f, -2200.0f});

    // A loop of radius 520 that drifts 160 sideways along a smoothstep.
    sections.push_back(section_here("Vertical loop", points));
    // Starts at 1 because the joint is already laid. Halfway, a is pi: the point is (80, 1040,
    // -2450) and up points straight down, into the loop.
    for (int k = 1; k <= 240; ++k) {
        const float t = static_cast<float>(k) / 240.0f;
        const float a = tau * t;
        points.push_back(glm::vec3{160.0f * t * t * (3.0f - 2.0f * t), 520.0f * (1.0f - std::cos(a)),
                                   -2200.0f - 520.0f * std::sin(a) - 500.0f * t});
        ups.push_back(quat_rotate(quat_about_x(a), world_up));
    }
    subdivide_test_segment(points, ups, glm::vec3{160.0f, 0.0f, -3500.0f});

    // One turn around x = 320, y = 0 while the road rolls once about itself.
    sections.push_back(section_here("Corkscrew", points));
    for (int k = 1; k <= 180; ++k) {
        const float t = static_cast<float>(k) / 180.0f;
        // The smoothstep is flat at both ends, so the turn eases in and out of the straights.
        // Halfway, u is pi and the road is upside down at x = 480.
        const float u = tau * t * t * (3.0f - 2.0f * t);
        points.push_back(glm::vec3{(1.0f - std::cos(u)) * 160.0f + 160.0f, 160.0f * std::sin(u),
                                   -2200.0f * t - 3500.0f});
        ups.push_back(quat_rotate(quat_about_z(-u), world_up));
    }
    subdivide_test_segment(points, ups, glm::vec3{160.0f, 0.0f, -6500.0f});

    sections.push_back(section_here("Return bends", points));
    const glm::vec3 bends[3][4] = {
        {{160, 0, -6500}, {160, 0, -8000}, {2200, 0, -8000}, {2200, 0, -6500}},  // hairpin over to x = 2200
        {{2200, 0, -6500}, {2200, 500, -3500}, {2200, 500, -1000}, {2200, 0, 1000}},  // long crest
        {{2200, 0, 1000}, {2200, 0, 2500}, {0, 0, 2500}, {0, 0, 1000}},  // hairpin back to the start line
    };
    for (const auto& b : bends) {
        append_bezier_points(points, b[0], b[1], b[2], b[3]);
        while (ups.size() < points.size()) ups.push_back(world_up);
    }
    subdivide_test_segment(points, ups, glm::vec3{0.0f});

    // The last point repeats the first: the loop closes by itself.
    if (!points.empty()) {
        points.pop_back();
        ups.pop_back();
    }
    TestTrackLayout layout;
    // Must run before the points are moved out below.
    layout.frames = compute_track_frames(points, ups);
    layout.points = std::move(points);
    layout.sections = std::move(sections);
    return layout;
}

}  // namespace dunevar::world
