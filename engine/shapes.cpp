/*
 * Generates indexed triangle meshes for simple solids and flat panels, centred on the origin. Each
 * shape starts from indexed(), appends positions, normals and texture coordinates in step, then
 * joins the vertices by index. add_face and add_cap number from the current vertex count, so they
 * can extend a mesh that already has parts; the cylinder and cone sides number from zero and must
 * come first. With positive sizes, triangles wind counter-clockwise seen from outside.
 */
#include "engine/shapes.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr float pi = 3.14159265358979323846f;

void push_triangle(Mesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // The index list must already exist, which indexed() sees to.
    m.indices->insert(m.indices->end(), {a, b, c});
}

// One flat face: corners c -/+ u -/+ v, facing n (which is along cross(u, v)).
void add_face(Mesh& m, const glm::vec3& c, const glm::vec3& u, const glm::vec3& v,
              const glm::vec3& n) {
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    // The corners go round counter-clockwise as seen from the tip of n. Faces share no vertices,
    // so each keeps its own flat normal.
    m.positions.insert(m.positions.end(), {c - u - v, c + u - v, c + u + v, c - u + v});
    m.normals.insert(m.normals.end(), {n, n, n, n});
    m.uvs.insert(m.uvs.end(), {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}});
    push_triangle(m, base, base + 1, base + 2);
    push_triangle(m, base, base + 2, base + 3);
}

Mesh indexed(RenderAssetUsage usage) {
    Mesh m(usage);
    m.indices.emplace();
    return m;
}

// A flat disc at height y facing up (+1) or down (-1).
void add_cap(Mesh& m, float radius, float y, float facing, std::uint32_t resolution) {
    // Taken before the centre vertex is pushed, so it is that vertex's index; the rim follows from
    // center + 1.
    const auto center = static_cast<std::uint32_t>(m.positions.size());
    const glm::vec3 n(0.0f, facing, 0.0f);
    m.positions.emplace_back(0.0f, y, 0.0f);
    m.normals.push_back(n);
    m.uvs.emplace_back(0.5f, 0.5f);
    // The rim has one vertex more than it has segments, the last repeating the first position, so
    // the triangles below need no wrap-around. With resolution 3 the last one uses center + 3 and
    // center + 4.
    for (std::uint32_t j = 0; j <= resolution; ++j) {
        float theta = static_cast<float>(j) * 2.0f * pi / static_cast<float>(resolution);
        float c = std::cos(theta), s = std::sin(theta);
        m.positions.emplace_back(radius * c, y, radius * s);
        m.normals.push_back(n);
        m.uvs.emplace_back(0.5f + 0.5f * c, 0.5f + 0.5f * s);
    }
    for (std::uint32_t j = 0; j < resolution; ++j) {
        std::uint32_t a = center + 1 + j, b = center + 2 + j;
        // The angle grows from +X towards +Z, which is clockwise seen from above, so an upward cap
        // swaps the two rim vertices.
        if (facing > 0.0f) {
            push_triangle(m, center, b, a);
        } else {
            push_triangle(m, center, a, b);
        }
    }
}

}  // namespace

Mesh uv_sphere(float radius, std::uint32_t sectors, std::uint32_t stacks, RenderAssetUsage usage) {
    // Fewer sectors or stacks would enclose no volume, and zero would divide by zero below.
    sectors = std::max<std::uint32_t>(sectors, 3);
    stacks = std::max<std::uint32_t>(stacks, 2);
    Mesh m = indexed(usage);
    const std::size_t count = std::size_t{stacks + 1} * (sectors + 1);
    m.positions.reserve(count);
    m.normals.reserve(count);
    m.uvs.reserve(count);
    for (std::uint32_t i = 0; i <= stacks; ++i) {
        // Rows run from the top pole (pi/2) down to the bottom pole (-pi/2).
        float phi = pi / 2.0f - static_cast<float>(i) * pi / static_cast<float>(stacks);
        float ring = std::cos(phi), y = std::sin(phi);
        // The extra column repeats the first position with u = 1 instead of 0, so the texture does
        // not run backwards across the seam.
        for (std::uint32_t j = 0; j <= sectors; ++j) {
            float theta = static_cast<float>(j) * 2.0f * pi / static_cast<float>(sectors);
            glm::vec3 n(ring * std::cos(theta), y, ring * std::sin(theta));
            m.positions.push_back(n * radius);
            m.normals.push_back(n);
            m.uvs.emplace_back(static_cast<float>(j) / static_cast<float>(sectors),
                               static_cast<float>(i) / static_cast<float>(stacks));
        }
    }
    // Each sector gets two triangles per stack, less one at each pole. With 3 sectors and 2 stacks
    // that is 6 triangles, or 18 indices.
    m.indices->reserve(std::size_t{sectors} * (stacks - 1) * 6);
    for (std::uint32_t i = 0; i < stacks; ++i) {
        std::uint32_t k1 = i * (sectors + 1);
        std::uint32_t k2 = k1 + sectors + 1;
        for (std::uint32_t j = 0; j < sectors; ++j, ++k1, ++k2) {
            // The pole rows would give zero-area triangles; each keeps one.
            if (i != 0) push_triangle(m, k1, k1 + 1, k2);
            if (i != stacks - 1) push_triangle(m, k1 + 1, k2 + 1, k2);
        }
    }
    return m;
}

Mesh cuboid(const glm::vec3& h, RenderAssetUsage usage) {
    Mesh m = indexed(usage);
    // h holds half extents. In each call below, the cross product of the second and third vectors
    // points along the given normal; swapping them would turn the face inside out.
    const glm::vec3 x(h.x, 0, 0), y(0, h.y, 0), z(0, 0, h.z);
    add_face(m, x, -z, y, {1, 0, 0});
    add_face(m, -x, z, y, {-1, 0, 0});
    add_face(m, y, x, -z, {0, 1, 0});
    add_face(m, -y, x, z, {0, -1, 0});
    add_face(m, z, x, y, {0, 0, 1});
    add_face(m, -z, -x, y, {0, 0, -1});
    return m;
}

Mesh cylinder(float radius, float half_height, std::uint32_t resolution, RenderAssetUsage usage) {
    resolution = std::max<std::uint32_t>(resolution, 3);
    Mesh m = indexed(usage);
    for (std::uint32_t j = 0; j <= resolution; ++j) {
        float u = static_cast<float>(j) / static_cast<float>(resolution);
        float theta = u * 2.0f * pi;
        glm::vec3 n(std::cos(theta), 0.0f, std::sin(theta));
        // Bottom and top vertices alternate, so column j sits at 2j and 2j + 1. The caps add their
        // own rims because their normals differ from the side's.
        m.positions.push_back(n * radius + glm::vec3(0, -half_height, 0));
        m.positions.push_back(n * radius + glm::vec3(0, half_height, 0));
        m.normals.insert(m.normals.end(), {n, n});
        m.uvs.insert(m.uvs.end(), {{u, 1.0f}, {u, 0.0f}});
    }
    for (std::uint32_t j = 0; j < resolution; ++j) {
        std::uint32_t b0 = 2 * j, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
        push_triangle(m, b0, t0, b1);
        push_triangle(m, b1, t0, t1);
    }
    add_cap(m, radius, half_height, 1.0f, resolution);
    add_cap(m, radius, -half_height, -1.0f, resolution);
    return m;
}

Mesh cone(float radius, float height, std::uint32_t resolution, RenderAssetUsage usage) {
    resolution = std::max<std::uint32_t>(resolution, 3);
    Mesh m = indexed(usage);
    const float h = height * 0.5f;
    // The side's normal leans up by the cone's slope: (cos, r / height, sin).
    const float lean = height != 0.0f ? radius / height : 0.0f;
    for (std::uint32_t j = 0; j <= resolution; ++j) {
        float u = static_cast<float>(j) / static_cast<float>(resolution);
        float theta = u * 2.0f * pi;
        glm::vec3 dir(std::cos(theta), 0.0f, std::sin(theta));
        glm::vec3 n = glm::normalize(glm::vec3(dir.x, lean, dir.z));
        m.positions.push_back(dir * radius + glm::vec3(0, -h, 0));
        // The apex is repeated for each column so that it can carry that column's normal. With
        // radius 1 and height 2 the lean is 0.5, and (1, 0.5, 0) is perpendicular to the slope
        // (-1, 2, 0).
        m.positions.emplace_back(0.0f, h, 0.0f);
        m.normals.insert(m.normals.end(), {n, n});
        m.uvs.insert(m.uvs.end(), {{u, 1.0f}, {u, 0.0f}});
    }
    // One triangle per segment is enough: a second would use two apex vertices and have no area.
    for (std::uint32_t j = 0; j < resolution; ++j) push_triangle(m, 2 * j, 2 * j + 1, 2 * j + 2);
    add_cap(m, radius, -h, -1.0f, resolution);
    return m;
}

Mesh plane(const glm::vec2& half_size, RenderAssetUsage usage) {
    Mesh m = indexed(usage);
    // The second axis is -Z because X cross -Z gives +Y, the side the plane faces.
    add_face(m, glm::vec3(0.0f), glm::vec3(half_size.x, 0, 0), glm::vec3(0, 0, -half_size.y),
             {0, 1, 0});
    return m;
}

Mesh rectangle(float width, float height, RenderAssetUsage usage) {
    Mesh m = indexed(usage);
    // Takes full sizes, unlike plane, so they are halved here.
    add_face(m, glm::vec3(0.0f), glm::vec3(width * 0.5f, 0, 0), glm::vec3(0, height * 0.5f, 0),
             {0, 0, 1});
    return m;
}

}  // namespace engine
