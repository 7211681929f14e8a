/*
 * Folds a course, a collision world or a prepared course into one 64-bit hash, so two builds can
 * be compared by a single number. Each public function starts its own Fnv and passes it by
 * reference through the helpers, which feed it field by field. The prepared digest takes in the
 * other two as finished numbers. Results depend on the order of the calls, so moving, adding or
 * dropping one changes the digests. List lengths go in ahead of elements to keep neighbouring
 * lists apart.
 */
#include "support/course_digest.hpp"

#include "support/fnv.hpp"

namespace support {

namespace {

using namespace dunevar::world;

void key(Fnv& h, const MaterialKey& k) {
    // Adding 1 keeps a missing texture apart from texture 0: none gives 0, index 0 gives 1.
    h.u64(k.texture ? *k.texture + 1 : 0);
    // Both wrap modes share one word: modes 1 and 0 give 256, modes 0 and 1 give 1, so swapping
    // them shows.
    h.u64(static_cast<std::uint64_t>(k.wrap_s) << 8 | static_cast<std::uint64_t>(k.wrap_t));
    // Through 16 bits a value of -1 goes in as 65535 rather than sign-extended to 64 bits.
    h.u64(static_cast<std::uint16_t>(k.scroll));
    h.u64(static_cast<std::uint16_t>(k.scroll_alt));
    h.u64(k.decal);
    h.u64(k.overlay);
    h.u64(k.water);
    h.u64(static_cast<std::uint64_t>(k.alpha));
}

void mesh(Fnv& h, const CourseMesh& m) {
    key(h, m.key());
    h.u64(m.vertices.size());
    for (const CourseVertex& v : m.vertices) {
        for (float f : {v.r, v.g, v.b, v.a, v.u, v.v}) h.f32(f);
        h.vec(v.pos);
    }
    h.u64(m.list_id);
}

void texture(Fnv& h, const DecodedTexture& t) {
    // The sides are needed beside the pixel data's length: 2 by 8 and 4 by 4 images hold equally
    // many pixels.
    h.u64(t.width);
    h.u64(t.height);
    h.u64(t.pixels.size());
    h.bytes(t.pixels);
}

void sections(Fnv& h, std::span<const CourseSection> list) {
    h.u64(list.size());
    for (const CourseSection& s : list) {
        h.text(s.label);
        h.u64(s.first_node);
    }
}

void triangle(Fnv& h, const CollisionTri& t) {
    h.vec(t.a);
    h.vec(t.b);
    h.vec(t.c);
    h.vec(t.normal);
    h.u64(t.tag);
    h.u64(t.ground);
    h.u64(t.floor);
}

void grid(Fnv& h, const CellGrid& g) {
    h.u64(g.cell_count());
    const CellRange& e = g.extent();
    if (!g.empty()) {
        // 64-bit counters let the loops end even if x1 or z1 is the largest 32-bit value, where a
        // 32-bit counter would overflow on its last step.
        for (std::int64_t x = e.x0; x <= e.x1; ++x) {
            for (std::int64_t z = e.z0; z <= e.z1; ++z) {
                const auto cx = static_cast<std::int32_t>(x), cz = static_cast<std::int32_t>(z);
                const auto list = g.cell(cx, cz);
                // Empty cells are left out; the coordinates written for the others still tell
                // where each list belongs.
                if (list.empty()) continue;
                h.u64(static_cast<std::uint32_t>(cx));
                h.u64(static_cast<std::uint32_t>(cz));
                h.u32s(list);
                const auto faces = g.cell_faces(cx, cz);
                h.u64(faces.size());
                // Each index is followed to the face itself, so the digest depends on the faces'
                // contents and their order in the cell, not on their numbers in the grid.
                for (std::uint32_t k : faces) {
                    const FloorFace& f = g.face(k);
                    for (float v : {f.ax, f.az, f.bx, f.bz, f.cx, f.cz, f.d}) h.f32(v);
                    h.u64(f.index);
                }
                h.u32s(g.cell_walls(cx, cz));
            }
        }
    }
    // These triangles carry their own cell range and come from a separate list, so they are hashed
    // even when the grid is empty.
    h.u64(g.wide().size());
    for (const CellGrid::WideTriangle& w : g.wide()) {
        for (std::int32_t v : {w.cells.x0, w.cells.x1, w.cells.z0, w.cells.z1}) h.u64(static_cast<std::uint32_t>(v));
        h.u64(w.index);
        h.u64(w.floor);
    }
}

}  // namespace

std::uint64_t world_digest(const CollisionWorld& w) {
    Fnv h;
    h.u64(w.frames.size());
    for (const TrackFrame& f : w.frames) {
        h.vec(f.forward);
        h.vec(f.up);
        h.vec(f.side);
    }
    sections(h, w.sections);
    h.u64(w.triangles.size());
    for (const CollisionTri& t : w.triangles) triangle(h, t);
    h.u64(w.nodes.size());
    for (const glm::vec3& p : w.nodes) {
        h.vec(p);
        // fall_out is called like a function, so its results are sampled at the nodes, with a
        // fixed second argument of 0.
        h.f32(w.fall_out(p, 0));
    }
    h.u64(w.side_room.size());
    for (const glm::vec2& r : w.side_room) {
        h.f32(r.x);
        h.f32(r.y);
    }
    h.u64(w.roomy.size());
    for (bool r : w.roomy) h.u64(r);
    grid(h, w.grid);
    h.u64(static_cast<std::uint64_t>(w.fall_out.kind()));
    h.u64(w.laps);
    h.u64(w.point_to_point);
    return h.value();
}

std::uint64_t prepared_digest(const PreparedCourse& p) {
    Fnv h;
    h.u64(p.path_distance.size());
    for (float d : p.path_distance) h.f32(d);
    h.u64(p.chunks.size());
    for (const PreparedChunk& c : p.chunks) {
        const PreparedMesh& m = c.mesh;
        h.u64(m.positions.size());
        for (const glm::vec3& v : m.positions) h.vec(v);
        h.u64(m.normals.size());
        for (const glm::vec3& v : m.normals) h.vec(v);
        h.u64(m.uvs.size());
        for (const glm::vec2& v : m.uvs) {
            h.f32(v.x);
            h.f32(v.y);
        }
        h.u64(m.colours.size());
        for (const glm::vec4& v : m.colours) {
            for (int k = 0; k < 4; ++k) h.f32(v[k]);
        }
        h.u32s(m.indices);
        key(h, c.material);
        h.u64(c.vertex_count);
        h.u64(c.list_id);
        h.u64(c.flat_water);
    }
    // A null pointer still puts in a 0, so the fields after it keep their place in the sequence.
    h.u64(p.course ? course_digest(*p.course) : 0);
    h.u64(p.world ? world_digest(*p.world) : 0);
    h.vec(p.centre);
    h.f32(p.radius);
    return h.value();
}

std::uint64_t course_digest(const Course& c) {
    Fnv h;
    sections(h, c.sections);
    h.text(c.name);
    h.u64(c.meshes.size());
    for (const CourseMesh& m : c.meshes) mesh(h, m);
    h.u64(c.textures.size());
    for (const DecodedTexture& t : c.textures) texture(h, t);
    h.u64(c.collision.size());
    for (const CollisionTri& t : c.collision) triangle(h, t);
    h.u64(c.path.size());
    for (const glm::vec3& p : c.path) h.vec(p);
    h.u64(c.item_boxes.size());
    for (const glm::vec3& p : c.item_boxes) h.vec(p);
    h.u64(c.draw_lists.size());
    // The inner lengths mark where each list ends: {1, 2}, {3} feeds 2, 2, 1, 2, 1, 3 while {1},
    // {2, 3} feeds 2, 1, 1, 2, 2, 3.
    for (const auto& list : c.draw_lists) {
        h.u64(list.size());
        for (std::uint32_t id : list) h.u64(id);
    }
    h.u64(c.models.size());
    for (const DecodedModel& m : c.models) {
        h.u64(m.meshes.size());
        for (const CourseMesh& x : m.meshes) mesh(h, x);
        for (const auto& normals : m.normals) {
            h.u64(normals.size());
            for (const glm::vec3& n : normals) h.vec(n);
        }
        h.u64(m.textures.size());
        for (const DecodedTexture& t : m.textures) texture(h, t);
        h.vec(m.bounds_min);
        h.vec(m.bounds_max);
    }
    h.u64(c.props.size());
    for (const PropPlacement& p : c.props) {
        h.u64(p.models.size());
        for (std::uint64_t m : p.models) h.u64(m);
        h.u64(static_cast<std::uint64_t>(p.motion.kind));
        for (float f : {p.motion.p0, p.motion.p1, p.motion.p2}) h.f32(f);
        h.vec(p.scale);
        h.f32(p.range);
        h.f32(p.frame_time);
        h.vec(p.position);
        h.f32(p.yaw);
        h.f32(p.spin);
        h.u64(p.flag);
        h.u64(p.snap_to_floor);
    }
    h.u64(c.sky.size());
    for (const SkyObject& s : c.sky) {
        h.u64(s.texture);
        for (float f : {s.angle, s.height, s.scale}) h.f32(f);
        h.u64(s.star);
    }
    h.u64(c.sky_textures.size());
    for (const DecodedTexture& t : c.sky_textures) texture(h, t);
    h.u64(static_cast<std::uint64_t>(c.fall_out.kind()));
    // The kind goes in regardless, the height just where it is constant; the world digest samples
    // the function at its nodes instead.
    if (const auto height = c.fall_out.constant_height()) h.f32(*height);
    h.vec(c.clear_colour);
    h.vec(c.sky_top);
    h.vec(c.sky_horizon);
    h.vec(c.sky_bottom);
    h.u64(c.laps);
    h.u64(c.point_to_point);
    return h.value();
}

}  // namespace support
