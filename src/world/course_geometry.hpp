#pragma once
// What the race scene needs of a course that is expensive to compute, done
// on the loading task: the collision world, the meshes cut into bounded
// chunks in the form the renderer takes, the distance along the path, the
// props settled onto the floor and the course's bounding circle.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "world/collision_world.hpp"
#include "world/course.hpp"
#include "world/elements.hpp"

namespace dunevar::world {

// The engine's standard vertex attribute names, in the order a chunk has them.
inline constexpr std::string_view attribute_position = "Vertex_Position";
inline constexpr std::string_view attribute_normal = "Vertex_Normal";
inline constexpr std::string_view attribute_uv = "Vertex_Uv";
inline constexpr std::string_view attribute_colour = "Vertex_Color";

// Bounds one engine mesh (4,096 triangles), and lets the scene show and hide
// course geometry chunk by chunk.
inline constexpr std::size_t max_chunk_vertices = 12288;

// A triangle-list mesh in plain arrays, one entry per vertex; the game turns
// it into an engine mesh. The world library knows no renderer, so the server
// uses it without one.
struct PreparedMesh {
    std::vector<glm::vec3> positions;  // "Vertex_Position"
    std::vector<glm::vec3> normals;    // "Vertex_Normal": (0, 1, 0) throughout
    std::vector<glm::vec2> uvs;        // "Vertex_Uv"
    std::vector<glm::vec4> colours;    // "Vertex_Color": linear, or white for decals
    std::vector<std::uint32_t> indices;  // 0 .. n - 1: three vertices per triangle

    bool operator==(const PreparedMesh&) const = default;
};

struct PreparedChunk {
    PreparedMesh mesh;
    MaterialKey material;        // of the source mesh
    std::uint32_t vertex_count = 0;
    std::uint32_t list_id = no_list_id;  // of the source mesh
    bool flat_water = false;     // a water mesh whose triangles lie near level

    bool operator==(const PreparedChunk&) const = default;
};

struct PreparedCourse {
    std::vector<float> path_distance;         // per world node: distance from node 0 along the path
    std::deque<PreparedChunk> chunks;         // in mesh order
    std::shared_ptr<const Course> course;     // without its sections and fall-out rule
    std::shared_ptr<const CollisionWorld> world;
    glm::vec3 centre{0.0f};                   // centre of the collision geometry's box
    float radius = 0;                         // half the box's horizontal diagonal
};

PreparedCourse prepare_course_geometry(Course course);

// sRGB colour component to linear.
float srgb_to_linear(float c);

}  // namespace dunevar::world
