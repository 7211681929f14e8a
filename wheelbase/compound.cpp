/*
 * Holds the built-in tire compounds and converts compound settings to and from JSON. Reading
 * collects the given fields in a TireCompoundPartial, and compound_from_partial then lays them
 * over the built-in compound chosen by the id. Writing puts out every field, so a written record
 * no longer depends on the built-in values when read back, except for its name. The tables are
 * tied together by position: names, affinity columns and compound rows all follow the numeric
 * order of CompoundId.
 */
#include "wheelbase/compound.hpp"

#include "wheelbase/json_fields.hpp"

namespace wheelbase {

// The position is the enum value in both directions: writing looks a name up by id, and reading
// casts the found position back to CompoundId. Reordering the names alone would give saved records
// a different compound.
const std::array<std::string_view, compound_count> compound_id_names = {
    "SoftSlick", "MediumSlick", "HardSlick", "IntermediateWet", "MonsoonWet", "AllTerrain", "ExtremeMud", "StuddedIce",
};

namespace {

// Affinity rows by surface, columns by compound; transposed into the records below.
constexpr float affinity_table[surface_count][compound_count] = {
    {1.2f, 1.0f, 1.0f, 0.88f, 0.72f, 0.85f, 0.65f, 0.5f},      // Asphalt
    {1.18f, 0.98f, 0.98f, 0.86f, 0.7f, 0.83f, 0.62f, 0.48f},   // Concrete
    {1.1f, 0.95f, 0.95f, 0.85f, 0.75f, 0.88f, 0.7f, 0.55f},    // Curb
    {0.45f, 0.85f, 0.4f, 0.65f, 0.7f, 1.15f, 1.1f, 0.8f},      // Dirt
    {0.35f, 0.32f, 0.3f, 0.55f, 0.6f, 1.2f, 1.05f, 0.75f},     // Gravel
    {0.4f, 0.4f, 0.4f, 0.5f, 0.6f, 0.95f, 1.0f, 0.6f},         // Grass
    {0.3f, 0.28f, 0.25f, 0.4f, 0.45f, 1.1f, 1.25f, 0.5f},      // PackedSand
    {0.15f, 0.15f, 0.15f, 0.25f, 0.3f, 1.2f, 1.35f, 0.4f},     // DeepSand
    {0.25f, 0.22f, 0.2f, 0.5f, 0.65f, 1.05f, 1.3f, 0.6f},      // MudTrack
    {0.1f, 0.1f, 0.1f, 0.25f, 0.4f, 0.75f, 1.4f, 0.4f},        // DeepMud
    {0.15f, 0.13f, 0.12f, 0.3f, 0.4f, 0.8f, 0.9f, 1.35f},      // PackedSnow
    {0.1f, 0.09f, 0.08f, 0.2f, 0.3f, 1.3f, 1.1f, 1.3f},        // DeepSnow
    {0.05f, 0.05f, 0.05f, 0.15f, 0.2f, 0.9f, 0.5f, 1.45f},     // SheetIce
    {0.2f, 0.22f, 0.25f, 1.1f, 1.35f, 0.9f, 0.8f, 0.6f},       // Water
    {0.1f, 0.1f, 0.1f, 0.15f, 0.2f, 0.25f, 0.25f, 0.2f},       // Oil
};

// Collects one compound's value from each surface row, so the result is indexed by surface. Column
// 0 starts 1.2, 1.18, 1.1 for Asphalt, Concrete and Curb.
constexpr SurfaceAffinityMap affinity_column(std::size_t compound) {
    SurfaceAffinityMap m;
    for (std::size_t s = 0; s < surface_count; ++s) m.affinities[s] = affinity_table[s][compound];
    return m;
}

// The values are matched to the record's fields by position. Several neighbours are plain floats,
// so a swapped pair would compile without complaint. The id also picks the affinity column, which
// is why rows carry no affinities themselves.
constexpr TireCompoundConfigRaw row(CompoundId id, std::string_view name, float grip, float peak_deg, float peak_ratio,
                                    float slide, float wear, float low, float high, float overheat) {
    return {id, name, grip, peak_deg, peak_ratio, slide, wear, {low, high}, overheat, affinity_column(index_of(id))};
}

}  // namespace

// Each row must stand at the index of its own id, because builtin_compound goes by position and
// does not compare ids.
const std::array<TireCompoundConfigRaw, compound_count> BUILTIN_COMPOUNDS = {
    //  id                           name                grip   peak° ratio  slide  wear     temp window     overheat
    row(CompoundId::SoftSlick,       "Soft Slick",       1.2f,  8.0f, 0.09f, 0.82f, 4.5e-7f, 85.0f, 110.0f, 120.0f),
    row(CompoundId::MediumSlick,     "Medium Slick",     1.0f, 10.0f, 0.10f, 0.88f, 2.5e-7f, 80.0f, 105.0f, 125.0f),
    row(CompoundId::HardSlick,       "Hard Slick",       0.95f, 11.5f, 0.11f, 0.90f, 1.2e-7f, 75.0f, 100.0f, 130.0f),
    row(CompoundId::IntermediateWet, "Intermediate Wet", 0.95f, 11.0f, 0.11f, 0.85f, 3e-7f,   60.0f, 85.0f, 105.0f),
    row(CompoundId::MonsoonWet,      "Monsoon Wet",      0.9f,  12.0f, 0.12f, 0.85f, 4e-7f,   50.0f, 75.0f, 95.0f),
    row(CompoundId::AllTerrain,      "All-Terrain",      1.0f,  13.0f, 0.13f, 0.88f, 2e-7f,   65.0f, 95.0f, 115.0f),
    row(CompoundId::ExtremeMud,      "Extreme Mud",      0.95f, 14.0f, 0.15f, 0.92f, 2.5e-7f, 60.0f, 90.0f, 110.0f),
    row(CompoundId::StuddedIce,      "Studded Ice",      0.9f,  13.5f, 0.14f, 0.90f, 3.5e-7f, 40.0f, 75.0f, 90.0f),
};

// The index is not checked, so id must be a real compound. The reference points into the shared
// table; copy the record to change it.
const TireCompoundConfigRaw& builtin_compound(CompoundId id) { return BUILTIN_COMPOUNDS[index_of(id)]; }

// The Medium Slick row has a grip of 1.0 as well, so the result equals that row. Setting it again
// keeps the default at 1.0 if the row is ever retuned.
TireCompoundConfigRaw default_compound() {
    TireCompoundConfigRaw c = builtin_compound(CompoundId::MediumSlick);
    c.base_grip = 1.0f;
    return c;
}

// Fields that are not given keep the values of the base compound, which is Medium Slick without an
// id. For example, HardSlick with only a wear rate of 2e-7 keeps its grip of 0.95 and its 75 to
// 100 temperature window. Id and name come from the base alone. The temperature range and the
// affinities are replaced whole, not entry by entry.
TireCompoundConfigRaw compound_from_partial(const TireCompoundPartial& p) {
    TireCompoundConfigRaw c = builtin_compound(p.id.value_or(CompoundId::MediumSlick));
    if (p.base_grip) c.base_grip = *p.base_grip;
    if (p.peak_slip_angle_deg) c.peak_slip_angle_deg = *p.peak_slip_angle_deg;
    if (p.peak_slip_ratio) c.peak_slip_ratio = *p.peak_slip_ratio;
    if (p.slide_grip) c.slide_grip = *p.slide_grip;
    if (p.wear_rate) c.wear_rate = *p.wear_rate;
    if (p.optimal_temp_range) c.optimal_temp_range = *p.optimal_temp_range;
    if (p.overheat_temp) c.overheat_temp = *p.overheat_temp;
    if (p.surface_affinity) c.surface_affinity = *p.surface_affinity;
    return c;
}

namespace {

// The readers address fields by their position in this list, from 0 for the id to 9 for
// surface_affinity. A key that is moved or inserted needs the matching numbers in
// read_tire_compound_config changed too.
constexpr std::string_view compound_keys[] = {
    "id",        "name",      "base_grip",          "peak_slip_angle_deg", "peak_slip_ratio",
    "slide_grip", "wear_rate", "optimal_temp_range", "overheat_temp",       "surface_affinity",
};
constexpr std::string_view affinity_keys[] = {"affinities"};

namespace jf = json_fields;
using base::json::Value;

// Accepts exactly two finite numbers, low then high. The order of the two is not compared. A bad
// element is reported under its own path, ending in [0] or [1].
base::Result<std::pair<float, float>> read_temp_range(const Value& v, const std::string& path) {
    if (v.kind != Value::Kind::Array)
        return jf::at_field<std::pair<float, float>>(base::json::invalid_type(v, "a tuple of size 2"), path);
    if (v.items.size() != 2)
        return jf::at_field<std::pair<float, float>>(
            base::fail("invalid length {}, expected a tuple of size 2", v.items.size()), path);
    TRY_ASSIGN(const float lo, jf::at_field(jf::finite_f32(v.items[0]), path + "[0]"));
    TRY_ASSIGN(const float hi, jf::at_field(jf::finite_f32(v.items[1]), path + "[1]"));
    return std::pair{lo, hi};
}

base::Result<SurfaceAffinityMap> read_affinities(const Value& v, const std::string& path) {
    TRY_ASSIGN(const jf::Fields f, jf::open_record(v, "SurfaceAffinityMap", affinity_keys, path));
    const Value& list = f.at(0);
    const std::string list_path = f.path(0);
    if (list.kind != Value::Kind::Array)
        return jf::at_field<SurfaceAffinityMap>(base::json::invalid_type(list, "an array of length 15"), list_path);
    // All surfaces must be present, in the row order of affinity_table, since a shorter list could
    // not say which ones it leaves out. The 15 in both messages is plain text and has to follow
    // surface_count by hand.
    if (list.items.size() != surface_count)
        return jf::at_field<SurfaceAffinityMap>(
            base::fail("invalid length {}, expected an array of length 15", list.items.size()), list_path);
    SurfaceAffinityMap m;
    for (std::size_t i = 0; i < surface_count; ++i) {
        // The index goes into the error path, so a bad Dirt value is reported at [3].
        TRY_ASSIGN(m.affinities[i], jf::at_field(jf::finite_f32(list.items[i]), fmt::format("{}[{}]", list_path, i)));
    }
    return m;
}

}  // namespace

// Writes the same ten keys that the reader knows, in the same order. The id is written as its text
// name, so stored records do not depend on the enum's numbers. The name is written for the record
// only: reading takes it from the id again.
base::Status serialize_tire_compound_config(const TireCompoundConfigRaw& c, base::json::Writer& w) {
    w.begin_object();
    w.key("id");
    w.string(compound_id_names[index_of(c.id)]);
    w.key("name");
    w.string(c.name);
    w.key("base_grip");
    w.f32(c.base_grip);
    w.key("peak_slip_angle_deg");
    w.f32(c.peak_slip_angle_deg);
    w.key("peak_slip_ratio");
    w.f32(c.peak_slip_ratio);
    w.key("slide_grip");
    w.f32(c.slide_grip);
    w.key("wear_rate");
    w.f32(c.wear_rate);
    w.key("optimal_temp_range");
    w.begin_array();
    w.f32(c.optimal_temp_range.first);
    w.f32(c.optimal_temp_range.second);
    w.end_array();
    w.key("overheat_temp");
    w.f32(c.overheat_temp);
    w.key("surface_affinity");
    w.begin_object();
    w.key("affinities");
    w.begin_array();
    for (float a : c.surface_affinity.affinities) w.f32(a);
    w.end_array();
    w.end_object();
    w.end_object();
    return base::ok();
}

// The first field that fails ends the reading with its error, and no compound is built. For the
// id, name, temperature range and affinities, null means the same as leaving the key out, so the
// base compound's value stays.
base::Result<TireCompoundConfigRaw> read_tire_compound_config(const Value& v, std::string_view path) {
    TRY_ASSIGN(const jf::Fields f, jf::open_record(v, "TireCompoundConfigRaw", compound_keys, path, false));
    TireCompoundPartial p;
    if (f.has(0) && !f.at(0).is_null()) {
        TRY_ASSIGN(const std::size_t id,
                   jf::at_field(base::json::as_enum(f.at(0), "CompoundId", compound_id_names), f.path(0)));
        p.id = static_cast<CompoundId>(id);
    }
    if (f.has(1) && !f.at(1).is_null()) {
        // The name follows the id; a given one must still be a text.
        TRY_STATUS(jf::at_field(base::json::as_string(f.at(1)), f.path(1)));
    }
    TRY_ASSIGN(p.base_grip, jf::optional_f32(f, 2));
    TRY_ASSIGN(p.peak_slip_angle_deg, jf::optional_f32(f, 3));
    TRY_ASSIGN(p.peak_slip_ratio, jf::optional_f32(f, 4));
    TRY_ASSIGN(p.slide_grip, jf::optional_f32(f, 5));
    TRY_ASSIGN(p.wear_rate, jf::optional_f32(f, 6));
    if (f.has(7) && !f.at(7).is_null()) {
        // The range is stored only after both numbers have been read, so the partial never holds
        // half of one.
        TRY_ASSIGN(p.optimal_temp_range, read_temp_range(f.at(7), f.path(7)));
    }
    TRY_ASSIGN(p.overheat_temp, jf::optional_f32(f, 8));
    if (f.has(9) && !f.at(9).is_null()) {
        TRY_ASSIGN(p.surface_affinity, read_affinities(f.at(9), f.path(9)));
    }
    // Merging waits until here because the id decides which compound supplies the missing values.
    return compound_from_partial(p);
}

}  // namespace wheelbase
