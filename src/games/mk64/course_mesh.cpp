/*
 * Turns display lists into meshes sorted by material and list id. draw_list starts a fresh walk
 * state, primed where the selection says so, and the walker passes commands to
 * prime_course_textures, which either updates that state or, for triangles, reads it to choose a
 * material and emit vertices; state commands therefore have to come before the triangles they
 * affect. The texture cache, texel count, mesh map and set of emitted triangles belong to the
 * builder and carry over between draw_list calls, so lists can share textures.
 */
#include "games/mk64/course_mesh.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace dunevar::mk64 {
namespace {

using world::AlphaMode;

std::uint64_t fnv(std::initializer_list<std::uint64_t> values) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint64_t v : values) {
        h ^= v;
        h *= 0x100000001b3ull;
    }
    return h;
}

constexpr std::uint32_t format_ia = 3;
constexpr std::uint64_t koopa_troopa_beach = 6;
// Its sea textures, whatever list draws them.
constexpr std::uint32_t beach_water_images[] = {0x3800, 0x4000};
// Triangles steeper than this (|n.y| / |n| below it) keep a cutout texture's alpha test.
constexpr float cutout_steepness = 0.7f;
constexpr std::int16_t marked_scroll = -20;

// Looks at the alpha byte of each RGBA8 texel. Both extremes must occur: a fully opaque texture,
// or one with only half-transparent texels, does not count as having holes.
bool holds_both_alpha_extremes(const rom::DecodedTexture& t) {
    bool zero = false, full = false;
    for (std::size_t i = 3; i < t.pixels.size(); i += 4) {
        zero = zero || t.pixels[i] == 0;
        full = full || t.pixels[i] == 255;
        if (zero && full) return true;
    }
    return false;
}

}  // namespace

rom::DecodedTexture decode_course_texture(std::span<const std::uint8_t> segment5, std::uint64_t offset,
                                          std::uint32_t format, std::uint32_t width, std::uint32_t height) {
    rom::DecodedTexture out;
    // A side of zero counts as 1. The 64-bit product keeps huge sides from wrapping: 65536 by
    // 65536 would come to 0 in 32 bits.
    const std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
    const std::uint64_t texels = std::uint64_t{w} * h;
    if (texels > rom::max_decoded_texels) {
        out.pixels.assign(rom::magenta.begin(), rom::magenta.end());
        return out;
    }
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<std::size_t>(texels) * 4);
    // Bytes past the end of the segment read as 0, so a texture that runs off it ends in
    // transparent black.
    const auto byte_at = [&](std::uint64_t at) -> std::uint32_t { return at < segment5.size() ? segment5[at] : 0; };
    std::uint8_t* px = out.pixels.data();
    for (std::uint64_t j = 0; j < texels; ++j, px += 4) {
        const std::uint32_t hi = byte_at(offset + 2 * j), lo = byte_at(offset + 2 * j + 1);
        if (format == format_ia) {
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(hi);
            px[3] = static_cast<std::uint8_t>(lo);
        } else {
            const auto c = rom::rgba5551_to_rgba8(static_cast<std::uint16_t>(hi << 8 | lo));
            std::copy(c.begin(), c.end(), px);
        }
    }
    return out;
}

std::size_t CourseMeshBuilder::TextureKeyHash::operator()(const TextureKey& k) const noexcept {
    return static_cast<std::size_t>(fnv({k.image, k.format, k.width, k.height}));
}

std::size_t CourseMeshBuilder::MeshKeyHash::operator()(const MeshKey& k) const noexcept {
    return static_cast<std::size_t>(fnv({world::MaterialKeyHash{}(k.material), k.list_id}));
}

std::size_t CourseMeshBuilder::TriangleKeyHash::operator()(const TriangleKey& k) const noexcept {
    return static_cast<std::size_t>(fnv({k.list_id, k.a, k.b, k.c}));
}

CourseMeshBuilder::CourseMeshBuilder(std::span<const world::RomVertex> vertices,
                                     std::span<const std::uint8_t> segment5, const ListSelection& selection,
                                     std::uint64_t course_index, bool debug_prime)
    : vertices_(vertices),
      segment5_(segment5),
      selection_(selection),
      course_index_(course_index),
      debug_prime_(debug_prime) {}

void CourseMeshBuilder::draw_list(const DisplayList& lists, const DrawnList& drawn) {
    // A full budget for this one list; the other overload lets a caller spread one budget over
    // several lists.
    WalkBudget own(walk_visit_limit);
    draw_list(lists, drawn, own);
}

void CourseMeshBuilder::draw_list(const DisplayList& lists, const DrawnList& drawn, WalkBudget& pass) {
    CourseWalkState walk;
    walk.root = drawn.command;
    walk.list_id = drawn.list_id;
    // An entry supplies the texture state the list starts with. texturing has to be set along with
    // it, since triangles are textured only when it is 1.
    if (const auto primed = selection_.primed.find(drawn.command); primed != selection_.primed.end()) {
        const PrimedState& p = primed->second;
        walk.texturing = 1;
        walk.image = p.image;
        walk.format = p.format;
        walk.width = p.width;
        walk.height = p.height;
        walk.tile_format = p.tile_format;
        walk.s_mode = p.s_mode;
        walk.t_mode = p.t_mode;
    }
    walk_display_list_indexed(lists, drawn.command, 0, walk,
                              [this](CourseWalkState& w, std::size_t index, const DisplayCommand& command) {
                                  prime_course_textures(w, index, command);
                              },
                              pass);
}

const CourseMeshBuilder::CachedTexture& CourseMeshBuilder::texture_for(const CourseWalkState& walk) {
    const TextureKey key{walk.image, walk.format, walk.width, walk.height};
    if (const auto found = texture_map_.find(key); found != texture_map_.end()) return found->second;

    const std::uint64_t texels = std::uint64_t{std::max(walk.width, 1u)} * std::max(walk.height, 1u);
    rom::DecodedTexture decoded;
    // The budget spans the textures of the whole builder. One that would exceed it becomes magenta
    // and is not counted, so a smaller one may still fit later; the filler is cached under its key
    // and not retried.
    if (texels_decoded_ + texels <= course_texel_budget) {
        decoded = decode_course_texture(segment5_, walk.image, walk.format, walk.width, walk.height);
        texels_decoded_ += texels;
    } else {
        decoded.pixels.assign(rom::magenta.begin(), rom::magenta.end());
    }
    const std::uint64_t index = textures_.size();
    if (debug_prime_) {
        fmt::print(stderr, "c{} texture {} = seg5 {:#x} fmt {} {}x{} first used by root {} (primed {})\n",
                   course_index_, index, walk.image, walk.format, walk.width, walk.height, walk.root,
                   selection_.primed.contains(walk.root));
    }
    // Must come before the move, which takes the pixels away.
    const bool cutout = holds_both_alpha_extremes(decoded);
    textures_.push_back(std::move(decoded));
    return texture_map_.emplace(key, CachedTexture{index, cutout}).first->second;
}

std::size_t CourseMeshBuilder::mesh_for(const world::MaterialKey& key, std::uint32_t list_id) {
    // The current size is the index a new mesh will get, so this entry and the push_back below
    // belong together. Callers get an index because the vector may move its meshes as it grows.
    const auto [entry, added] = mesh_map_.try_emplace(MeshKey{key, list_id}, meshes_.size());
    if (added) {
        world::CourseMesh mesh;
        static_cast<world::MaterialKey&>(mesh) = key;
        mesh.list_id = list_id;
        meshes_.push_back(std::move(mesh));
    }
    return entry->second;
}

void CourseMeshBuilder::prime_course_textures(CourseWalkState& walk, std::size_t index,
                                              const DisplayCommand& command) {
    switch (command.kind) {
        case CommandKind::Vertices: load_vertex_slots(walk.slots, command); return;
        case CommandKind::TextureSwitch: walk.texturing = command.b1; return;
        case CommandKind::CombineMode: walk.combine = command.b1; return;
        case CommandKind::RenderMode: walk.render = command.b1; return;
        case CommandKind::TextureTile:
            walk.width = command.w4;
            walk.height = command.w8;
            walk.tile_format = command.w12;
            walk.s_mode = command.w16;
            walk.t_mode = command.w20;
            return;
        case CommandKind::TextureImage:
            walk.image = command.w4;
            walk.format = command.w8;
            return;
        default: break;
    }
    const SlotTriples triples = expand_triangle_command(command);
    if (triples.count == 0) return;

    world::MaterialKey key;
    const bool textured = walk.texturing == 1 && walk.combine != 2;
    bool cutout_texture = false;
    if (textured) {
        const CachedTexture& texture = texture_for(walk);
        key.texture = texture.index;
        cutout_texture = texture.cutout;
    }
    key.wrap_s = rom::wrap_mode_from_cm(walk.s_mode);
    key.wrap_t = rom::wrap_mode_from_cm(walk.t_mode);

    // Only an opaque pass with a texture that has holes decides per triangle.
    const bool decide_by_steepness = (walk.render == 0 || walk.render == 3) && textured && cutout_texture;
    // Render 0 and 3 are opaque, 1 is cutout and the rest translucent; from 3 up the mesh is also
    // an overlay, so 3 is an opaque overlay and 4 a translucent one. Where steepness decides, the
    // value set here is provisional.
    const AlphaMode base = walk.render == 0 || walk.render == 3 ? (decide_by_steepness ? AlphaMode::Cutout
                                                                                         : AlphaMode::Opaque)
                           : walk.render == 1                   ? AlphaMode::Cutout
                                                                : AlphaMode::Translucent;
    if (textured) {
        // Looked up by the index of the triangle command. A value of 2 alone gives scroll 2 and
        // water; if the index is marked as well, scroll_alt becomes -20 and water is left to the
        // beach rule.
        const auto value = selection_.values.find(index);
        const bool has_value = value != selection_.values.end();
        const bool marked = selection_.marked.contains(index);
        key.scroll = has_value ? value->second : 0;
        key.scroll_alt = marked ? marked_scroll : 0;
        key.decal = walk.combine == 3;
        const bool beach_water = course_index_ == koopa_troopa_beach &&
                                 std::find(std::begin(beach_water_images), std::end(beach_water_images),
                                           walk.image) != std::end(beach_water_images);
        key.water = (has_value && !marked) || beach_water;
    }
    key.overlay = walk.render >= 3;

    const float width = static_cast<float>(std::max(walk.width, 1u));
    const float height = static_cast<float>(std::max(walk.height, 1u));
    for (const auto& triple : triples) {
        std::uint32_t corner[3];
        bool usable = true;
        for (int k = 0; k < 3; ++k) {
            const std::size_t slot = triple[k];
            // The slot range is tested first because the second test indexes by it. A bad corner
            // drops this triangle, not the rest of the command.
            if (slot >= vertex_slot_count || walk.slots[slot] >= vertices_.size()) {
                usable = false;
                break;
            }
            corner[k] = walk.slots[slot];
        }
        if (!usable) continue;
        const world::RomVertex& a = vertices_[corner[0]];
        const world::RomVertex& b = vertices_[corner[1]];
        const world::RomVertex& c = vertices_[corner[2]];

        key.alpha = base;
        // The cross product of two edges gives a ratio of 1 for flat ground and 0 for a wall. A 45
        // degree slope has 0.71 and turns opaque; a 60 degree one has 0.5 and keeps its holes. A
        // triangle without area counts as not steep, which also avoids a division by zero.
        if (decide_by_steepness) {
            const glm::vec3 e1 = b.pos - a.pos, e2 = c.pos - a.pos;
            const glm::vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            const bool steep = length > 1e-6f && std::fabs(n.y) / length < cutout_steepness;
            key.alpha = steep ? AlphaMode::Cutout : AlphaMode::Opaque;
        }
        const std::size_t mesh = mesh_for(key, walk.list_id);

        // Sorting makes the key ignore corner order: 5, 2, 9 and 9, 5, 2 both become 2, 5, 9. The
        // material is not part of the key, so the first drawing within a list id wins. The
        // vertices below keep the unsorted order and with it the winding.
        std::uint32_t sorted[3] = {corner[0], corner[1], corner[2]};
        std::sort(std::begin(sorted), std::end(sorted));
        if (!triangles_.insert(TriangleKey{walk.list_id, sorted[0], sorted[1], sorted[2]}).second) continue;

        std::vector<world::CourseVertex>& out = meshes_[mesh].vertices;
        for (const world::RomVertex* v : {&a, &b, &c}) {
            // s and t count in 1/32 texel: s = 1024 is 32 texels, which on a texture 32 wide gives
            // u = 1.
            out.push_back(world::CourseVertex{v->r, v->g, v->b, v->a, v->s / 32.0f / width, v->t / 32.0f / height,
                                              v->pos});
        }
    }
}

}  // namespace dunevar::mk64
