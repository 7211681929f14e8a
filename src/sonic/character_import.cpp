/*
 * Turns a zlib-compressed character file into surfaces, textures, two animations and, when
 * present, sounds and a spin ball. parse_character_import inflates the file under a size limit and
 * passes one Payload to the readers, which all advance the same cursor, so the order of the calls
 * is the file format. Later records lean on earlier ones: animation frames take their vertex
 * counts from the surfaces, and the ball's texture index is checked against the textures. The
 * first failure ends the parse with an error, and no partial import is returned.
 */
#include "sonic/character_import.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <glm/common.hpp>

#include "base/bytes.hpp"
#include "base/inflate.hpp"

namespace dunevar::sonic {

namespace {

// Payload keeps only the pointer to a message, so the messages handed to it are static strings.
constexpr const char* truncated = "truncated Sonic import";
constexpr const char* invalid_vertex = "invalid Sonic vertex";
constexpr const char* invalid_mesh = "invalid Sonic mesh";
constexpr const char* invalid_ball_mesh = "invalid Sonic spin-ball mesh";
constexpr const char* invalid_sample = "invalid Sonic sample";

// Both chunk tags below have exactly this length, and tag_is depends on that.
constexpr std::size_t magic_size = 8;
constexpr std::string_view sound_tag = "DNVAUD01";
constexpr std::string_view ball_tag = "DNVBAL01";

constexpr std::uint32_t max_surfaces = 128;
constexpr std::uint32_t max_surface_vertices = 20000;
constexpr std::uint32_t max_surface_indices = 100000;
constexpr std::uint32_t max_textures = 128;
constexpr std::uint32_t max_texture_side = 512;
constexpr std::uint32_t max_frames = 120;
constexpr std::uint32_t max_sounds = 64;
constexpr std::uint32_t min_sample_rate = 8000;
constexpr std::uint32_t max_sample_rate = 96000;
constexpr std::uint32_t max_sound_seconds = 8;
constexpr std::uint64_t max_total_samples = 2000000;
constexpr std::uint32_t max_ball_vertices = 10000;
constexpr std::uint32_t max_ball_indices = 60000;
constexpr std::uint32_t min_spin_keys = 2;
constexpr std::uint32_t max_spin_keys = 120;
constexpr float max_ball_extent = 5.0f;
constexpr float full_turn = 6.2831855f;

// Sizes of the records as stored: 12, 6 and 8 four-byte values. They bound the reservations, so
// they must change together with the fields the readers take.
constexpr std::size_t surface_vertex_bytes = 48;
constexpr std::size_t frame_vertex_bytes = 24;
constexpr std::size_t ball_vertex_bytes = 32;

// The payload read front to back. The first failure sticks: later reads
// give zeros and change nothing, so a record can be read whole and checked
// once, and the message is always that of the first offending field.
class Payload {
public:
    explicit Payload(std::span<const std::uint8_t> bytes) : c_(bytes) {}

    bool failed() const { return error_ != nullptr; }
    const char* error() const { return error_; }
    // Zero after a failure, so room_for then reserves nothing.
    std::size_t remaining() const { return failed() ? 0 : c_.remaining(); }

    // Records of `size` bytes that a count may claim, at most as many as
    // the bytes left can hold: a list is never sized beyond the data.
    std::size_t room_for(std::uint64_t count, std::size_t size) const {
        // A count of 20000 records of 48 bytes with 480 bytes left gives 10.
        return static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining() / size));
    }

    std::uint32_t u32() { return read([&] { return c_.u32(); }); }
    std::int32_t i32() { return read([&] { return c_.i32(); }); }
    float f32() { return read([&] { return c_.f32(); }); }

    // A value that must be a number: neither infinite nor NaN.
    float finite() {
        const float v = f32();
        // A read that failed has given 0, which is finite, and the earlier error stays, so
        // truncation is not reported as a bad vertex.
        check(std::isfinite(v), invalid_vertex);
        return v;
    }

    std::span<const std::uint8_t> bytes(std::size_t n) {
        if (failed()) return {};
        // Tested before the cursor moves; asking for exactly the bytes that are left is fine.
        if (c_.remaining() < n) {
            error_ = truncated;
            return {};
        }
        return c_.bytes(n);
    }

    // The next eight bytes: a magic or a chunk tag.
    bool tag_is(std::string_view tag) {
        // Takes the eight bytes whether or not they match. False can mean a wrong tag or too
        // little data, so callers look at failed() first. A tag of another length does not match,
        // since std::equal is given both ends.
        const std::span<const std::uint8_t> b = bytes(magic_size);
        return !failed() && std::equal(b.begin(), b.end(), tag.begin(), tag.end(),
                                       [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); });
    }

    // Fails with `message` unless `ok` (and nothing failed before).
    void check(bool ok, const char* message) {
        if (!failed() && !ok) error_ = message;
    }

private:
    template <typename Read>
    auto read(Read r) -> decltype(r()) {
        if (failed()) return {};
        const auto v = r();
        // Running off the end shows only after the read, so the value just read is dropped and
        // zero is returned.
        if (c_.failed()) {
            error_ = truncated;
            return {};
        }
        return v;
    }

    base::LeCursor c_;
    const char* error_ = nullptr;
};

// For use once p has failed; before that error() is null.
base::Error failure(const Payload& p) {
    return base::Error(p.error());
}


// A part of the character's body or of its ball: a plain rough material.
world::ModelPart character_part(std::optional<std::uint64_t> texture) {
    world::ModelPart part;
    part.texture = texture;
    part.roughness = 0.85f;
    part.metallic = 0.0f;
    part.reflectance = 0.05f;
    return part;
}

// A body surface's vertices carry their colour; the ball's are white and
// lie within its bounds.
enum class VertexKind { Surface, Ball };

// Each record is position, normal, uv and, for a surface, colour. Failure is tested once per
// vertex because errors stick in the Payload, and a vertex that failed is not appended, so
// vertices and normals stay the same length.
base::Status read_vertices(Payload& p, world::ModelPart& part, std::uint32_t count, VertexKind kind) {
    const std::size_t record = kind == VertexKind::Surface ? surface_vertex_bytes : ball_vertex_bytes;
    // Reserves for what the data can hold rather than for the claimed count, so a short file that
    // claims many vertices costs little memory.
    part.vertices.reserve(p.room_for(count, record));
    part.normals.reserve(p.room_for(count, record));
    for (std::uint32_t i = 0; i < count; ++i) {
        world::ModelVertex v;
        glm::vec3 n;
        for (int a = 0; a < 3; ++a) {
            v.position[a] = p.finite();
            // Tested per axis, so the ball's vertices lie within a cube from -5 to 5.
            if (kind == VertexKind::Ball) p.check(std::fabs(v.position[a]) <= max_ball_extent, "invalid Sonic ball bounds");
        }
        for (int a = 0; a < 3; ++a) n[a] = p.finite();
        for (int a = 0; a < 2; ++a) v.uv[a] = p.finite();
        if (kind == VertexKind::Surface) {
            for (int a = 0; a < 4; ++a) v.color[a] = p.finite();
        }
        if (p.failed()) return failure(p);
        part.vertices.push_back(v);
        part.normals.push_back(n);
    }
    return base::ok();
}

// Triangle indices, each checked against the part's vertices as it is read.
base::Status read_indices(Payload& p, world::ModelPart& part, std::uint32_t count, const char* outside) {
    part.indices.reserve(p.room_for(count, 4));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t index = p.u32();
        // The part's vertices must be read before this runs. In a part with none, any index is
        // refused.
        p.check(index < part.vertices.size(), outside);
        if (p.failed()) return failure(p);
        part.indices.push_back(index);
    }
    return base::ok();
}

// The caller has already limited count, so reserving it whole is fine.
base::Result<std::vector<world::ModelPart>> read_surfaces(Payload& p, std::uint32_t count) {
    std::vector<world::ModelPart> parts;
    parts.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        // A negative number means no texture. The upper end cannot be tested yet because the
        // textures come later in the file; parse_character_import does it once they are read.
        const std::int32_t texture = p.i32();
        const std::uint32_t vertex_count = p.u32();
        p.check(vertex_count <= max_surface_vertices, invalid_mesh);
        const std::uint32_t index_count = p.u32();
        // Whole triangles only: 6 indices pass, 7 do not, and 0 is allowed.
        p.check(index_count <= max_surface_indices && index_count % 3 == 0, invalid_mesh);
        // Must come before the loops that use the counts, since a failed check only records the
        // error and leaves the value as read.
        if (p.failed()) return failure(p);

        world::ModelPart part =
            character_part(texture >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(texture)) : std::nullopt);
        TRY_STATUS(read_vertices(p, part, vertex_count, VertexKind::Surface));
        TRY_STATUS(read_indices(p, part, index_count, "Sonic vertex index outside mesh"));
        parts.push_back(std::move(part));
    }
    return parts;
}

base::Result<std::vector<world::ModelTexture>> read_textures(Payload& p) {
    const std::uint32_t count = p.u32();
    p.check(count <= max_textures, "invalid Sonic texture count");
    if (p.failed()) return failure(p);
    std::vector<world::ModelTexture> textures;
    textures.reserve(count);
    for (std::uint32_t t = 0; t < count; ++t) {
        const std::uint32_t width = p.u32();
        p.check(width >= 1 && width <= max_texture_side, "invalid Sonic texture size");
        const std::uint32_t height = p.u32();
        p.check(height >= 1 && height <= max_texture_side, "invalid Sonic texture size");
        // The pixels are taken only once the data holds them all.
        const std::span<const std::uint8_t> pixels = p.bytes(std::size_t{width} * height * 4);
        if (p.failed()) return failure(p);
        textures.push_back({{pixels.begin(), pixels.end()}, width, height});
    }
    return textures;
}

// Frames hold one position and normal per surface vertex, stored surface by surface with no counts
// of their own. The bounds widen over every position read and are not reset here, so two calls
// with the same bounds cover both animations.
base::Result<std::vector<CharacterFrame>> read_animation(Payload& p, const std::vector<world::ModelPart>& surfaces,
                                                         CharacterAnimations& bounds) {
    const std::uint32_t count = p.u32();
    p.check(count >= 1 && count <= max_frames, "invalid Sonic animation length");
    if (p.failed()) return failure(p);
    std::vector<CharacterFrame> frames;
    frames.reserve(count);
    for (std::uint32_t f = 0; f < count; ++f) {
        // One slot per surface, in the same order as the surfaces, so frame[s] belongs to
        // surfaces[s].
        CharacterFrame frame(surfaces.size());
        for (std::size_t s = 0; s < surfaces.size(); ++s) {
            const std::size_t n = surfaces[s].vertices.size();
            SurfaceFrame& out = frame[s];
            out.positions.reserve(p.room_for(n, frame_vertex_bytes));
            out.normals.reserve(p.room_for(n, frame_vertex_bytes));
            for (std::size_t i = 0; i < n; ++i) {
                glm::vec3 pos, normal;
                for (int a = 0; a < 3; ++a) pos[a] = p.finite();
                for (int a = 0; a < 3; ++a) normal[a] = p.finite();
                if (p.failed()) return failure(p);
                // Comes after the failure test, so zeros from a truncated read do not widen the
                // bounds.
                bounds.bounds_min = glm::min(bounds.bounds_min, pos);
                bounds.bounds_max = glm::max(bounds.bounds_max, pos);
                out.positions.push_back(pos);
                out.normals.push_back(normal);
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

base::Result<std::map<std::uint32_t, audio::PcmClipRef>> read_sounds(Payload& p) {
    const std::uint32_t count = p.u32();
    p.check(count <= max_sounds, "too many Sonic sounds");
    if (p.failed()) return failure(p);
    std::map<std::uint32_t, audio::PcmClipRef> sounds;
    std::uint64_t total = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t id = p.u32();
        const std::uint32_t rate = p.u32();
        const std::uint32_t samples = p.u32();
        p.check(rate >= min_sample_rate && rate <= max_sample_rate, invalid_sample);
        // The limit is a duration: 8000 samples a second allow 64000 samples. The product is
        // 64-bit because rate may be out of range here, its failed check not having returned yet.
        p.check(samples >= 1 && samples <= std::uint64_t{rate} * max_sound_seconds, invalid_sample);
        total += samples;
        // Limits all the clips together, counting this one, before its samples are taken.
        p.check(total <= max_total_samples, invalid_sample);
        const std::span<const std::uint8_t> raw = p.bytes(std::size_t{samples} * 2);
        // Without this a repeated id would be dropped silently, because emplace keeps the clip
        // already there.
        p.check(!sounds.contains(id), "duplicate Sonic sound");
        if (p.failed()) return failure(p);
        auto clip = std::make_shared<audio::PcmClip>();
        clip->sample_rate = rate;
        clip->samples.reserve(samples);
        base::LeCursor c(raw);
        // Scales signed 16-bit samples to floats: -32768 gives -1, 16384 gives 0.5, and 32767
        // stays just below 1. raw holds two bytes for each sample, so this cursor does not run
        // out.
        for (std::uint32_t i = 0; i < samples; ++i) clip->samples.push_back(static_cast<float>(c.i16()) / 32768.0f);
        sounds.emplace(id, std::move(clip));
    }
    return sounds;
}

// All four counts are read before any is judged, and the message is the same for each. The
// textures must have been read already, since the ball names one of them by index.
base::Result<SpinBall> read_ball(Payload& p, const std::vector<world::ModelTexture>& textures) {
    const std::uint32_t texture = p.u32();
    const std::uint32_t vertex_count = p.u32();
    const std::uint32_t index_count = p.u32();
    const std::uint32_t key_count = p.u32();
    p.check(texture < textures.size(), invalid_ball_mesh);
    p.check(vertex_count >= 1 && vertex_count <= max_ball_vertices, invalid_ball_mesh);
    p.check(index_count <= max_ball_indices && index_count % 3 == 0, invalid_ball_mesh);
    p.check(key_count >= min_spin_keys && key_count <= max_spin_keys, invalid_ball_mesh);
    if (p.failed()) return failure(p);

    SpinBall ball;
    ball.part = character_part(texture);
    // The vertices come first because read_indices compares each index with their number.
    TRY_STATUS(read_vertices(p, ball.part, vertex_count, VertexKind::Ball));
    TRY_STATUS(read_indices(p, ball.part, index_count, "invalid Sonic ball index"));
    ball.spin_keys.reserve(p.room_for(key_count, 4));
    for (std::uint32_t i = 0; i < key_count; ++i) {
        const float key = p.finite();
        p.check(key >= 0.0f && key < full_turn, "invalid Sonic spin key");
        if (p.failed()) return failure(p);
        ball.spin_keys.push_back(key);
    }
    // Keys must start at exactly 0 and rise strictly: 0, 1.5, 3 passes and 0, 1.5, 1.5 does not.
    // front() is valid because at least two keys were required above.
    bool rising = ball.spin_keys.front() == 0.0f;
    for (std::size_t i = 1; i < ball.spin_keys.size(); ++i) rising = rising && ball.spin_keys[i] > ball.spin_keys[i - 1];
    if (!rising) return base::fail("invalid Sonic spin animation");
    // Copied, so the ball holds its own pixels when the texture list is later moved into the
    // model.
    ball.texture = textures[texture];
    return ball;
}

}  // namespace

base::Result<CharacterImport> parse_character_import(std::span<const std::uint8_t> file, std::string_view magic) {
    // Tests the compressed size before any work is done; the limit passed to inflate bounds the
    // payload separately.
    if (file.size() > max_character_file_bytes) return base::fail("Sonic import too large");
    auto inflated = base::inflate(file, max_character_payload_bytes, base::DeflateWrapper::Zlib);
    if (!inflated) return base::fail("Sonic import decompression: {}", inflated.error().short_form());
    Payload p(*inflated);

    // A payload shorter than eight bytes is reported as truncated, and a full tag that differs as
    // unsupported.
    const bool known = p.tag_is(magic) && magic.size() == magic_size;
    if (p.failed()) return failure(p);
    if (!known) return base::fail("unsupported character import");
    const float size = p.finite();
    // From 1 up to but not including 100.
    p.check(size >= 1.0f && size < 100.0f, "invalid Sonic dimensions");
    const std::uint32_t surface_count = p.u32();
    p.check(surface_count >= 1 && surface_count <= max_surfaces, "invalid Sonic surface count");
    if (p.failed()) return failure(p);

    TRY_ASSIGN(std::vector<world::ModelPart> surfaces, read_surfaces(p, surface_count));
    TRY_ASSIGN(std::vector<world::ModelTexture> textures, read_textures(p));
    for (const world::ModelPart& part : surfaces) {
        // The check read_surfaces had to leave open: with 5 textures, indices 0 to 4 pass.
        if (part.texture && *part.texture >= textures.size()) return base::fail("Sonic texture index outside atlas");
    }

    auto animations = std::make_shared<CharacterAnimations>();
    // Starts inverted, so the first position sets both corners. If no surface has any vertices,
    // the bounds stay inverted.
    animations->bounds_min = glm::vec3{std::numeric_limits<float>::max()};
    animations->bounds_max = glm::vec3{std::numeric_limits<float>::lowest()};
    // Both calls widen the same bounds, and they need the surfaces still in place for their vertex
    // counts.
    TRY_ASSIGN(animations->first, read_animation(p, surfaces, *animations));
    TRY_ASSIGN(animations->second, read_animation(p, surfaces, *animations));

    CharacterImport out;
    // The file may end here, leaving sounds and ball empty. The ball chunk is looked for only
    // after a sound chunk, so a file with a ball but no sounds still needs a sound chunk with a
    // count of 0.
    if (p.remaining() > 0) {
        const bool sound_chunk = p.tag_is(sound_tag);
        if (p.failed()) return failure(p);
        if (!sound_chunk) return base::fail("unsupported Sonic audio");
        TRY_ASSIGN(out.sounds, read_sounds(p));
        fmt::print(stderr, "Sonic private audio: {} original effects/English reactions loaded\n", out.sounds.size());

        if (p.remaining() > 0) {
            const bool ball_chunk = p.tag_is(ball_tag);
            if (p.failed()) return failure(p);
            if (!ball_chunk) return base::fail("unsupported Sonic spin-ball");
            TRY_ASSIGN(SpinBall ball, read_ball(p, textures));
            // Set only after the whole ball has been read and checked.
            out.ball = std::make_shared<const SpinBall>(std::move(ball));
        }
    }
    // Whatever follows the last known chunk is refused, so a file with extra records does not load
    // in part.
    if (p.remaining() > 0) return base::fail("unexpected trailing Sonic data");

    auto model = std::make_shared<world::VehicleModel>();
    // Moved only now, because the animations needed the surfaces and the ball needed the textures.
    model->parts = std::move(surfaces);
    model->textures = std::move(textures);
    model->size = size;
    out.model = std::move(model);
    out.animations = std::move(animations);
    return out;
}

}  // namespace dunevar::sonic
