// The bytes every sky builder gives, held against stored digests: each
// picture generator over seeds the scenes pass and seeds that wrap, and the
// whole day, space, classic and billboard set-ups with every picture, mesh,
// material and placement they make. Any change to what a sky looks like
// shows here first.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "engine/commands.hpp"
#include "engine/material.hpp"
#include "engine/query.hpp"
#include "engine/transform.hpp"
#include "game/scenery/day_sky.hpp"
#include "game/scenery/sky_billboards.hpp"
#include "game/scenery/sky_meshes.hpp"
#include "game/scenery/sky_textures.hpp"
#include "game/scenery/space_sky.hpp"
#include "support/fnv.hpp"

namespace {

using namespace dunevar;
using namespace dunevar::game;
using support::Fnv;

// Feeds the image's settings and bytes into the hash. The order of the calls is part of each
// stored digest, so moving or adding a field changes all values that include a picture. Enums are
// widened to 64 bits, which keeps their storage size out of the result.
void add_image(Fnv& h, const engine::Image& i) {
    h.u64(i.width);
    h.u64(i.height);
    h.u64(static_cast<std::uint64_t>(i.format));
    h.u64(i.mip_level_count);
    h.u64(static_cast<std::uint64_t>(i.usage));
    h.u64(i.render_target);
    const engine::Sampler& s = i.sampler;
    for (auto mode : {s.address_u, s.address_v, s.address_w}) h.u64(static_cast<std::uint64_t>(mode));
    for (auto filter : {s.mag_filter, s.min_filter, s.mip_filter}) h.u64(static_cast<std::uint64_t>(filter));
    // The length goes in before the bytes, so the end of one picture cannot be mistaken for the
    // start of the next.
    h.u64(i.data.size());
    h.bytes(i.data);
}

// Hashes each vertex array after its own count. Without the counts, values moved from one array to
// its neighbour could leave the same stream of numbers.
void add_mesh(Fnv& h, const engine::Mesh& m) {
    h.u64(static_cast<std::uint64_t>(m.topology));
    h.u64(static_cast<std::uint64_t>(m.usage));
    h.u64(m.positions.size());
    for (const glm::vec3& p : m.positions) h.vec(p);
    h.u64(m.normals.size());
    for (const glm::vec3& n : m.normals) h.vec(n);
    h.u64(m.uvs.size());
    for (const glm::vec2& uv : m.uvs) h.vec(uv);
    h.u64(m.colors.size());
    for (const glm::vec4& c : m.colors) h.vec(c);
    // Keeps a mesh without indices apart from one whose index list is there but empty.
    h.u64(m.indices.has_value());
    if (m.indices) h.u32s(*m.indices);
}

// Turns a handle into a number for hashing: the store index plus one, with 0 kept for an empty
// handle. Without the shift, the first asset in a store would look like no asset.
template <typename T>
std::uint64_t slot_of(const engine::Handle<T>& handle) {
    return handle ? std::uint64_t{handle.id().index} + 1 : 0;
}

// Hashes how a material looks. Its texture goes in as a slot number only; the picture itself is
// covered where SkyScene hashes the image store.
void add_material(Fnv& h, const engine::StandardMaterial& m) {
    h.u64(static_cast<std::uint64_t>(m.base_color.space));
    h.vec(m.base_color.rgba);
    h.u64(slot_of(m.base_color_texture));
    h.vec(m.emissive);
    for (float f : {m.perceptual_roughness, m.metallic, m.reflectance, m.alpha_mode.cutoff, m.depth_bias}) h.f32(f);
    h.u64(static_cast<std::uint64_t>(m.alpha_mode.kind));
    h.u64(m.double_sided);
    // The same shift by one as for handles, so that no culling differs from the first cull mode.
    h.u64(m.cull_mode ? static_cast<std::uint64_t>(*m.cull_mode) + 1 : 0);
    h.u64(m.unlit);
    h.u64(m.fog_enabled);
    // The three columns of the texture transform.
    for (int c = 0; c < 3; ++c) h.vec(m.uv_transform[c]);
}

// A set-up run as a scene runs it, into stores and a world of its own.
struct SkyScene {
    // Fresh stores for each scene make the slot numbers repeatable. With shared stores, assets
    // from an earlier scene would shift the indices and change the digest.
    engine::World world;
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<engine::StandardMaterial> materials;
    engine::Assets<engine::Image> images;

    // Calls f with the commands and this scene, then applies the queue. The entities do not exist
    // before that, so digest() has to be called after build().
    template <typename F>
    void build(F&& f) {
        engine::CommandQueue queue;
        engine::Commands commands(world, queue);
        f(commands, *this);
        queue.apply(world);
    }

    // Every picture, mesh and material in store order, then every placed
    // entity with what it draws.
    std::uint64_t digest() const {
        Fnv h;
        h.u64(images.size());
        images.for_each([&](auto id, const engine::Image& i) {
            // The slot is hashed with the content because materials and entities refer to assets
            // by slot. Two pictures trading places would change the digest even with equal bytes.
            h.u64(id.index);
            add_image(h, i);
        });
        h.u64(meshes.size());
        meshes.for_each([&](auto id, const engine::Mesh& m) {
            h.u64(id.index);
            add_mesh(h, m);
        });
        h.u64(materials.size());
        materials.for_each([&](auto id, const engine::StandardMaterial& m) {
            h.u64(id.index);
            add_material(h, m);
        });
        // The query wants a world it may change, but digest() is const. The cast is for reading
        // only: the transform is asked for as const and nothing is written.
        engine::Query<engine::Entity, const engine::Transform> placed(const_cast<engine::World&>(world));
        // The order in which the query returns entities is part of the digest, while their ids are
        // not. Parents, markers, screens, turn rates and twinkle phases are left out as well, so a
        // change in those does not show here.
        for (auto [entity, t] : placed) {
            h.vec(t.translation);
            h.f32(t.rotation.x);
            h.f32(t.rotation.y);
            h.f32(t.rotation.z);
            h.f32(t.rotation.w);
            h.vec(t.scale);
            const auto* mesh = world.get<engine::Mesh3d>(entity);
            // Entities that draw nothing, such as a day sky's root, put in 0.
            h.u64(mesh ? slot_of(mesh->handle) : 0);
            const auto* material = world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(entity);
            h.u64(material ? slot_of(material->handle) : 0);
        }
        return h.value();
    }
};

std::uint64_t image_digest(const engine::Image& image) {
    Fnv h;
    add_image(h, image);
    return h.value();
}

std::uint64_t mesh_digest(const engine::Mesh& mesh) {
    Fnv h;
    add_mesh(h, mesh);
    return h.value();
}

// Pads to 16 digits in upper case, the way the digests are written in the tables. The text takes
// 19 characters with its prefix and end mark, so the buffer has room to spare.
std::string hex(std::uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIX64, v);
    return text;
}

// A name, the work and the digest it must give. The work is held as a function so that it runs
// inside check, where a failure carries the name.
struct Pinned {
    const char* name;
    std::function<std::uint64_t()> digest;
    std::uint64_t want;
};

void check(const Pinned& p) {
    SCOPED_TRACE(p.name);
    const std::uint64_t got = p.digest();
    // Comparing the texts instead of the numbers makes a failure print both digests in the form
    // used by the tables.
    EXPECT_EQ(hex(got), hex(p.want));
}

// The tint shared by three of the four cloud cases below; the fourth brings its own.
const glm::vec3 cloud_white{1.0f, 0.99f, 0.97f};

TEST(SkyDigests, EveryPictureGenerator) {
    const Pinned cases[] = {
        {"day glow", [] { return image_digest(sky::make_glow_texture(2.5f)); }, 0xAAD79617191D6225},
        {"space glow", [] { return image_digest(sky::make_glow_texture(2.2f)); }, 0xF129313D9DA8C675},
        {"ring, seed 3 ^ 0x77",
         [] {
             // The seed is 3 xor 0x77, which is 0x74.
             return image_digest(sky::make_ring_texture(3u ^ 0x77u, {0.9f, 0.8f, 0.65f}));
         },
         0x1CA9915CC75B3E6E},
        {"ring, seed 0xFFFFFFFF",
         [] {
             // The largest 32-bit seed: adding anything to it wraps round to a small number, which
             // unsigned arithmetic defines.
             return image_digest(sky::make_ring_texture(0xFFFFFFFFu, {0.9f, 0.8f, 0.65f}));
         },
         0xE589D80A5E3F0EFE},
        {"banded planet 0, seed 157",
         [] {
             // Seeds 157, 188 and 219 lie 31 apart, and 157 is 7 x 22 + 3, the seed of the first
             // whole day sky below. The last argument chooses bands or rock.
             return image_digest(sky::make_planet_texture(157, {0.55f, 0.35f, 0.2f}, {0.95f, 0.8f, 0.55f}, true));
         },
         0xFB918E42392164E1},
        {"banded planet 1, seed 188",
         [] {
             return image_digest(sky::make_planet_texture(188, {0.15f, 0.25f, 0.55f}, {0.4f, 0.75f, 0.95f}, true));
         },
         0x669D4CCF81DD9F9F},
        {"rocky planet 2, seed 219",
         [] {
             return image_digest(sky::make_planet_texture(219, {0.35f, 0.33f, 0.32f}, {0.8f, 0.78f, 0.75f}, false));
         },
         0x5CAC7B4FBA548606},
        {"rocky planet, seed 0xFFFFFFF0",
         [] {
             // This seed is 16 below the wrap, so small offsets still fit and larger ones start
             // again from zero.
             return image_digest(
                 sky::make_planet_texture(0xFFFFFFF0u, {0.35f, 0.33f, 0.32f}, {0.8f, 0.78f, 0.75f}, false));
         },
         0xFCC9505DDB138AA2},
        {"streak", [] { return image_digest(sky::make_streak_texture()); }, 0x7BE98E23B3B34435},
        {"space background, seed 3", [] { return image_digest(sky::make_space_background(3)); }, 0x1E99DFF496F15618},
        {"space background, seed 1234", [] { return image_digest(sky::make_space_background(1234)); },
         0x7FBCD11436082A16},
        {"space background, seed 0xFFFFFFFE", [] { return image_digest(sky::make_space_background(0xFFFFFFFEu)); },
         0x7D96F0FDC3A5DEAF},
        {"cloud layer 0, seed 157", [] { return image_digest(sky::make_cloud_texture(157, cloud_white, 0.52f)); },
         0x8D205B4C8A82B71B},
        {"cloud layer 1, seed 234", [] { return image_digest(sky::make_cloud_texture(234, cloud_white, 0.42f)); },
         0x059A93DBD3BA68CD},
        {"cloud layer, seed 0xFFFFFFFF, full cover",
         [] { return image_digest(sky::make_cloud_texture(0xFFFFFFFFu, cloud_white, 1.0f)); }, 0x8E26295B5ED390B6},
        {"cloud layer, seed 10, tinted, thin",
         [] {
             // The blue of 1.4 lies above 1, so this case also fixes what happens to a tint
             // outside the normal range.
             return image_digest(sky::make_cloud_texture(10, {0.3f, 0.6f, 1.4f}, 0.1f));
         },
         0x1BC43C2C1FFC578E},
    };
    for (const Pinned& p : cases) check(p);
}

TEST(SkyDigests, SkyMeshes) {
    // These builders need no random seed, so the radii and the light direction fully decide the
    // result.
    const Pinned cases[] = {
        {"planet sphere, radius 2600",
         [] {
             return mesh_digest(sky::build_planet_sphere(2600.0f, {0.6f, 0.1f, -0.79f}));
         },
         0xDE3BFB91BDE3DACB},
        {"planet sphere, zero light",
         [] {
             // A zero vector has no direction and cannot be normalised in the usual way; the
             // digest holds whatever shading the builder settles on for it.
             return mesh_digest(sky::build_planet_sphere(700.0f, {0, 0, 0}));
         },
         0xDAA711383B80E0C1},
        {"ring", [] { return mesh_digest(sky::build_ring_mesh(3510.0f, 6240.0f)); }, 0xCA586773929B5D3D},
        {"ring, edges swapped", [] { return mesh_digest(sky::build_ring_mesh(20.0f, 10.0f)); }, 0x1386E154CE68B690},
    };
    for (const Pinned& p : cases) check(p);
}

// Builds one scene from nothing and returns its digest. Each call has its own world and stores, so
// the cases do not affect each other and may run in any order.
template <typename F>
std::uint64_t scene_digest(F&& f) {
    auto scene = std::make_unique<SkyScene>();
    scene->build(std::forward<F>(f));
    return scene->digest();
}

std::uint64_t day_sky(glm::vec3 top, glm::vec3 horizon, std::uint32_t seed, Screen screen, bool menu) {
    Fnv h;
    // The argument is evaluated before the call, so the background colour returned by the set-up
    // enters h first and the scene's digest second. Pulling the set-up out or hashing the colour
    // afterwards would change every day sky digest.
    h.u64(scene_digest([&](engine::Commands& c, SkyScene& s) {
        h.vec(daysky::setup_day_sky(c, top, horizon, seed, s.meshes, s.materials, s.images, screen, menu));
    }));
    return h.value();
}

// Here the scene digest stands alone, with no returned colour mixed in as for the day sky.
std::uint64_t space_sky(std::uint32_t seed, Screen screen, bool menu) {
    return scene_digest([&](engine::Commands& c, SkyScene& s) {
        cosmos::setup_cosmos_sky(c, seed, s.meshes, s.materials, s.images, screen, menu);
    });
}

TEST(SkyDigests, WholeSetUps) {
    const Pinned cases[] = {
        {"day sky, course 22 colours, race",
         [] {
             // The seed 7 x 22 + 3 is 157, the same as cloud layer 0 in the generator test. If
             // this case fails while that one passes, the change is more likely in the placement,
             // meshes or materials.
             return day_sky({0.12f, 0.38f, 0.78f}, {0.6f, 0.83f, 1.0f}, 7 * 22 + 3, Screen::Race, false);
         },
         0x87696DE4A1C1E70F},
        {"day sky, course 0, menu",
         [] {
             return day_sky({0.2f, 0.5f, 0.9f}, {0.95f, 0.92f, 0.97f}, 3, Screen::Menu, true);
         },
         0xAE35809E268C335F},
        {"day sky, seed wrapping in the second layer",
         [] {
             // The seed is 32 below the wrap. The two cloud seeds tested above, 157 and 234, are
             // 77 apart, and the same distance from here wraps to 45. Black and white as course
             // colours also take the palette to its ends.
             return day_sky({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 0xFFFFFFE0u, Screen::Race, false);
         },
         0xBDFB67A31BA4F061},
        {"space sky, course 2, race", [] { return space_sky(7 * 2 + 3, Screen::Race, false); }, 0xA48924945FE94E30},
        {"space sky, course 19, menu", [] { return space_sky(7 * 19 + 3, Screen::Menu, true); }, 0x66393EA4D33C6ADD},
        {"space sky, seed 0", [] { return space_sky(0, Screen::Race, false); }, 0x6BE32C21877B93AF},
        {"space sky, seed wrapping", [] { return space_sky(0xFFFFFFC0u, Screen::Race, false); }, 0xD95AFF27E7046106},
        {"classic sky",
         [] {
             // The classic dome gets no seed and no image store, as it is coloured by its vertices
             // alone.
             return scene_digest([](engine::Commands& c, SkyScene& s) {
                 daysky::spawn_classic_sky(c, {0.1f, 0.3f, 0.7f}, {0.7f, 0.8f, 0.9f}, {0.2f, 0.25f, 0.2f}, s.meshes,
                                           s.materials, Screen::Race, false);
             });
         },
         0xAF32C97568CA87E6},
    };
    for (const Pinned& p : cases) check(p);
}

world::DecodedTexture sky_picture(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
    world::DecodedTexture t;
    t.width = width;
    t.height = height;
    t.pixels.resize(std::size_t{width} * height * 4);
    // The bytes step by 7 and wrap at 256: with seed 1 they run 1, 8, 15, reach 253 at index 36
    // and go on with 4. Neighbouring bytes differ, so a swapped row, column or channel changes the
    // digest.
    for (std::size_t i = 0; i < t.pixels.size(); ++i) t.pixels[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return t;
}

TEST(SkyDigests, CourseSkyPictures) {
    world::Course course;
    course.sky_textures = {sky_picture(64, 32, 1), sky_picture(16, 16, 2), sky_picture(3, 3, 3)};
    course.sky_textures[2].pixels.resize(5);  // short: the missing texels are clear
    const float angles[] = {0.0f, 1.3f, 2.9f, 4.4f, 5.9f};
    // The entries use pictures 0, 1, 2, 3 and 0 again, so one is out of range and one picture is
    // used twice. Elevations run from 5 to 45 degrees and sizes from 20 to 80. Entries 1 and 3 are
    // marked as stars, but 3 is the one without a picture.
    for (std::uint64_t i = 0; i < 5; ++i) {
        world::SkyObject o;
        o.texture = i % 4;  // index 3 is past the list
        o.angle = angles[i];
        o.height = 5.0f + 10.0f * static_cast<float>(i);
        o.scale = 20.0f + 15.0f * static_cast<float>(i);
        o.star = static_cast<std::uint8_t>(i % 2);
        course.sky.push_back(o);
    }
    // Both rows expect the same digest on purpose of the hash's scope: the race and menu forms
    // differ in marker and screen, which SkyScene does not hash. If just one of them changes, the
    // two forms have drifted apart in what they draw.
    const Pinned cases[] = {
        {"race",
         [&] {
             return scene_digest([&](engine::Commands& c, SkyScene& s) {
                 scenery::add_scenery_meshes(c, course, s.meshes, s.materials, s.images, Screen::Race);
             });
         },
         0x5A7031CB91CDDAA2},
        {"menu",
         [&] {
             return scene_digest([&](engine::Commands& c, SkyScene& s) {
                 scenery::add_scenery_meshes(c, course, s.meshes, s.materials, s.images, Screen::Menu);
             });
         },
         0x5A7031CB91CDDAA2},
    };
    for (const Pinned& p : cases) check(p);
}

}  // namespace
