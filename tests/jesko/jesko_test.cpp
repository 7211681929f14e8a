// The Jesko's streams grouped into parts, the atlas cut into tiles, and
// the packed car the program carries.

#include "jesko/jesko.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fault.hpp"
#include "jesko/jesko_layout.hpp"
#include "packed/asset_art.hpp"

namespace {

using namespace dunevar;
using jesko::atlas_side;

// The tests write small vertex, triangle and material tables in readable form, pack them into the
// byte streams that assemble_jesko_model takes, and check the model or the error that comes back.
// Record is one row of the vertex table, Streams holds the three tables and does the packing, and
// assemble adds an atlas whose pixels encode their own position, so a cut tile shows where it was
// copied from. The last test leaves these helpers aside and checks the car that build_jesko_entry
// makes from the packed data. The marked atlas is the only state the tests share, and it is
// constant.
struct Record {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    glm::vec2 uv{0.0f};
    glm::vec3 colour{1.0f};
    float roughness = 0.5f, metallic = 0.1f, reflectance = 0.5f;
    glm::vec2 atlas{0.0f};
    float tile_width = 0.25f, tile_height = 0.18f;
};

// A vertex whose atlas position lies in cell `cell`, a few pixels in.
Record in_cell(std::uint32_t cell) {
    Record r;
    // Cells are 256 by 192 pixels, four to a row, on an atlas 1024 pixels wide and high. Cell 5 is
    // column 1, row 1, so its point is (266, 202) / 1024. Being 10 pixels in keeps rounding from
    // moving it into a neighbouring cell.
    r.atlas = {static_cast<float>(256 * (cell % 4) + 10) / 1024.0f, static_cast<float>(192 * (cell / 4) + 10) / 1024.0f};
    return r;
}

// The tables are joined by position: triangles name vertices by index, and materials holds one
// byte for each triangle in the same order. Nothing here checks that they agree, so a test can
// build broken input.
struct Streams {
    std::vector<Record> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<std::uint8_t> materials;

    // A vertex is packed as 18 floats of 4 bytes, 72 bytes in all. The order in the list below is
    // the format itself, so reordering it would give fields each other's values without any error.
    std::vector<std::uint8_t> vertex_bytes() const {
        packed::LeWriter w;
        for (const Record& r : vertices) {
            for (float f : {r.position.x, r.position.y, r.position.z, r.normal.x, r.normal.y, r.normal.z, r.uv.x, r.uv.y,
                            r.colour.r, r.colour.g, r.colour.b, r.roughness, r.metallic, r.reflectance, r.atlas.x,
                            r.atlas.y, r.tile_width, r.tile_height}) {
                w.f32(f);
            }
        }
        return w.take();
    }
    // A triangle is packed as three 4-byte indices, 12 bytes in all.
    std::vector<std::uint8_t> triangle_bytes() const {
        packed::LeWriter w;
        for (const auto& t : triangles) {
            for (std::uint32_t i : t) w.u32(i);
        }
        return w.take();
    }
};

// Every atlas pixel tells where it is: x and y in the low bytes, the high
// bits of both in the third byte.
const std::vector<std::uint8_t>& marked_atlas() {
    // The atlas takes 4 MB and nearly every test needs it, so it is built once, on first use, and
    // handed out by reference.
    static const std::vector<std::uint8_t> atlas = [] {
        std::vector<std::uint8_t> a(jesko::atlas_bytes);
        for (std::uint32_t y = 0; y < atlas_side; ++y) {
            for (std::uint32_t x = 0; x < atlas_side; ++x) {
                std::uint8_t* p = &a[(std::size_t{y} * atlas_side + x) * 4];
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                // Coordinates go up to 1023, so each has two bits above its low byte: x keeps them
                // in the lower half of this byte and y in the upper half. For x = 600, y = 300 the
                // bytes are 88, 44 and 2 | 1 << 4 = 18.
                p[2] = static_cast<std::uint8_t>((x >> 8) | (y >> 8) << 4);
                p[3] = 255;
            }
        }
        return a;
    }();
    return atlas;
}

base::Result<world::VehicleModel> assemble(const Streams& s) {
    return jesko::assemble_jesko_model(s.vertex_bytes(), s.triangle_bytes(), s.materials, marked_atlas());
}

TEST(JeskoModel, TrianglesGroupByMaterialTileAndWheel) {
    Streams s;
    Record a = in_cell(5);
    a.position = {1, 2, 3};
    a.normal = {0.1f, 0.2f, 0.3f};
    a.uv = {0.25f, 0.75f};
    a.colour = {0.9f, 0.8f, 0.7f};
    Record untextured = in_cell(5);  // points into a cell, but has no tile
    // A tile width of 0 is what marks a vertex as having no tile, whatever its atlas position
    // says.
    untextured.tile_width = 0.0f;
    untextured.colour = {0.1f, 0.1f, 0.1f};
    Record b = in_cell(2);
    b.position = {4, 5, 6};
    Record rough = in_cell(0);
    rough.roughness = 0.3f;
    s.vertices = {a, untextured, b, b, rough, rough, rough};
    // A triangle's first corner decides its tile and surface values. The first two triangles use
    // the same three vertices, but one starts at a and gets tile 5, while the other starts at the
    // untextured vertex and gets none.
    s.triangles = {{0, 1, 2}, {1, 2, 0}, {0, 2, 3}, {4, 5, 6}};
    // Material 0 is the body and material n above it is wheel n - 1, so the 3 puts the third
    // triangle on wheel 2.
    s.materials = {0, 0, 3, 0};
    const auto m = assemble(s);
    ASSERT_TRUE(m.ok()) << m.error().short_form();

    // Smaller roughness first; then tile 5 of the body, tile 5 of wheel 2,
    // and the untextured body after the textured ones.
    ASSERT_EQ(m->parts.size(), 4u);
    // The rough triangle comes last in the stream but first in the model, which shows that the
    // parts are sorted and don't follow the input order.
    const world::ModelPart& first = m->parts[0];
    EXPECT_EQ(first.roughness, 0.3f);
    EXPECT_EQ(first.texture, std::optional<std::uint64_t>{0});
    const world::ModelPart& body = m->parts[1];
    EXPECT_EQ(body.texture, std::optional<std::uint64_t>{5});
    EXPECT_FALSE(body.wheel);
    EXPECT_EQ(body.roughness, 0.5f);
    EXPECT_EQ(body.metallic, 0.1f);
    EXPECT_EQ(body.reflectance, 0.5f);
    EXPECT_EQ(body.emissive, glm::vec3(0.0f));
    const world::ModelPart& wheel = m->parts[2];
    EXPECT_EQ(wheel.texture, std::optional<std::uint64_t>{5});
    EXPECT_EQ(wheel.wheel, std::optional<std::uint64_t>{2});
    const world::ModelPart& bare = m->parts[3];
    EXPECT_FALSE(bare.texture);
    EXPECT_FALSE(bare.wheel);

    // Each part numbers its own vertices in the order its triangles meet them.
    EXPECT_EQ(body.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_EQ(body.vertices.size(), 3u);
    EXPECT_EQ(body.vertices[0].position, glm::vec3(-3, 2, 1));  // (-z, y, x)
    // Normals turn the same way as positions. The mapping is a quarter turn about y with no
    // mirroring, so the order of a triangle's corners still gives the same facing.
    EXPECT_EQ(body.normals[0], glm::vec3(-0.3f, 0.2f, 0.1f));
    EXPECT_EQ(body.vertices[0].uv, glm::vec2(0.25f, 0.75f));
    EXPECT_EQ(body.vertices[0].color, glm::vec4(0.9f, 0.8f, 0.7f, 1.0f));
    // Two triangles sharing vertex 0 with other material bytes: a copy each.
    ASSERT_EQ(wheel.vertices.size(), 3u);
    EXPECT_EQ(wheel.vertices[0], body.vertices[0]);
    // Source vertex 3 is b at (4, 5, 6), which turns into (-6, 5, 4).
    EXPECT_EQ(wheel.vertices[2].position, glm::vec3(-6, 5, 4));
    // A vertex met only as a later corner keeps its own values.
    ASSERT_EQ(bare.vertices.size(), 3u);
    EXPECT_EQ(bare.vertices[0].color, glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
    // The source triangle was {1, 2, 0}, so vertex a is the third one this part meets and gets
    // local number 2.
    EXPECT_EQ(bare.vertices[2], body.vertices[0]);

    EXPECT_EQ(m->size, 4.61f);
    EXPECT_EQ(m->wheels, std::vector<world::ModelWheel>(jesko::jesko_wheels.begin(), jesko::jesko_wheels.end()));
}

TEST(JeskoModel, StreamLengthsDecideTheCounts) {
    Streams s;
    s.vertices = {in_cell(0), in_cell(0), in_cell(0)};
    s.triangles = {{0, 1, 2}, {2, 1, 0}, {0, 0, 0}};
    s.materials = {0, 1};  // the third triangle has no material byte
    std::vector<std::uint8_t> vertices = s.vertex_bytes();
    // 71 is one byte short of a whole 72-byte vertex, the longest tail that still doesn't count.
    vertices.resize(vertices.size() + 71);  // a part record is ignored
    std::vector<std::uint8_t> triangles = s.triangle_bytes();
    auto m = jesko::assemble_jesko_model(vertices, triangles, s.materials, marked_atlas());
    ASSERT_TRUE(m.ok()) << m.error().short_form();
    // Three triangles but two material bytes give two triangles: one for the body and one for
    // wheel 0. The third is dropped without an error.
    ASSERT_EQ(m->parts.size(), 2u);
    EXPECT_EQ(m->parts[1].wheel, std::optional<std::uint64_t>{0});

    // More material bytes than whole triangle records.
    triangles.resize(triangles.size() - 14);
    s.materials = {0, 0, 0, 0};
    m = jesko::assemble_jesko_model(vertices, triangles, s.materials, marked_atlas());
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(m->parts.size(), 1u);
    EXPECT_EQ(m->parts[0].indices.size(), 3u);
}

TEST(JeskoModel, TileNumbers) {
    struct Case {
        float u, v;
        std::uint32_t tile;
    };
    // The tile is 4 * row + column, with 256-pixel columns and 192-pixel rows. For (1023, 959)
    // that is column 3, row 4, so 19. The pairs just below and on an edge pin down the rounding.
    // With a u that is not a number the column is 0, and v = 0.5 is pixel 512, row 2, so tile 8.
    const Case cases[] = {
        {0.0f, 0.0f, 0},
        {255.9f / 1024, 191.9f / 1024, 0},
        {256.0f / 1024, 0.0f, 1},
        {0.0f, 192.0f / 1024, 4},
        {1023.0f / 1024, 959.0f / 1024, 19},
        {-0.5f, -0.5f, 0},  // negatives count as 0
        {std::numeric_limits<float>::quiet_NaN(), 0.5f, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
        Streams s;
        Record r;
        r.atlas = {c.u, c.v};
        s.vertices = {r, r, r};
        s.triangles = {{0, 1, 2}};
        s.materials = {0};
        const auto m = assemble(s);
        ASSERT_TRUE(m.ok()) << m.error().short_form();
        EXPECT_EQ(m->parts[0].texture, std::optional<std::uint64_t>{c.tile});
    }
}

TEST(JeskoModel, TheAtlasIsCutIntoTwentyTiles) {
    // With no triangles there are no parts, yet the textures are cut all the same: they depend on
    // the atlas alone.
    Streams s;
    const auto m = assemble(s);
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(m->parts.empty());
    ASSERT_EQ(m->textures.size(), 20u);
    for (std::uint32_t n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        const world::ModelTexture& t = m->textures[n];
        // Each 256 by 192 cell loses a border of 2 pixels on every side, which leaves 252 by 188.
        ASSERT_EQ(t.width, 252u);
        ASSERT_EQ(t.height, 188u);
        ASSERT_EQ(t.pixels.size(), 252u * 188u * 4u);
        // A texel's marks name the atlas pixel it was copied from.
        auto from = [&](std::uint32_t x, std::uint32_t y) {
            const std::uint8_t* p = &t.pixels[(std::size_t{y} * 252 + x) * 4];
            const std::uint32_t ax = p[0] | (p[2] & 15u) << 8;
            const std::uint32_t ay = p[1] | (p[2] >> 4u) << 8;
            return std::array<std::uint32_t, 2>{ax, ay};
        };
        // Tile 6 is column 2, row 1, so its first texel comes from atlas pixel (514, 194).
        const std::uint32_t x0 = 256 * (n % 4) + 2, y0 = 192 * (n / 4) + 2;
        EXPECT_EQ(from(0, 0), (std::array<std::uint32_t, 2>{x0, y0}));
        EXPECT_EQ(from(251, 187), (std::array<std::uint32_t, 2>{x0 + 251, y0 + 187}));
        EXPECT_EQ(from(100, 50), (std::array<std::uint32_t, 2>{x0 + 100, y0 + 50}));
    }
}

TEST(JeskoModel, RefusesStreamsThatBreakTheModel) {
    // The base streams are valid, and each case changes one thing, so the error can only come from
    // that change.
    Streams base;
    base.vertices = {in_cell(0), in_cell(0), in_cell(0)};
    base.triangles = {{0, 1, 2}};
    base.materials = {0};
    Streams past = base;
    past.triangles = {{0, 1, 3}};
    Streams wheel = base;
    // With four wheels the valid material bytes are 0 to 4, so 5 is the first one refused.
    wheel.materials = {5};
    Streams tile = base;
    tile.vertices[0].atlas = {0.0f, 960.0f / 1024};  // row 5: tile 20
    struct Case {
        const char* name;
        Streams streams;
        std::vector<std::uint8_t> atlas;
        const char* error;
    };
    const Case cases[] = {
        {"vertex past the table", past, marked_atlas(), "Jesko triangle 0 names vertex 3 of 3"},
        {"material past the wheels", wheel, marked_atlas(), "Jesko material 5 names no wheel"},
        {"tile past the twenty", tile, marked_atlas(), "Jesko tile 20 of 20"},
        {"small atlas", base, std::vector<std::uint8_t>(1024), "Jesko atlas of 1024 bytes, need 4194304"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call is made directly because assemble always passes the marked atlas, and one case
        // needs a smaller one.
        const auto m = jesko::assemble_jesko_model(c.streams.vertex_bytes(), c.streams.triangle_bytes(),
                                                   c.streams.materials, c.atlas);
        ASSERT_FALSE(m.ok());
        EXPECT_EQ(m.error().short_form(), c.error);
    }
}

TEST(JeskoEntry, ThePackedCar) {
    // The entry's other fields are checked with the whole catalogue's.
    const world::CarEntry e = jesko::build_jesko_entry();
    EXPECT_EQ(e.id, "JESKO");
    // The model is held by pointer, so this has to pass before it is dereferenced below.
    ASSERT_TRUE(e.model);
    const world::VehicleModel& m = *e.model;
    EXPECT_EQ(m.size, 4.61f);
    ASSERT_EQ(m.wheels.size(), 4u);
    EXPECT_EQ(m.wheels[0], (world::ModelWheel{-0.849492f, 0.346839f, 1.2859139f, 0.346353f, true}));
    EXPECT_EQ(m.wheels[3], (world::ModelWheel{0.814198f, 0.363193f, -1.410177f, 0.363193f, false}));
    EXPECT_EQ(m.textures.size(), 20u);

    // The car spans its length exactly: x of the table, z of the model.
    float min_z = 1e9f, max_z = -1e9f;
    std::array<bool, 4> wheel_parts{};
    bool untextured = false;
    for (const world::ModelPart& p : m.parts) {
        ASSERT_EQ(p.normals.size(), p.vertices.size());
        // Indices count within their own part, so the limit is this part's vertex count and not
        // the whole model's.
        for (std::uint32_t i : p.indices) ASSERT_LT(i, p.vertices.size());
        if (p.texture) {
            ASSERT_LT(*p.texture, 5u);  // the five tiles the car's pictures sit in
        } else {
            untextured = true;
        }
        if (p.wheel) {
            ASSERT_LT(*p.wheel, 4u);
            wheel_parts[*p.wheel] = true;
            // A wheel's geometry lies around its centre.
            const world::ModelWheel& w = m.wheels[*p.wheel];
            // A part's wheel number indexes m.wheels, so geometry joined to the wrong wheel would
            // fall outside that wheel's radius here. Only height and length are compared, and the
            // 0.1 percent allows for rounding.
            for (const world::ModelVertex& v : p.vertices) {
                ASSERT_LE(std::abs(v.position.z - w.z), w.radius * 1.001f);
                ASSERT_LE(std::abs(v.position.y - w.y), w.radius * 1.001f);
            }
        }
        for (const world::ModelVertex& v : p.vertices) {
            min_z = std::min(min_z, v.position.z);
            max_z = std::max(max_z, v.position.z);
        }
    }
    // The two ends are compared exactly: 2 * 2.305 is the model's size of 4.61, centred on z = 0.
    EXPECT_EQ(min_z, -2.305f);
    EXPECT_EQ(max_z, 2.305f);
    EXPECT_EQ(wheel_parts, (std::array<bool, 4>{true, true, true, true}));
    EXPECT_TRUE(untextured);  // the glass

    // Every call builds a model of its own with the same content.
    const world::CarEntry again = jesko::build_jesko_entry();
    // The pointers must differ while the contents match, so changing one entry's model can't alter
    // another's.
    EXPECT_NE(again.model, e.model);
    EXPECT_EQ(*again.model, m);
}

}  // namespace
