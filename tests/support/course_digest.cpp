#include "support/course_digest.hpp"

#include "support/fnv.hpp"

namespace support {

namespace {

using namespace dunevar::world;

void key(Fnv& h, const MaterialKey& k) {
    h.u64(k.texture ? *k.texture + 1 : 0);
    h.u64(static_cast<std::uint64_t>(k.wrap_s) << 8 | static_cast<std::uint64_t>(k.wrap_t));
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
    h.u64(t.width);
    h.u64(t.height);
    h.u64(t.pixels.size());
    h.bytes(t.pixels);
}

}  // namespace

std::uint64_t course_digest(const Course& c) {
    Fnv h;
    h.u64(c.sections.size());
    for (const CourseSection& s : c.sections) {
        h.text(s.label);
        h.u64(s.first_node);
    }
    h.text(c.name);
    h.u64(c.meshes.size());
    for (const CourseMesh& m : c.meshes) mesh(h, m);
    h.u64(c.textures.size());
    for (const DecodedTexture& t : c.textures) texture(h, t);
    h.u64(c.collision.size());
    for (const CollisionTri& t : c.collision) {
        h.vec(t.a);
        h.vec(t.b);
        h.vec(t.c);
        h.vec(t.normal);
        h.u64(t.tag);
        h.u64(t.ground);
        h.u64(t.floor);
    }
    h.u64(c.path.size());
    for (const glm::vec3& p : c.path) h.vec(p);
    h.u64(c.item_boxes.size());
    for (const glm::vec3& p : c.item_boxes) h.vec(p);
    h.u64(c.draw_lists.size());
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
