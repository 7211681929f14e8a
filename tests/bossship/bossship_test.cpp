// The boss ship: its hull placements, the axes they turn a hull onto, and
// the model built from an Arwing: parts, colours, the resting place, the
// grey textures.

#include "bossship/bossship.hpp"

#include <cmath>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "arwing/arwing.hpp"

namespace {

using namespace dunevar;
using bossship::grey_tint;
using bossship::red_tint;

void expect_near(glm::vec3 got, glm::vec3 want, float tolerance = 1e-6f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(BossshipPlacements, TheThirtyTwoHulls) {
    const std::vector<bossship::HullPlacement> p = bossship::hull_placements();
    ASSERT_EQ(p.size(), 32u);
    EXPECT_EQ(p[0].base, glm::vec3(0.0f, 0.42f, 0.25f));
    EXPECT_EQ(p[0].scale, 1.25f);
    EXPECT_EQ(p[0].tint, grey_tint);
    EXPECT_EQ(p[1].direction, glm::vec3(0.0f, 0.15f, 1.0f));
    EXPECT_EQ(p[1].tint, red_tint);
    // The generated ones: four per step n, the first step's at z 0.55 and the last's at -0.95.
    expect_near(p[2].base, {0.51291f, -0.05f, 0.55f}, 1e-4f);
    expect_near(p[5].base, {-0.51291f, 0.12f, 0.55f}, 1e-4f);
    expect_near(p[22].base, {0.94686f, -0.05f, -0.95f}, 1e-4f);
    EXPECT_EQ(p[2].roll, 0.35f);
    EXPECT_EQ(p[4].roll, 0.85f);
    EXPECT_EQ(p[2].scale, 0.7f);
    EXPECT_NEAR(p[25].scale, 1.1f, 1e-6f);
    EXPECT_EQ(p[31].base, glm::vec3(0.0f, -0.22f, -0.6f));
    EXPECT_EQ(p[31].tint, grey_tint);
    std::size_t red = 0;
    for (const auto& h : p) red += h.tint == red_tint;
    EXPECT_EQ(red, 12u);
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        const std::size_t first = 2 + 4 * static_cast<std::size_t>(n);
        EXPECT_EQ(p[first].tint, n % 3 == 1 ? red_tint : grey_tint);
        EXPECT_EQ(p[first + 2].tint, n % 3 == 0 ? red_tint : grey_tint);
    }
}

TEST(BossshipPlacements, AxesOfAHull) {
    // Straight ahead and unrolled: the hull as it is.
    const bossship::HullAxes straight = bossship::hull_axes({{}, {0.0f, 0.0f, 1.0f}, 0.0f, 1.0f, grey_tint});
    EXPECT_EQ(straight.a, glm::vec3(1, 0, 0));
    EXPECT_EQ(straight.b, glm::vec3(0, 1, 0));
    EXPECT_EQ(straight.f, glm::vec3(0, 0, 1));

    // The two members of every generated pair are mirror images in x: the
    // nose and up axes mirrored, the across axis mirrored and reversed.
    const std::vector<bossship::HullPlacement> p = bossship::hull_placements();
    for (std::size_t i = 2; i < 26; i += 2) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p[i + 1].base, glm::vec3(-p[i].base.x, p[i].base.y, p[i].base.z));
        EXPECT_EQ(p[i + 1].roll, -p[i].roll);
        EXPECT_EQ(p[i + 1].scale, p[i].scale);
        EXPECT_EQ(p[i + 1].tint, p[i].tint);
        const bossship::HullAxes one = bossship::hull_axes(p[i]);
        const bossship::HullAxes two = bossship::hull_axes(p[i + 1]);
        const glm::vec3 mirror{-1.0f, 1.0f, 1.0f};
        expect_near(two.f, mirror * one.f);
        expect_near(two.b, mirror * one.b);
        expect_near(two.a, -mirror * one.a);
        EXPECT_NEAR(glm::dot(one.a, one.b), 0.0f, 1e-6f);
        EXPECT_NEAR(glm::length(one.a), 1.0f, 1e-6f);
    }
}

// A hull of one triangle, two by one model units, with one texture each
// part of two texels.
world::VehicleModel small_hull() {
    world::VehicleModel m;
    m.size = 2.0f;
    for (std::uint64_t n = 0; n < 2; ++n) {
        world::ModelPart p;
        p.texture = n;
        for (const glm::vec3& pos : {glm::vec3{-0.5f, 0.0f, -1.0f}, glm::vec3{0.5f, 0.0f, -1.0f}, glm::vec3{0.0f, 0.5f, 1.0f}}) {
            world::ModelVertex v;
            v.position = pos;
            v.uv = {0.25f, 0.5f};
            p.vertices.push_back(v);
            p.normals.push_back({0.0f, 1.0f, 0.0f});
        }
        p.indices = {0, 1, 2};
        m.parts.push_back(p);
        m.textures.push_back({{255, 0, 0, 7, 255, 255, 255, 255}, 2, 1});
    }
    return m;
}

TEST(BossshipModel, PartsColoursAndTextures) {
    const world::VehicleModel hull = small_hull();
    const world::VehicleModel ship = bossship::build_bossship_model(hull);
    ASSERT_EQ(ship.parts.size(), 6u);
    EXPECT_TRUE(ship.wheels.empty());
    // Grey hulls of parts 0 and 1, red hulls of parts 0 and 1.
    const std::size_t copies[] = {20, 20, 12, 12};
    const glm::vec3 tints[] = {grey_tint, grey_tint, red_tint, red_tint};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const world::ModelPart& p = ship.parts[k];
        EXPECT_EQ(p.texture, std::optional<std::uint64_t>{k % 2});
        EXPECT_EQ(p.vertices.size(), 3 * copies[k]);
        EXPECT_EQ(p.indices.size(), 3 * copies[k]);
        EXPECT_EQ(p.indices[3], 3u);  // each copy's indices follow the copies before it
        EXPECT_EQ(p.roughness, 0.35f);
        EXPECT_EQ(p.metallic, 0.6f);
        EXPECT_EQ(p.reflectance, 0.5f);
        EXPECT_EQ(p.emissive, glm::vec3(0.0f));
        for (const world::ModelVertex& v : p.vertices) {
            EXPECT_EQ(v.color, glm::vec4(tints[k], 1.0f));
            EXPECT_EQ(v.uv, glm::vec2(0.25f, 0.5f));
        }
    }
    // The first grey copy is hull placement 1: not turned, 1.25 long.
    const world::ModelPart& grey = ship.parts[0];
    expect_near(grey.vertices[1].position - grey.vertices[0].position, {0.625f, 0.0f, 0.0f});
    expect_near(grey.vertices[2].position - grey.vertices[0].position, {0.3125f, 0.3125f, 1.25f});
    EXPECT_EQ(grey.normals[0], glm::vec3(0, 1, 0));

    const world::ModelPart& core = ship.parts[4];
    const world::ModelPart& spikes = ship.parts[5];
    EXPECT_FALSE(core.texture);
    EXPECT_EQ(core.vertices.size(), 3u * (12 * 8 * 2 + 8 + 8));
    EXPECT_EQ(core.vertices[0].color, glm::vec4(0.03f, 0.028f, 0.03f, 1.0f));
    EXPECT_EQ(core.metallic, 0.85f);
    EXPECT_EQ(core.roughness, 0.35f);
    EXPECT_EQ(spikes.vertices.size(), 3u * 6 * (32 * 4 + 6 + 6));
    EXPECT_EQ(spikes.vertices[0].color, glm::vec4(1.0f, 0.08f, 0.05f, 1.0f));
    EXPECT_EQ(spikes.emissive, glm::vec3(9.0f, 0.35f, 0.2f));
    EXPECT_EQ(spikes.roughness, 0.5f);
    EXPECT_EQ(spikes.metallic, 0.0f);
    for (const world::ModelPart* p : {&core, &spikes}) {
        for (std::size_t i = 0; i < p->indices.size(); ++i) ASSERT_EQ(p->indices[i], i);
        for (std::size_t i = 0; i < p->vertices.size(); ++i) {
            ASSERT_EQ(p->vertices[i].uv, glm::vec2(0.0f));
            // One normal per triangle: unit, or none for a triangle of no area.
            const float len = glm::length(p->normals[i]);
            ASSERT_TRUE(len == 0.0f || std::abs(len - 1.0f) < 1e-5f);
            ASSERT_EQ(p->normals[i], p->normals[i - i % 3]);
        }
    }

    // The textures in grey: (255, 0, 0) to 53, white stays white, alpha kept.
    ASSERT_EQ(ship.textures.size(), 2u);
    EXPECT_EQ(ship.textures[1].pixels, (std::vector<std::uint8_t>{53, 53, 53, 7, 255, 255, 255, 255}));
}

TEST(BossshipModel, RestsOnTheGroundCentredAlongItsLength) {
    const world::VehicleModel ship = bossship::build_bossship_model(arwing::unpack_arwing_model());
    float min_y = 1e9f, min_z = 1e9f, max_z = -1e9f;
    for (const world::ModelPart& p : ship.parts) {
        ASSERT_EQ(p.normals.size(), p.vertices.size());
        for (std::uint32_t i : p.indices) ASSERT_LT(i, p.vertices.size());
        for (const world::ModelVertex& v : p.vertices) {
            min_y = std::min(min_y, v.position.y);
            min_z = std::min(min_z, v.position.z);
            max_z = std::max(max_z, v.position.z);
        }
    }
    EXPECT_EQ(min_y, 0.0f);
    EXPECT_NEAR(min_z, -max_z, 1e-6f);
    EXPECT_EQ(ship.size, max_z - min_z);
    EXPECT_GT(ship.size, 2.0f);  // the core alone runs from -1.1 to 1.3
    for (const world::ModelTexture& t : ship.textures) {
        for (std::size_t i = 0; i < t.pixels.size(); i += 4) {
            ASSERT_EQ(t.pixels[i], t.pixels[i + 1]);
            ASSERT_EQ(t.pixels[i], t.pixels[i + 2]);
        }
    }
}

// The entry's other fields are checked with the whole catalogue's.
TEST(BossshipEntry, AShipOfAFreshArwing) {
    const world::CarEntry e = bossship::build_bossship_entry();
    EXPECT_EQ(e.id, "BOSSSHIP");
    ASSERT_TRUE(e.model);
    EXPECT_EQ(*e.model, bossship::build_bossship_model(arwing::unpack_arwing_model()));
}

}  // namespace
