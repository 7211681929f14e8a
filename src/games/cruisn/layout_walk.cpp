#include "games/cruisn/layout_walk.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "games/cruisn/piece.hpp"
#include "games/cruisn/tracks.hpp"
#include "world/rotation.hpp"

namespace dunevar::cruisn {
namespace {

// The chain transform: where the current piece's origin sits and how it is turned.
struct Chain {
    glm::vec3 offset{0.0f};  // cartridge units
    glm::quat turn = world::quat_xyzw(0.0f, 0.0f, 0.0f, 1.0f);

    glm::vec3 place(glm::vec3 p) const { return (world::quat_rotate(turn, p) + offset) * exotica_world_scale; }

    // The next piece starts at this piece's exit, turned by `heading`
    // radians about the vertical in this piece's own frame.
    void advance(glm::vec3 exit, float heading) {
        offset = offset + world::quat_rotate(turn, exit);
        const float s = std::sin(heading / 2.0f);
        const float c = std::cos(heading / 2.0f);
        const glm::quat q = turn;
        turn = world::quat_xyzw(q.x * c - q.z * s, q.w * s + q.y * c, q.x * s + q.z * c, q.w * c - q.y * s);
    }
};

float distance(glm::vec3 a, glm::vec3 b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void place_piece(const ExoticaPiece& piece, const Chain& chain, std::uint32_t entry, ExoticaLayout& out) {
    for (const world::CourseMesh& mesh : piece.meshes) {
        world::CourseMesh placed;
        static_cast<world::MaterialKey&>(placed) = mesh.key();
        placed.vertices = mesh.vertices;
        for (world::CourseVertex& v : placed.vertices) v.pos = chain.place(v.pos);
        placed.list_id = entry;
        out.meshes.push_back(std::move(placed));
    }
    // The entry's track section in the high byte; sections past 255 share the last.
    const auto section = static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{entry} + 1, 255));
    for (const world::CollisionTri& tri : piece.collision) {
        world::CollisionTri placed = tri;
        placed.a = chain.place(tri.a);
        placed.b = chain.place(tri.b);
        placed.c = chain.place(tri.c);
        placed.normal = world::quat_rotate(chain.turn, tri.normal);
        placed.tag = static_cast<std::uint16_t>(section * 256);
        out.collision.push_back(placed);
    }
}

// Refuses a track that would place more than the limits allow.
base::Status check_track_size(std::uint64_t vertices, std::uint64_t meshes, const ExoticaTrackLimits& limits) {
    if (vertices > limits.vertices)
        return base::fail("Exotica track too large: {} vertices placed, at most {}", vertices, limits.vertices);
    if (meshes > limits.meshes)
        return base::fail("Exotica track too large: {} meshes placed, at most {}", meshes, limits.meshes);
    return base::ok();
}

}  // namespace

base::Error add_piece_context(base::Error error, std::size_t course, std::uint16_t piece) {
    return std::move(error).wrap(fmt::format("Exotica {} piece {}", exotica_plain_names[course], piece));
}

base::Result<ExoticaLayout> walk_exotica_layout(std::span<const std::uint8_t> image, const ExoticaRecipe& recipe,
                                                std::span<const rom::TextureState> states, std::size_t course,
                                                const ExoticaTrackLimits& limits) {
    // First every entry is read and every distinct piece decoded, so the
    // size of the placed track is known before any of it is copied.
    struct Use {
        const ExoticaPiece* piece = nullptr;
        ExoticaLayoutEntry entry;
        ExoticaPieceRecord record;
    };
    std::unordered_map<std::uint16_t, ExoticaPiece> decoded;
    std::vector<Use> uses;
    std::uint64_t vertices = 0;
    std::uint64_t meshes = 0;
    for (std::uint32_t k = 0; k < recipe.entries; ++k) {
        TRY_ASSIGN(const ExoticaLayoutEntry entry, read_exotica_layout_entry(image, recipe, k));
        TRY_ASSIGN(const ExoticaPieceRecord record, read_exotica_piece_record(image, recipe, entry.piece));
        auto found = decoded.find(entry.piece);
        const bool fresh = found == decoded.end();
        if (fresh) {
            TRY_ASSIGN(const std::vector<std::uint8_t> block, read_exotica_block(image, record.start, record.end));
            auto piece = decode_exotica_piece(block, states, record.exit);
            if (!piece.ok()) return add_piece_context(piece.take_error(), course, entry.piece);
            found = decoded.emplace(entry.piece, std::move(piece).value()).first;
        }
        for (const world::CourseMesh& mesh : found->second.meshes) vertices += mesh.vertices.size();
        meshes += found->second.meshes.size();
        // Every decoded piece is placed at least once, so the totals so far
        // also bounds the decoded pieces held: many piece records sharing one
        // large block are refused as they are decoded, not after all of them.
        if (fresh) TRY_STATUS(check_track_size(vertices, meshes, limits));
        uses.push_back(Use{&found->second, entry, record});
    }
    TRY_STATUS(check_track_size(vertices, meshes, limits));

    ExoticaLayout out;
    Chain chain;
    for (std::uint32_t k = 0; k < uses.size(); ++k) {
        const Use& use = uses[k];
        place_piece(*use.piece, chain, k, out);
        if (!out.finished) {
            for (const glm::vec3& point : use.piece->route) {
                const glm::vec3 w = chain.place(point);
                if (out.route.empty() || distance(w, out.route.back()) > exotica_route_spacing)
                    out.route.push_back(w);
            }
            out.finished = use.entry.finish();
        }
        chain.advance(use.record.exit, use.record.heading_degrees * exotica_degrees_to_radians);
    }
    return out;
}

}  // namespace dunevar::cruisn
