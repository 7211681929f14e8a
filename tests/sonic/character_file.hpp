#pragma once
// Character model files written field by field for the reader's tests: a
// description with every count taken from its lists unless a test forges
// it, laid out as the payload and then zlib-packed as the file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace fixture {

struct Vertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    glm::vec2 uv{0.0f};
    glm::vec4 colour{1.0f};
};

struct Surface {
    std::int32_t texture = -1;
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::optional<std::uint32_t> vertex_count;  // forged counts
    std::optional<std::uint32_t> index_count;
};

struct Texture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<std::uint8_t> pixels;  // empty: width x height texels of a running pattern
};

// One frame: a position and a normal for every vertex of every surface.
using Frame = std::vector<std::pair<glm::vec3, glm::vec3>>;

struct Animation {
    std::vector<Frame> frames;
    std::optional<std::uint32_t> frame_count;
};

struct Sound {
    std::uint32_t id = 0;
    std::uint32_t rate = 22050;
    std::vector<std::int16_t> samples;
    std::optional<std::uint32_t> sample_count;
};

struct Ball {
    std::uint32_t texture = 0;
    std::vector<Vertex> vertices;  // colour not written
    std::vector<std::uint32_t> indices;
    std::vector<float> keys{0.0f, 1.5f, 3.0f};
    std::optional<std::uint32_t> vertex_count;
};

struct CharacterFile {
    std::string magic = "DNVSON01";
    float size = 2.0f;
    std::vector<Surface> surfaces;
    std::vector<Texture> textures;
    std::array<Animation, 2> animations;
    std::optional<std::vector<Sound>> sounds;  // the sound chunk, when present
    std::optional<Ball> ball;                  // the spin-ball chunk, when present
    std::string sound_tag = "DNVAUD01";
    std::string ball_tag = "DNVBAL01";
    std::optional<std::uint32_t> surface_count;
    std::optional<std::uint32_t> texture_count;
    std::optional<std::uint32_t> sound_count;

    // The inflated bytes.
    std::vector<std::uint8_t> payload() const;
    // The file: the payload as one zlib stream.
    std::vector<std::uint8_t> file() const;
};

// Frames that move every vertex of the surfaces by `offset`.
Frame frame_of(const std::vector<Surface>& surfaces, glm::vec3 offset);

// A small valid character: two textured surfaces (a triangle and a quad),
// one untextured, two textures, three frames and two frames, two sounds
// and a ball.
CharacterFile small_character();

// The same without sounds and ball.
CharacterFile plain_character();

std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& payload);

}  // namespace fixture
