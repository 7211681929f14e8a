#pragma once
// Bloom, set per camera: light above a threshold spreads into a glow.
// The scene is blurred down a chain of ever smaller mips and added back up
// the chain; each mip's share follows a curve that boosts the low
// frequencies (the wide glow) and cuts frequencies above the high-pass
// frequency. Energy-conserving bloom blends the glow in (the scene loses
// what the glow gains); additive bloom adds it on top.

#include <cstdint>

#include <glm/glm.hpp>

namespace engine {

enum class BloomCompositeMode : std::uint8_t { EnergyConserving, Additive };

struct BloomPrefilter {
    float threshold = 0.0f;            // brightness below which nothing blooms
    float threshold_softness = 0.0f;   // 0: a hard cut; 1: a soft knee as wide as the threshold
};

struct Bloom {
    float intensity = 0.15f;
    float low_frequency_boost = 0.7f;
    float low_frequency_boost_curvature = 0.95f;
    float high_pass_frequency = 1.0f;
    BloomPrefilter prefilter;
    BloomCompositeMode composite_mode = BloomCompositeMode::EnergyConserving;
    std::uint32_t max_mip_dimension = 512;
    glm::vec2 scale{1.0f};  // widens the glow per axis (anamorphic bloom)
};

// The share of mip `mip` (0 the largest, `max_mip` the smallest) when it is
// added to the next larger one.
float bloom_blend_factor(const Bloom& bloom, float mip, float max_mip);

// The blur chain for a view: the largest mip is max_mip_dimension high,
// as wide as the view's aspect asks; each further mip halves it.
struct BloomChain {
    glm::uvec2 size{0};
    std::uint32_t mip_count = 0;
};
BloomChain bloom_chain(const Bloom& bloom, glm::uvec2 view_size);

}  // namespace engine
