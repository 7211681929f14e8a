/*
 * Reads and writes a vehicle model as one little-endian byte stream: size and counts, wheels,
 * parts with their vertices and indices, then a texture count and raw pixels. The two functions
 * mirror each other field by field, so a change to the order or width of a field has to be made in
 * both. The reader checks counts and references and returns an error on the first mismatch, while
 * the writer expects a well-formed model and states its needs as asserts.
 */
#include "custom_cars/custom_car_layout.hpp"

#include <cassert>
#include <optional>

#include "base/bytes.hpp"
#include "packed/asset_art.hpp"

namespace dunevar::custom_cars {

namespace {

// Reads `count` records of `size` bytes only when the data still holds them,
// so a damaged count never reserves memory for records that are not there.
bool holds(const base::LeCursor& c, std::uint64_t count, std::size_t size) {
    // Divides the bytes left instead of multiplying the count, so no product can overflow. With
    // 103 bytes left, 25 four-byte indices fit and 26 do not.
    return c.ok() && count <= c.remaining() / size;
}

// Any negative value means no index; the writer stores -1 for it.
std::optional<std::uint64_t> optional_index(std::int32_t v) {
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

base::Result<world::VehicleModel> read_custom_car(std::span<const std::uint8_t> bytes) {
    base::LeCursor c(bytes);
    world::VehicleModel model;
    model.size = c.f32();
    const std::uint32_t part_count = c.u32();
    const std::uint32_t wheel_count = c.u32();
    // One test covers the three reads above, and the counts are not used before it.
    if (!c.ok()) return base::fail("custom car of {} bytes ends in its header", bytes.size());

    if (!holds(c, wheel_count, car_wheel_size)) return base::fail("custom car ends in its {} wheels", wheel_count);
    model.wheels.reserve(wheel_count);
    for (std::uint32_t i = 0; i < wheel_count; ++i) {
        world::ModelWheel w;
        w.x = c.f32();
        w.y = c.f32();
        w.z = c.f32();
        w.radius = c.f32();
        // Any non-zero value counts as steered, though the writer stores 1.
        w.steered = c.u32() != 0;
        model.wheels.push_back(w);
    }

    // Parts vary in length, so their count cannot be checked up front and nothing is reserved for
    // it. Too large a count fails at the first header that is not there.
    for (std::uint32_t p = 0; p < part_count; ++p) {
        world::ModelPart part;
        const std::int32_t texture = c.i32();
        const std::int32_t wheel = c.i32();
        part.roughness = c.f32();
        part.metallic = c.f32();
        part.reflectance = c.f32();
        const std::uint32_t vertex_count = c.u32();
        const std::uint32_t index_count = c.u32();
        if (!c.ok()) return base::fail("custom car ends in the header of part {}", p);
        part.texture = optional_index(texture);
        part.wheel = optional_index(wheel);
        // The wheel count is already known here, so the reference is checked at once. Texture
        // references have to wait until the texture count, which follows the parts.
        if (part.wheel && *part.wheel >= wheel_count) {
            return base::fail("part {} belongs to wheel {} of {}", p, *part.wheel, wheel_count);
        }

        // Checking the whole block once lets the loop read its floats without testing the cursor
        // each time.
        if (!holds(c, vertex_count, car_vertex_size)) return base::fail("custom car ends in the vertices of part {}", p);
        part.vertices.reserve(vertex_count);
        part.normals.reserve(vertex_count);
        for (std::uint32_t i = 0; i < vertex_count; ++i) {
            world::ModelVertex v;
            glm::vec3 n;
            v.position.x = c.f32();
            v.position.y = c.f32();
            v.position.z = c.f32();
            n.x = c.f32();
            n.y = c.f32();
            n.z = c.f32();
            v.uv.x = c.f32();
            v.uv.y = c.f32();
            v.color.r = c.f32();
            v.color.g = c.f32();
            v.color.b = c.f32();
            v.color.a = c.f32();
            part.vertices.push_back(v);
            part.normals.push_back(n);
        }

        if (!holds(c, index_count, 4)) return base::fail("custom car ends in the indices of part {}", p);
        part.indices.reserve(index_count);
        for (std::uint32_t i = 0; i < index_count; ++i) {
            const std::uint32_t index = c.u32();
            // Valid indices run from 0 to vertex_count - 1: with 3 vertices, 2 passes and 3 fails.
            // A part without vertices can have no indices.
            if (index >= vertex_count) {
                return base::fail("part {} index {} is past its {} vertices", p, index, vertex_count);
            }
            part.indices.push_back(index);
        }
        model.parts.push_back(std::move(part));
    }

    const std::uint32_t texture_count = c.u32();
    if (!c.ok()) return base::fail("custom car ends before its texture count");
    if (!holds(c, texture_count, car_texture_bytes)) {
        return base::fail("custom car ends in its {} textures", texture_count);
    }
    model.textures.reserve(texture_count);
    for (std::uint32_t t = 0; t < texture_count; ++t) {
        const base::Bytes pixels = c.bytes(car_texture_bytes);
        // The pixels are copied into the texture's own vector, and the side lengths come from the
        // layout because the stream does not store them.
        model.textures.push_back(world::ModelTexture{{pixels.begin(), pixels.end()}, car_texture_side, car_texture_side});
    }
    // The data must end exactly here; extra bytes are an error rather than being skipped.
    if (c.remaining() != 0) return base::fail("custom car has {} bytes after its last texture", c.remaining());

    // Runs last because texture_count is stored after the parts. With no textures, a part that
    // names one is rejected.
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        const auto& texture = model.parts[p].texture;
        if (texture && *texture >= texture_count) {
            return base::fail("part {} uses texture {} of {}", p, *texture, texture_count);
        }
    }
    return model;
}

// The counts go out before the data they describe, so the reader can check each block before it
// reserves memory.
std::vector<std::uint8_t> write_custom_car(const world::VehicleModel& model) {
    packed::LeWriter w;
    w.f32(model.size);
    w.u32(static_cast<std::uint32_t>(model.parts.size()));
    w.u32(static_cast<std::uint32_t>(model.wheels.size()));
    for (const world::ModelWheel& wheel : model.wheels) {
        w.f32(wheel.x);
        w.f32(wheel.y);
        w.f32(wheel.z);
        w.f32(wheel.radius);
        w.u32(wheel.steered ? 1 : 0);
    }
    for (const world::ModelPart& part : model.parts) {
        // The loop below reads normals by vertex index, so both lists need the same length.
        assert(part.normals.size() == part.vertices.size() && "a custom-car part has one normal per vertex");
        w.i32(part.texture ? static_cast<std::int32_t>(*part.texture) : -1);
        w.i32(part.wheel ? static_cast<std::int32_t>(*part.wheel) : -1);
        w.f32(part.roughness);
        w.f32(part.metallic);
        w.f32(part.reflectance);
        w.u32(static_cast<std::uint32_t>(part.vertices.size()));
        w.u32(static_cast<std::uint32_t>(part.indices.size()));
        for (std::size_t i = 0; i < part.vertices.size(); ++i) {
            const world::ModelVertex& v = part.vertices[i];
            const glm::vec3& n = part.normals[i];
            // Position, normal, uv and colour are interleaved per vertex, in the order
            // read_custom_car takes them.
            for (float f : {v.position.x, v.position.y, v.position.z, n.x, n.y, n.z, v.uv.x, v.uv.y, v.color.r,
                            v.color.g, v.color.b, v.color.a}) {
                w.f32(f);
            }
        }
        for (std::uint32_t index : part.indices) w.u32(index);
    }
    w.u32(static_cast<std::uint32_t>(model.textures.size()));
    for (const world::ModelTexture& t : model.textures) {
        assert(t.width == car_texture_side && t.height == car_texture_side && t.pixels.size() == car_texture_bytes &&
               "custom-car textures are 512 x 512 RGBA8");
        // Pixels go out raw with no length or dimensions, so a texture of another size would shift
        // everything after it.
        w.bytes().insert(w.bytes().end(), t.pixels.begin(), t.pixels.end());
    }
    return w.take();
}

}  // namespace dunevar::custom_cars
