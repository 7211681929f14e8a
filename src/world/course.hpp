#pragma once
// One built course, whatever made it: the cartridge loaders and the
// procedural builders all end in this record, and the collision world, the
// geometry preparation, the tool modes and the race read it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "world/elements.hpp"

namespace dunevar::world {

struct PlacedRule;

// The height below which a kart counts as fallen out, asked with a position
// and the tag of the collision triangle under it. Copies share one immutable
// rule, so a rule can be called from any thread that holds one.
class FallOutRule {
public:
    enum class Kind : std::uint8_t { None, Constant, Composite, Function };
    using Function = std::function<float(glm::vec3 position, std::uint16_t tag)>;

    // The rule a course keeps once its collision world has taken its own.
    FallOutRule() = default;
    static FallOutRule none() { return {}; }
    static FallOutRule constant(float height);
    // Asks the first piece whose widened bounds hold the position.
    static FallOutRule composite(std::vector<PlacedRule> pieces);
    // Course rules that need more than a height (the cartridge courses').
    static FallOutRule function(Function rule);

    float operator()(glm::vec3 position, std::uint16_t tag) const;

    Kind kind() const;
    std::optional<float> constant_height() const;
    std::span<const PlacedRule> pieces() const;  // empty unless composite

    // Data rules compare by value; function rules only equal their copies.
    bool operator==(const FallOutRule& other) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;  // null: the none rule
};

// Lowest finite f32: nothing ever falls below the none rule.
inline constexpr float no_fall_out_height = -3.4028235e38f;
// What a composite rule answers where no piece claims the position.
inline constexpr float composite_fallback_height = -2000.0f;

// One piece of a composite rule: a course placed in the world.
struct PlacedRule {
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // world offsets into the piece's frame
    glm::vec3 offset{0.0f};                      // the piece's placement in the world
    glm::vec3 bounds_min{0.0f};                  // the piece's own bounds
    glm::vec3 bounds_max{0.0f};
    FallOutRule rule;                            // the piece's own rule, in its frame

    bool operator==(const PlacedRule&) const = default;
};

struct Course {
    std::vector<CourseSection> sections;     // in driving order
    std::string name;                        // "Test" marks the test track
    std::vector<CourseMesh> meshes;
    std::vector<DecodedTexture> textures;    // a mesh's texture indexes this list
    std::vector<CollisionTri> collision;
    std::vector<glm::vec3> path;             // racing-path nodes in driving order
    std::vector<glm::vec3> item_boxes;
    // Entry 4 * (section - 1) + quadrant lists the list_ids drawn there;
    // empty for courses built from code, whose meshes are drawn everywhere.
    std::vector<std::vector<std::uint32_t>> draw_lists;
    std::vector<DecodedModel> models;        // what props place
    std::vector<PropPlacement> props;
    std::vector<SkyObject> sky;
    std::vector<DecodedTexture> sky_textures;
    FallOutRule fall_out;
    glm::vec3 clear_colour{0.0f};            // 0 to 1
    glm::vec3 sky_top{0.0f};
    glm::vec3 sky_horizon{0.0f};
    glm::vec3 sky_bottom{0.0f};
    std::uint32_t laps = 1;
    bool point_to_point = false;             // open path: indices clamp instead of wrap

    bool operator==(const Course&) const = default;
};

}  // namespace dunevar::world
