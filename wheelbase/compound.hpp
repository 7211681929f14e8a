#pragma once
// Tire compounds: named sets of grip, slip, wear, temperature and per-surface
// grip values, and the built-in table of eight.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/result.hpp"
#include "wheelbase/surface.hpp"

namespace wheelbase {

enum class CompoundId : std::uint8_t {
    SoftSlick,
    MediumSlick,
    HardSlick,
    IntermediateWet,
    MonsoonWet,
    AllTerrain,
    ExtremeMud,
    StuddedIce,
};

inline constexpr std::size_t compound_count = 8;

inline constexpr std::size_t index_of(CompoundId c) { return static_cast<std::size_t>(c); }

// Variant names, as the JSON forms write them ("MediumSlick").
extern const std::array<std::string_view, compound_count> compound_id_names;

struct SurfaceAffinityMap {
    std::array<float, surface_count> affinities{};  // grip factor per SurfaceType

    float operator[](SurfaceType s) const { return affinities[index_of(s)]; }
    friend bool operator==(const SurfaceAffinityMap&, const SurfaceAffinityMap&) = default;
};

struct TireCompoundConfigRaw {
    CompoundId id = CompoundId::MediumSlick;
    std::string_view name = "Medium Slick";  // static text, named by the id
    float base_grip = 1.0f;                   // the wheel's tire-model grip on a configured car
    float peak_slip_angle_deg = 10.0f;
    float peak_slip_ratio = 0.1f;
    float slide_grip = 0.88f;
    float wear_rate = 2.5e-7f;                       // wear per joule-like unit of slip power and second
    std::pair<float, float> optimal_temp_range{80.0f, 105.0f};  // degrees Celsius, low and high
    float overheat_temp = 125.0f;                    // degrees Celsius
    SurfaceAffinityMap surface_affinity{};

    friend bool operator==(const TireCompoundConfigRaw&, const TireCompoundConfigRaw&) = default;
};

// One row per CompoundId, with the table's own base grip.
extern const std::array<TireCompoundConfigRaw, compound_count> BUILTIN_COMPOUNDS;

const TireCompoundConfigRaw& builtin_compound(CompoundId id);

// The Medium Slick row with base grip 1.0.
TireCompoundConfigRaw default_compound();

// A compound whose members may be missing.
struct TireCompoundPartial {
    std::optional<CompoundId> id;
    std::optional<float> base_grip;
    std::optional<float> peak_slip_angle_deg;
    std::optional<float> peak_slip_ratio;
    std::optional<float> slide_grip;
    std::optional<float> wear_rate;
    std::optional<std::pair<float, float>> optimal_temp_range;
    std::optional<float> overheat_temp;
    std::optional<SurfaceAffinityMap> surface_affinity;
};

// The id's table row (Medium Slick when absent) with the given members over
// it; the name always follows the id.
TireCompoundConfigRaw compound_from_partial(const TireCompoundPartial& partial);

base::Status serialize_tire_compound_config(const TireCompoundConfigRaw& c, base::json::Writer& w);

// Reads the compound form; missing members come from the id's table row and
// a given name is ignored. `path` names the member in error texts.
base::Result<TireCompoundConfigRaw> read_tire_compound_config(const base::json::Value& v,
                                                              std::string_view path = "");

}  // namespace wheelbase
