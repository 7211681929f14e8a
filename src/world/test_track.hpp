#pragma once
// The layout of the test track: a closed course of straight approach,
// vertical loop, corkscrew and flat return, with one orientation frame per
// centre-line point so karts can follow road that leaves the horizontal.
// The course builder dresses it in road; the collision world keeps its frames.

#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "world/elements.hpp"

namespace dunevar::world {

struct TestTrackLayout {
    std::vector<glm::vec3> points;         // centre line in driving order; closes back to the first
    std::vector<TrackFrame> frames;        // one per point
    std::vector<CourseSection> sections;

    bool operator==(const TestTrackLayout&) const = default;
};

// The same layout on every call.
TestTrackLayout build_test_track_layout();

// Appends points at most 16 apart from the last point up to and including
// target, each with the up vector (0, 1, 0). `points` must not be empty.
void subdivide_test_segment(std::vector<glm::vec3>& points, std::vector<glm::vec3>& ups, glm::vec3 target);

// One frame per point of the closed centre line; ups are provisional up vectors.
std::vector<TrackFrame> compute_track_frames(std::span<const glm::vec3> points, std::span<const glm::vec3> ups);

}  // namespace dunevar::world
