/*
 * Checks how cars stored as bytes become catalogue entries. A small model is written to the binary
 * layout and read back, single bytes are looked up at their offsets, and damaged copies must be
 * refused with an error that names the spot. The entry tests go one step further and compress the
 * layout, so that a row is inflated, read and given its driving values. Reading a layout returns
 * an error as a result, while unpacking an embedded car throws a fault.
 */
#include "custom_cars/custom_cars.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fault.hpp"
#include "custom_cars/custom_car_layout.hpp"
#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using custom_cars::car_texture_bytes;

// The shade goes into positions, colours and normals, so parts built with different shades cannot
// be mistaken for each other after a round trip. The six indices over three vertices keep the two
// counts apart, and a swap of them would show.
world::ModelPart part(std::optional<std::uint64_t> texture, std::optional<std::uint64_t> wheel, float shade) {
    world::ModelPart p;
    p.texture = texture;
    p.wheel = wheel;
    for (int i = 0; i < 3; ++i) {
        world::ModelVertex v;
        v.position = glm::vec3{static_cast<float>(i), shade, -static_cast<float>(i)};
        v.uv = glm::vec2{0.5f * static_cast<float>(i), 0.25f};
        v.color = glm::vec4{shade, 0.5f, 0.25f, 1.0f};
        p.vertices.push_back(v);
        p.normals.push_back(glm::vec3{0.0f, 1.0f, shade});
    }
    p.indices = {0, 1, 2, 2, 1, 0};
    p.roughness = 0.4f;
    p.metallic = 0.8f;
    p.reflectance = 0.5f;
    return p;
}

// A small car: a body without texture, a textured panel and the geometry of wheel 1.
world::VehicleModel small_car(std::size_t textures = 1) {
    world::VehicleModel m;
    m.size = 4.5f;
    // One wheel is steered and one is not, so a flag read from the wrong place or fixed to one
    // value shows.
    m.wheels = {{1.0f, 0.3f, 1.4f, 0.33f, true}, {-1.0f, 0.3f, -1.4f, 0.35f, false}};
    // Between them the parts cover an absent texture, an absent wheel, texture 0, which must not
    // be taken for absent, and a wheel number other than 0.
    m.parts = {part(std::nullopt, std::nullopt, 0.1f), part(0, std::nullopt, 0.2f), part(std::nullopt, 1, 0.3f)};
    for (std::size_t t = 0; t < textures; ++t) {
        m.textures.push_back(world::ModelTexture{support::repetitive_noise(car_texture_bytes, static_cast<std::uint32_t>(t)),
                                                 512, 512});
    }
    return m;
}

TEST(CustomCarLayout, RoundTrip) {
    for (std::size_t textures : {0u, 1u, 2u}) {
        SCOPED_TRACE(textures);
        // Without textures no part may name one.
        world::VehicleModel model = small_car(textures);
        // Part 1 names texture 0, which is out of range when there are none, and the reader would
        // refuse the model.
        if (textures == 0) model.parts[1].texture.reset();
        const std::vector<std::uint8_t> bytes = custom_cars::write_custom_car(model);
        // A header of 12 bytes, 20 for each wheel, then for each part 28 of header, 48 for each
        // vertex and 4 for each index, then 4 for the texture count. Without textures that is 12 +
        // 40 + 3 * 196 + 4 = 644. The 48 are position, texture coordinates, colour and normal: 12
        // + 8 + 16 + 12.
        EXPECT_EQ(bytes.size(), 12 + 2 * 20 + 3 * (28 + 3 * 48 + 6 * 4) + 4 + textures * car_texture_bytes);
        const auto back = custom_cars::read_custom_car(bytes);
        ASSERT_TRUE(back.ok()) << back.error().short_form();
        EXPECT_EQ(*back, model);
    }
}

TEST(CustomCarLayout, ReadsTheFieldsWhereTheLayoutPutsThem) {
    const std::vector<std::uint8_t> bytes = custom_cars::write_custom_car(small_car());
    // Part 2 (after the header, two wheels and two parts) names wheel 1 and no texture.
    const std::size_t part2 = 12 + 40 + 2 * (28 + 3 * 48 + 24);
    EXPECT_EQ(bytes[part2], 0xFF);                           // texture -1
    EXPECT_EQ(bytes[part2 + 4], 1);                          // wheel 1, low byte first
    EXPECT_EQ(bytes[12 + 16], 1);                            // wheel 0 is steered
    // Counted from the end, one texture and the 4-byte texture count must follow directly on the
    // last part, which ties the offsets from the front to the real size.
    EXPECT_EQ(bytes.size() - car_texture_bytes - 4, part2 + 28 + 3 * 48 + 24);
    const auto m = custom_cars::read_custom_car(bytes);
    ASSERT_TRUE(m.ok());
    EXPECT_FALSE(m->parts[0].texture);
    EXPECT_FALSE(m->parts[0].wheel);
    EXPECT_EQ(m->parts[2].wheel, 1u);
    EXPECT_TRUE(m->wheels[0].steered);
    EXPECT_FALSE(m->wheels[1].steered);
    EXPECT_EQ(m->parts[1].emissive, glm::vec3(0.0f));
}

TEST(CustomCarLayout, RefusesBrokenLayouts) {
    const std::vector<std::uint8_t> good = custom_cars::write_custom_car(small_car());
    // Keeps the first size bytes of the good layout; size must not exceed its length.
    auto cut = [&](std::size_t size) { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)); };
    // Overwrites four bytes with a number, low byte first as in the layout, so 3 becomes 3, 0, 0,
    // 0. The position must leave room for all four.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        std::vector<std::uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    const std::size_t part0 = 12 + 40;
    const std::size_t part_size = 28 + 3 * 48 + 24;
    // This is where the texture count stands, so cutting here removes the count and all after it.
    const std::size_t textures = part0 + 3 * part_size;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    // The patches aim at fields by offset: 8 is the wheel count, and in a part 0 is the texture, 4
    // the wheel, 20 the vertex count and 28 + 3 * 48 the first index. An index equal to its count
    // is already out of range, as in wheel 2 of 2. The huge counts expect the same ordinary error
    // as a short file, although 4294967295 wheels of 20 bytes would need about 86 GB.
    const Case cases[] = {
        {"empty", {}, "custom car of 0 bytes ends in its header"},
        {"in the wheels", cut(12 + 30), "ends in its 2 wheels"},
        {"in a part header", cut(part0 + 10), "ends in the header of part 0"},
        {"in the vertices", cut(part0 + 28 + 100), "ends in the vertices of part 0"},
        {"in the indices", cut(part0 + part_size - 2), "ends in the indices of part 0"},
        {"before the texture count", cut(textures), "ends before its texture count"},
        {"in a texture", cut(good.size() - 1), "ends in its 1 textures"},
        {"bytes after the textures", trailing, "1 bytes after its last texture"},
        {"wheel out of range", patched(part0 + 4, 2), "part 0 belongs to wheel 2 of 2"},
        {"texture out of range", patched(part0 + part_size, 1), "part 1 uses texture 1 of 1"},
        {"index past the vertices", patched(part0 + 28 + 3 * 48, 3), "part 0 index 3 is past its 3 vertices"},
        {"huge wheel count", patched(8, 0xFFFFFFFF), "ends in its 4294967295 wheels"},
        {"huge vertex count", patched(part0 + 20, 0xFFFFFFFF), "ends in the vertices of part 0"},
        {"huge texture count", patched(textures, 0x7FFFFFFF), "ends in its 2147483647 textures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = custom_cars::read_custom_car(c.bytes);
        ASSERT_FALSE(m.ok());
        // Only part of the message is compared, as most rows leave out its beginning.
        EXPECT_THAT(m.error().short_form(), testing::HasSubstr(c.error));
    }
}

TEST(CustomCars, EachRowBecomesAnEntry) {
    const world::VehicleModel first = small_car();
    const world::VehicleModel second = small_car(2);
    const auto a = support::zlib_compress(custom_cars::write_custom_car(first));
    const auto b = support::zlib_compress(custom_cars::write_custom_car(second));
    // Identifier, name, asset and colour differ from row to row; the source and driving values
    // checked below are the same for both cars.
    const custom_cars::CustomCarRow rows[] = {
        {"SESTO", "Lamborghini Sesto Elemento", a, {0.3f, 0.32f, 0.34f}},
        {"TOURBILLON", "2026 Bugatti Tourbillon", b, {0.075f, 0.24f, 0.38f}},
    };
    const std::vector<world::CarEntry> entries = custom_cars::build_custom_car_entries(rows);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, "SESTO");
    EXPECT_EQ(entries[1].display_name, "2026 Bugatti Tourbillon");
    for (const world::CarEntry& e : entries) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(e.source, "Imported vehicle");
        EXPECT_EQ(e.top_speed, 810.0f);
        EXPECT_EQ(e.acceleration, 500.0f);
        EXPECT_EQ(e.grip, 0.94f);
        EXPECT_EQ(e.steering, 2.3f);
        EXPECT_FALSE(e.flying);
        EXPECT_FALSE(e.exotica_model);
        EXPECT_FALSE(e.rom_kart);
        // Stops here on a missing model, because the comparisons after the loop dereference it.
        ASSERT_TRUE(e.model);
    }
    EXPECT_EQ(*entries[0].model, first);
    EXPECT_EQ(*entries[1].model, second);
    EXPECT_EQ(entries[1].color, glm::vec3(0.075f, 0.24f, 0.38f));
}

TEST(CustomCars, ABrokenCarStopsTheProgram) {
    const auto good = custom_cars::write_custom_car(small_car());
    // One byte short but compressed as a whole, so it inflates without trouble and fails only when
    // the layout is read. The other case cuts the compressed stream to 40 bytes and fails a step
    // earlier; both must give the same fault text.
    const std::vector<std::uint8_t> short_layout(good.begin(), good.end() - 1);
    const auto truncated_stream = support::zlib_compress(good);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> asset;
    };
    const Case cases[] = {
        {"does not inflate", {truncated_stream.begin(), truncated_stream.begin() + 40}},
        {"layout ends early", support::zlib_compress(short_layout)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)custom_cars::unpack_custom_car({"X", "X", c.asset, {}});
            // Reached only if unpacking returns normally. An exception of another type is not
            // caught here, and the test framework reports it as a failure.
            ADD_FAILURE() << "no fault";
        } catch (const base::InternalFault& f) {
            EXPECT_STREQ(f.what(), "invalid embedded asset");
        }
    }
}

}  // namespace
