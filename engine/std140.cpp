/*
 * Turns a list of fields into std140 offsets, a GLSL declaration and a byte buffer. All three take
 * their sizes and type names from one rule table, so a new field type needs an entry there as well
 * as a setter. The writer computes its layout once, and each setter gets its destination from at()
 * before copying.
 */
#include "engine/std140.hpp"

#include <cassert>
#include <cstring>

#include <fmt/format.h>

namespace engine {

namespace {

struct TypeRule {
    std::uint32_t align;
    std::uint32_t size;        // of one value
    std::uint32_t columns;     // matrices: column count (each column 16 bytes apart)
    const char* glsl;
};

TypeRule rule(UniformType t) {
    switch (t) {
        case UniformType::Float: return {4, 4, 0, "float"};
        case UniformType::Int: return {4, 4, 0, "int"};
        case UniformType::UInt: return {4, 4, 0, "uint"};
        case UniformType::Vec2: return {8, 8, 0, "vec2"};
        // Alignment exceeds size here: a float following a vec3 at 0 lands at 12, but a second
        // vec3 moves on to 16.
        case UniformType::Vec3: return {16, 12, 0, "vec3"};
        case UniformType::Vec4: return {16, 16, 0, "vec4"};
        case UniformType::IVec4: return {16, 16, 0, "ivec4"};
        case UniformType::Mat3: return {16, 48, 3, "mat3"};
        case UniformType::Mat4: return {16, 64, 4, "mat4"};
    }
    return {4, 4, 0, "float"};
}

// Integer division drops the remainder: v = 20, a = 16 gives 35 / 16 * 16 = 32, and 32 itself
// stays 32. a must not be zero.
std::uint32_t round_up(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

// Bytes from one array element to the next.
std::uint32_t element_stride(const UniformField& f) {
    TypeRule r = rule(f.type);
    return f.array == 0 ? r.size : round_up(r.size, 16);
}

}  // namespace

// For float, vec3, float[2] the offsets are 0, 16 and 32 (28 rounded up); the array's two 16-byte
// elements bring the size to 64.
Std140Layout std140_layout(std::span<const UniformField> fields) {
    Std140Layout out;
    std::uint32_t offset = 0;
    for (const UniformField& f : fields) {
        TypeRule r = rule(f.type);
        std::uint32_t align = f.array == 0 ? r.align : 16;
        offset = round_up(offset, align);
        out.offsets.push_back(offset);
        offset += f.array == 0 ? r.size : element_stride(f) * f.array;
        // A member after an array or a matrix starts on a fresh 16 bytes.
        if (f.array != 0 || r.columns != 0) offset = round_up(offset, 16);
    }
    out.size = round_up(offset, 16);
    return out;
}

std::string glsl_uniform_block(std::string_view block, std::span<const UniformField> fields) {
    std::string out = fmt::format("layout(std140) uniform {} {{\n", block);
    for (const UniformField& f : fields) {
        if (f.array == 0) {
            out += fmt::format("    {} {};\n", rule(f.type).glsl, f.name);
        } else {
            out += fmt::format("    {} {}[{}];\n", rule(f.type).glsl, f.name, f.array);
        }
    }
    out += "};\n";
    return out;
}

// fields_ is only a view, so the caller's list must outlive the writer. layout_ has to be
// initialised before bytes_, which takes its size; the zero fill covers padding and fields that
// are never set.
UniformBlockWriter::UniformBlockWriter(std::span<const UniformField> fields)
    : fields_(fields), layout_(std140_layout(fields)), bytes_(layout_.size, std::byte{0}) {}

// Callers pass the field's declared type and an element below its array length, or 0 for a single
// value; the asserts compile out under NDEBUG. In a vec4[3] at offset 64, element 2 sits at 64 + 2
// * 16 = 96.
std::byte* UniformBlockWriter::at(std::size_t field, UniformType type, std::uint32_t element) {
    assert(field < fields_.size() && "uniform field out of range");
    const UniformField& f = fields_[field];
    assert(f.type == type && "uniform field written with a value of another type");
    assert(element < (f.array == 0 ? 1u : f.array) && "uniform array element out of range");
    (void)type;
    return bytes_.data() + layout_.offsets[field] + element * element_stride(f);
}

namespace {
template <typename T>
void put(std::byte* p, const T& v) {
    std::memcpy(p, &v, sizeof(T));
}
}  // namespace

void UniformBlockWriter::set(std::size_t field, float v, std::uint32_t e) {
    put(at(field, UniformType::Float, e), v);
}
void UniformBlockWriter::set(std::size_t field, std::int32_t v, std::uint32_t e) {
    put(at(field, UniformType::Int, e), v);
}
void UniformBlockWriter::set(std::size_t field, std::uint32_t v, std::uint32_t e) {
    put(at(field, UniformType::UInt, e), v);
}
void UniformBlockWriter::set(std::size_t field, const glm::vec2& v, std::uint32_t e) {
    put(at(field, UniformType::Vec2, e), v);
}
void UniformBlockWriter::set(std::size_t field, const glm::vec3& v, std::uint32_t e) {
    put(at(field, UniformType::Vec3, e), v);
}
void UniformBlockWriter::set(std::size_t field, const glm::vec4& v, std::uint32_t e) {
    put(at(field, UniformType::Vec4, e), v);
}
void UniformBlockWriter::set(std::size_t field, const glm::ivec4& v, std::uint32_t e) {
    put(at(field, UniformType::IVec4, e), v);
}
void UniformBlockWriter::set(std::size_t field, const glm::mat3& v, std::uint32_t e) {
    std::byte* p = at(field, UniformType::Mat3, e);
    // Copied column by column because glm::mat3 normally packs columns 12 bytes apart while the
    // block spaces them 16; the last 4 bytes of each stay zero.
    for (int c = 0; c < 3; ++c) put(p + 16 * c, v[c]);
}
void UniformBlockWriter::set(std::size_t field, const glm::mat4& v, std::uint32_t e) {
    std::byte* p = at(field, UniformType::Mat4, e);
    for (int c = 0; c < 4; ++c) put(p + 16 * c, v[c]);
}

}  // namespace engine
