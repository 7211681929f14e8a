#pragma once
// The mesh pass of a cartridge course: every drawn list is walked with its
// own vertex slots and texture, combine and render settings; each course
// texture is decoded from the segment-5 image the first time a triangle uses
// it, and each triangle becomes three vertices of the mesh whose material
// (and list_id) it matches. A triangle reached twice within one list_id is
// kept once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "games/mk64/display_list.hpp"
#include "games/mk64/list_selection.hpp"
#include "rom/texture.hpp"
#include "world/elements.hpp"

namespace dunevar::mk64 {

// width x height two-byte texels from `offset`, no row padding; format 3 is
// IA (intensity, alpha), anything else RGBA5551. Bytes past the image read 0.
rom::DecodedTexture decode_course_texture(std::span<const std::uint8_t> segment5, std::uint64_t offset,
                                          std::uint32_t format, std::uint32_t width, std::uint32_t height);

// Texels one course may decode before further new textures come out as one
// magenta texel: far above the few hundred thousand a real course uses, low
// enough that damaged tile sizes cannot exhaust memory.
inline constexpr std::uint64_t course_texel_budget = std::uint64_t{1} << 24;

// What one drawn list's walk has in force.
struct CourseWalkState {
    std::uint8_t texturing = 0;  // 1 on
    std::uint8_t combine = 0;    // 2 untextured, 3 decal
    std::uint8_t render = 0;     // 0 opaque, 1 cutout, 2 translucent, 3 and 4 overlay
    std::uint32_t image = 0;     // offset in the segment-5 image
    std::uint32_t format = 0;    // 3 IA, else RGBA
    std::uint32_t width = 32, height = 32;
    std::uint32_t tile_format = 0;
    std::uint32_t s_mode = 0, t_mode = 0;
    VertexSlots slots = unset_vertex_slots();
    std::size_t root = 0;        // command index of the drawn list
    std::uint32_t list_id = world::no_list_id;
};

class CourseMeshBuilder {
public:
    // Everything referenced must outlive the builder.
    CourseMeshBuilder(std::span<const world::RomVertex> vertices, std::span<const std::uint8_t> segment5,
                      const ListSelection& selection, std::uint64_t course_index, bool debug_prime);

    // Walks one drawn list from a fresh state (its primed texture, if any).
    // The walk takes its visits from `pass`, shared by every list of the pass.
    void draw_list(const DisplayList& lists, const DrawnList& drawn, WalkBudget& pass);
    void draw_list(const DisplayList& lists, const DrawnList& drawn);

    // The walk callback: one command of the list being drawn.
    void prime_course_textures(CourseWalkState& walk, std::size_t index, const DisplayCommand& command);

    // Meshes in order of first use of each (material, list_id), empty ones
    // included; textures in order of first use.
    std::vector<world::CourseMesh> take_meshes() && { return std::move(meshes_); }
    std::vector<rom::DecodedTexture> take_textures() && { return std::move(textures_); }
    const std::vector<world::CourseMesh>& meshes() const { return meshes_; }
    const std::vector<rom::DecodedTexture>& textures() const { return textures_; }

private:
    struct TextureKey {
        std::uint32_t image, format, width, height;
        bool operator==(const TextureKey&) const = default;
    };
    struct TextureKeyHash {
        std::size_t operator()(const TextureKey& k) const noexcept;
    };
    struct MeshKey {
        world::MaterialKey material;
        std::uint32_t list_id;
        bool operator==(const MeshKey&) const = default;
    };
    struct MeshKeyHash {
        std::size_t operator()(const MeshKey& k) const noexcept;
    };
    struct TriangleKey {
        std::uint32_t list_id, a, b, c;  // corners ascending
        bool operator==(const TriangleKey&) const = default;
    };
    struct TriangleKeyHash {
        std::size_t operator()(const TriangleKey& k) const noexcept;
    };
    struct CachedTexture {
        std::uint64_t index;
        bool cutout;  // alpha holds both 0 and 255
    };

    const CachedTexture& texture_for(const CourseWalkState& walk);
    std::size_t mesh_for(const world::MaterialKey& key, std::uint32_t list_id);

    std::span<const world::RomVertex> vertices_;
    std::span<const std::uint8_t> segment5_;
    const ListSelection& selection_;
    std::uint64_t course_index_;
    bool debug_prime_;

    std::vector<rom::DecodedTexture> textures_;
    std::vector<world::CourseMesh> meshes_;
    std::unordered_map<TextureKey, CachedTexture, TextureKeyHash> texture_map_;
    std::unordered_map<MeshKey, std::size_t, MeshKeyHash> mesh_map_;
    std::unordered_set<TriangleKey, TriangleKeyHash> triangles_;
    std::uint64_t texels_decoded_ = 0;
};

}  // namespace dunevar::mk64
