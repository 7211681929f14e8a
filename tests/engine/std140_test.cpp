/*
 * Checks the std140 layout of uniform blocks in three steps: the offsets and size computed from a
 * field list, the GLSL declaration generated from such a list, and the bytes a writer produces.
 * The same list of fields drives all three, so the shader's view and the uploaded bytes agree only
 * while they follow the same rules.
 */
#include "engine/std140.hpp"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace engine;

struct Case {
    const char* name;
    std::vector<UniformField> fields;
    // One byte offset per field, in field order; an array or matrix has just the offset of its
    // start.
    std::vector<std::uint32_t> offsets;
    std::uint32_t size;
};

TEST(Std140, LaysFieldsOutByTheRules) {
    // A field starts at the next multiple of its alignment, and the block's size is rounded up to
    // 16. For float, vec2, vec3 the offsets are 0, 8 (up from 4) and 16; the end at 28 becomes 32.
    // In the array case three floats take 48 bytes from 16, the next float sits at 64, and its end
    // at 68 becomes 80.
    const Case cases[] = {
        {"matrix then vector (80 bytes)",
         {{"world_to_car", UniformType::Mat4}, {"phase", UniformType::Vec4}},
         {0, 64},
         80},
        {"four vectors, a matrix, a vector (144 bytes)",
         {{"deep", UniformType::Vec4},
          {"sky_top", UniformType::Vec4},
          {"sky_horizon", UniformType::Vec4},
          {"sun", UniformType::Vec4},
          {"reflection_matrix", UniformType::Mat4},
          {"reflection", UniformType::Vec4}},
         {0, 16, 32, 48, 64, 128},
         144},
        {"a scalar fills the end of a vec3",
         {{"a", UniformType::Vec3}, {"b", UniformType::Float}},
         {0, 12},
         16},
        {"vec2 aligns to 8, vec3 to 16",
         {{"a", UniformType::Float}, {"b", UniformType::Vec2}, {"c", UniformType::Vec3}},
         {0, 8, 16},
         32},
        {"array elements take 16 bytes each",
         {{"a", UniformType::Float}, {"b", UniformType::Float, 3}, {"c", UniformType::Float}},
         {0, 16, 64},
         80},
        {"mat3 columns are 16 bytes apart",
         {{"a", UniformType::Float}, {"m", UniformType::Mat3}, {"b", UniformType::Int}},
         {0, 16, 64},
         80},
        {"empty block", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Std140Layout l = std140_layout(c.fields);
        EXPECT_EQ(l.offsets, c.offsets);
        EXPECT_EQ(l.size, c.size);
    }
}

TEST(Std140, DeclaresTheBlockInGlsl) {
    // A field with an element count is declared as an array; those without one get no brackets.
    const std::vector<UniformField> fields{
        {"m", UniformType::Mat4}, {"v", UniformType::Vec4, 2}, {"n", UniformType::UInt}};
    EXPECT_EQ(glsl_uniform_block("StarExt", fields),
              "layout(std140) uniform StarExt {\n    mat4 m;\n    vec4 v[2];\n    uint n;\n};\n");
}

TEST(Std140, WriterPutsValuesAtTheirOffsets) {
    const std::vector<UniformField> fields{{"a", UniformType::Vec3},
                                           {"b", UniformType::Float},
                                           {"m", UniformType::Mat3},
                                           {"arr", UniformType::Float, 2}};
    // The fields land at 0, 12, 16 and 64. The two array elements take 16 bytes each, which makes
    // 96 in all.
    UniformBlockWriter w(fields);
    w.set(0, glm::vec3(1, 2, 3));
    w.set(1, 4.0f);
    w.set(2, glm::mat3(glm::vec3(5, 6, 7), glm::vec3(8, 9, 10), glm::vec3(11, 12, 13)));
    // The last argument picks the array element: 64 + 16 = 80. Element 0 is never set and must
    // read as zero.
    w.set(3, 14.0f, 1);
    std::vector<std::byte> bytes = w.take();
    ASSERT_EQ(bytes.size(), 96u);
    // Copying the bytes out avoids reading a float through a pointer to std::byte storage.
    auto f = [&](std::size_t offset) {
        float v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(f(0), 1);
    EXPECT_EQ(f(8), 3);
    EXPECT_EQ(f(12), 4);
    EXPECT_EQ(f(16), 5) << "first column";
    EXPECT_EQ(f(32), 8) << "second column, 16 bytes on";
    // The third column starts at 48, and its third component is 8 bytes further on.
    EXPECT_EQ(f(56), 13);
    EXPECT_EQ(f(28), 0) << "padding stays zero";
    EXPECT_EQ(f(64), 0);
    EXPECT_EQ(f(80), 14) << "array element 1";
}

}  // namespace
