#pragma once
// The F3DEX display-list interpreter: runs Mario Kart 64 object lists (item
// boxes, thrown items, props, actors) straight from cartridge memory through
// a segment table and collects what they draw into a DecodedModel, meshes
// grouped by material in order of first use.

#include <cstdint>
#include <optional>
#include <span>

#include "rom/texture.hpp"
#include "world/elements.hpp"

namespace dunevar::mk64 {

inline constexpr std::uint8_t alpha_automatic = 0xFF;
inline constexpr std::uint16_t no_initial_texture = 0x00FF;  // low byte 0xFF

// The texture and mode state a list is entered with. Default-constructed:
// no colour table, no initial texture, lighting off, automatic alpha.
struct F3dexStartState {
    std::uint8_t has_tlut = 0;
    std::uint32_t tlut = 0;     // segmented colour-table address
    std::uint32_t image = 0;    // segmented texture image address
    std::uint32_t format = 0;   // texel format code
    std::uint32_t size = 0;     // texel size code
    std::uint32_t width = 0;    // tile size in texels
    std::uint32_t height = 0;
    // WrapMode bytes: wrap_s low, wrap_t high. A low byte of 0xFF means no
    // initial texture: image 0, RGBA 16-bit, 32 x 32, Repeat on both axes.
    std::uint16_t wrap = no_initial_texture;
    std::uint8_t lighting = 0;
    std::uint8_t alpha = alpha_automatic;  // an AlphaMode for every triangle, or automatic
};

// Commands one call may fetch, starts included; ends lists that loop.
inline constexpr std::uint32_t f3dex_command_budget = 20000;
// Texels one call may decode before further new textures come out as one
// magenta texel: far above any real model, low enough that a hostile list
// cannot exhaust memory with thousands of large tiles.
inline constexpr std::uint64_t f3dex_texel_budget = std::uint64_t{1} << 22;

// Interprets each start address in turn, the state carrying over from one to
// the next. Nothing when no triangle command was met. Never fails: unreadable
// commands end their list, unreadable vertices end their load.
std::optional<world::DecodedModel> run_f3dex_list(const rom::SegmentTable& segments,
                                                  std::span<const std::uint32_t> starts,
                                                  const F3dexStartState& start_state);

}  // namespace dunevar::mk64
