// The character model reader: a good file with everything, every error
// text from small hand-made files, the limits on both sides, and the memory
// a file's counts can make the reader take.

#include "sonic/character_import.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "character_file.hpp"
#include "support/fuzz.hpp"
#include "support/noise.hpp"

namespace {

using namespace dunevar;
using fixture::CharacterFile;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

base::Result<sonic::CharacterImport> parse(const std::vector<std::uint8_t>& file, std::string_view magic = "DNVSON01") {
    return sonic::parse_character_import(file, magic);
}

// The payload and its packed file, with what the reader printed.
struct Parsed {
    base::Result<sonic::CharacterImport> result;
    std::string err;
};

// The parse is finished before the captured text is fetched, and a failed result is returned like
// a good one, so a test can also check what a refused file printed.
Parsed parse_captured(const std::vector<std::uint8_t>& file) {
    testing::internal::CaptureStderr();
    auto result = parse(file);
    return {std::move(result), testing::internal::GetCapturedStderr()};
}

// Works on its own copy, so one payload can be cut at several places.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> payload, std::size_t size) {
    payload.resize(size);
    return payload;
}

// Follows the values of small_character through packing, inflating and reading, and compares them
// with what was put in.
TEST(CharacterImport, AGoodFileLoadsWhole) {
    const CharacterFile c = fixture::small_character();
    const Parsed p = parse_captured(c.file());
    ASSERT_TRUE(p.result.ok()) << p.result.error().short_form();
    // The 2 is the number of sounds in the file; the newline is part of the expected text.
    EXPECT_EQ(p.err, "Sonic private audio: 2 original effects/English reactions loaded\n");
    const sonic::CharacterImport& in = *p.result;

    const world::VehicleModel& m = *in.model;
    EXPECT_EQ(m.size, 2.0f);
    EXPECT_TRUE(m.wheels.empty());
    ASSERT_EQ(m.parts.size(), 3u);
    EXPECT_EQ(m.parts[0].texture, std::optional<std::uint64_t>{0});
    EXPECT_EQ(m.parts[1].texture, std::optional<std::uint64_t>{1});
    // The file stores -1 for this surface, which the reader turns into an empty optional.
    EXPECT_FALSE(m.parts[2].texture);
    for (const world::ModelPart& part : m.parts) {
        EXPECT_FALSE(part.wheel);
        EXPECT_EQ(part.roughness, 0.85f);
        EXPECT_EQ(part.metallic, 0.0f);
        EXPECT_EQ(part.reflectance, 0.05f);
        EXPECT_EQ(part.emissive, glm::vec3(0.0f));
        EXPECT_EQ(part.normals.size(), part.vertices.size());
    }
    EXPECT_EQ(m.parts[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // The one quad corner with an alpha other than 1, so a colour that was dropped or taken from a
    // neighbour would show.
    const world::ModelVertex& v = m.parts[1].vertices[2];
    EXPECT_EQ(v.position, glm::vec3(1, 0, 2));
    EXPECT_EQ(v.uv, glm::vec2(1, 1));
    EXPECT_EQ(v.color, glm::vec4(1, 1, 1, 0.5f));
    EXPECT_EQ(m.parts[0].normals[1], glm::vec3(0, 0, 1));
    ASSERT_EQ(m.textures.size(), 2u);
    EXPECT_EQ(m.textures[0].width, 2u);
    EXPECT_EQ(m.textures[0].height, 3u);
    // 2 x 3 texels of four bytes each.
    EXPECT_EQ(m.textures[0].pixels.size(), 24u);
    EXPECT_EQ(m.textures[1].pixels, (std::vector<std::uint8_t>{9, 8, 7, 6}));

    const sonic::CharacterAnimations& a = *in.animations;
    ASSERT_EQ(a.first.size(), 3u);
    ASSERT_EQ(a.second.size(), 2u);
    ASSERT_EQ(a.first[2].size(), 3u);  // every surface, the empty one too
    // The triangle's third corner (0, 1, 0) moved by the third frame's offset (0, 2, 0).
    EXPECT_EQ(a.first[2][0].positions[2], glm::vec3(0, 3, 0));
    // The quad's last corner (0, 0, 2) moved by (0, 0, -3). Its normal, checked next, is not moved
    // by the offset.
    EXPECT_EQ(a.second[1][1].positions[3], glm::vec3(0, 0, -1));
    EXPECT_EQ(a.second[1][1].normals[3], glm::vec3(0, 1, 0));
    EXPECT_TRUE(a.first[0][2].positions.empty());
    // Over the frames only: the surfaces themselves never reach x = -1 or z = -3.
    EXPECT_EQ(a.bounds_min, glm::vec3(-1, 0, -3));
    // The 3 is the triangle's top at y = 1 raised by 2 in the last frame of the first animation;
    // the 1 and the 2 are the quad's far corner in the frame without offset.
    EXPECT_EQ(a.bounds_max, glm::vec3(1, 3, 2));

    ASSERT_EQ(in.sounds.size(), 2u);
    // Sounds are looked up by the id from the file, not by their place in the list.
    const audio::PcmClip& clip = *in.sounds.at(7);
    EXPECT_EQ(clip.sample_rate, 8000u);
    // Samples are divided by 32768, so 16384 gives 0.5 and -32768 gives exactly -1, while 32767
    // stays just below 1.
    EXPECT_EQ(clip.samples, (std::vector<float>{0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f}));
    EXPECT_EQ(in.sounds.at(3)->sample_rate, 44100u);

    ASSERT_TRUE(in.ball);
    const sonic::SpinBall& ball = *in.ball;
    EXPECT_EQ(ball.part.texture, std::optional<std::uint64_t>{1});
    EXPECT_FALSE(ball.part.wheel);
    EXPECT_EQ(ball.part.roughness, 0.85f);
    EXPECT_EQ(ball.part.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // The file holds no colours for ball vertices, so the reader has to fill in white.
    for (const world::ModelVertex& bv : ball.part.vertices) EXPECT_EQ(bv.color, glm::vec4(1.0f));
    EXPECT_EQ(ball.part.vertices[1].position, glm::vec3(5, 0, 0));
    EXPECT_EQ(ball.part.vertices[2].uv, glm::vec2(0.5f, 1));
    // The ball carries the texture itself besides its number, and both have to agree.
    EXPECT_EQ(ball.texture, m.textures[1]);
    EXPECT_EQ(ball.spin_keys, (std::vector<float>{0.0f, 1.5f, 3.0f}));
}

// The payload may end after the animations or after the sounds; the audio line tells whether a
// sound chunk was read.
TEST(CharacterImport, OptionalChunks) {
    // Ending right after the animations: no sounds, no ball, no audio line.
    Parsed p = parse_captured(fixture::plain_character().file());
    ASSERT_TRUE(p.result.ok()) << p.result.error().short_form();
    EXPECT_TRUE(p.result->sounds.empty());
    EXPECT_FALSE(p.result->ball);
    EXPECT_EQ(p.err, "");

    // An empty sound chunk is a sound chunk.
    CharacterFile c = fixture::plain_character();
    // An empty list that is present still writes the tag and a count of 0, unlike an unset
    // optional, which writes nothing.
    c.sounds.emplace();
    p = parse_captured(c.file());
    ASSERT_TRUE(p.result.ok()) << p.result.error().short_form();
    EXPECT_EQ(p.err, "Sonic private audio: 0 original effects/English reactions loaded\n");

    // A ball after an empty sound chunk.
    c.ball = fixture::small_character().ball;
    p = parse_captured(c.file());
    ASSERT_TRUE(p.result.ok()) << p.result.error().short_form();
    EXPECT_TRUE(p.result->ball);

    // The audio line comes out even when a later check fails the file.
    c.ball->keys = {0.1f, 1.0f};
    // The first key of 0.1 is found wrong only in the ball chunk, after the sounds have been read
    // and reported.
    p = parse_captured(c.file());
    ASSERT_FALSE(p.result.ok());
    EXPECT_EQ(p.result.error().short_form(), "invalid Sonic spin animation");
    EXPECT_EQ(p.err, "Sonic private audio: 0 original effects/English reactions loaded\n");

    // Each character has its magic; the texts name Sonic whichever is read.
    c = fixture::plain_character();
    c.magic = "DNVFLA01";
    // The same layout is accepted under another magic, provided that the caller asks for that
    // magic; the next line asks for a different one and is refused.
    EXPECT_TRUE(parse(c.file(), "DNVFLA01").ok());
    EXPECT_EQ(parse(c.file(), "DNVSON01").error().short_form(), "unsupported character import");
}

// A label for the failure trace and a change made to a fresh small_character before it is written.
struct Edit {
    const char* name;
    std::function<void(CharacterFile&)> edit;
};

// Default vertices: all at the origin with the normal along +y, enough where only their number
// matters.
std::vector<fixture::Vertex> vertices(std::size_t n) {
    return std::vector<fixture::Vertex>(n);
}

// The surface comes by value because a caller passes c.surfaces[0], an element of the very list
// that is replaced here. The frames are rebuilt to the new vertex count, keeping their number;
// pairs left from the old surfaces would shift the bytes after them.
void with_one_surface(CharacterFile& c, fixture::Surface s) {
    c.surfaces = {std::move(s)};
    for (fixture::Animation& a : c.animations) {
        for (fixture::Frame& f : a.frames) f = fixture::frame_of(c.surfaces, {});
    }
}

// Replaces only the sounds; a ball already in the description stays and is read after them.
void with_sounds(CharacterFile& c, std::vector<fixture::Sound> sounds) {
    c.sounds = std::move(sounds);
}

// The samples are really there and the count is not forged, so a refusal comes from the length or
// the rate and not from missing data.
fixture::Sound sound(std::uint32_t id, std::uint32_t rate, std::size_t samples) {
    return {id, rate, std::vector<std::int16_t>(samples, 5), std::nullopt};
}

// Values that still have to load, most of them right at a limit. EveryFaultHasItsText holds the
// matching values just beyond.
TEST(CharacterImport, TheLimitsHoldOnTheirEdges) {
    const Edit cases[] = {
        {"size 1.0", [](CharacterFile& c) { c.size = 1.0f; }},
        {"size just below 100", [](CharacterFile& c) { c.size = 99.99f; }},
        {"one surface", [](CharacterFile& c) { with_one_surface(c, c.surfaces[0]); }},
        {"128 surfaces",
         [](CharacterFile& c) {
             // The 125 added surfaces are untextured and empty, so the frames still hold 7 pairs.
             c.surfaces.resize(128);
             for (fixture::Animation& a : c.animations)
                 for (fixture::Frame& f : a.frames) f = fixture::frame_of(c.surfaces, {});
         }},
        {"99,999 indices",
         [](CharacterFile& c) {
             fixture::Surface s;
             s.vertices = vertices(1);
             // A multiple of three, as triangles need, with every index naming vertex 0, the only
             // one there is.
             s.indices.assign(99999, 0);
             with_one_surface(c, s);
         }},
        {"20,000 vertices", [](CharacterFile& c) { with_one_surface(c, {-1, vertices(20000), {}, {}, {}}); }},
        {"no textures",
         [](CharacterFile& c) {
             // The ball always names a texture, so it has to go together with them. The -7 shows
             // that -1 is not the only value read as untextured.
             c.textures.clear();
             c.ball.reset();
             c.surfaces[0].texture = -1;
             c.surfaces[1].texture = -7;
         }},
        {"textures of 512 x 512 and 1 x 1", [](CharacterFile& c) { c.textures = {{512, 512, {}}, {1, 1, {}}}; }},
        {"120 frames",
         [](CharacterFile& c) { c.animations[1].frames.assign(120, fixture::frame_of(c.surfaces, {})); }},
        {"8 seconds at 8,000 Hz", [](CharacterFile& c) { with_sounds(c, {sound(1, 8000, 64000)}); }},
        {"96,000 Hz", [](CharacterFile& c) { with_sounds(c, {sound(1, 96000, 1)}); }},
        {"2,000,000 samples in all",
         [](CharacterFile& c) {
             // Two sounds of 8 seconds at 96,000 Hz are 768,000 samples each; the third adds
             // 464,000 and makes exactly 2,000,000.
             with_sounds(c, {sound(1, 96000, 768000), sound(2, 96000, 768000), sound(3, 96000, 464000)});
         }},
        {"64 sounds",
         [](CharacterFile& c) {
             c.sounds.emplace();
             // Each sound gets its own id, as a repeated one would fail the file for another
             // reason.
             for (std::uint32_t i = 0; i < 64; ++i) c.sounds->push_back(sound(i, 8000, 2));
         }},
        {"ball vertex at 5.0", [](CharacterFile& c) { c.ball->vertices[0].position = {5.0f, -5.0f, 5.0f}; }},
        {"two spin keys", [](CharacterFile& c) { c.ball->keys = {0.0f, 6.283185f}; }},
        {"a ball without indices", [](CharacterFile& c) { c.ball->indices.clear(); }},
    };
    for (const Edit& e : cases) {
        SCOPED_TRACE(e.name);
        // Built anew for each case, so no edit carries over into the next.
        CharacterFile c = fixture::small_character();
        e.edit(c);
        testing::internal::CaptureStderr();
        const auto r = parse(c.file());
        testing::internal::GetCapturedStderr();
        // The error is read only when the expectation fails, so a loaded result is not asked for
        // one.
        EXPECT_TRUE(r.ok()) << r.error().short_form();
    }
}

// One fault per case in an otherwise good file, compared with the whole error text, so a file
// refused by a different check with another text does not pass.
TEST(CharacterImport, EveryFaultHasItsText) {
    struct Case {
        const char* name;
        std::function<void(CharacterFile&)> edit;
        const char* error;
    };
    // The forged counts have no data to match. That the answer is the count's own error and not a
    // truncated file shows that the limit is checked before the list is read.
    const Case cases[] = {
        {"other character's magic", [](CharacterFile& c) { c.magic = "DNVSHD01"; }, "unsupported character import"},
        {"NaN size", [](CharacterFile& c) { c.size = nan; }, "invalid Sonic vertex"},
        {"infinite size", [](CharacterFile& c) { c.size = inf; }, "invalid Sonic vertex"},
        {"size 0.5", [](CharacterFile& c) { c.size = 0.5f; }, "invalid Sonic dimensions"},
        {"size 100", [](CharacterFile& c) { c.size = 100.0f; }, "invalid Sonic dimensions"},
        {"no surfaces", [](CharacterFile& c) { c.surface_count = 0; }, "invalid Sonic surface count"},
        {"129 surfaces", [](CharacterFile& c) { c.surface_count = 129; }, "invalid Sonic surface count"},
        {"20,001 vertices", [](CharacterFile& c) { c.surfaces[0].vertex_count = 20001; }, "invalid Sonic mesh"},
        {"100,001 indices", [](CharacterFile& c) { c.surfaces[0].index_count = 100001; }, "invalid Sonic mesh"},
        {"4 indices", [](CharacterFile& c) { c.surfaces[0].index_count = 4; }, "invalid Sonic mesh"},
        {"NaN normal", [](CharacterFile& c) { c.surfaces[1].vertices[2].normal.y = nan; }, "invalid Sonic vertex"},
        {"infinite colour", [](CharacterFile& c) { c.surfaces[0].vertices[0].colour.a = -inf; },
         "invalid Sonic vertex"},
        {"index past the surface", [](CharacterFile& c) { c.surfaces[0].indices[2] = 3; },
         "Sonic vertex index outside mesh"},
        {"129 textures", [](CharacterFile& c) { c.texture_count = 129; }, "invalid Sonic texture count"},
        {"width 0", [](CharacterFile& c) { c.textures[0] = {0, 1, {}}; }, "invalid Sonic texture size"},
        {"width 513", [](CharacterFile& c) { c.textures[0] = {513, 1, {}}; }, "invalid Sonic texture size"},
        {"height 0", [](CharacterFile& c) { c.textures[0] = {1, 0, {}}; }, "invalid Sonic texture size"},
        {"height 513", [](CharacterFile& c) { c.textures[0] = {1, 513, {}}; }, "invalid Sonic texture size"},
        {"texture equal to the count", [](CharacterFile& c) { c.surfaces[2].texture = 2; },
         "Sonic texture index outside atlas"},
        {"no frames", [](CharacterFile& c) { c.animations[0].frame_count = 0; }, "invalid Sonic animation length"},
        {"121 frames", [](CharacterFile& c) { c.animations[1].frame_count = 121; }, "invalid Sonic animation length"},
        {"infinite frame position", [](CharacterFile& c) { c.animations[1].frames[1][4].first.z = inf; },
         "invalid Sonic vertex"},
        {"wrong sound tag", [](CharacterFile& c) { c.sound_tag = "DNVAUD02"; }, "unsupported Sonic audio"},
        {"a ball where the sounds go",
         [](CharacterFile& c) {
             // Without sounds the ball follows the animations directly, so its tag stands where
             // the reader looks for the sound tag.
             c.sounds.reset();
             c.sound_tag = "";
         },
         "unsupported Sonic audio"},
        {"65 sounds", [](CharacterFile& c) { c.sound_count = 65; }, "too many Sonic sounds"},
        {"7,999 Hz", [](CharacterFile& c) { with_sounds(c, {sound(1, 7999, 10)}); }, "invalid Sonic sample"},
        {"96,001 Hz", [](CharacterFile& c) { with_sounds(c, {sound(1, 96001, 10)}); }, "invalid Sonic sample"},
        {"no samples", [](CharacterFile& c) { with_sounds(c, {sound(1, 8000, 0)}); }, "invalid Sonic sample"},
        {"over 8 seconds", [](CharacterFile& c) { with_sounds(c, {sound(1, 8000, 64001)}); }, "invalid Sonic sample"},
        {"2,000,001 samples in all",
         [](CharacterFile& c) {
             // The third sound alone is well within its 8 seconds of 768,000 samples; only the
             // sum, 2,000,001, is over the limit.
             with_sounds(c, {sound(1, 96000, 768000), sound(2, 96000, 768000), sound(3, 96000, 464001)});
         },
         "invalid Sonic sample"},
        {"a sound id twice", [](CharacterFile& c) { with_sounds(c, {sound(4, 8000, 3), sound(4, 9000, 2)}); },
         "duplicate Sonic sound"},
        {"wrong ball tag", [](CharacterFile& c) { c.ball_tag = "DNVBAL02"; }, "unsupported Sonic spin-ball"},
        {"ball texture equal to the count", [](CharacterFile& c) { c.ball->texture = 2; },
         "invalid Sonic spin-ball mesh"},
        {"ball of no vertices", [](CharacterFile& c) { c.ball->vertex_count = 0; }, "invalid Sonic spin-ball mesh"},
        {"ball of 10,001 vertices", [](CharacterFile& c) { c.ball->vertex_count = 10001; },
         "invalid Sonic spin-ball mesh"},
        {"ball of 4 indices", [](CharacterFile& c) { c.ball->indices = {0, 1, 2, 0}; }, "invalid Sonic spin-ball mesh"},
        {"ball of 60,003 indices", [](CharacterFile& c) { c.ball->indices.assign(60003, 0); },
         "invalid Sonic spin-ball mesh"},
        {"one spin key", [](CharacterFile& c) { c.ball->keys = {0.0f}; }, "invalid Sonic spin-ball mesh"},
        {"121 spin keys", [](CharacterFile& c) { c.ball->keys.assign(121, 0.0f); }, "invalid Sonic spin-ball mesh"},
        {"ball vertex at 5.01", [](CharacterFile& c) { c.ball->vertices[1].position.y = -5.01f; },
         "invalid Sonic ball bounds"},
        {"NaN ball uv", [](CharacterFile& c) { c.ball->vertices[1].uv.x = nan; }, "invalid Sonic vertex"},
        {"ball index past its vertices", [](CharacterFile& c) { c.ball->indices[0] = 3; },
         "invalid Sonic ball index"},
        {"spin key of 6.2832", [](CharacterFile& c) { c.ball->keys = {0.0f, 6.2832f}; }, "invalid Sonic spin key"},
        {"negative spin key", [](CharacterFile& c) { c.ball->keys = {-0.5f, 1.0f}; }, "invalid Sonic spin key"},
        {"NaN spin key", [](CharacterFile& c) { c.ball->keys = {0.0f, nan}; }, "invalid Sonic vertex"},
        {"spin keys not from 0", [](CharacterFile& c) { c.ball->keys = {0.1f, 1.0f}; },
         "invalid Sonic spin animation"},
        {"spin keys not rising", [](CharacterFile& c) { c.ball->keys = {0.0f, 1.0f, 1.0f}; },
         "invalid Sonic spin animation"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CharacterFile c = fixture::small_character();
        k.edit(c);
        // Faults in the ball come after the sounds, so the audio line may be printed before the
        // file is refused.
        testing::internal::CaptureStderr();
        const auto r = parse(c.file());
        testing::internal::GetCapturedStderr();
        // Has to stop here when a file loads, because the next line reads the error of a failed
        // result. A wrong text only marks its case, and the others still run.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().short_form(), k.error);
    }
}

// Payloads that end too early or too late, and files that are not a whole zlib stream, which fail
// while inflating.
TEST(CharacterImport, BytesThatDoNotFitTheLayout) {
    const std::vector<std::uint8_t> plain = fixture::plain_character().payload();
    const std::vector<std::uint8_t> full = fixture::small_character().payload();
    std::vector<std::uint8_t> trailing = full;
    // Nothing may follow the ball, so a single extra byte is enough to refuse the file.
    trailing.push_back(0);
    std::vector<std::uint8_t> seven_more = plain;
    // A payload may end after the animations, but once more bytes follow, a whole tag of eight has
    // to be there; these are seven.
    seven_more.insert(seven_more.end(), {'D', 'N', 'V', 'A', 'U', 'D', '0'});
    // The first texel of the second vertex's position is cut short.
    const std::size_t second_vertex = 8 + 4 + 4 + 12 + 48 + 2;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        // Null for files that fail while inflating, where only the start of the text is compared.
        const char* error;
    };
    // The cut inside a vertex falls at byte 78: 16 bytes of magic, size and surface count, 12 of
    // surface header, 48 for the first vertex and 2 of the next.
    const Case cases[] = {
        {"empty payload", fixture::pack({}), "truncated Sonic import"},
        {"only the magic", fixture::pack(cut(plain, 8)), "truncated Sonic import"},
        {"inside a vertex", fixture::pack(cut(plain, second_vertex)), "truncated Sonic import"},
        {"inside a texture", fixture::pack(cut(plain, plain.size() - 200)), "truncated Sonic import"},
        {"seven bytes after the animations", fixture::pack(seven_more), "truncated Sonic import"},
        {"one byte after the ball", fixture::pack(trailing), "unexpected trailing Sonic data"},
        {"raw bytes", support::noise(500, 3), nullptr},
        {"stream cut short", cut(fixture::small_character().file(), 40), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const auto r = parse(c.file);
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(r.ok());
        if (c.error) EXPECT_EQ(r.error().short_form(), c.error);
        else EXPECT_THAT(r.error().short_form(), testing::StartsWith("Sonic import decompression: "));
    }

    // Over 8 MiB is refused before inflating; 8 MiB itself is inflated.
    std::vector<std::uint8_t> big(sonic::max_character_file_bytes + 1, 0);
    // The zeros are no zlib stream, so the two texts tell the checks apart: one byte over the
    // limit is stopped by its size, while a file of exactly the limit gets as far as the inflater.
    EXPECT_EQ(parse(big).error().short_form(), "Sonic import too large");
    big.pop_back();
    EXPECT_THAT(parse(big).error().short_form(), testing::StartsWith("Sonic import decompression: "));

    // More than 32 MiB inflated.
    CharacterFile huge = fixture::plain_character();
    std::vector<std::uint8_t> payload = huge.payload();
    // Grown with zeros to one byte over the limit. The expected text shows that the refusal comes
    // from inflating and not from the size of the packed file.
    payload.resize(sonic::max_character_payload_bytes + 1);
    EXPECT_THAT(parse(fixture::pack(payload)).error().short_form(),
                testing::StartsWith("Sonic import decompression: "));
}

// Counts that claim more than the file holds cost no more memory than the
// bytes that are there.
TEST(CharacterImport, CountsNeverSizeListsBeyondTheData) {
    // The forged counts in this test are within the limits, so the range checks let them through
    // and only the end of the data can stop the reader.
    fixture::Surface wide;
    wide.vertices = vertices(20000);
    CharacterFile frames = fixture::plain_character();
    with_one_surface(frames, wide);
    // A frame has 20,000 x 24 = 480,000 bytes, so room for all 120 would take 57,600,000. The
    // payload is about 2.9 million bytes and the bound below about 14.7 million, which sizing by
    // the count would break.
    frames.animations[1].frames.resize(1);
    frames.animations[1].frame_count = 120;  // 120 frames of 480,000 bytes claimed, one there

    CharacterFile surfaces = fixture::plain_character();
    // The last surface, which has no vertices of its own; its claim needs 20,000 x 48 = 960,000
    // bytes, far more than the rest of the payload.
    surfaces.surfaces[2].vertex_count = 20000;  // what follows reads as vertices until the data ends

    CharacterFile textures = fixture::plain_character();
    textures.texture_count = 128;  // the second claims 512 x 512 and holds four bytes
    // The first texture is whole, so the reader reaches the second, whose claim is 512 x 512 x 4 =
    // 1,048,576 bytes.
    textures.textures = {{512, 512, {}}, {512, 512, {1, 2, 3, 4}}};

    CharacterFile samples = fixture::plain_character();
    // 768,000 samples at 96,000 Hz are exactly 8 seconds and so allowed. They would take 1,536,000
    // bytes even as 16-bit numbers, while this small payload leaves little more than the fixed 256
    // KiB.
    samples.sounds = std::vector<fixture::Sound>{{1, 96000, {1, 2, 3}, 768000}};

    CharacterFile ball = fixture::small_character();
    // At 32 bytes for each ball vertex the claim is 320,000 bytes, against three vertices in the
    // list.
    ball.ball->vertex_count = 10000;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
    };
    const Case cases[] = {
        {"frames", frames.payload()},
        {"surface vertices", surfaces.payload()},
        {"textures", textures.payload()},
        {"samples", samples.payload()},
        {"ball vertices", ball.payload()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The inflater's growing buffer, and the lists of what was read.
        const std::size_t bound = 5 * c.payload.size() + (256u << 10);
        // Packed before the meter starts, so the memory for building the file is not charged to
        // the reader.
        const std::vector<std::uint8_t> file = fixture::pack(c.payload);
        testing::internal::CaptureStderr();
        support::fuzz::AllocationMeter meter;
        const auto r = parse(file);
        // Read right after the parse, before fetching the captured text and the assertions can
        // allocate anything.
        const std::size_t used = meter.bytes();
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(r.ok());
        // The truncation text shows that the reader took the count and ran out of data, rather
        // than refusing the count itself.
        EXPECT_EQ(r.error().short_form(), "truncated Sonic import");
        EXPECT_LT(used, bound) << "payload of " << c.payload.size() << " bytes";
    }
}

}  // namespace
