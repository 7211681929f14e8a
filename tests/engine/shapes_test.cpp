/*
 * Checks the generated primitive meshes for their vertex and index counts, bounds, winding,
 * normals and texture coordinates. The first test walks a table of builders with expected numbers,
 * and the second examines the triangles of six meshes geometrically. The last two pin single
 * vertices, so some of their checks depend on the order in which the builders emit vertices.
 */
#include "engine/shapes.hpp"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace engine;

struct Case {
    const char* name;
    // Called inside the loop, so the mesh is built while the case's name is in the failure trace.
    std::function<Mesh()> build;
    std::size_t vertices;
    std::size_t indices;
    Aabb box;
};

TEST(Shapes, SizesCountsAndBounds) {
    // Rings repeat their first vertex at the seam so that u can reach 1: 48 sectors need 49
    // columns. In the sphere each pole stack has one triangle per sector and the others two, so 24
    // stacks give 46 triangles, or 23 * 6 indices, per sector. The cylinder has 33 * 2 side
    // vertices and two caps of 34, a centre plus 33 on the rim; the cone has one cap. The cuboid's
    // 24 vertices are four per face, as each face needs its own normals.
    const Case cases[] = {
        {"uv sphere 18000, 48 x 24", [] { return uv_sphere(18000, 48, 24); }, 49 * 25, 48 * 23 * 6,
         {{-18000, -18000, -18000}, {18000, 18000, 18000}}},
        // Three sectors and two stacks: a double pyramid on a triangle.
        {"uv sphere below the minimum", [] { return uv_sphere(1, 1, 1); }, 4 * 3, 3 * 1 * 6,
         {{-0.5f, -1, -0.8660254f}, {1, 1, 0.8660254f}}},
        {"cuboid half 5.5 x 1.6 x 9.5", [] { return cuboid({5.5f, 1.6f, 9.5f}); }, 24, 36,
         {{-5.5f, -1.6f, -9.5f}, {5.5f, 1.6f, 9.5f}}},
        {"cylinder r 2.5, half height 1, 32 around", [] { return cylinder(2.5f, 1.0f, 32); },
         33 * 2 + 2 * 34, 32 * 6 + 2 * 32 * 3, {{-2.5f, -1, -2.5f}, {2.5f, 1, 2.5f}}},
        {"cone r 1.5, height 14, 32 around", [] { return cone(1.5f, 14.0f, 32); }, 33 * 2 + 34,
         32 * 3 + 32 * 3, {{-1.5f, -7, -1.5f}, {1.5f, 7, 1.5f}}},
        {"plane half 11 x 19", [] { return plane({11, 19}); }, 4, 6, {{-11, 0, -19}, {11, 0, 19}}},
        {"rectangle 1 x 1", [] { return rectangle(1, 1); }, 4, 6, {{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = c.build();
        EXPECT_TRUE(m.validate().ok());
        EXPECT_EQ(m.vertex_count(), c.vertices);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(m.indices);
        EXPECT_EQ(m.indices->size(), c.indices);
        EXPECT_EQ(m.normals.size(), m.positions.size());
        EXPECT_EQ(m.uvs.size(), m.positions.size());
        auto box = m.compute_aabb();
        ASSERT_TRUE(box);
        for (int k = 0; k < 3; ++k) {
            // The tolerance grows with the expected value: about 18 at a bound of 18000, but 0.002
            // at a bound of 1.
            EXPECT_NEAR(box->min[k], c.box.min[k], 1e-3f * (1 + std::abs(c.box.min[k])));
            EXPECT_NEAR(box->max[k], c.box.max[k], 1e-3f * (1 + std::abs(c.box.max[k])));
        }
    }
}

// Every triangle faces the way its vertices' normals point (counter-clockwise
// seen from outside), every normal is a unit vector and uvs lie in [0, 1].
TEST(Shapes, TrianglesWindOutwardsWithUnitNormals) {
    const std::pair<const char*, Mesh> meshes[] = {
        {"sphere", uv_sphere(3, 16, 8)},       {"cuboid", cuboid({1, 2, 3})},
        {"cylinder", cylinder(2, 1, 12)},      {"cone", cone(1, 3, 12)},
        {"plane", plane({2, 3})},              {"rectangle", rectangle(4, 2)},
    };
    for (const auto& [name, m] : meshes) {
        SCOPED_TRACE(name);
        for (const glm::vec3& n : m.normals) EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f);
        for (const glm::vec2& uv : m.uvs) {
            EXPECT_GE(uv.x, 0.0f);
            EXPECT_LE(uv.x, 1.0f);
            EXPECT_GE(uv.y, 0.0f);
            EXPECT_LE(uv.y, 1.0f);
        }
        const auto& idx = *m.indices;
        int degenerate = 0;
        for (std::size_t t = 0; t < idx.size(); t += 3) {
            const glm::vec3 a = m.positions[idx[t]], b = m.positions[idx[t + 1]], c = m.positions[idx[t + 2]];
            // The cross product of two edges points towards a viewer who sees the triangle
            // counter-clockwise, and its length is twice the area.
            const glm::vec3 face = glm::cross(b - a, c - a);
            // A collapsed triangle has no direction to compare, so it is counted here and fails
            // the check after the loop. At a sphere's pole the triangles with two corners on the
            // pole must therefore be left out.
            if (glm::length(face) < 1e-6f) {
                ++degenerate;
                continue;
            }
            // Only the sign of the dot product matters, so the sum needs no normalizing.
            const glm::vec3 n = m.normals[idx[t]] + m.normals[idx[t + 1]] + m.normals[idx[t + 2]];
            EXPECT_GT(glm::dot(face, n), 0.0f) << "triangle " << t / 3;
        }
        EXPECT_EQ(degenerate, 0);
    }
}

TEST(Shapes, SphereTextureRunsFromTheTopPole) {
    Mesh m = uv_sphere(2, 8, 4);
    // Vertex (stack i, sector j) is at i * 9 + j.
    EXPECT_EQ(m.uvs[0], glm::vec2(0, 0));
    EXPECT_NEAR(m.positions[0].y, 2.0f, 1e-6f);
    // The last of 5 * 9 vertices, index 44: bottom pole, seam column.
    EXPECT_EQ(m.uvs[4 * 9 + 8], glm::vec2(1, 1));
    EXPECT_NEAR(m.positions[4 * 9].y, -2.0f, 1e-6f);
    // Sector 2 of 8 gives u = 0.25 and stack 2 of 4 gives v = 0.5.
    EXPECT_EQ(m.uvs[2 * 9 + 2], glm::vec2(0.25f, 0.5f));
    EXPECT_NEAR(m.positions[2 * 9 + 2].y, 0.0f, 1e-6f) << "the middle stack is the equator";
}

TEST(Shapes, ConeTipPointsUpAndRectangleFacesTheViewer) {
    Mesh c = cone(1.5f, 14.0f, 32);
    // The cone is centred on the origin, so a height of 14 puts the tip at y = 7. Index 1 is
    // expected to be a tip vertex.
    EXPECT_EQ(c.positions[1], glm::vec3(0, 7, 0));
    Mesh r = rectangle(1, 1);
    for (const glm::vec3& n : r.normals) EXPECT_EQ(n, glm::vec3(0, 0, 1));
    // The top-left corner shows the picture's top-left texel.
    for (std::size_t i = 0; i < 4; ++i) {
        // The corner is found by position, so the check holds for any order of the four vertices.
        if (r.positions[i].x < 0 && r.positions[i].y > 0) {
            EXPECT_EQ(r.uvs[i], glm::vec2(0, 0));
        }
    }
    Mesh p = plane({1, 1});
    for (const glm::vec3& n : p.normals) EXPECT_EQ(n, glm::vec3(0, 1, 0));
}

}  // namespace
