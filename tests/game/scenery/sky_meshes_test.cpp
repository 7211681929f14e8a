// The planet sphere's baked shading, the ring mesh and the sky material.

#include <gtest/gtest.h>

#include <vector>

#include "engine/shapes.hpp"
#include "game/scenery/sky_meshes.hpp"

namespace {

using namespace dunevar::game::sky;

TEST(ShadeByLight, ShadesFromTheNightFloorToFullLight) {
    struct Case {
        const char* name;
        glm::vec3 normal;
        glm::vec3 light;
        float want;
    } cases[] = {
        {"facing the light", {0, 0, 2}, {0, 0, 1}, 1.0f},
        {"saturates from d = 1/1.2", {0, 0, 1}, {0, 0, 0.85f}, 1.0f},
        {"half lit", {1, 0, 0}, {0.5f, 0, 0}, (0.6f * 0.92f) + 0.08f},
        {"night side", {0, -1, 0}, {0, 1, 0}, 0.08f},
        {"edge-on", {1, 0, 0}, {0, 1, 0}, 0.08f},
        {"zero normal counts as up", {0, 0, 0}, {0, 0.5f, 0}, (0.6f * 0.92f) + 0.08f},
        {"zero light", {0, 1, 0}, {0, 0, 0}, 0.08f},
        {"non-finite normal counts as up", {INFINITY, 0, 0}, {0, 1, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<glm::vec3> normals{c.normal};
        const std::vector<glm::vec4> colours = shade_by_light(normals, c.light);
        // Stops the test before colours[0] is read from an empty vector.
        ASSERT_EQ(colours.size(), 1u);
        EXPECT_FLOAT_EQ(colours[0].r, c.want);
        // Exact equality holds because one grey value fills all three channels; only its value
        // needs a float tolerance.
        EXPECT_EQ(colours[0].r, colours[0].g);
        EXPECT_EQ(colours[0].g, colours[0].b);
        EXPECT_EQ(colours[0].a, 1.0f);
    }
}

TEST(PlanetSphere, IsTheEngineSphereWithOneColourPerVertex) {
    const glm::vec3 light = glm::normalize(glm::vec3(1, 1, 0));
    const engine::Mesh planet = build_planet_sphere(700.0f, light);
    // 64 and 32 must match the divisions build_planet_sphere uses, or every comparison below fails
    // on size alone.
    const engine::Mesh sphere = engine::uv_sphere(700.0f, 64, 32);
    EXPECT_EQ(planet.positions, sphere.positions);
    EXPECT_EQ(planet.normals, sphere.normals);
    EXPECT_EQ(planet.uvs, sphere.uvs);
    EXPECT_EQ(planet.indices, sphere.indices);
    // Both sides run the same function on the same normals and light, so the colours can be
    // compared without a tolerance.
    EXPECT_EQ(planet.colors, shade_by_light(sphere.normals, light));
    EXPECT_TRUE(planet.validate().ok());
}

// Equal radii give a ring of no width and swapped radii turn it inside out, yet the counts, order
// and uvs must hold: the builder neither sorts nor rejects its arguments.
TEST(RingMesh, LayoutWhateverTheRadii) {
    struct Case {
        float inner, outer;
    } cases[] = {{3510.0f, 6240.0f}, {1.0f, 1.0f}, {6240.0f, 3510.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        const engine::Mesh ring = build_ring_mesh(c.inner, c.outer);
        // 96 segments need 97 inner and outer pairs, as the closing pair is stored again: 97 * 2 =
        // 194 vertices, and 96 * 6 = 576 indices.
        ASSERT_EQ(ring.positions.size(), 194u);
        ASSERT_TRUE(ring.indices);
        ASSERT_EQ(ring.indices->size(), 576u);
        EXPECT_TRUE(ring.validate().ok());
        // Even vertices lie on the inner radius and odd ones on the outer, which the index pattern
        // below relies on.
        EXPECT_EQ(ring.positions[0], glm::vec3(c.inner, 0, 0));
        EXPECT_EQ(ring.positions[1], glm::vec3(c.outer, 0, 0));
        // The last step closes the ring on the first, v running 0 to 1.
        EXPECT_NEAR(ring.positions[192].x, ring.positions[0].x, 1e-3f * c.inner);
        EXPECT_NEAR(ring.positions[192].z, ring.positions[0].z, 1e-3f * c.inner);
        EXPECT_EQ(ring.uvs[0], glm::vec2(0, 0));
        EXPECT_EQ(ring.uvs[1], glm::vec2(1, 0));
        EXPECT_EQ(ring.uvs[192], glm::vec2(0, 1));
        EXPECT_EQ(ring.uvs[193], glm::vec2(1, 1));
        for (const glm::vec3& n : ring.normals) ASSERT_EQ(n, glm::vec3(0, 1, 0));
        for (const glm::vec3& p : ring.positions) ASSERT_EQ(p.y, 0.0f);
        const std::vector<std::uint32_t> first(ring.indices->begin(), ring.indices->begin() + 6);
        EXPECT_EQ(first, (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2}));
        const std::vector<std::uint32_t> last(ring.indices->end() - 6, ring.indices->end());
        // Segment i starts at vertex 2i, so the last, i = 95, starts at 190. It ends on the
        // repeated pair 192 and 193 rather than on 0 and 1, because those carry v = 0 where this
        // end needs v = 1.
        EXPECT_EQ(last, (std::vector<std::uint32_t>{190, 191, 193, 190, 193, 192}));
    }
}

TEST(SkySpriteMaterial, UnlitBothSidesNoFog) {
    engine::Assets<engine::Image> images;
    const std::uint8_t white[4] = {255, 255, 255, 255};
    const engine::Handle<engine::Image> picture = images.add(engine::Image::filled(1, 1, white));
    for (engine::AlphaMode mode : {engine::AlphaMode::opaque(), engine::AlphaMode::add(), engine::AlphaMode::blend()}) {
        const engine::StandardMaterial m = sky_sprite_material(picture, mode);
        // A white base colour leaves the picture's own colours unchanged when the two are
        // multiplied.
        EXPECT_EQ(m.base_color.to_linear(), glm::vec4(1.0f));
        EXPECT_EQ(m.base_color_texture, picture);
        EXPECT_EQ(m.alpha_mode, mode);
        EXPECT_TRUE(m.unlit);
        EXPECT_TRUE(m.double_sided);
        EXPECT_FALSE(m.cull_mode.has_value());
        EXPECT_FALSE(m.fog_enabled);
        // Compared with a default material, so the test holds whatever the engine's default
        // emissive is.
        EXPECT_EQ(m.emissive, engine::StandardMaterial{}.emissive);
    }
}

}  // namespace
