#pragma once
// The geometry kit of the courses built in code: quads into meshes and
// collision, Bezier paths and side vectors, and cutting holes into
// triangles so cartridge geometry can make room for new roads.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "world/elements.hpp"

namespace dunevar::world {

// An implicitly closed, convex list of mesh vertices.
using Polygon = std::vector<CourseVertex>;
using Triangle = std::array<CourseVertex, 3>;
using QuadCorners = std::array<glm::vec3, 4>;

// A quad-shaped hole in the ground plane. Its inside lies left of every edge
// c0->c1->c2->c3->c0 seen from above with x right and z up.
struct CutQuad {
    std::optional<float> min_height;  // cuts only polygons reaching this high; absent: all
    QuadCorners corners{};
    glm::vec3 bounds_min{0.0f};       // bounds of the four corners
    glm::vec3 bounds_max{0.0f};

    static CutQuad from_corners(const QuadCorners& corners, std::optional<float> min_height = std::nullopt);
    bool operator==(const CutQuad&) const = default;
};

// The unit normal of (b - a) x (c - a); (0, 1, 0) when the corners give none
// (a zero, infinite or NaN cross product).
glm::vec3 triangle_normal(glm::vec3 a, glm::vec3 b, glm::vec3 c);

// v with y dropped, scaled to unit length in the ground plane; the fallback
// when that length gives no finite positive reciprocal.
glm::vec3 unit_xz(glm::vec3 v, glm::vec3 fallback);

// Appends triangles (c0, c1, c2) and (c0, c2, c3), one colour for all six vertices.
void push_quad(CourseMesh& mesh, const QuadCorners& corners, const std::array<glm::vec2, 4>& uvs,
               glm::vec4 colour);

// Appends the same two triangles as walkable floor, each turned to face up.
void push_quad_collision(std::vector<CollisionTri>& triangles, const QuadCorners& corners);

// Samples the cubic Bezier about every 18 units of its control polygon;
// p0 itself is not appended, p3 always is (unless nothing is).
void append_bezier_points(std::vector<glm::vec3>& points, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2,
                          glm::vec3 p3);

// Unit horizontal vector to the left of travel at point i, from the chord
// between its neighbours; (1, 0, 0) where that chord has no length.
glm::vec3 path_side_vector(std::span<const glm::vec3> points, std::size_t i);

// The part of the polygon left (or right) of the directed line in the ground
// plane; vertices on the line belong to both parts.
Polygon clip_polygon_by_line(const Polygon& polygon, glm::vec2 line_start, glm::vec2 line_end,
                             bool keep_left);

// The part of the polygon at or above (or at or below) value on axis 0, 1 or 2.
Polygon clip_polygon_by_plane(const Polygon& polygon, int axis, float value, bool keep_at_or_above);

// Triangles (0, i, i + 1) of a convex polygon, appended to out.
void fan_triangulate(const Polygon& polygon, std::vector<Triangle>& out);

// What remains of the triangle outside every quad, in fan-triangulated pieces.
std::vector<Triangle> subtract_quads_from_triangle(const Triangle& triangle, std::span<const CutQuad> quads);

// What remains outside the rectangle [xmin, xmax] x [zmin, zmax]: the pieces
// beyond xmin, then beyond xmax, then beyond zmin, then beyond zmax.
std::vector<Triangle> cut_rectangle_from_triangle(const Triangle& triangle, float xmin, float xmax, float zmin,
                                                  float zmax);

}  // namespace dunevar::world
