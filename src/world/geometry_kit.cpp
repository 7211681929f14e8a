/*
 * Builds quads, floor collision and path points, and cuts holes into triangles. Both clippers
 * supply a signed measure and a crossing rule to one shared polygon walk, which interpolates new
 * vertices in position, colour and texture coordinates alike. The two cutting functions clip twice
 * at each boundary: the outer part is kept, while the inner part goes on to the next boundary and
 * is finally dropped as the hole. Nothing here holds state between calls; the push and append
 * helpers add to the caller's lists without clearing them.
 */
#include "world/geometry_kit.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

#include "base/arith.hpp"

namespace dunevar::world {

namespace {

CourseVertex lerp_vertex(const CourseVertex& a, const CourseVertex& b, float t) {
    CourseVertex v;
    v.r = a.r + (b.r - a.r) * t;
    v.g = a.g + (b.g - a.g) * t;
    v.b = a.b + (b.b - a.b) * t;
    v.a = a.a + (b.a - a.a) * t;
    v.u = a.u + (b.u - a.u) * t;
    v.v = a.v + (b.v - a.v) * t;
    v.pos = a.pos + (b.pos - a.pos) * t;
    return v;
}

// The clip walk shared by lines and planes. `measure` gives a signed value
// per vertex, zero on the boundary; `crossing` the interpolation parameter
// along an edge. A crossing vertex is added only where an edge runs strictly
// from one side to the other, so a vertex lying on the boundary is kept once
// and never doubled by a crossing at itself.
template <typename Measure, typename Crossing>
Polygon clip_walk(const Polygon& polygon, Measure&& measure, Crossing&& crossing, bool keep_positive) {
    Polygon out;
    if (polygon.empty()) return out;
    // Cutting a convex polygon adds two crossings and drops at least one vertex, so it grows by
    // one at most: a triangle losing one corner becomes a quad.
    out.reserve(polygon.size() + 1);
    auto wanted = [&](float s) { return keep_positive ? s >= 0.0f : s <= 0.0f; };
    // Starting from the last vertex makes the closing edge, last to first, the first one tested.
    const CourseVertex* prev = &polygon.back();
    float sp = measure(*prev);
    for (const CourseVertex& cur : polygon) {
        const float sc = measure(cur);
        if ((sp > 0.0f && sc < 0.0f) || (sp < 0.0f && sc > 0.0f)) {
            // The crossing goes in before cur, which keeps the output in the winding order of the
            // input.
            out.push_back(lerp_vertex(*prev, cur, crossing(*prev, cur, sp, sc)));
        }
        // A polygon that only touches the boundary can leave one or two vertices here, so callers
        // check for at least three before using a part as an area.
        if (wanted(sc)) out.push_back(cur);
        prev = &cur;
        sp = sc;
    }
    return out;
}

struct Bounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// The polygon must not be empty, since its first vertex seeds both bounds.
Bounds polygon_bounds(const Polygon& polygon) {
    Bounds b{polygon.front().pos, polygon.front().pos};
    for (const CourseVertex& v : polygon) {
        b.min = glm::vec3{std::min(b.min.x, v.pos.x), std::min(b.min.y, v.pos.y), std::min(b.min.z, v.pos.z)};
        b.max = glm::vec3{std::max(b.max.x, v.pos.x), std::max(b.max.y, v.pos.y), std::max(b.max.z, v.pos.z)};
    }
    return b;
}

// Tests boxes only, so false means the polygon may overlap the quad. Touching in x or z counts as
// a miss. With min_height 10, a polygon topping out at 9 is left whole and one reaching exactly 10
// is cut.
bool quad_misses(const CutQuad& q, const Bounds& poly) {
    return poly.min.x >= q.bounds_max.x || q.bounds_min.x >= poly.max.x || poly.min.z >= q.bounds_max.z ||
           q.bounds_min.z >= poly.max.z || (q.min_height && *q.min_height > poly.max.y);
}

}  // namespace

CutQuad CutQuad::from_corners(const QuadCorners& corners, std::optional<float> min_height) {
    CutQuad q;
    q.min_height = min_height;
    q.corners = corners;
    q.bounds_min = q.bounds_max = corners[0];
    for (const glm::vec3& c : corners) {
        q.bounds_min = glm::vec3{std::min(q.bounds_min.x, c.x), std::min(q.bounds_min.y, c.y), std::min(q.bounds_min.z, c.z)};
        q.bounds_max = glm::vec3{std::max(q.bounds_max.x, c.x), std::max(q.bounds_max.y, c.y), std::max(q.bounds_max.z, c.z)};
    }
    return q;
}

glm::vec3 triangle_normal(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec3 n = glm::cross(b - a, c - a);
    // One test on the reciprocal covers the bad lengths: zero gives infinity, infinity gives 0,
    // and NaN stays NaN.
    const float r = 1.0f / glm::length(n);
    return std::isfinite(r) && r > 0.0f ? n * r : glm::vec3{0.0f, 1.0f, 0.0f};
}

glm::vec3 unit_xz(glm::vec3 v, glm::vec3 fallback) {
    const float r = 1.0f / std::sqrt(v.x * v.x + v.z * v.z);
    // For example (3, 5, 4) has ground length 5 and gives (0.6, 0, 0.8). The fallback is returned
    // as passed, without being scaled.
    if (std::isfinite(r) && r > 0.0f) return glm::vec3{v.x * r, 0.0f, v.z * r};
    return fallback;
}

void push_quad(CourseMesh& mesh, const QuadCorners& corners, const std::array<glm::vec2, 4>& uvs,
               glm::vec4 colour) {
    static constexpr std::array<int, 6> order{0, 1, 2, 0, 2, 3};
    for (int i : order) {
        CourseVertex v;
        v.r = colour.r;
        v.g = colour.g;
        v.b = colour.b;
        v.a = colour.a;
        v.u = uvs[i].x;
        v.v = uvs[i].y;
        v.pos = corners[i];
        mesh.vertices.push_back(v);
    }
}

void push_quad_collision(std::vector<CollisionTri>& triangles, const QuadCorners& corners) {
    const std::array<std::array<int, 3>, 2> tris{{{0, 1, 2}, {0, 2, 3}}};
    for (const auto& t : tris) {
        glm::vec3 a = corners[t[0]], b = corners[t[1]], c = corners[t[2]];
        glm::vec3 normal = triangle_normal(a, b, c);
        // Every collision quad faces up, however it was wound.
        if (normal.y < 0.0f) {
            // Swapping two corners reverses the winding, so the stored normal must be negated with
            // it to keep matching the corner order.
            std::swap(b, c);
            normal = -normal;
        }
        CollisionTri tri;
        tri.a = a;
        tri.b = b;
        tri.c = c;
        tri.normal = normal;
        tri.tag = 0;
        tri.ground = class_road;
        tri.floor = true;
        triangles.push_back(tri);
    }
}

void append_bezier_points(std::vector<glm::vec3>& points, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2,
                          glm::vec3 p3) {
    const float length = glm::length(p1 - p0) + glm::length(p2 - p1) + glm::length(p3 - p2);
    // A control polygon 90 units long gives n = 5 and t = 0.2, 0.4 .. 1. Steps are even in t, not
    // in distance. Zero length gives n = 0, so the loop appends nothing and never divides by n.
    const std::size_t n = base::sat_cast<std::size_t>(std::ceil(length / 18.0f));
    for (std::size_t k = 1; k <= n; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(n);
        const float u = 1.0f - t;
        points.push_back(p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t));
    }
}

glm::vec3 path_side_vector(std::span<const glm::vec3> points, std::size_t i) {
    assert(i < points.size() && "path_side_vector index past the end");
    // Neighbours are clamped at the ends, so the first and last points use their single adjoining
    // segment; a closed path is not wrapped around.
    const std::size_t prev = i > 0 ? i - 1 : 0;
    const std::size_t next = std::min(i + 1, points.size() - 1);
    const float dx = points[next].x - points[prev].x;
    const float dz = points[next].z - points[prev].z;
    const float r = 1.0f / std::sqrt(dx * dx + dz * dz);
    // Travel along +z has dx = 0 and dz > 0, which gives (-1, 0, 0).
    if (std::isfinite(r) && r > 0.0f) return glm::vec3{-dz * r, 0.0f, dx * r};
    return glm::vec3{1.0f, 0.0f, 0.0f};
}

Polygon clip_polygon_by_line(const Polygon& polygon, glm::vec2 line_start, glm::vec2 line_end,
                             bool keep_left) {
    const float x0 = line_start.x, z0 = line_start.y;
    const float x1 = line_end.x, z1 = line_end.y;
    // Positive on the left of the directed line.
    auto side = [&](const CourseVertex& v) { return (v.pos.z - z0) * (x1 - x0) - (v.pos.x - x0) * (z1 - z0); };
    // The side values are distances scaled by the line's length, which cancels in the ratio: 4 and
    // -2 cross at 4 / 6, two thirds along the edge.
    auto crossing = [](const CourseVertex&, const CourseVertex&, float sp, float sc) { return sp / (sp - sc); };
    return clip_walk(polygon, side, crossing, keep_left);
}

Polygon clip_polygon_by_plane(const Polygon& polygon, int axis, float value, bool keep_at_or_above) {
    assert(axis >= 0 && axis <= 2 && "clip axis must be x, y or z");
    // Only the sign is needed, because the crossing below works from the coordinates themselves.
    auto offset = [&](const CourseVertex& v) {
        const float c = v.pos[axis];
        return c > value ? 1.0f : c < value ? -1.0f : c == value ? 0.0f : c;  // NaN stays NaN: neither side
    };
    auto crossing = [&](const CourseVertex& prev, const CourseVertex& cur, float, float) {
        // The walk asks for this only when the two ends lie strictly on opposite sides, so the
        // divisor is not zero. Value 10 between 4 and 16 gives 0.5.
        return (value - prev.pos[axis]) / (cur.pos[axis] - prev.pos[axis]);
    };
    return clip_walk(polygon, offset, crossing, keep_at_or_above);
}

void fan_triangulate(const Polygon& polygon, std::vector<Triangle>& out) {
    // Writing i + 1 < size avoids unsigned wrap-around on an empty polygon. Fewer than three
    // vertices add nothing; n vertices add n - 2 triangles with the winding kept.
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
        out.push_back(Triangle{polygon[0], polygon[i], polygon[i + 1]});
    }
}

std::vector<Triangle> subtract_quads_from_triangle(const Triangle& triangle, std::span<const CutQuad> quads) {
    // The pieces still standing after the quads handled so far; each further quad cuts all of
    // them.
    std::vector<Polygon> work{Polygon(triangle.begin(), triangle.end())};
    std::vector<Polygon> next;
    for (const CutQuad& q : quads) {
        next.clear();
        for (Polygon& poly : work) {
            // Keeping a missed piece whole avoids splitting it along the quad's edge lines for no
            // gain.
            if (quad_misses(q, polygon_bounds(poly))) {
                next.push_back(std::move(poly));
                continue;
            }
            // Peel off what lies right of each edge; what survives all four is inside.
            Polygon inside = std::move(poly);
            for (std::size_t e = 0; e < 4; ++e) {
                const glm::vec3 c0 = q.corners[e];
                const glm::vec3 c1 = q.corners[(e + 1) % 4];
                const glm::vec2 s{c0.x, c0.z};
                const glm::vec2 t{c1.x, c1.z};
                // The right part must be taken before inside is overwritten. Each later edge sees
                // only what lay left of the earlier ones, so the peeled pieces do not overlap
                // beyond shared borders.
                Polygon right = clip_polygon_by_line(inside, s, t, false);
                if (right.size() >= 3) next.push_back(std::move(right));
                inside = clip_polygon_by_line(inside, s, t, true);
                if (inside.empty()) break;
            }
        }
        // What is left in inside has been dropped by now; that is the hole. The kept pieces become
        // the input for the next quad.
        std::swap(work, next);
    }
    std::vector<Triangle> out;
    for (const Polygon& poly : work) fan_triangulate(poly, out);
    return out;
}

std::vector<Triangle> cut_rectangle_from_triangle(const Triangle& triangle, float xmin, float xmax, float zmin,
                                                  float zmax) {
    struct Step {
        int axis;
        float value;
        bool continue_above;  // the side that goes on to the next step
    };
    // With x from 10 to 20, a triangle spanning 0 to 30 first yields its part up to 10, then its
    // part from 20 on. The z steps therefore only see the strip between 10 and 20.
    const std::array<Step, 4> steps{{{0, xmin, true}, {0, xmax, false}, {2, zmin, true}, {2, zmax, false}}};
    std::vector<Triangle> out;
    Polygon rest(triangle.begin(), triangle.end());
    for (const Step& s : steps) {
        const Polygon outside = clip_polygon_by_plane(rest, s.axis, s.value, !s.continue_above);
        if (outside.size() >= 3) fan_triangulate(outside, out);
        rest = clip_polygon_by_plane(rest, s.axis, s.value, s.continue_above);
    }
    // The final rest lies within all four limits and is left out, whatever its height.
    return out;
}

}  // namespace dunevar::world
