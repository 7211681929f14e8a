/*
 * Decodes one track piece from its inflated block into meshes, collision triangles and a route.
 * The part table is checked first, then one decoder takes the parts in order and is consumed at
 * the end. In a part, draw records run commands that fill vertex slots and emit triangles, and
 * those triangles feed all three outputs. Slots and triangles start afresh for each part, while
 * outputs and the command count build up over the piece. An error in any part rejects the whole
 * piece.
 */
#include "games/cruisn/piece.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <utility>

#include <glm/geometric.hpp>

#include "base/bytes.hpp"
#include "games/cruisn/piece_route.hpp"
#include "games/mk64/model_builder.hpp"
#include "rom/rom_image.hpp"

namespace dunevar::cruisn {
namespace {

using world::CollisionTri;
using world::CourseVertex;

constexpr std::size_t slot_count = 64;
constexpr std::size_t vertex_size = 16;
constexpr std::size_t draw_record_size = 8;
constexpr std::size_t command_size = 8;
// Compared with the squared length of the edge cross product, which is twice the area, so
// triangles under 0.05 square units are dropped.
constexpr float degenerate_normal_squared = 0.01f;

// Slots never loaded in a part read as this: all zeros, colour included.
constexpr CourseVertex empty_slot{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, glm::vec3{0.0f}};

// True when a range computed in 64 bits, so that no sum wraps, ends inside the block.
bool ends_inside(std::span<const std::uint8_t> block, std::uint64_t end) { return end <= block.size(); }

// Texture scale, origin and size stay out of the key because triangle() has already worked them
// into the coordinates.
world::MaterialKey material_of(const rom::TextureState& state) {
    world::MaterialKey key;
    key.texture = state.texture;
    key.wrap_s = state.wrap_s;
    key.wrap_t = state.wrap_t;
    key.alpha = world::AlphaMode::Cutout;
    return key;
}

// Positions ordered by x, then y, then z in the IEEE total order.
bool position_before(const glm::vec3& a, const glm::vec3& b) {
    for (int i = 0; i < 3; ++i) {
        // Ranks NaN and signed zeros too, so std::sort gets a consistent order whatever the
        // values.
        const auto o = std::strong_order(a[i], b[i]);
        if (o != 0) return o < 0;
    }
    return false;
}

bool same_position(const glm::vec3& a, const glm::vec3& b) { return !position_before(a, b) && !position_before(b, a); }

class PieceDecoder {
public:
    PieceDecoder(std::span<const std::uint8_t> block, std::span<const rom::TextureState> states)
        : block_(block), states_(states) {}

    // `at` must be the start of a part inside the block: the header reads here are unchecked and
    // rely on the table check in decode_exotica_piece().
    base::Status part(std::size_t at) {
        const std::uint32_t records = rom::read_be_u32(block_, at + 32);
        const std::uint32_t count = block_[at + 24];
        if (!ends_inside(block_, std::uint64_t{records} + draw_record_size * count))
            return base::fail("bad Exotica draw record");
        flags_ = ExoticaPartFlags{rom::read_be_u32(block_, at + 4)};
        // Vertices never carry over from an earlier part, but they do carry from one draw record
        // to the next within a part.
        slots_.fill(empty_slot);
        triangles_.clear();

        for (std::uint32_t d = 0; d < count; ++d) {
            const std::size_t record = std::size_t{records} + draw_record_size * d;
            const std::uint16_t texture = rom::read_be_u16(block_, record);
            if (texture >= states_.size()) return base::fail("Exotica texture index");
            const std::uint32_t run = rom::read_be_u32(block_, record + 4);
            const std::uint32_t commands = block_[record + 2];
            if (!ends_inside(block_, std::uint64_t{run} + command_size * commands))
                return base::fail("bad Exotica command run");
            // Charged before the run starts and summed over all parts. Records may share one
            // command run, so the block's size alone does not bound the work: a single part can
            // ask for 255 * 255 = 65025 commands.
            spent_ += commands;
            if (spent_ > exotica_piece_command_budget)
                return base::fail("Exotica piece runs more than {} commands", exotica_piece_command_budget);
            const rom::TextureState& state = states_[texture];
            // Marks where this record's triangles begin. Only those go to its mesh, while the list
            // keeps the whole part for the route and collision steps.
            const std::size_t first = triangles_.size();
            for (std::uint32_t c = 0; c < commands; ++c) {
                const std::size_t command = std::size_t{run} + command_size * c;
                TRY_STATUS(execute(rom::read_be_u32(block_, command), rom::read_be_u32(block_, command + 4), state));
            }
            // The key's mesh exists even when the record added no vertices.
            auto& vertices = meshes_.mesh(meshes_.mesh_for(material_of(state))).vertices;
            vertices.insert(vertices.end(), triangles_.begin() + static_cast<std::ptrdiff_t>(first), triangles_.end());
        }

        if (flags_.route() && !triangles_.empty()) add_route_node();
        classify();
        return base::ok();
    }

    // Callable only on an rvalue, since it moves the collected meshes and collision out of the
    // decoder.
    ExoticaPiece finish(glm::vec3 exit) && {
        ExoticaPiece piece;
        if (auto model = std::move(meshes_).finish()) piece.meshes = std::move(model->meshes);
        piece.collision = std::move(collision_);
        piece.route = build_piece_route(nodes_, exit);
        return piece;
    }

private:
    base::Status execute(std::uint32_t w0, std::uint32_t w1, const rom::TextureState& state) {
        switch (w0 >> 24) {
            case 0x01: return load_vertices(w0, w1);
            case 0x05: return triangle(w0, state);
            case 0x06:  // two triangles
            case 0x07:  // quad, stored as two triangles
                TRY_STATUS(triangle(w0, state));
                return triangle(w1, state);
            // Other opcodes do nothing, yet they still count against the budget.
            default: return base::ok();
        }
    }

    base::Status load_vertices(std::uint32_t w0, std::uint32_t source) {
        // `end` is one past the last slot filled: 0x01004014 gives n = 4 and end = 10, so slots 6
        // to 9 are written.
        const std::uint32_t n = (w0 >> 12) & 0xFF;
        const std::uint32_t end = (w0 >> 1) & 0x7F;
        // Without end >= n the slot index end - n + j would wrap. A count of zero passes and loads
        // nothing.
        if (end < n || end > slot_count || !ends_inside(block_, std::uint64_t{source} + vertex_size * n))
            return base::fail("bad Exotica vertices");
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::size_t at = std::size_t{source} + vertex_size * j;
            const std::uint8_t* p = block_.data() + at;
            const auto coordinate = [&](std::size_t offset) {
                return static_cast<float>(static_cast<std::int16_t>(rom::read_be_u16(block_, at + offset)));
            };
            CourseVertex& v = slots_[end - n + j];
            v.r = static_cast<float>(p[12]) / 255.0f;
            v.g = static_cast<float>(p[13]) / 255.0f;
            v.b = static_cast<float>(p[14]) / 255.0f;
            v.a = static_cast<float>(p[15]) / 255.0f;
            // Divides the raw value by 64, so 2048 becomes 32; with scale 1, origin 0 and size 32,
            // triangle() then turns that into 1.0.
            v.u = coordinate(8) * 0.03125f * 0.5f;
            v.v = coordinate(10) * 0.03125f * 0.5f;
            v.pos = glm::vec3{coordinate(0), coordinate(2), coordinate(4)};
        }
        return base::ok();
    }

    base::Status triangle(std::uint32_t word, const rom::TextureState& state) {
        // Each corner is a slot number stored doubled in its byte: 0x05020406 names slots 1, 2 and
        // 3. Seven bits reach 127, hence the check against the 64 slots.
        const std::array<std::uint32_t, 3> corners{(word >> 17) & 0x7F, (word >> 9) & 0x7F, (word >> 1) & 0x7F};
        for (std::uint32_t c : corners)
            if (c >= slot_count) return base::fail("bad Exotica triangle");
        for (std::uint32_t c : corners) {
            // Works on a copy, because later records may use the same slot with another texture
            // state.
            CourseVertex v = slots_[c];
            v.u = (v.u * state.scale_s - state.origin_s) / state.size_s;
            v.v = (v.v * state.scale_t - state.origin_t) / state.size_t;
            triangles_.push_back(v);
        }
        return base::ok();
    }

    void add_route_node() {
        RouteNode node;
        node.reserve(triangles_.size());
        for (const CourseVertex& v : triangles_) node.push_back(v.pos);
        // Sorting brings equal positions together, which std::unique needs to remove them all.
        std::sort(node.begin(), node.end(), position_before);
        node.erase(std::unique(node.begin(), node.end(), same_position), node.end());
        nodes_.push_back(std::move(node));
    }

    // Whole triangles only; a trailing one or two vertices are ignored.
    void classify() {
        for (std::size_t i = 0; i + 3 <= triangles_.size(); i += 3) {
            const glm::vec3 a = triangles_[i].pos;
            const glm::vec3 b = triangles_[i + 1].pos;
            const glm::vec3 c = triangles_[i + 2].pos;
            glm::vec3 n = glm::cross(b - a, c - a);
            const float length_squared = n.x * n.x + n.y * n.y + n.z * n.z;
            if (length_squared < degenerate_normal_squared) continue;
            n /= std::sqrt(length_squared);
            // Tested before the flip below, so a floor-only part loses its downward faces as well
            // as its steep ones. Other parts keep downward faces as floor, with the normal turned
            // up.
            if (flags_.floor_only() && n.y <= exotica_floor_normal_y) continue;
            const bool floor = std::fabs(n.y) > exotica_floor_normal_y;
            if (floor) {
                if (n.y < 0.0f) n = -n;  // faces up; the corners keep their order
            } else if (!flags_.wall()) {
                continue;
            }
            CollisionTri tri;
            tri.a = a;
            tri.b = b;
            tri.c = c;
            tri.normal = n;
            // The layout walk writes the track section here when it places the piece.
            tri.tag = 0;
            tri.ground = flags_.off_road() ? world::class_offroad : world::class_road;
            tri.floor = floor;
            collision_.push_back(tri);
        }
    }

    std::span<const std::uint8_t> block_;
    std::span<const rom::TextureState> states_;
    ExoticaPartFlags flags_;
    std::uint64_t spent_ = 0;  // commands run so far
    std::array<CourseVertex, slot_count> slots_{};
    std::vector<CourseVertex> triangles_;  // the current part's, three per triangle
    mk64::ModelBuilder meshes_;
    std::vector<CollisionTri> collision_;
    std::vector<RouteNode> nodes_;
};

}  // namespace

base::Result<ExoticaPiece> decode_exotica_piece(std::span<const std::uint8_t> block,
                                                std::span<const rom::TextureState> states, glm::vec3 exit) {
    if (block.size() < exotica_piece_header_size) return base::fail("short Exotica piece");
    const std::uint32_t parts = rom::read_be_u32(block, 0);
    const std::uint32_t table = rom::read_be_u32(block, 4);
    // Bounds the part count and proves the table lies inside the block before any part is read.
    if (parts > exotica_max_parts || !ends_inside(block, std::uint64_t{table} + exotica_part_size * parts))
        return base::fail("bad Exotica part table");

    PieceDecoder decoder(block, states);
    for (std::uint32_t k = 0; k < parts; ++k) TRY_STATUS(decoder.part(std::size_t{table} + exotica_part_size * k));
    return std::move(decoder).finish(exit);
}

}  // namespace dunevar::cruisn
