#pragma once
// Uniform blocks in the std140 layout. A block is described once as a list
// of fields; the same list gives the GLSL declaration, the byte offsets and
// the size, so the C++ side and the shader cannot drift apart.
//
// std140: scalars align to 4, vec2 to 8, vec3 and vec4 to 16 (a vec3 takes
// 12 bytes, so a scalar may follow it in the same 16), a matrix is an array
// of column vectors of 16-byte stride, an array element is rounded up to 16
// bytes; the block's size is rounded up to 16.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace engine {

enum class UniformType : std::uint8_t { Float, Int, UInt, Vec2, Vec3, Vec4, IVec4, Mat3, Mat4 };

struct UniformField {
    std::string name;
    UniformType type;
    std::uint32_t array = 0;  // 0: a single value; n: an array of n
};

struct Std140Layout {
    std::vector<std::uint32_t> offsets;  // one per field, in bytes
    std::uint32_t size = 0;
};

Std140Layout std140_layout(std::span<const UniformField> fields);

// "layout(std140) uniform Name {\n    mat4 a;\n    vec4 b[2];\n};\n": the
// fields are reached in GLSL by their bare names.
std::string glsl_uniform_block(std::string_view block, std::span<const UniformField> fields);

// Fills the bytes of one block. Setting a field with a value of another type
// is a programming error.
class UniformBlockWriter {
public:
    explicit UniformBlockWriter(std::span<const UniformField> fields);

    void set(std::size_t field, float v, std::uint32_t element = 0);
    void set(std::size_t field, std::int32_t v, std::uint32_t element = 0);
    void set(std::size_t field, std::uint32_t v, std::uint32_t element = 0);
    void set(std::size_t field, const glm::vec2& v, std::uint32_t element = 0);
    void set(std::size_t field, const glm::vec3& v, std::uint32_t element = 0);
    void set(std::size_t field, const glm::vec4& v, std::uint32_t element = 0);
    void set(std::size_t field, const glm::ivec4& v, std::uint32_t element = 0);
    void set(std::size_t field, const glm::mat3& v, std::uint32_t element = 0);
    void set(std::size_t field, const glm::mat4& v, std::uint32_t element = 0);

    std::span<const std::byte> bytes() const { return bytes_; }
    std::vector<std::byte> take() { return std::move(bytes_); }

private:
    std::byte* at(std::size_t field, UniformType type, std::uint32_t element);

    std::span<const UniformField> fields_;
    Std140Layout layout_;
    std::vector<std::byte> bytes_;
};

}  // namespace engine
