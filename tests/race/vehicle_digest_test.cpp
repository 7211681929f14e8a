// The vehicle catalogue's models held against stored digests: every part,
// vertex, normal, index and texel of the game's own vehicles, and the whole
// catalogue over small fake cartridge sources, so any change to what a
// vehicle looks like shows here first.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "race/vehicle_catalogue.hpp"
#include "support/fake_sources.hpp"
#include "support/fnv.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar;
using support::Fnv;

// The sizes go in ahead of the bytes, so the same pixels in another shape, such as 2 by 8 instead
// of 4 by 4, feed different data to the hash.
void add_texture(Fnv& h, const rom::DecodedTexture& t) {
    h.u64(t.width);
    h.u64(t.height);
    h.u64(t.pixels.size());
    h.bytes(t.pixels);
}

// Each list is preceded by its length, which keeps a value from moving unnoticed between
// neighbouring lists. The order of the calls is part of the stored digests: adding or moving one
// changes the number of each vehicle that has a model.
void add_model(Fnv& h, const world::VehicleModel& m) {
    h.u64(m.parts.size());
    for (const world::ModelPart& p : m.parts) {
        // The index is shifted by one so that 0 can mean none: no texture hashes as 0, texture 0
        // as 1. Without the shift those two would look alike.
        h.u64(p.texture ? *p.texture + 1 : 0);
        h.u64(p.wheel ? *p.wheel + 1 : 0);
        h.u64(p.vertices.size());
        for (const world::ModelVertex& v : p.vertices) {
            h.vec(v.color);
            h.vec(v.uv);
            h.vec(v.position);
        }
        h.u64(p.normals.size());
        for (const glm::vec3& n : p.normals) h.vec(n);
        h.u32s(p.indices);
        for (float f : {p.roughness, p.metallic, p.reflectance}) h.f32(f);
        h.vec(p.emissive);
    }
    h.u64(m.textures.size());
    for (const world::ModelTexture& t : m.textures) {
        h.u64(t.width);
        h.u64(t.height);
        h.u64(t.pixels.size());
        h.bytes(t.pixels);
    }
    h.u64(m.wheels.size());
    for (const world::ModelWheel& w : m.wheels) {
        for (float f : {w.x, w.y, w.z, w.radius}) h.f32(f);
        h.u64(w.steered);
    }
    h.f32(m.size);
}

std::uint64_t entry_digest(const world::CarEntry& e) {
    Fnv h;
    h.text(e.id);
    h.text(e.display_name);
    h.text(e.source);
    for (float f : {e.top_speed, e.acceleration, e.grip, e.steering}) h.f32(f);
    h.vec(e.color);
    h.u64(e.flying);
    // Presence goes in as a value of its own, so an entry without a model still has a defined
    // digest.
    h.u64(e.model != nullptr);
    if (e.model) add_model(h, *e.model);
    // Only the presence of this model is hashed, so a change inside it does not move the digest.
    h.u64(e.exotica_model != nullptr);
    h.u64(e.rom_kart != nullptr);
    if (e.rom_kart) {
        h.f32(e.rom_kart->scale);
        h.u64(e.rom_kart->frames.size());
        for (const rom::DecodedTexture& t : e.rom_kart->frames) add_texture(h, t);
    }
    return h.value();
}

std::uint64_t catalogue_digest(const std::vector<world::CarEntry>& catalogue) {
    Fnv h;
    h.u64(catalogue.size());
    // Entries are hashed one by one and their digests fed in catalogue order, so swapping two
    // vehicles changes the result as well as altering one.
    for (const world::CarEntry& e : catalogue) h.u64(entry_digest(e));
    return h.value();
}

// Prints 16 padded digits, the form used in the pinned table, so a failure message shows a value
// that can be compared with it directly. Prefix, digits and terminator take 19 of the 32
// characters.
std::string hex(std::uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIX64, v);
    return text;
}

TEST(VehicleDigests, TheGameOwnVehicles) {
    // The pinned numbers for the four characters are for entries without a model, so this has to
    // exist before the entries are built.
    const support::ScratchSettings no_character_files;
    struct Pinned {
        const char* id;
        std::uint64_t want;
    } const pinned[] = {
        {"JESKO", 0x7831A67221DD3961},           {"ARWING", 0x282CAA5E8E1A45D6},
        {"BOSSSHIP", 0x9A894ABB6E9B4C74},        {"SESTO", 0x9C3210577926B398},
        {"TOURBILLON", 0xD93667A18B36C401},      {"ARWING_RED_BLACK", 0x45453FFCCD8BE0F2},
        {"ARWING_BLUE_RED", 0x0F42F8FDA1A1C517}, {"SONIC", 0x2605D01B63F106B9},
        {"SHADOW", 0x1B9B9C4850C988EF},          {"DEVILJIN", 0x2ED2559D1EC87548},
        {"FLASH", 0x4D67835DED3BBECF},
    };
    const std::vector<world::CarEntry> entries = race::custom_vehicle_entries();
    ASSERT_EQ(entries.size(), std::size(pinned));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(pinned[i].id);
        // Checked apart from the digest, although the id is hashed too, so that a moved entry can
        // be told from a changed one.
        EXPECT_EQ(entries[i].id, pinned[i].id);
        EXPECT_EQ(hex(entry_digest(entries[i])), hex(pinned[i].want));
    }
}

TEST(VehicleDigests, WholeCataloguesOverFakeSources) {
    const support::ScratchSettings no_character_files;
    const support::FakeCars cars;
    const support::FakeCourses courses;
    EXPECT_EQ(hex(catalogue_digest(race::build_vehicle_catalogue(cars, courses))), hex(0x09BABF189182B05D));
    EXPECT_EQ(hex(catalogue_digest(race::build_race_test_catalogue(cars))), hex(0x3F7A37CE17584FCD));
}

}  // namespace
