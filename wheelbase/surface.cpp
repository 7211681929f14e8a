/*
 * Maps a surface type, used as a plain index, to its name and to the rolling-resistance and grip
 * numbers of the car step. The factors start from the header's tables and are then adjusted for
 * flotation, tire dirt or the ice multiplier. The JSON writer and reader share one key list, and
 * the reader fetches each field by its position in that list.
 */
#include "wheelbase/surface.hpp"

#include <algorithm>

#include "base/arith.hpp"
#include "wheelbase/json_fields.hpp"

namespace wheelbase {

// The order must match the SurfaceType enumerators: writing indexes this list, and reading casts
// the position found back to the enum.
const std::array<std::string_view, surface_count> surface_names = {
    "Asphalt",    "Concrete", "Curb",    "Dirt",       "Gravel",   "Grass",    "PackedSand", "DeepSand",
    "MudTrack",   "DeepMud",  "PackedSnow", "DeepSnow", "SheetIce", "Water",    "Oil",
};

std::string_view surface_name(SurfaceType s) { return surface_names[index_of(s)]; }

// At a flotation of 1 the sand and mud formulas meet the table: DeepSand gives 1 + 29 = 30, then
// 15.5 at 0.5 and 3.9 at the floor of 0.1. A change to one of those table rows needs the same
// change here.
float surface_rolling_resistance_factor(SurfaceType s, float sand_flotation, float mud_flotation) {
    const float sand = base::clamp_keep_nan(sand_flotation, 0.1f, 1.0f);
    const float mud = base::clamp_keep_nan(mud_flotation, 0.1f, 1.0f);
    switch (s) {
        case SurfaceType::PackedSand: return 1.0f + 4.2f * sand;
        case SurfaceType::DeepSand: return 1.0f + 29.0f * sand;
        case SurfaceType::MudTrack: return 1.0f + 4.0f * mud;
        case SurfaceType::DeepMud: return 1.0f + 13.0f * mud;
        default: return SURFACE_ROLLING_RESISTANCE_FACTOR[index_of(s)];
    }
}

// Grip steps from 1 to about 0.996 as dirt passes 0.02, and is 0.8 at a dirt of 1.
float dirt_grip_factor(float dirt) { return dirt > 0.02f ? base::fmax_nan(1.0f - 0.2f * dirt, 0.65f) : 1.0f; }

float surface_grip_factor(SurfaceType s, float affinity, float dirt, float ice_grip_multiplier) {
    if (s == SurfaceType::SheetIce) {
        const float ice = base::clamp_keep_nan(ice_grip_multiplier, 0.5f, 10.0f);
        // The cap comes after the affinity: a multiplier of 10 gives 0.8 at affinity 1 and reaches
        // 1.2 at affinity 1.5.
        return base::fmin_nan(0.08f * affinity * ice, 1.2f);
    }
    float g = SURFACE_REFERENCE_DECEL_G[index_of(s)];
    if (is_paved(s)) g *= dirt_grip_factor(dirt);
    return g * affinity;
}

SurfaceProperties surface_properties(SurfaceType s) {
    return {s, SURFACE_REFERENCE_DECEL_G[index_of(s)], SURFACE_ROLLING_RESISTANCE_FACTOR[index_of(s)],
            SURFACE_DRAG_FACTOR[index_of(s)]};
}

void write_surface_type(base::json::Writer& w, SurfaceType s) { w.string(surface_name(s)); }

base::Result<SurfaceType> read_surface_type(const base::json::Value& v) {
    TRY_ASSIGN(const std::size_t i, base::json::as_enum(v, "SurfaceType", surface_names));
    return static_cast<SurfaceType>(i);
}

namespace {
constexpr std::string_view properties_keys[] = {"surface", "reference_decel_g", "rolling_resistance_factor",
                                                "drag_factor"};
}

void write_surface_properties(base::json::Writer& w, const SurfaceProperties& p) {
    w.begin_object();
    w.key(properties_keys[0]);
    write_surface_type(w, p.surface);
    w.key(properties_keys[1]);
    w.f32(p.reference_decel_g);
    w.key(properties_keys[2]);
    w.f32(p.rolling_resistance_factor);
    w.key(properties_keys[3]);
    w.f32(p.drag_factor);
    w.end_object();
}

base::Result<SurfaceProperties> read_surface_properties(const base::json::Value& v) {
    namespace jf = json_fields;
    TRY_ASSIGN(const jf::Fields f, jf::open_record(v, "SurfaceProperties", properties_keys, ""));
    SurfaceProperties p;
    TRY_ASSIGN(p.surface, jf::at_field(read_surface_type(f.at(0)), f.path(0)));
    TRY_ASSIGN(p.reference_decel_g, jf::f32(f, 1));
    TRY_ASSIGN(p.rolling_resistance_factor, jf::f32(f, 2));
    TRY_ASSIGN(p.drag_factor, jf::f32(f, 3));
    return p;
}

}  // namespace wheelbase
