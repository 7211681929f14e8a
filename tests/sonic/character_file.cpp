/*
 * Writes a character description out as little-endian payload bytes in one fixed order, then packs
 * them into a single zlib stream. The fields follow each other without offsets or padding, so one
 * byte too many or too few shifts the meaning of what comes after. A forged count changes only the
 * number written, and the list behind it still goes out whole. Frames carry no vertex count of
 * their own: they must be built with frame_of from the finished surfaces and rebuilt when the
 * vertices of a surface change in number.
 */
#include "character_file.hpp"

#include "packed/asset_art.hpp"
#include "support/deflate.hpp"

namespace fixture {

namespace {

void vec(dunevar::packed::LeWriter& w, glm::vec3 v) {
    w.f32(v.x);
    w.f32(v.y);
    w.f32(v.z);
}

// Writes the bare characters with neither length nor terminator, so the string's own length
// decides how many bytes the tag takes.
void tag(dunevar::packed::LeWriter& w, const std::string& t) {
    for (char c : t) w.u8(static_cast<std::uint8_t>(c));
}

// A forged 0 is still a forged value and wins over the list; only an unset optional falls back to
// the list's size.
std::uint32_t count(std::optional<std::uint32_t> forged, std::size_t actual) {
    return forged.value_or(static_cast<std::uint32_t>(actual));
}

}  // namespace

std::vector<std::uint8_t> CharacterFile::payload() const {
    dunevar::packed::LeWriter w;
    tag(w, magic);
    w.f32(size);
    w.u32(count(surface_count, surfaces.size()));
    for (const Surface& s : surfaces) {
        w.i32(s.texture);
        w.u32(count(s.vertex_count, s.vertices.size()));
        w.u32(count(s.index_count, s.indices.size()));
        for (const Vertex& v : s.vertices) {
            vec(w, v.position);
            vec(w, v.normal);
            w.f32(v.uv.x);
            w.f32(v.uv.y);
            for (int i = 0; i < 4; ++i) w.f32(v.colour[i]);
        }
        for (std::uint32_t i : s.indices) w.u32(i);
    }
    w.u32(count(texture_count, textures.size()));
    for (const Texture& t : textures) {
        w.u32(t.width);
        w.u32(t.height);
        // Given pixels go out as they are, not measured against width x height, which lets a
        // texture claim more than it holds.
        if (!t.pixels.empty()) {
            for (std::uint8_t b : t.pixels) w.u8(b);
        } else {
            // Widened before multiplying so that the product is not formed in 32 bits: 2 x 3
            // texels give 24 bytes.
            const std::size_t n = std::size_t{t.width} * t.height * 4;
            // The pattern wraps at 256: byte 36 is 252 and byte 37 is 3.
            for (std::size_t i = 0; i < n; ++i) w.u8(static_cast<std::uint8_t>(i * 7));
        }
    }
    // Both animations are written even when they have no frames; the reader gets no count of them.
    for (const Animation& a : animations) {
        w.u32(count(a.frame_count, a.frames.size()));
        for (const Frame& f : a.frames) {
            for (const auto& [p, n] : f) {
                vec(w, p);
                vec(w, n);
            }
        }
    }
    if (sounds) {
        tag(w, sound_tag);
        w.u32(count(sound_count, sounds->size()));
        for (const Sound& s : *sounds) {
            w.u32(s.id);
            w.u32(s.rate);
            w.u32(count(s.sample_count, s.samples.size()));
            for (std::int16_t v : s.samples) {
                // Through the unsigned type the bit pattern is kept: -32768 becomes 0x8000 and is
                // written as 00 80.
                const auto bits = static_cast<std::uint16_t>(v);
                w.u8(static_cast<std::uint8_t>(bits));
                w.u8(static_cast<std::uint8_t>(bits >> 8));
            }
        }
    }
    if (ball) {
        tag(w, ball_tag);
        w.u32(ball->texture);
        w.u32(count(ball->vertex_count, ball->vertices.size()));
        // The index and key counts cannot be forged, so a bad one needs a list of that length.
        w.u32(static_cast<std::uint32_t>(ball->indices.size()));
        w.u32(static_cast<std::uint32_t>(ball->keys.size()));
        for (const Vertex& v : ball->vertices) {
            vec(w, v.position);
            vec(w, v.normal);
            w.f32(v.uv.x);
            w.f32(v.uv.y);
        }
        for (std::uint32_t i : ball->indices) w.u32(i);
        for (float k : ball->keys) w.f32(k);
    }
    return w.take();
}

std::vector<std::uint8_t> CharacterFile::file() const {
    return pack(payload());
}

std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& payload) {
    return support::zlib_compress(payload);
}

Frame frame_of(const std::vector<Surface>& surfaces, glm::vec3 offset) {
    Frame f;
    for (const Surface& s : surfaces) {
        for (const Vertex& v : s.vertices) f.push_back({v.position + offset, v.normal});
    }
    return f;
}

CharacterFile plain_character() {
    CharacterFile c;
    Surface triangle;
    triangle.texture = 0;
    triangle.vertices = {{{0, 0, 0}, {0, 0, 1}, {0, 0}, {1, 0, 0, 1}},
                         {{1, 0, 0}, {0, 0, 1}, {1, 0}, {0, 1, 0, 1}},
                         {{0, 1, 0}, {0, 0, 1}, {0, 1}, {0, 0, 1, 1}}};
    triangle.indices = {0, 1, 2};
    Surface quad;
    quad.texture = 1;
    quad.vertices = {{{0, 0, 1}, {0, 1, 0}, {0, 0}, {1, 1, 1, 1}},
                     {{1, 0, 1}, {0, 1, 0}, {1, 0}, {1, 1, 1, 1}},
                     {{1, 0, 2}, {0, 1, 0}, {1, 1}, {1, 1, 1, 0.5f}},
                     {{0, 0, 2}, {0, 1, 0}, {0, 1}, {1, 1, 1, 1}}};
    quad.indices = {0, 1, 2, 0, 2, 3};
    // Adds no entries to a frame, yet still counts as a surface.
    Surface bare;  // untextured, no geometry
    c.surfaces = {triangle, quad, bare};
    c.textures = {{2, 3, {}}, {1, 1, {9, 8, 7, 6}}};
    // Needs c.surfaces filled in first. Each frame holds 3 + 4 + 0 = 7 pairs.
    c.animations[0].frames = {frame_of(c.surfaces, {0, 0, 0}), frame_of(c.surfaces, {0, 1, 0}),
                              frame_of(c.surfaces, {0, 2, 0})};
    c.animations[1].frames = {frame_of(c.surfaces, {-1, 0, 0}), frame_of(c.surfaces, {0, 0, -3})};
    return c;
}

CharacterFile small_character() {
    CharacterFile c = plain_character();
    // Both ends of the 16-bit range, and 16384, which is exactly half of 32768.
    c.sounds = std::vector<Sound>{{7, 8000, {0, 16384, -32768, 32767}, std::nullopt}, {3, 44100, {-1}, std::nullopt}};
    Ball b;
    b.texture = 1;
    b.vertices = {{{-5, 0, 0}, {-1, 0, 0}, {0, 0}, {}}, {{5, 0, 0}, {1, 0, 0}, {1, 0}, {}},
                  {{0, 5, 0}, {0, 1, 0}, {0.5f, 1}, {}}};
    b.indices = {0, 1, 2};
    c.ball = b;
    return c;
}

}  // namespace fixture
