#pragma once
// The fifteen ground surfaces and the per-surface numbers the car step and
// the test tools read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace wheelbase {

enum class SurfaceType : std::uint8_t {
    Asphalt,
    Concrete,
    Curb,
    Dirt,
    Gravel,
    Grass,
    PackedSand,
    DeepSand,
    MudTrack,
    DeepMud,
    PackedSnow,
    DeepSnow,
    SheetIce,
    Water,
    Oil,
};

inline constexpr std::size_t surface_count = 15;

inline constexpr std::size_t index_of(SurfaceType s) { return static_cast<std::size_t>(s); }

// Variant names, as the JSON forms write them.
extern const std::array<std::string_view, surface_count> surface_names;
std::string_view surface_name(SurfaceType s);

// Base grip of each surface; also the braking deceleration (in g) that the
// test protocols count as 100 %.
inline constexpr std::array<float, surface_count> SURFACE_REFERENCE_DECEL_G = {
    1.0f, 0.95f, 0.88f, 0.78f, 0.7f, 0.45f, 0.62f, 0.3f, 0.58f, 0.4f, 0.48f, 0.28f, 0.08f, 0.22f, 0.12f};

// Multiplier of the body's quadratic drag (averaged over the four wheels).
inline constexpr std::array<float, surface_count> SURFACE_DRAG_FACTOR = {
    1.0f, 1.0f, 1.05f, 1.1f, 1.25f, 2.2f, 2.1f, 4.5f, 2.5f, 5.0f, 1.4f, 3.8f, 0.9f, 2.0f, 0.95f};

// Rolling-resistance multiplier; sand and mud rows depend on the car's
// flotation (each clamped to [0.1, 1]).
float surface_rolling_resistance_factor(SurfaceType s, float sand_flotation, float mud_flotation);

// Rolling-resistance multipliers with both flotations at 1.
inline constexpr std::array<float, surface_count> SURFACE_ROLLING_RESISTANCE_FACTOR = {
    1.0f, 1.05f, 1.3f, 1.2f, 2.5f, 2.5f, 5.2f, 30.0f, 5.0f, 14.0f, 2.2f, 12.0f, 0.4f, 3.5f, 0.8f};

// Surface groups: paved tires shed dirt, loose ones collect it, slick ones
// keep it and never show skids.
inline constexpr bool is_paved(SurfaceType s) { return index_of(s) <= index_of(SurfaceType::Curb); }
inline constexpr bool is_loose(SurfaceType s) {
    return index_of(s) >= index_of(SurfaceType::Dirt) && index_of(s) <= index_of(SurfaceType::DeepSnow);
}
inline constexpr bool is_slick(SurfaceType s) { return index_of(s) >= index_of(SurfaceType::SheetIce); }

// Grip factor of the surface column, before the camber factor: the base grip
// times the compound's affinity, with the dirt factor on paved surfaces and
// the ice cap (which holds the affinity itself) on SheetIce.
float surface_grip_factor(SurfaceType s, float affinity, float dirt, float ice_grip_multiplier);

// max(1 - 0.2 dirt, 0.65) once a tire carries more than a trace of dirt.
float dirt_grip_factor(float dirt);

// One surface's numbers as a record.
struct SurfaceProperties {
    SurfaceType surface = SurfaceType::Asphalt;
    float reference_decel_g = 1.0f;
    float rolling_resistance_factor = 1.0f;
    float drag_factor = 1.0f;
};

SurfaceProperties surface_properties(SurfaceType s);

void write_surface_type(base::json::Writer& w, SurfaceType s);
base::Result<SurfaceType> read_surface_type(const base::json::Value& v);
void write_surface_properties(base::json::Writer& w, const SurfaceProperties& p);
base::Result<SurfaceProperties> read_surface_properties(const base::json::Value& v);

}  // namespace wheelbase
