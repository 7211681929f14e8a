#include "world/course_geometry.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include <glm/geometric.hpp>

#include "base/parallel.hpp"
#include "world/queries.hpp"

namespace dunevar::world {

float srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

namespace {

// Props that ask for it sit on the floor below them; one that finds none is
// dropped when it has a draw range, otherwise kept where it was.
void settle_props(const CollisionWorld& world, std::vector<PropPlacement>& props) {
    std::erase_if(props, [&](PropPlacement& p) {
        if (!p.snap_to_floor) return false;
        const FloorHit hit = floor_below(world, p.position.x, p.position.z, p.position.y + 60.0f);
        if (hit.found()) {
            p.position.y = hit.height;
            p.snap_to_floor = false;
            return false;
        }
        return p.range > 0.0f;
    });
}

std::vector<float> distances_along(const std::vector<glm::vec3>& nodes) {
    std::vector<float> out;
    out.reserve(std::max<std::size_t>(nodes.size(), 1));
    out.push_back(0.0f);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        out.push_back(out.back() + glm::length(nodes[i] - nodes[i - 1]));
    }
    return out;
}

void bounds_of(const std::vector<CollisionTri>& triangles, glm::vec3& centre, float& radius) {
    constexpr float big = std::numeric_limits<float>::max();
    glm::vec3 lo{big}, hi{-big};
    auto take = [&](glm::vec3 p) {
        for (int axis = 0; axis < 3; ++axis) {
            // A running extreme stays only while strictly beyond the next value.
            lo[axis] = lo[axis] < p[axis] ? lo[axis] : p[axis];
            hi[axis] = hi[axis] > p[axis] ? hi[axis] : p[axis];
        }
    };
    for (const CollisionTri& t : triangles) {
        take(t.a);
        take(t.b);
        take(t.c);
    }
    centre = (lo + hi) / 2.0f;
    const float dx = hi.x - lo.x;
    const float dz = hi.z - lo.z;
    radius = 0.5f * std::sqrt(dx * dx + dz * dz);
}

bool is_flat_water(std::span<const CourseVertex> v) {
    float sum = 0.0f;
    std::uint32_t count = 0;
    for (std::size_t k = 0; k + 2 < v.size(); k += 3) {
        const glm::vec3 c = glm::cross(v[k + 1].pos - v[k].pos, v[k + 2].pos - v[k].pos);
        const float len2 = glm::dot(c, c);
        if (len2 <= 1e-6f) continue;
        sum += std::fabs(c.y) / std::sqrt(len2);
        ++count;
    }
    return count > 0 && sum / static_cast<float>(count) > 0.8f;
}

// Vertex colours repeat a lot (a generated road is white and a few greys,
// a cartridge course shades with few levels): the conversions of recent
// components are kept, keyed by their bits, so most cost no power.
class LinearColours {
public:
    float operator()(float c) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(c);
        Entry& e = entries_[(bits ^ (bits >> 11) ^ (bits >> 22)) & 255u];
        if (!e.filled || e.bits != bits) e = Entry{bits, srgb_to_linear(c), true};
        return e.linear;
    }

private:
    struct Entry {
        std::uint32_t bits = 0;
        float linear = 0.0f;
        bool filled = false;
    };
    std::array<Entry, 256> entries_{};
};

PreparedChunk make_chunk(const CourseMesh& mesh, std::span<const CourseVertex> vertices) {
    LinearColours linear;
    PreparedChunk chunk;
    PreparedMesh& m = chunk.mesh;
    const std::size_t n = vertices.size();
    m.positions.reserve(n);
    m.normals.assign(n, glm::vec3{0.0f, 1.0f, 0.0f});
    m.uvs.reserve(n);
    m.colours.reserve(n);
    m.indices.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CourseVertex& v = vertices[i];
        m.positions.push_back(v.pos);
        m.uvs.emplace_back(v.u, v.v);
        m.colours.push_back(mesh.decal ? glm::vec4{1.0f, 1.0f, 1.0f, v.a}
                                       : glm::vec4{linear(v.r), linear(v.g), linear(v.b), v.a});
        m.indices.push_back(static_cast<std::uint32_t>(i));
    }
    chunk.material = mesh.key();
    chunk.vertex_count = static_cast<std::uint32_t>(n);
    chunk.list_id = mesh.list_id;
    chunk.flat_water = mesh.water != 0 && n >= 3 && is_flat_water(vertices);
    return chunk;
}

}  // namespace

PreparedCourse prepare_course_geometry(Course course) {
    PreparedCourse out;
    // Every chunk reads only its own slice of a mesh, and the world build
    // leaves the meshes alone: the chunks are converted beside the world.
    struct Slice {
        const CourseMesh* mesh;
        std::size_t at;
    };
    std::vector<Slice> slices;
    for (const CourseMesh& mesh : course.meshes) {
        for (std::size_t at = 0; at < mesh.vertices.size(); at += max_chunk_vertices) slices.push_back({&mesh, at});
    }
    std::vector<PreparedChunk> chunks(slices.size());
    std::shared_ptr<CollisionWorld> world;
    base::parallel_for(slices.size() + 1, [&](std::size_t piece) {
        if (piece == 0) {
            world = std::make_shared<CollisionWorld>(build_collision_world(course));
            return;
        }
        const Slice& slice = slices[piece - 1];
        const std::span<const CourseVertex> all(slice.mesh->vertices);
        chunks[piece - 1] =
            make_chunk(*slice.mesh, all.subspan(slice.at, std::min(max_chunk_vertices, all.size() - slice.at)));
    });
    settle_props(*world, course.props);
    out.path_distance = distances_along(world->nodes);
    bounds_of(world->triangles, out.centre, out.radius);
    out.chunks.assign(std::make_move_iterator(chunks.begin()), std::make_move_iterator(chunks.end()));
    out.world = std::move(world);
    out.course = std::make_shared<const Course>(std::move(course));
    return out;
}

}  // namespace dunevar::world
