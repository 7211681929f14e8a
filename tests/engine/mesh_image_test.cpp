// Meshes and images: the checks that keep bad data from the GPU.
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/image.hpp"
#include "engine/mesh.hpp"

namespace {

using namespace engine;

// The smallest valid mesh: three positions and no other array. Each case below spoils a fresh copy
// in one way.
Mesh triangle() {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    return m;
}

TEST(Mesh, ValidateRefusesInconsistentData) {
    struct Case {
        const char* name;
        void (*spoil)(Mesh&);
    };
    // An optional array must be empty or as long as positions, here 3. Indices must stay below 3
    // and come in threes; without indices the positions themselves must, so a fourth one is
    // refused.
    const Case cases[] = {
        {"normals short", [](Mesh& m) { m.normals = {{0, 0, 1}}; }},
        {"uvs long", [](Mesh& m) { m.uvs.assign(4, {0, 0}); }},
        {"colours short", [](Mesh& m) { m.colors.assign(2, glm::vec4(1)); }},
        {"index past the end", [](Mesh& m) { m.indices = std::vector<std::uint32_t>{0, 1, 3}; }},
        {"partial triangle", [](Mesh& m) { m.indices = std::vector<std::uint32_t>{0, 1}; }},
        {"vertices not a whole triangle", [](Mesh& m) { m.positions.push_back({0, 0, 1}); }},
        {"position not finite",
         [](Mesh& m) { m.positions[1].x = std::numeric_limits<float>::quiet_NaN(); }},
    };
    // Without this the cases would prove little, as a mesh refused for some other reason would
    // satisfy them too.
    ASSERT_TRUE(triangle().validate().ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = triangle();
        c.spoil(m);
        EXPECT_FALSE(m.validate().ok());
    }
    Mesh empty;
    EXPECT_TRUE(empty.validate().ok()) << "an empty mesh draws nothing";
    // With no positions there is no box at all, rather than one of zero size at the origin.
    EXPECT_FALSE(empty.compute_aabb());
}

TEST(Mesh, ReleasedDataKeepsItsBounds) {
    Mesh m = triangle();
    // The arrays are emptied, but the box is worked out from them first and kept for later calls.
    m.release_data();
    EXPECT_TRUE(m.released());
    EXPECT_TRUE(m.positions.empty());
    ASSERT_TRUE(m.compute_aabb());
    EXPECT_EQ(m.compute_aabb()->max, glm::vec3(1, 1, 0));
    // Positions present again take precedence over the kept box, so its old maximum of (1, 1, 0)
    // must not come back.
    m.positions = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    EXPECT_EQ(m.compute_aabb()->max, glm::vec3(4, 4, 0)) << "new data counts";
}

TEST(Image, ValidateChecksSizeAndMipChain) {
    struct Case {
        const char* name;
        std::uint32_t w, h, levels;
        std::size_t bytes;
        bool ok;
    };
    // A texel takes 4 bytes, so 4 x 2 needs 32. The chain from 32 x 16 halves down to 1 x 1,
    // giving 512, 128, 32, 8, 2 and 1 texels. A 4 x 4 image ends after three levels, so a fourth
    // is refused even with bytes supplied for it.
    const Case cases[] = {
        {"one level", 4, 2, 1, 32, true},
        {"full chain 32 x 16 (six levels)", 32, 16, 6, (512 + 128 + 32 + 8 + 2 + 1) * 4, true},
        {"chain too long", 4, 4, 4, (16 + 4 + 1 + 1) * 4, false},
        {"bytes short", 4, 4, 1, 60, false},
        {"bytes long", 4, 4, 1, 68, false},
        {"zero width", 0, 4, 1, 0, false},
        {"no levels", 4, 4, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        img.width = c.w;
        img.height = c.h;
        img.mip_level_count = c.levels;
        img.data.assign(c.bytes, 0);
        EXPECT_EQ(img.validate().ok(), c.ok);
    }
    EXPECT_TRUE(Image::new_render_target(1280, 720).validate().ok());
    Image f = Image::new_render_target(512, 512, TextureFormat::Rgba16Float);
    // Four channels of 16 bits make 8 bytes a texel, twice that of the cases above.
    EXPECT_EQ(f.level_size(0), 512u * 512 * 8);
}

TEST(Image, FilledRepeatsTheTexel) {
    const std::uint8_t texel[] = {1, 2, 3, 4};
    Image img = Image::filled(3, 2, texel);
    ASSERT_EQ(img.data.size(), 24u);
    // Six texels of 4 bytes fill 24 bytes, so the last one starts at byte 20.
    EXPECT_EQ(img.data[20], 1);
    EXPECT_EQ(img.data[23], 4);
    EXPECT_TRUE(img.validate().ok());
    // Each level halves the extent and rounds down: 24, 12, 6, 3, 1.
    EXPECT_EQ(mip_extent(24, 4), 1u);
    EXPECT_EQ(mip_extent(24, 1), 12u);
}

}  // namespace
