#pragma once
// The character model file: one imported character (SONIC, SHADOW,
// DEVILJIN or FLASH) whose file the player supplies. A zlib stream of at
// most 8 MiB that inflates to at most 32 MiB of little-endian data:
//
//   magic (8 bytes), size f32, surface count u32
//   surfaces   texture i32 (negative: none), vertex count u32, index count u32,
//              vertices (position, normal, u, v, colour r, g, b, a: 12 f32),
//              indices u32
//   texture count u32, textures (width u32, height u32, RGBA8 pixels)
//   two animations: frame count u32, frames (per surface vertex: position
//              and normal, 6 f32)
//   optional "DNVAUD01" sound chunk: count u32, sounds (id u32, rate u32,
//              sample count u32, i16 samples)
//   optional "DNVBAL01" spin-ball chunk (after a sound chunk): texture u32,
//              vertex count, index count, key count u32, vertices (position,
//              normal, u, v: 8 f32), indices u32, spin keys f32
//
// The file comes from outside: every count is checked against its limit and
// against the bytes that remain before anything is sized from it, and
// every index against the list it points into.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "audio/pcm.hpp"
#include "base/result.hpp"
#include "world/vehicle_model.hpp"

namespace dunevar::sonic {

inline constexpr std::size_t max_character_file_bytes = std::size_t{8} << 20;
inline constexpr std::size_t max_character_payload_bytes = std::size_t{32} << 20;

// One surface's vertices in one frame.
struct SurfaceFrame {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;

    bool operator==(const SurfaceFrame&) const = default;
};

// One frame of an animation: every surface in order.
using CharacterFrame = std::vector<SurfaceFrame>;

struct CharacterAnimations {
    std::vector<CharacterFrame> first;   // the slow cycle
    std::vector<CharacterFrame> second;  // the running cycle
    // Over every position of every frame of both; the surfaces' own
    // vertices are not included.
    glm::vec3 bounds_min{0.0f};
    glm::vec3 bounds_max{0.0f};
};

// The model of the ball form.
struct SpinBall {
    world::ModelPart part;
    world::ModelTexture texture;
    std::vector<float> spin_keys;  // radians: 0 first, increasing, below 2 pi
};

struct CharacterImport {
    std::shared_ptr<const world::VehicleModel> model;
    std::shared_ptr<const CharacterAnimations> animations;
    std::map<std::uint32_t, audio::PcmClipRef> sounds;
    std::shared_ptr<const SpinBall> ball;  // null: the file has none
};

// The character of one file's bytes, expected to begin with `magic`. Fails
// with one short text; most of them name "Sonic" whichever character is
// read. Prints "Sonic private audio: {} original effects/English reactions
// loaded" on standard error once a sound chunk has been read, even when a
// later check fails.
base::Result<CharacterImport> parse_character_import(std::span<const std::uint8_t> file, std::string_view magic);

}  // namespace dunevar::sonic
