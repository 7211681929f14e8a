#pragma once
// The records every course and decoded model is made of. Plain values: the
// cartridge decoders produce them, the course builders assemble them, the
// collision world and the tool modes read them.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "rom/texture.hpp"

namespace dunevar::world {

using rom::DecodedTexture;
using rom::WrapMode;

enum class AlphaMode : std::uint8_t { Opaque = 0, Cutout = 1, Translucent = 2 };

// Two triangles share a mesh exactly when their keys are equal.
struct MaterialKey {
    std::optional<std::uint64_t> texture;  // index into the owner's texture list
    WrapMode wrap_s = WrapMode::Repeat;
    WrapMode wrap_t = WrapMode::Repeat;
    std::int16_t scroll = 0;      // set by the course loader; 0 in decoded models
    std::int16_t scroll_alt = 0;
    std::uint8_t decal = 0;
    std::uint8_t overlay = 0;
    std::uint8_t water = 0;
    AlphaMode alpha = AlphaMode::Opaque;

    bool operator==(const MaterialKey&) const = default;
};

struct MaterialKeyHash {
    std::size_t operator()(const MaterialKey& k) const noexcept;
};

// Colour is sRGB, 0 to 1.
struct CourseVertex {
    float r = 1, g = 1, b = 1, a = 1;
    float u = 0, v = 0;
    glm::vec3 pos{0.0f};

    bool operator==(const CourseVertex&) const = default;
};

inline constexpr std::uint32_t no_list_id = 0xFFFFFFFFu;

// Three vertices per triangle, no index list.
struct CourseMesh : MaterialKey {
    std::vector<CourseVertex> vertices;
    std::uint32_t list_id = no_list_id;  // display list that draw lists refer to

    const MaterialKey& key() const { return *this; }
    bool operator==(const CourseMesh&) const = default;
};

struct DecodedModel {
    std::vector<CourseMesh> meshes;             // in order of first use of each key
    std::vector<std::vector<glm::vec3>> normals;  // per mesh, per vertex
    std::vector<DecodedTexture> textures;       // each distinct texture once
    // Around every loaded vertex; inverted (max, -max) when none was loaded.
    glm::vec3 bounds_min{std::numeric_limits<float>::max()};
    glm::vec3 bounds_max{-std::numeric_limits<float>::max()};

    bool operator==(const DecodedModel&) const = default;
};

// Ground classes of collision triangles.
inline constexpr std::uint8_t class_road = 0;
inline constexpr std::uint8_t class_offroad = 1;
inline constexpr std::uint8_t class_snow = 2;
inline constexpr std::uint8_t class_boost = 3;          // boost pad, launch ramp
inline constexpr std::uint8_t class_out_of_bounds = 4;  // counts as fallen out
// A query that finds nothing reports this class.
inline constexpr std::uint8_t class_none = 255;

struct CollisionTri {
    glm::vec3 a{0.0f}, b{0.0f}, c{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};  // unit; (0, 1, 0) when the corners give none
    std::uint16_t tag = 0;       // track section * 256 + surface code; 0 when generated
    std::uint8_t ground = class_road;  // 0 road, 1 off-road, 2 snow, 3 and 4 special
    bool floor = false;          // walkable floor

    bool operator==(const CollisionTri&) const = default;
};

// One cloud or star around the sky.
struct SkyObject {
    std::uint64_t texture = 0;  // index into the course's sky textures
    float angle = 0;            // radians
    float height = 0;
    float scale = 0;
    std::uint8_t star = 0;      // 1 star, 0 cloud

    bool operator==(const SkyObject&) const = default;
};

struct CourseSection {
    std::string label;
    std::uint64_t first_node = 0;  // path index where the section begins

    bool operator==(const CourseSection&) const = default;
};

enum class PropMotionKind : std::uint32_t { Fixed = 0, FaceViewer = 1, Spinning = 2, Circling = 3 };

struct PropMotion {
    PropMotionKind kind = PropMotionKind::Fixed;
    // Spinning: spin rate (rad/s). Circling: radius, circling rate, spin rate.
    float p0 = 0, p1 = 0, p2 = 0;

    bool operator==(const PropMotion&) const = default;
};

struct PropPlacement {
    std::vector<std::uint64_t> models;  // one model, or the frames of an animation
    PropMotion motion;
    glm::vec3 scale{1.0f};
    float range = 0;       // > 0: dropped without floor below; hidden from this distance
    float frame_time = 1;  // seconds per animation frame
    glm::vec3 position{0.0f};
    float yaw = 0;         // radians about +y
    float spin = 0;        // per-kind value carried for the actor steps
    std::uint8_t flag = 0; // 1: animate only while something is within 300 units
    bool snap_to_floor = false;

    bool operator==(const PropPlacement&) const = default;
};

// Orientation of one centre-line point of a generated track.
struct TrackFrame {
    glm::vec3 forward{0.0f, 0.0f, 1.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    glm::vec3 side{-1.0f, 0.0f, 0.0f};  // forward x up

    bool operator==(const TrackFrame&) const = default;
};

// The working vertex of a cartridge course, in raw cartridge units.
struct RomVertex {
    float r = 0, g = 0, b = 0, a = 0;  // 0..1
    float s = 0, t = 0;                // texels * 32, as stored
    glm::vec3 pos{0.0f};
    std::uint8_t flags = 0;            // bits 0-1: red & 3, bits 2-3: green & 3

    bool operator==(const RomVertex&) const = default;
};

}  // namespace dunevar::world
