// The character reader on hostile files: payloads of valid characters
// mutated (bit flips, edge bytes, forged counts, tags and floats, cuts,
// splices), random bytes, and packed streams with flipped bits. Nothing may
// crash or read out of bounds (the sanitizer build runs ten times more
// inputs); a file costs memory in proportion to its payload whatever its
// counts claim; what loads keeps the shape the race scene relies on.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "character_file.hpp"
#include "sonic/character_import.hpp"
#include "support/deflate.hpp"
#include "support/fuzz.hpp"

namespace {

using namespace dunevar;
using support::fuzz::Buf;
using support::fuzz::Rng;

// Lowest byte first, as the payload stores its numbers: 20000 is 0x4E20 and becomes 20 4E 00 00.
Buf le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Copies the bit pattern rather than converting the value: 0.5f is 0x3F000000 and becomes 00 00 00
// 3F.
Buf f32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return le32(bits);
}

// Takes exactly eight characters and leaves out the terminator, so a shorter literal would be read
// past its end.
Buf text(const char* t) {
    return Buf(t, t + 8);
}

constexpr std::uint8_t edge_bytes[] = {0, 1, 2, 3, 0x3F, 0x40, 0x7F, 0x80, 0xC0, 0xFE, 0xFF};
// Several values come in pairs around a limit of the reader, such as 20000 and 20001 for vertices
// or 128 and 129 for surfaces, so a mutation can land on either side of the check.
const Buf forged[] = {
    le32(0),           le32(1),          le32(3),         le32(4),      le32(20000),  le32(20001),
    le32(100000),      le32(99999),      le32(128),       le32(129),    le32(512),    le32(513),
    le32(120),         le32(121),        le32(64),        le32(65),     le32(8000),   le32(96001),
    le32(768000),      le32(10000),      le32(60000),     le32(0xFFFFFFFF), le32(0x7FFFFFFF),
    f32(NAN),          f32(INFINITY),    f32(-INFINITY),  f32(5.01f),   f32(6.2832f), f32(100.0f),
    f32(0.5f),         text("DNVAUD01"), text("DNVBAL01"), text("DNVSON01"),
};
// Must stay below the forged list: objects of one source file are initialised in the order they
// are defined, and that list is built at run time.
const support::fuzz::Mutations mutations{edge_bytes, forged};

// A valid character of a few surfaces, textures, frames and sounds, with or
// without a ball, drawn from the generator.
fixture::CharacterFile random_character(Rng& rng) {
    fixture::CharacterFile c;
    // From 1 to 90, inside the range of sizes the reader takes.
    c.size = 1.0f + static_cast<float>(rng.below(90));
    const std::size_t textures = rng.below(3);
    for (std::size_t t = 0; t < textures; ++t) {
        c.textures.push_back({static_cast<std::uint32_t>(1 + rng.below(4)), static_cast<std::uint32_t>(1 + rng.below(4)), {}});
    }
    const std::size_t surfaces = 1 + rng.below(3);
    for (std::size_t s = 0; s < surfaces; ++s) {
        fixture::Surface surface;
        // The test for textures comes first so that the generator is not asked for a number below
        // 0 when there are none. -1 marks the surface as untextured.
        surface.texture = textures > 0 && rng.one_in(2) ? static_cast<std::int32_t>(rng.below(textures)) : -1;
        const std::size_t vertices = rng.below(6);
        for (std::size_t v = 0; v < vertices; ++v) {
            const float k = static_cast<float>(v);
            surface.vertices.push_back({{k, -k, 0.5f * k}, {0, 1, 0}, {0.1f * k, 0.2f}, {1, 1, 1, 1}});
        }
        // A surface without vertices gets no indices, since no index could be valid. Otherwise 0,
        // 3 or 6 are drawn, keeping to whole triangles.
        if (vertices > 0) {
            for (std::size_t i = rng.below(3) * 3; i > 0; --i) {
                surface.indices.push_back(static_cast<std::uint32_t>(rng.below(vertices)));
            }
        }
        c.surfaces.push_back(surface);
    }
    for (fixture::Animation& a : c.animations) {
        // One to three frames, as an animation without frames is refused. The surfaces are
        // complete by now, so the pairs match their vertices.
        for (std::size_t f = 1 + rng.below(3); f > 0; --f) {
            a.frames.push_back(fixture::frame_of(c.surfaces, {static_cast<float>(f), 0, 0}));
        }
    }
    if (rng.one_in(2)) {
        c.sounds.emplace();
        for (std::size_t s = rng.below(3); s > 0; --s) {
            // The loop counter serves as the id, so no two sounds share one; a repeated id would
            // fail the file.
            c.sounds->push_back({static_cast<std::uint32_t>(s), 8000, std::vector<std::int16_t>(1 + rng.below(20), 100),
                                 std::nullopt});
        }
        // Nested in the sound branch because the reader expects the sound chunk before the ball.
        // The ball uses texture 0, its default, so at least one texture has to exist.
        if (textures > 0 && rng.one_in(2)) {
            fixture::Ball b;
            b.vertices = {{{1, 0, 0}, {1, 0, 0}, {0, 0}, {}}, {{0, 1, 0}, {0, 1, 0}, {1, 0}, {}},
                          {{0, 0, 1}, {0, 0, 1}, {0, 1}, {}}};
            b.indices = {0, 1, 2};
            c.ball = b;
        }
    }
    return c;
}

// The shape every loaded character has.
void expect_character_shape(const sonic::CharacterImport& in) {
    // A failed ASSERT leaves only this function; the calling loop goes on with its next input.
    const world::VehicleModel& m = *in.model;
    ASSERT_GE(m.parts.size(), 1u);
    ASSERT_LE(m.parts.size(), 128u);
    for (const world::ModelPart& p : m.parts) {
        ASSERT_EQ(p.normals.size(), p.vertices.size());
        if (p.texture) {
            ASSERT_LT(*p.texture, m.textures.size());
        }
        ASSERT_EQ(p.indices.size() % 3, 0u);
        for (std::uint32_t i : p.indices) ASSERT_LT(i, p.vertices.size());
    }
    for (const world::ModelTexture& t : m.textures) ASSERT_EQ(t.pixels.size(), std::size_t{t.width} * t.height * 4);
    for (const auto* frames : {&in.animations->first, &in.animations->second}) {
        ASSERT_GE(frames->size(), 1u);
        for (const sonic::CharacterFrame& f : *frames) {
            // One entry per part, including parts without vertices, so part and frame can share an
            // index.
            ASSERT_EQ(f.size(), m.parts.size());
            for (std::size_t s = 0; s < f.size(); ++s) {
                ASSERT_EQ(f[s].positions.size(), m.parts[s].vertices.size());
                ASSERT_EQ(f[s].normals.size(), m.parts[s].vertices.size());
            }
        }
    }
    ASSERT_LE(in.sounds.size(), 64u);
    if (in.ball) {
        ASSERT_LT(*in.ball->part.texture, m.textures.size());
        for (std::uint32_t i : in.ball->part.indices) ASSERT_LT(i, in.ball->part.vertices.size());
        // Spin keys start at exactly 0 and strictly rise; two equal neighbours already break the
        // rule.
        ASSERT_EQ(in.ball->spin_keys.front(), 0.0f);
        for (std::size_t k = 1; k < in.ball->spin_keys.size(); ++k) {
            ASSERT_GT(in.ball->spin_keys[k], in.ball->spin_keys[k - 1]);
        }
    }
}

TEST(CharacterImportFuzz, HostileFilesNeitherCrashNorHoardMemory) {
    // The fixed seed repeats the same inputs on every run, so a reported input number can be found
    // again.
    Rng rng(0x534F4E4943465A31ull);
    std::vector<Buf> seeds = {fixture::small_character().payload(), fixture::plain_character().payload()};
    for (int i = 0; i < 14; ++i) seeds.push_back(random_character(rng).payload());
    for (const Buf& seed : seeds) {
        testing::internal::CaptureStderr();
        // The seeds have to load before they are mutated, or the loop below would start from files
        // that are already refused. The result is kept in a variable so that the capture ends
        // before the assertion can leave the test.
        const bool ok = sonic::parse_character_import(fixture::pack(seed), "DNVSON01").ok();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok);
    }

    const std::size_t inputs = support::fuzz::scaled_iterations(DUNEVAR_FUZZ_ITERATIONS, 20000);
    std::size_t loaded = 0;
    testing::internal::CaptureStderr();  // the audio lines of the files that get that far
    for (std::size_t i = 0; i < inputs; ++i) {
        Buf file;
        std::size_t payload_size = 0;
        // One input in ten is raw random bytes, one is a packed stream with flipped bits, and the
        // other eight are mutated payloads.
        const std::size_t kind = rng.below(10);
        if (kind == 0) {
            // The payload size stays 0 here, which leaves only the fixed 256 KiB of the memory
            // bound.
            file = support::fuzz::random_bytes(rng, rng.below(200));
        } else if (kind == 1) {
            file = fixture::pack(seeds[rng.below(seeds.size())]);
            for (std::size_t flips = 1 + rng.below(3); flips > 0; --flips) {
                file[rng.below(file.size())] ^= static_cast<std::uint8_t>(1u << rng.below(8));
            }
            // The flips may have changed how much the stream inflates to, so the size is measured
            // again instead of taken from the seed.
            if (auto inflated = support::zlib_decompress(file)) payload_size = inflated->size();
            else payload_size = sonic::max_character_payload_bytes;  // whatever it gave out before failing
        } else {
            // A copy, so the seeds stay valid for later inputs.
            Buf payload = seeds[rng.below(seeds.size())];
            support::fuzz::mutate(payload, rng, seeds, mutations);
            payload_size = payload.size();
            // Packed after the mutation, so the zlib layer is intact and the damage reaches the
            // reader's own checks.
            file = fixture::pack(payload);
        }

        std::size_t allocated = 0;
        // The lambda limits the meter's life to the parse, and the count is read while the meter
        // still exists. For a payload of 1,000 bytes the bound below is 6,000 + 262,144 = 268,144
        // bytes.
        auto result = [&] {
            support::fuzz::AllocationMeter meter;
            auto out = sonic::parse_character_import(file, "DNVSON01");
            allocated = meter.bytes();
            return out;
        }();
        // The inflater's doubling buffer and the lists of what was read.
        ASSERT_LE(allocated, 6 * payload_size + (256u << 10)) << "input " << i;
        if (result.ok()) {
            // Counted for the last check: out of 20,000 inputs, more than 400 have to load.
            ++loaded;
            expect_character_shape(*result);
        }
    }
    testing::internal::GetCapturedStderr();
    // Enough files get through whole to reach the later chunks' checks.
    EXPECT_GT(loaded, inputs / 50);
}

}  // namespace
