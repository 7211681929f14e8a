#pragma once
// Paths for the path simulation: waypoints resampled to points at most 1 m
// apart, each with its tangent, left normal, curvature and station (distance
// along the path), queries along and across the path, and two built-in paths.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "wheelbase/vec2.hpp"

namespace wheelbase::sim {

struct SimPathPoint {
    Vec2 position{};  // m
    Vec2 tangent{};   // unit direction of travel
    Vec2 normal{};    // left normal (-tangent.y, tangent.x)
    float curvature = 0;  // 1/m, never negative
    float station_m = 0;  // distance along the path from its first point
};

struct SimPath {
    std::string name;
    std::vector<SimPathPoint> points;  // ordered by station
    float total_length_m = 0;          // the closing segment included on a circuit
    bool closed = false;               // the last waypoint joins the first
};

// Refused with "Path requires at least 2 waypoints" for fewer than two, and
// for a waypoint that is not finite. A closed path whose waypoints all
// coincide has no points.
base::Result<SimPath> new_sim_path(std::string_view name, std::span<const Vec2> waypoints, bool closed);

// The point at station + offset: wrapped around a circuit, held at the end of
// an open path, interpolated between points. The path must have points.
SimPathPoint sample_sim_path(const SimPath& path, float station, float offset);

struct PathLocation {
    std::size_t index = 0;  // nearest point
    float lateral_m = 0;    // along that point's normal, positive to the left
    float station_m = 0;    // that point's station
};

// The nearest point, searched around the hint first (100 ahead, 15 behind)
// and over the whole path when that finds nothing within 10 m.
std::optional<PathLocation> locate_on_sim_path(const SimPath& path, float x, float y, std::size_t hint);

// Largest curvature at ten stations spread over the range ahead, at least 0.
float peak_curvature_ahead(const SimPath& path, float station, float range);

// "Dynamic Straight With Turns": open, three turns between straights.
SimPath dynamic_straight_with_turns();
// "Hypothetical Grand Prix Circuit": closed, four right-hand turns of 40 m.
SimPath hypothetical_grand_prix_circuit();

}  // namespace wheelbase::sim
