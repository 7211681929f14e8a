/*
 * Builds sampled paths from waypoints and answers queries on them. new_sim_path checks the
 * waypoints, lays points segment by segment while a running total supplies the stations, and
 * derives curvature last, because that needs the finished tangents of neighbouring points.
 * Sampling relies on stations in ascending order for its binary search, while locating compares
 * distances by index, starting from the caller's hint. The two built-in paths are waypoint lists
 * passed through the same builder.
 */
#include "wheelbase/sim/circuit.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <exception>
#include <numbers>

#include "base/arith.hpp"
#include "wheelbase/body.hpp"

namespace wheelbase::sim {
namespace {

constexpr float pi_f = std::numbers::pi_v<float>;
constexpr float half_pi = pi_f / 2.0f;

float direction_angle(Vec2 v) { return std::atan2(v.y, v.x); }

Vec2 left_normal(Vec2 t) { return {-t.y, t.x}; }

Vec2 lerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }

// Unit length again after interpolation; nothing usable becomes (0, 0).
Vec2 renormalised(Vec2 v) {
    // A zero length is not tested for: 0 / 0 gives NaN, which the finiteness check below turns
    // into (0, 0). This happens when two opposite tangents are mixed half and half.
    const float len = length(v);
    const Vec2 n{v.x / len, v.y / len};
    if (!std::isfinite(n.x) || !std::isfinite(n.y)) return {};
    return n;
}

float distance_squared(Vec2 a, float x, float y) {
    const float dx = a.x - x;
    const float dy = a.y - y;
    return dx * dx + dy * dy;
}

// Curvature from the turn of the tangent between each point's neighbours.
void derive_curvature(SimPath& path) {
    std::vector<SimPathPoint>& pts = path.points;
    const std::size_t m = pts.size();
    // With fewer than three points the curvature keeps its default of 0.
    if (m < 3) return;
    for (std::size_t j = 0; j < m; ++j) {
        // The ends of an open path stand in for their own missing neighbour, so the difference
        // there is one-sided; a circuit takes the neighbour across the seam.
        const std::size_t prev = j == 0 ? (path.closed ? m - 1 : 0) : j - 1;
        const std::size_t next = j == m - 1 ? (path.closed ? 0 : j) : j + 1;
        // Wrapping keeps a small turn across the ±pi jump of atan2 from counting as nearly a full
        // circle. Inside a straight segment both tangents agree and the result is 0. At a 90
        // degree corner with points 1 m apart, the points on either side each get (pi / 2) / 2,
        // about 0.785 per metre.
        const float turn = wrap_heading(direction_angle(pts[next].tangent) - direction_angle(pts[prev].tangent));
        float arc = pts[next].station_m - pts[prev].station_m;
        // Across the seam the stations restart at 0, so the plain difference is negative. On a 100
        // m circuit with neighbours at 99 and 1, the arc is 100 - 99 + 1 = 2 m.
        if (path.closed && next < prev) arc = path.total_length_m - pts[prev].station_m + pts[next].station_m;
        if (arc > 0.001f) pts[j].curvature = std::fabs(turn) / arc;
    }
}

// Points of an arc around the centre at the given angles.
void add_arc(std::vector<Vec2>& out, Vec2 centre, float radius, int count, float (*angle)(int)) {
    // Counting starts at 1 because the point at angle(0) is already the last waypoint in the list;
    // adding it again would create a segment of no length.
    for (int i = 1; i <= count; ++i) {
        const float a = angle(i);
        out.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
}

float fraction(int i, int count) { return static_cast<float>(i) / static_cast<float>(count); }

SimPath builtin(std::string_view name, const std::vector<Vec2>& waypoints, bool closed) {
    base::Result<SimPath> path = new_sim_path(name, waypoints, closed);
    assert(path.ok() && "the built-in paths are well formed");
    return std::move(path).value();
}

}  // namespace

base::Result<SimPath> new_sim_path(std::string_view name, std::span<const Vec2> waypoints, bool closed) {
    if (waypoints.size() < 2) return base::fail("Path requires at least 2 waypoints");
    for (std::size_t i = 0; i < waypoints.size(); ++i)
        if (!std::isfinite(waypoints[i].x) || !std::isfinite(waypoints[i].y))
            return base::fail("Path waypoint {} is not a finite point", i);

    SimPath path;
    path.name = std::string(name);
    path.closed = closed;
    const std::size_t n = waypoints.size();
    // A circuit has one segment more, from the last waypoint back to the first; the % n below does
    // that join.
    const std::size_t segments = closed ? n : n - 1;
    // Points at most 1 m apart; each segment's end is the next one's start.
    std::uint64_t point_count = 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const Vec2 d = waypoints[(i + 1) % n] - waypoints[i];
        point_count += base::sat_cast<std::uint32_t>(std::ceil(length(d)));
    }
    try {
        // Reserving the counted size up front turns an impossible allocation into an error result,
        // before any point is laid.
        path.points.reserve(static_cast<std::size_t>(point_count));
    } catch (const std::exception&) {
        return base::fail("Path of {} points does not fit in memory", point_count);
    }

    float total = 0.0f;
    for (std::size_t i = 0; i < segments; ++i) {
        const Vec2 a = waypoints[i];
        const Vec2 b = waypoints[(i + 1) % n];
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        // Coincident waypoints have no direction, and dividing by their distance would give no
        // usable tangent, so such a segment adds no points.
        if (len >= 0.0001f) {
            const Vec2 d{dx / len, dy / len};
            // Rounding up keeps the spacing at or below 1 m. A 2.5 m segment gets 3 points, at 0,
            // 0.833 and 1.667 m; its end at 2.5 m is left to the next segment.
            const float count = std::ceil(len);
            const std::uint32_t points = base::sat_cast<std::uint32_t>(count);
            for (std::uint32_t k = 0; k < points; ++k) {
                const float along = static_cast<float>(k) * (len / count);
                SimPathPoint p;
                p.position = {a.x + along * d.x, a.y + along * d.y};
                p.tangent = d;
                p.normal = left_normal(d);
                p.station_m = total + static_cast<float>(k) * len / count;
                path.points.push_back(p);
            }
        }
        total += len;
    }
    path.total_length_m = total;

    // No following segment supplies the end of an open path, so it is added here with the tangent
    // of the point before it. If all waypoints coincide it is the sole point and faces +x.
    if (!closed) {
        SimPathPoint last;
        last.position = waypoints[n - 1];
        last.tangent = path.points.empty() ? Vec2{1.0f, 0.0f} : path.points.back().tangent;
        last.normal = left_normal(last.tangent);
        last.station_m = total;
        path.points.push_back(last);
    }
    derive_curvature(path);
    return path;
}

SimPathPoint sample_sim_path(const SimPath& path, float station, float offset) {
    assert(!path.points.empty() && "sampling a path without points");
    const std::vector<SimPathPoint>& pts = path.points;
    float q = station + offset;
    q = path.closed ? std::fmod(q, path.total_length_m) : base::fmin_nan(q, path.total_length_m);

    // Finds the first point whose station is not below q. An exact hit is returned as stored; the
    // two checks after it keep the neighbour lookup below from stepping outside the vector.
    const auto it = std::lower_bound(pts.begin(), pts.end(), q,
                                     [](const SimPathPoint& p, float s) { return p.station_m < s; });
    if (it != pts.end() && it->station_m == q) return *it;
    if (it == pts.begin()) return pts.front();
    if (it == pts.end()) return pts.back();

    const SimPathPoint& a = *(it - 1);
    const SimPathPoint& b = *it;
    const float gap = b.station_m - a.station_m;
    // Share of the way from a to b: with stations 1.0 and 2.0, q = 1.25 gives 0.25. Nearly equal
    // stations would make the division unstable, so a is used as it is.
    const float t = gap > 0.0001f ? std::clamp((q - a.station_m) / gap, 0.0f, 1.0f) : 0.0f;
    SimPathPoint p;
    p.position = lerp(a.position, b.position, t);
    p.tangent = renormalised(lerp(a.tangent, b.tangent, t));
    p.normal = renormalised(lerp(a.normal, b.normal, t));
    p.curvature = a.curvature + (b.curvature - a.curvature) * t;
    p.station_m = q;
    return p;
}

std::optional<PathLocation> locate_on_sim_path(const SimPath& path, float x, float y, std::size_t hint) {
    const std::vector<SimPathPoint>& pts = path.points;
    const std::size_t n = pts.size();
    if (n == 0) return std::nullopt;

    // The remainder makes any hint a valid index, even one kept from a longer path.
    const std::size_t start = hint % n;
    std::size_t best = start;
    float best_d2 = distance_squared(pts[start].position, x, y);
    const auto consider = [&](std::size_t i) {
        const float d2 = distance_squared(pts[i].position, x, y);
        if (d2 < best_d2) {
            best_d2 = d2;
            best = i;
        }
    };
    for (std::size_t i = 1; i <= std::min<std::size_t>(n, 100); ++i) consider((start + i) % n);
    // Adding n before subtracting i keeps the unsigned index from wrapping below zero; i never
    // exceeds n.
    for (std::size_t i = 1; i <= std::min<std::size_t>(n, 15); ++i) consider((start + n - i) % n);
    // Lost the hint (a jump, a reset): look everywhere.
    if (!(best_d2 <= 100.0f)) {
        best = 0;
        best_d2 = distance_squared(pts[0].position, x, y);
        for (std::size_t i = 1; i < n; ++i) consider(i);
    }

    const SimPathPoint& p = pts[best];
    PathLocation loc;
    loc.index = best;
    // Dot product of the offset with the normal. For a point at (0, 0) heading +x the normal is
    // (0, 1), so a position of (0.3, 2) is 2 m to the left; the 0.3 m along the path does not
    // alter the reported station.
    loc.lateral_m = (x - p.position.x) * p.normal.x + (y - p.position.y) * p.normal.y;
    loc.station_m = p.station_m;
    return loc;
}

float peak_curvature_ahead(const SimPath& path, float station, float range) {
    float peak = 0.0f;
    // Samples start a tenth of the range ahead, not at the station itself: a range of 50 m looks
    // at 5, 10, up to 50 m. A shorter peak between two samples can be missed.
    for (int i = 1; i <= 10; ++i)
        peak = base::fmax_nan(peak, sample_sim_path(path, station, fraction(i, 10) * range).curvature);
    return peak;
}

SimPath dynamic_straight_with_turns() {
    std::vector<Vec2> w = {{0, 0}, {40, 0}, {80, 0}};
    add_arc(w, {80, -35}, 35, 14, [](int i) { return (1.0f - fraction(i, 14)) * half_pi; });
    w.insert(w.end(), {{115, -60}, {115, -85}});
    // The one left-hand arc here: its angle grows from pi to 3 pi / 2, from (115, -85) to (140,
    // -110), while the other two shrink from pi / 2 to 0 and turn right.
    add_arc(w, {140, -85}, 25, 12, [](int i) { return pi_f + fraction(i, 12) * half_pi; });
    w.insert(w.end(), {{170, -110}, {200, -110}});
    add_arc(w, {200, -145}, 35, 14, [](int i) { return (1.0f - fraction(i, 14)) * half_pi; });
    w.insert(w.end(), {{235, -180}, {235, -215}});
    return builtin("Dynamic Straight With Turns", w, false);
}

SimPath hypothetical_grand_prix_circuit() {
    std::vector<Vec2> w = {{0, 0}, {70, 0}, {140, 0}};
    add_arc(w, {140, -40}, 40, 12, [](int i) { return (1.0f - fraction(i, 12)) * half_pi; });
    w.insert(w.end(), {{180, -75}, {180, -110}});
    add_arc(w, {140, -110}, 40, 12, [](int i) { return -(fraction(i, 12) * half_pi); });
    w.insert(w.end(), {{60, -150}, {-20, -150}});
    add_arc(w, {-20, -110}, 40, 12, [](int i) { return -half_pi - fraction(i, 12) * half_pi; });
    w.insert(w.end(), {{-60, -75}, {-60, -40}});
    add_arc(w, {-20, -40}, 40, 12, [](int i) { return pi_f - fraction(i, 12) * half_pi; });
    // The last arc ends at (-20, 0); from this point the closing segment runs the final 10 m to
    // (0, 0).
    w.push_back({-10, 0});
    return builtin("Hypothetical Grand Prix Circuit", w, true);
}

}  // namespace wheelbase::sim
