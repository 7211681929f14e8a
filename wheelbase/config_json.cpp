/*
 * Turns a car configuration into JSON and back, driven by tables that pair keys with member
 * pointers. Reading opens an object against its key list and then picks members by their index in
 * that list, so tables, key arrays and index constants must stay in the same order. The exact form
 * goes from read_car_fields straight to validate_car_config; the partial form is read over
 * defaults, stripped of the optional members that were absent, completed and then validated. The
 * first failure ends a read. Writing uses the same tables, so both directions share key names and
 * order.
 */
#include "wheelbase/config_json.hpp"

#include <array>
#include <bitset>
#include <cmath>
#include <optional>
#include <vector>

#include "base/text.hpp"

#include "wheelbase/json_fields.hpp"

namespace wheelbase {

namespace {

namespace jf = json_fields;
using base::json::Value;
using base::json::Writer;

// The index that as_enum finds here is cast straight to EnginePlacement, and writing indexes the
// array with the enum value, so the names must follow the enum's declaration order.
constexpr std::array<std::string_view, 3> engine_placement_names = {"front_engine", "mid_engine", "rear_engine"};
// Same rule as above, for SuspensionArchetype: swapping two names would still compile but would
// change what existing JSON means.
constexpr std::array<std::string_view, archetype_count> archetype_names = {
    "rigid_kart", "solid_live_axle", "mac_pherson_strut", "double_wishbone", "pushrod_inboard", "long_travel_off_road"};
// Follows DifferentialKind. read_differential also relies on the positions themselves: 0 is Spool,
// 1 is LimitedSlip and what remains is Open.
constexpr std::array<std::string_view, 3> differential_names = {"Spool", "LimitedSlip", "Open"};

// ---- records made only of numbers and flags ----

template <typename R>
struct Field {
    std::string_view key;
    // A row sets one of these two pointers, and the one that is set tells the readers and writers
    // which JSON type to use. A row with neither is an enumeration that needs its own code.
    float R::*number = nullptr;
    bool R::*flag = nullptr;
};

template <typename R, std::size_t N>
constexpr std::array<std::string_view, N> keys_of(const std::array<Field<R>, N>& fields) {
    // Copying in table order makes index i mean the same member in the key list and in the field
    // table, which read_flat depends on. Being constexpr, the lists are built from the tables at
    // compile time and need no upkeep of their own.
    std::array<std::string_view, N> keys{};
    for (std::size_t i = 0; i < N; ++i) keys[i] = fields[i].key;
    return keys;
}

template <typename R, std::size_t N>
void write_flat(Writer& w, const R& r, const std::array<Field<R>, N>& fields) {
    w.begin_object();
    for (const Field<R>& f : fields) {
        w.key(f.key);
        // Whatever has no number pointer is taken for a flag, so a table with a row that has
        // neither pointer must not be passed here. That is why the suspension corner has its own
        // writer.
        if (f.number)
            w.f32(r.*f.number);
        else
            w.boolean(r.*f.flag);
    }
    w.end_object();
}

template <typename R, std::size_t N>
base::Result<R> read_flat(const Value& v, std::string_view struct_name, const std::array<Field<R>, N>& fields,
                          const std::array<std::string_view, N>& keys, std::string_view path) {
    TRY_ASSIGN(const jf::Fields f, jf::open_record(v, struct_name, keys, path));
    // Starts from the defaults of R, and the loop then overwrites every member named in the table.
    // A member left out of the table would keep its default without any error.
    R r{};
    for (std::size_t i = 0; i < N; ++i) {
        // The index i is used both for the table row and for the opened record, which works
        // because keys was made from the same fields by keys_of.
        if (fields[i].number) {
            TRY_ASSIGN(r.*fields[i].number, jf::f32(f, i));
        } else {
            TRY_ASSIGN(r.*fields[i].flag, jf::boolean(f, i));
        }
    }
    return r;
}

using P = PacejkaTireConfig;
// The stated size has to match the number of rows. With too few rows the array would still
// compile, ending in entries with an empty key and no pointer. Row order is also the order of the
// written members.
constexpr std::array<Field<P>, 9> pacejka_fields = {{
    {"grip", &P::grip},
    {"peak_slip_angle_deg", &P::peak_slip_angle_deg},
    {"peak_slip_ratio", &P::peak_slip_ratio},
    {"slide_grip", &P::slide_grip},
    {"falloff", &P::falloff},
    {"load_sensitivity", &P::load_sensitivity},
    {"power_slide", &P::power_slide},
    {"skid_threshold", &P::skid_threshold},
    {"skid_full_threshold", &P::skid_full_threshold},
}};
// Kept as a named constant because read_flat takes the key list beside the table.
constexpr auto pacejka_keys = keys_of(pacejka_fields);

using RA = RearAxleTire;
constexpr std::array<Field<RA>, 2> rear_axle_fields = {{
    {"grip_scale", &RA::grip_scale},
    {"peak_slip_scale", &RA::peak_slip_scale},
}};
constexpr auto rear_axle_keys = keys_of(rear_axle_fields);

using DA = DriverAssistsConfig;
// Flag rows pass nullptr first, since number comes before flag in Field and a pointer to a bool
// member does not convert to a pointer to a float member. Forgetting it is therefore a compile
// error, not a wrong read.
constexpr std::array<Field<DA>, 15> assists_fields = {{
    {"tcs_enabled", nullptr, &DA::tcs_enabled},
    {"tcs_slip_threshold", &DA::tcs_slip_threshold},
    {"tcs_strength", &DA::tcs_strength},
    {"tcs_slip_angle_deg", &DA::tcs_slip_angle_deg},
    {"esc_sideslip_limit_deg", &DA::esc_sideslip_limit_deg},
    {"tcs_drift_bypass", nullptr, &DA::tcs_drift_bypass},
    {"esc_enabled", nullptr, &DA::esc_enabled},
    {"esc_yaw_threshold", &DA::esc_yaw_threshold},
    {"esc_strength", &DA::esc_strength},
    {"counter_steer_assist_enabled", nullptr, &DA::counter_steer_assist_enabled},
    {"counter_steer_assist_strength", &DA::counter_steer_assist_strength},
    {"abs_enabled", nullptr, &DA::abs_enabled},
    {"abs_slip_threshold", &DA::abs_slip_threshold},
    {"abs_strength", &DA::abs_strength},
    {"handbrake_bypass", nullptr, &DA::handbrake_bypass},
}};
constexpr auto assists_keys = keys_of(assists_fields);

using TI = TerrainInteractionConfig;
constexpr std::array<Field<TI>, 3> terrain_fields = {{
    {"sand_flotation", &TI::sand_flotation},
    {"mud_flotation", &TI::mud_flotation},
    {"ice_grip_multiplier", &TI::ice_grip_multiplier},
}};
constexpr auto terrain_keys = keys_of(terrain_fields);

using PH = PlayerHandling;
constexpr std::array<Field<PH>, 4> player_fields = {{
    {"grip_aware_steering", nullptr, &PH::grip_aware_steering},
    {"steer_overslip", &PH::steer_overslip},
    {"traction_help", &PH::traction_help},
    {"low_speed_authority_enabled", nullptr, &PH::low_speed_authority_enabled},
}};
constexpr auto player_keys = keys_of(player_fields);

using CS = ChassisSkeleton;
constexpr std::array<Field<CS>, 8> chassis_fields = {{
    {"front_overhang", &CS::front_overhang},
    {"rear_overhang", &CS::rear_overhang},
    {"body_width", &CS::body_width},
    {"cabin_start_offset", &CS::cabin_start_offset},
    {"cabin_end_offset", &CS::cabin_end_offset},
    {"headlight_spread", &CS::headlight_spread},
    {"taillight_spread", &CS::taillight_spread},
    {"light_inset", &CS::light_inset},
}};
constexpr auto chassis_keys = keys_of(chassis_fields);

using SC = SuspensionCornerConfig;
// Loops over this table either start at 1 or skip rows without a number pointer, because row 0 has
// no member pointer to follow. The archetype must stay in row 0 for read_corner and
// serialize_suspension_corner_config to find it.
constexpr std::array<Field<SC>, 8> corner_fields = {{
    {"archetype"},  // an enumeration, handled apart
    {"spring_rate", &SC::spring_rate},
    {"bump_damping_ratio", &SC::bump_damping_ratio},
    {"rebound_damping_ratio", &SC::rebound_damping_ratio},
    {"max_bump_travel", &SC::max_bump_travel},
    {"max_rebound_travel", &SC::max_rebound_travel},
    {"static_camber", &SC::static_camber},
    {"camber_recovery", &SC::camber_recovery},
}};
constexpr auto corner_keys = keys_of(corner_fields);

// The positions are written as plain numbers in read_suspension and serialize_suspension_config,
// so a new or moved key means changing both functions.
constexpr std::array<std::string_view, 7> suspension_keys = {
    "front", "rear", "front_arb_rate", "rear_arb_rate", "front_roll_center_height", "rear_roll_center_height",
    "response_frequency_hz"};

// Positions 0 to 6 are used directly by read_tire_config and serialize_tire_config_raw; 3 and 4
// are nested records, the others plain numbers.
constexpr std::array<std::string_view, 7> tire_config_keys = {
    "tire_radius", "tire_width", "rotational_inertia", "compound", "tire_model", "brake_bias_factor",
    "drive_torque_factor"};

// Only the LimitedSlip variant has a body with these members; the other two variants carry no
// data.
constexpr std::array<std::string_view, 3> limited_slip_keys = {"power_lock", "coast_lock", "preload_nm"};

// CarConfigRaw members in declaration order.
enum CarKey : std::size_t {
    // Each value serves as an index into car_keys, into the opened record and into the bitset of
    // present members. A new member therefore goes in the same place here and in car_keys, and a
    // plain number also needs its row in car_numbers.
    k_engine_placement,
    k_damage_enabled,
    k_mass,
    k_inertia,
    k_wheelbase,
    k_track_width,
    k_cg_to_front,
    k_cg_to_rear,
    k_cg_height,
    k_max_engine_force,
    k_max_reverse_force,
    k_max_brake_force,
    k_handbrake_force,
    k_brake_bias,
    k_drive_bias,
    k_front_differential,
    k_rear_differential,
    k_top_speed_mps,
    k_max_steer_angle,
    k_steer_speed,
    k_steer_return_speed,
    k_counter_steer_assist,
    k_air_drag_coefficient,
    k_lateral_drag_coefficient,
    k_rolling_resistance_coefficient,
    k_angular_damping,
    k_roll_balance,
    k_weight_transfer_hz,
    k_caster_jacking_factor,
    k_engine_braking_coefficient,
    k_engine_brake_front_share,
    k_downforce_coefficient,
    // From here on the members are nested records or arrays, so none of them appears in
    // car_numbers.
    k_tire,
    k_rear_axle,
    k_assists,
    k_terrain,
    k_player,
    k_wheels,
    k_chassis,
    k_suspension,
    // Has to stay last: its value, 40, is the number of keys, and it sizes car_keys and the
    // bitsets.
    car_key_count,
};

// Must match CarKey position by position, for example k_mass is 2 and so is "mass". The fixed size
// rejects surplus names, but a forgotten one would only leave an empty key at the end.
constexpr std::array<std::string_view, car_key_count> car_keys = {
    "engine_placement",
    "damage_enabled",
    "mass",
    "inertia",
    "wheelbase",
    "track_width",
    "cg_to_front",
    "cg_to_rear",
    "cg_height",
    "max_engine_force",
    "max_reverse_force",
    "max_brake_force",
    "handbrake_force",
    "brake_bias",
    "drive_bias",
    "front_differential",
    "rear_differential",
    "top_speed_mps",
    "max_steer_angle",
    "steer_speed",
    "steer_return_speed",
    "counter_steer_assist",
    "air_drag_coefficient",
    "lateral_drag_coefficient",
    "rolling_resistance_coefficient",
    "angular_damping",
    "roll_balance",
    "weight_transfer_hz",
    "caster_jacking_factor",
    "engine_braking_coefficient",
    "engine_brake_front_share",
    "downforce_coefficient",
    "tire",
    "rear_axle",
    "assists",
    "terrain",
    "player",
    "wheels",
    "chassis",
    "suspension",
};

using CR = CarConfigRaw;
// The plain-number members of CarConfigRaw with their keys.
struct CarNumber {
    // Holding the key beside the member lets one loop read or write all plain numbers while their
    // places among the other members stay known.
    CarKey key;
    float CR::*member;
};
// Rows must be in ascending CarKey order, because serialize_car_config_raw walks this table with a
// single cursor. A row out of order would stall the cursor, and the numbers after it would be
// written as keys without values.
constexpr std::array<CarNumber, 28> car_numbers = {{
    {k_mass, &CR::mass},
    {k_inertia, &CR::inertia},
    {k_wheelbase, &CR::wheelbase},
    {k_track_width, &CR::track_width},
    {k_cg_to_front, &CR::cg_to_front},
    {k_cg_to_rear, &CR::cg_to_rear},
    {k_cg_height, &CR::cg_height},
    {k_max_engine_force, &CR::max_engine_force},
    {k_max_reverse_force, &CR::max_reverse_force},
    {k_max_brake_force, &CR::max_brake_force},
    {k_handbrake_force, &CR::handbrake_force},
    {k_brake_bias, &CR::brake_bias},
    {k_drive_bias, &CR::drive_bias},
    {k_top_speed_mps, &CR::top_speed_mps},
    {k_max_steer_angle, &CR::max_steer_angle},
    {k_steer_speed, &CR::steer_speed},
    {k_steer_return_speed, &CR::steer_return_speed},
    {k_counter_steer_assist, &CR::counter_steer_assist},
    {k_air_drag_coefficient, &CR::air_drag_coefficient},
    {k_lateral_drag_coefficient, &CR::lateral_drag_coefficient},
    {k_rolling_resistance_coefficient, &CR::rolling_resistance_coefficient},
    {k_angular_damping, &CR::angular_damping},
    {k_roll_balance, &CR::roll_balance},
    {k_weight_transfer_hz, &CR::weight_transfer_hz},
    {k_caster_jacking_factor, &CR::caster_jacking_factor},
    {k_engine_braking_coefficient, &CR::engine_braking_coefficient},
    {k_engine_brake_front_share, &CR::engine_brake_front_share},
    {k_downforce_coefficient, &CR::downforce_coefficient},
}};

// Members that the partial form may leave out. The list must agree with the resets in
// read_car_config_partial: a key listed here but not reset there would pass a default off as a
// given value.
constexpr std::array<CarKey, 10> optional_car_keys = {
    k_engine_placement, k_damage_enabled, k_front_differential, k_rear_differential, k_roll_balance,
    k_weight_transfer_hz, k_engine_brake_front_share, k_wheels, k_chassis, k_suspension};

// ---- reading the nested records ----

template <typename T>
base::Result<T> field_error(base::Error e, const std::string& path) {
    // An Error alone does not tell which Result is wanted, so callers name T explicitly.
    return jf::at_field<T>(std::move(e), path);
}

base::Result<SuspensionCornerConfig> read_corner(const Value& v, const std::string& path) {
    TRY_ASSIGN(const jf::Fields f, jf::open_record(v, "SuspensionCornerConfig", corner_keys, path));
    SuspensionCornerConfig c;
    // The archetype is written as a name, so it is looked up first and apart; the loop below
    // starts at 1 to pass over its row.
    TRY_ASSIGN(const std::size_t arch,
               jf::at_field(base::json::as_enum(f.at(0), "SuspensionArchetype", archetype_names), f.path(0)));
    c.archetype = static_cast<SuspensionArchetype>(arch);
    for (std::size_t i = 1; i < corner_fields.size(); ++i) {
        TRY_ASSIGN(c.*corner_fields[i].number, jf::f32(f, i));
    }
    return c;
}

base::Result<SuspensionConfig> read_suspension(const Value& v, const std::string& path) {
    TRY_ASSIGN(const jf::Fields f, jf::open_record(v, "SuspensionConfig", suspension_keys, path));
    SuspensionConfig s;
    // Each corner gets its own path, so an error inside one tells front from rear.
    TRY_ASSIGN(s.front, read_corner(f.at(0), f.path(0)));
    TRY_ASSIGN(s.rear, read_corner(f.at(1), f.path(1)));
    TRY_ASSIGN(s.front_arb_rate, jf::f32(f, 2));
    TRY_ASSIGN(s.rear_arb_rate, jf::f32(f, 3));
    TRY_ASSIGN(s.front_roll_center_height, jf::f32(f, 4));
    TRY_ASSIGN(s.rear_roll_center_height, jf::f32(f, 5));
    TRY_ASSIGN(s.response_frequency_hz, jf::f32(f, 6));
    return s;
}

base::Result<TireConfigRaw> read_tire_config(const Value& v, const std::string& path) {
    TRY_ASSIGN(const jf::Fields f, jf::open_record(v, "TireConfigRaw", tire_config_keys, path));
    TireConfigRaw t;
    TRY_ASSIGN(t.tire_radius, jf::f32(f, 0));
    TRY_ASSIGN(t.tire_width, jf::f32(f, 1));
    TRY_ASSIGN(t.rotational_inertia, jf::f32(f, 2));
    // Unlike the tire model below, the compound may have missing members, which come from the
    // table row of its id.
    TRY_ASSIGN(t.compound, read_tire_compound_config(f.at(3), f.path(3)));
    TRY_ASSIGN(t.tire_model, read_flat(f.at(4), "PacejkaTireConfig", pacejka_fields, pacejka_keys, f.path(4)));
    TRY_ASSIGN(t.brake_bias_factor, jf::f32(f, 5));
    TRY_ASSIGN(t.drive_torque_factor, jf::f32(f, 6));
    return t;
}

base::Result<std::array<TireConfigRaw, 4>> read_wheels(const Value& v, const std::string& path) {
    using Wheels = std::array<TireConfigRaw, 4>;
    // The type is checked before the length, since items only has a meaning for an array.
    if (v.kind != Value::Kind::Array)
        return field_error<Wheels>(base::json::invalid_type(v, "an array of length 4"), path);
    // Shorter arrays are refused too: three given wheels are an error, not three wheels and a
    // default.
    if (v.items.size() != 4)
        return field_error<Wheels>(base::fail("invalid length {}, expected an array of length 4", v.items.size()), path);
    Wheels wheels;
    for (std::size_t k = 0; k < 4; ++k) {
        // The element index goes into the path, so a fault in the first rear wheel is reported
        // under "wheels[2]".
        TRY_ASSIGN(wheels[k], read_tire_config(v.items[k], fmt::format("{}[{}]", path, k)));
    }
    return wheels;
}

base::Result<DifferentialType> read_differential(const Value& v, const std::string& path) {
    // Answers for a variant given without data. LimitedSlip needs its three numbers, so the bare
    // name is an error, while Spool and Open are complete as they are.
    const auto unit = [&](std::size_t i) -> base::Result<DifferentialType> {
        if (i == 1)
            return field_error<DifferentialType>(
                base::fail("invalid type: unit variant, expected struct variant DifferentialType::LimitedSlip"), path);
        return i == 0 ? DifferentialType::spool() : DifferentialType::open();
    };
    // Three spellings are accepted: a bare string such as "Open", an object with null such as
    // {"Open": null}, and {"LimitedSlip": {...}} with its three numbers. Writing uses only the
    // first and the last.
    if (v.kind == Value::Kind::String) {
        TRY_ASSIGN(const std::size_t i, jf::at_field(base::json::as_enum(v, "DifferentialType", differential_names), path));
        return unit(i);
    }
    if (v.kind != Value::Kind::Object)
        return field_error<DifferentialType>(base::json::invalid_type(v, "enum DifferentialType"), path);
    // The single key names the variant, so an empty object names none and two keys would be
    // ambiguous; both are refused before members[0] is read.
    if (v.members.size() != 1)
        return field_error<DifferentialType>(base::fail("invalid value: map, expected map with a single key"), path);
    // Wrapping the key in a string value lets it go through the same name lookup, with the same
    // error for unknown names, as the bare string form.
    Value name;
    name.kind = Value::Kind::String;
    name.s = v.members[0].first;
    TRY_ASSIGN(const std::size_t i, jf::at_field(base::json::as_enum(name, "DifferentialType", differential_names), path));
    const Value& body = v.members[0].second;
    const std::string body_path = path + "." + v.members[0].first;
    // Spool and Open accept nothing but null as a body, so numbers given to them are reported
    // instead of dropped.
    if (i != 1) {
        if (!body.is_null()) return field_error<DifferentialType>(base::json::invalid_type(body, "unit variant"), body_path);
        return unit(i);
    }
    TRY_ASSIGN(const jf::Fields f,
               jf::open_record(body, "variant DifferentialType::LimitedSlip", limited_slip_keys, body_path));
    // The zeros are placeholders that set the kind; all three are overwritten before the value is
    // returned.
    DifferentialType d = DifferentialType::limited_slip(0, 0, 0);
    TRY_ASSIGN(d.power_lock, jf::f32(f, 0));
    TRY_ASSIGN(d.coast_lock, jf::f32(f, 1));
    TRY_ASSIGN(d.preload_nm, jf::f32(f, 2));
    return d;
}

// Reads every member that is present into `c` (which keeps its value for the
// others) and marks the present ones.
base::Status read_car_fields(const Value& v, bool all_required, CarConfigRaw& c, std::bitset<car_key_count>& present) {
    TRY_ASSIGN(const jf::Fields f, jf::open_record(v, "CarConfigRaw", car_keys, "", all_required));
    // In the partial form an explicit null counts as absent, so {"wheels": null} means the same as
    // leaving wheels out.
    for (std::size_t i = 0; i < car_key_count; ++i) present[i] = f.has(i) && !f.at(i).is_null();
    // In the exact form a null member is a type error, not an absent one.
    if (all_required)
        for (std::size_t i = 0; i < car_key_count; ++i) present[i] = true;

    // A failure from here on returns at once and leaves `c` partly overwritten; both callers then
    // drop it with the error.
    if (present[k_engine_placement]) {
        TRY_ASSIGN(const std::size_t e, jf::at_field(base::json::as_enum(f.at(k_engine_placement), "EnginePlacement",
                                                                         engine_placement_names),
                                                     f.path(k_engine_placement)));
        c.engine_placement = static_cast<EnginePlacement>(e);
    }
    if (present[k_damage_enabled]) {
        TRY_ASSIGN(c.damage_enabled, jf::boolean(f, k_damage_enabled));
    }
    // Numbers are read in one pass ahead of the differentials and nested records. If several
    // members are faulty, the error returned follows this order of reading, not the order in the
    // text.
    for (const CarNumber& n : car_numbers) {
        if (!present[n.key]) continue;
        TRY_ASSIGN(c.*n.member, jf::f32(f, n.key));
    }
    if (present[k_front_differential]) {
        TRY_ASSIGN(c.front_differential, read_differential(f.at(k_front_differential), f.path(k_front_differential)));
    }
    if (present[k_rear_differential]) {
        TRY_ASSIGN(c.rear_differential, read_differential(f.at(k_rear_differential), f.path(k_rear_differential)));
    }
    if (present[k_tire]) {
        TRY_ASSIGN(c.tire, read_flat(f.at(k_tire), "PacejkaTireConfig", pacejka_fields, pacejka_keys, f.path(k_tire)));
    }
    if (present[k_rear_axle]) {
        TRY_ASSIGN(c.rear_axle,
                   read_flat(f.at(k_rear_axle), "RearAxleTire", rear_axle_fields, rear_axle_keys, f.path(k_rear_axle)));
    }
    if (present[k_assists]) {
        TRY_ASSIGN(c.assists, read_flat(f.at(k_assists), "DriverAssistsConfig", assists_fields, assists_keys,
                                        f.path(k_assists)));
    }
    if (present[k_terrain]) {
        TRY_ASSIGN(c.terrain, read_flat(f.at(k_terrain), "TerrainInteractionConfig", terrain_fields, terrain_keys,
                                        f.path(k_terrain)));
    }
    if (present[k_player]) {
        TRY_ASSIGN(c.player,
                   read_flat(f.at(k_player), "PlayerHandling", player_fields, player_keys, f.path(k_player)));
    }
    // An array that is given replaces all four wheels; the defaults already in `c` are not merged
    // in.
    if (present[k_wheels]) {
        TRY_ASSIGN(c.wheels, read_wheels(f.at(k_wheels), f.path(k_wheels)));
    }
    if (present[k_chassis]) {
        TRY_ASSIGN(c.chassis,
                   read_flat(f.at(k_chassis), "ChassisSkeleton", chassis_fields, chassis_keys, f.path(k_chassis)));
    }
    if (present[k_suspension]) {
        TRY_ASSIGN(c.suspension, read_suspension(f.at(k_suspension), f.path(k_suspension)));
    }
    return base::ok();
}

// ---- validation ----

// Calls `visit(path, value)` for every number of a configuration.
template <typename Visit>
void visit_numbers(const CarConfigRaw& c, Visit&& visit) {
    // Walks a field table and reports its numbers under "prefix.key". Rows without a number
    // pointer, meaning flags and the archetype, are passed over, so corner_fields can be used here
    // as it stands.
    const auto flat = [&](std::string_view prefix, const auto& record, const auto& fields) {
        for (const auto& f : fields)
            if (f.number) visit(fmt::format("{}.{}", prefix, f.key), record.*f.number);
    };
    for (const CarNumber& n : car_numbers) visit(std::string(car_keys[n.key]), c.*n.member);
    // Lock values are visited whatever the kind is, so a NaN power_lock fails validation even on
    // an Open differential built in code. Comparing addresses tells which of the two is at hand.
    for (const auto* d : {&c.front_differential, &c.rear_differential}) {
        const std::string_view key = d == &c.front_differential ? "front_differential" : "rear_differential";
        visit(fmt::format("{}.LimitedSlip.power_lock", key), d->power_lock);
        visit(fmt::format("{}.LimitedSlip.coast_lock", key), d->coast_lock);
        visit(fmt::format("{}.LimitedSlip.preload_nm", key), d->preload_nm);
    }
    flat("tire", c.tire, pacejka_fields);
    flat("rear_axle", c.rear_axle, rear_axle_fields);
    flat("assists", c.assists, assists_fields);
    flat("terrain", c.terrain, terrain_fields);
    flat("player", c.player, player_fields);
    // Wheel members are listed by hand because TireConfigRaw has no field table. A number added to
    // it or to the compound has to be added here, or validation will not check that it is finite.
    for (std::size_t k = 0; k < 4; ++k) {
        const TireConfigRaw& w = c.wheels[k];
        const std::string p = fmt::format("wheels[{}]", k);
        visit(p + ".tire_radius", w.tire_radius);
        visit(p + ".tire_width", w.tire_width);
        visit(p + ".rotational_inertia", w.rotational_inertia);
        const TireCompoundConfigRaw& cp = w.compound;
        visit(p + ".compound.base_grip", cp.base_grip);
        visit(p + ".compound.peak_slip_angle_deg", cp.peak_slip_angle_deg);
        visit(p + ".compound.peak_slip_ratio", cp.peak_slip_ratio);
        visit(p + ".compound.slide_grip", cp.slide_grip);
        visit(p + ".compound.wear_rate", cp.wear_rate);
        visit(p + ".compound.optimal_temp_range[0]", cp.optimal_temp_range.first);
        visit(p + ".compound.optimal_temp_range[1]", cp.optimal_temp_range.second);
        visit(p + ".compound.overheat_temp", cp.overheat_temp);
        for (std::size_t s = 0; s < surface_count; ++s)
            visit(fmt::format("{}.compound.surface_affinity.affinities[{}]", p, s), cp.surface_affinity.affinities[s]);
        flat(p + ".tire_model", w.tire_model, pacejka_fields);
        visit(p + ".brake_bias_factor", w.brake_bias_factor);
        visit(p + ".drive_torque_factor", w.drive_torque_factor);
    }
    flat("chassis", c.chassis, chassis_fields);
    flat("suspension.front", c.suspension.front, corner_fields);
    flat("suspension.rear", c.suspension.rear, corner_fields);
    visit(std::string("suspension.front_arb_rate"), c.suspension.front_arb_rate);
    visit(std::string("suspension.rear_arb_rate"), c.suspension.rear_arb_rate);
    visit(std::string("suspension.front_roll_center_height"), c.suspension.front_roll_center_height);
    visit(std::string("suspension.rear_roll_center_height"), c.suspension.rear_roll_center_height);
    visit(std::string("suspension.response_frequency_hz"), c.suspension.response_frequency_hz);
}

base::Error invalid(std::string_view field, float value, std::string_view expected) {
    // Gives all validation errors one form: the field's path, the value found and what was
    // expected.
    return base::fail("field `{}`: invalid value {}, expected {}", field, base::display_f32(value), expected);
}

// ---- writing ----

template <typename R, std::size_t N>
base::Status write_flat_status(Writer& w, const R& r, const std::array<Field<R>, N>& fields) {
    // Writing a flat record has no failing step, so this only adds the Status that the public
    // serialize functions return.
    write_flat(w, r, fields);
    return base::ok();
}

}  // namespace

base::Status validate_car_config(const CarConfigRaw& c) {
    // Keeps the first fault only. visit_numbers has no way to stop early, so later calls still run
    // but change nothing once an error is held.
    std::optional<base::Error> error;
    visit_numbers(c, [&](const std::string& path, float v) {
        if (!error && !std::isfinite(v)) error = invalid(path, v, "a finite number");
    });
    // Returning here means the range rules and the travel comparison below work on finite numbers
    // only.
    if (error) return *error;

    // Paths are owned strings because those of the wheels are formatted in the loop below and must
    // outlive it.
    struct Rule {
        std::string path;
        float value;
        bool positive;  // above 0, else 0 or more
    };
    // Mass, inertia, wheelbase and track width must be above 0; the other rules allow 0. Members
    // not listed get only the finite check, among them brake_bias and drive_bias, which
    // derive_wheels clamps when it uses them.
    std::vector<Rule> rules = {
        {"mass", c.mass, true},
        {"inertia", c.inertia, true},
        {"wheelbase", c.wheelbase, true},
        {"track_width", c.track_width, true},
        {"max_steer_angle", c.max_steer_angle, false},
        {"steer_speed", c.steer_speed, false},
        {"steer_return_speed", c.steer_return_speed, false},
        {"counter_steer_assist", c.counter_steer_assist, false},
        {"weight_transfer_hz", c.weight_transfer_hz, false},
        {"suspension.front.spring_rate", c.suspension.front.spring_rate, false},
        {"suspension.rear.spring_rate", c.suspension.rear.spring_rate, false},
        {"suspension.front_arb_rate", c.suspension.front_arb_rate, false},
        {"suspension.rear_arb_rate", c.suspension.rear_arb_rate, false},
        {"suspension.response_frequency_hz", c.suspension.response_frequency_hz, false},
    };
    for (std::size_t k = 0; k < 4; ++k) {
        const TireConfigRaw& w = c.wheels[k];
        rules.push_back({fmt::format("wheels[{}].tire_radius", k), w.tire_radius, false});
        rules.push_back({fmt::format("wheels[{}].tire_width", k), w.tire_width, false});
        rules.push_back({fmt::format("wheels[{}].rotational_inertia", k), w.rotational_inertia, false});
        rules.push_back({fmt::format("wheels[{}].compound.wear_rate", k), w.compound.wear_rate, false});
    }
    for (const Rule& r : rules) {
        // Writing the test as a negated comparison makes it fail for NaN as well, so the rule does
        // not lean on the earlier check.
        if (r.positive && !(r.value > 0.0f)) return invalid(r.path, r.value, "a number above 0");
        if (!r.positive && !(r.value >= 0.0f)) return invalid(r.path, r.value, "a number of 0 or more");
    }
    for (const auto* corner : {&c.suspension.front, &c.suspension.rear}) {
        // Travel runs from -max_rebound_travel up to max_bump_travel, and this keeps that range
        // from being reversed. With a rebound of 0.035, a bump travel of -0.01 passes and -0.04 is
        // refused; equal ends are allowed.
        if (corner->max_bump_travel < -corner->max_rebound_travel) {
            const std::string_view axle = corner == &c.suspension.front ? "front" : "rear";
            return invalid(fmt::format("suspension.{}.max_bump_travel", axle), corner->max_bump_travel,
                           "a number of at least -max_rebound_travel");
        }
    }
    return base::ok();
}

base::Status serialize_pacejka_tire_config(const PacejkaTireConfig& t, Writer& w) {
    return write_flat_status(w, t, pacejka_fields);
}
base::Status serialize_rear_axle_tire(const RearAxleTire& r, Writer& w) { return write_flat_status(w, r, rear_axle_fields); }
base::Status serialize_driver_assists_config(const DriverAssistsConfig& a, Writer& w) {
    return write_flat_status(w, a, assists_fields);
}
base::Status serialize_terrain_interaction_config(const TerrainInteractionConfig& t, Writer& w) {
    return write_flat_status(w, t, terrain_fields);
}
base::Status serialize_player_handling(const PlayerHandling& p, Writer& w) { return write_flat_status(w, p, player_fields); }
base::Status serialize_chassis_skeleton(const ChassisSkeleton& s, Writer& w) {
    return write_flat_status(w, s, chassis_fields);
}

base::Status serialize_suspension_corner_config(const SuspensionCornerConfig& s, Writer& w) {
    w.begin_object();
    // The archetype goes out by name, ahead of the loop, in the same first place where read_corner
    // looks for it.
    w.key(corner_fields[0].key);
    w.string(archetype_names[index_of(s.archetype)]);
    for (std::size_t i = 1; i < corner_fields.size(); ++i) {
        w.key(corner_fields[i].key);
        w.f32(s.*corner_fields[i].number);
    }
    w.end_object();
    return base::ok();
}

base::Status serialize_suspension_config(const SuspensionConfig& s, Writer& w) {
    w.begin_object();
    w.key(suspension_keys[0]);
    // The nested object is the value of the key just written, so the key and this call must stay
    // together.
    TRY_STATUS(serialize_suspension_corner_config(s.front, w));
    w.key(suspension_keys[1]);
    TRY_STATUS(serialize_suspension_corner_config(s.rear, w));
    w.key(suspension_keys[2]);
    w.f32(s.front_arb_rate);
    w.key(suspension_keys[3]);
    w.f32(s.rear_arb_rate);
    w.key(suspension_keys[4]);
    w.f32(s.front_roll_center_height);
    w.key(suspension_keys[5]);
    w.f32(s.rear_roll_center_height);
    w.key(suspension_keys[6]);
    w.f32(s.response_frequency_hz);
    w.end_object();
    return base::ok();
}

base::Status serialize_tire_config_raw(const TireConfigRaw& t, Writer& w) {
    w.begin_object();
    w.key(tire_config_keys[0]);
    w.f32(t.tire_radius);
    w.key(tire_config_keys[1]);
    w.f32(t.tire_width);
    w.key(tire_config_keys[2]);
    w.f32(t.rotational_inertia);
    w.key(tire_config_keys[3]);
    // Compound and tire model are written in full, including the grip values that normalisation
    // derives, so the exact form can be read back without deriving them again.
    TRY_STATUS(serialize_tire_compound_config(t.compound, w));
    w.key(tire_config_keys[4]);
    TRY_STATUS(serialize_pacejka_tire_config(t.tire_model, w));
    w.key(tire_config_keys[5]);
    w.f32(t.brake_bias_factor);
    w.key(tire_config_keys[6]);
    w.f32(t.drive_torque_factor);
    w.end_object();
    return base::ok();
}

base::Status serialize_differential_type(const DifferentialType& d, Writer& w) {
    // Spool and Open become a bare string. Any lock numbers they hold are not written, so such a
    // value reads back with zeros.
    if (d.kind != DifferentialKind::LimitedSlip) {
        w.string(differential_names[static_cast<std::size_t>(d.kind)]);
        return base::ok();
    }
    // The outer object has the variant name as its single key and the inner one holds the numbers,
    // which is the shape that read_differential checks for.
    w.begin_object();
    w.key("LimitedSlip");
    w.begin_object();
    w.key(limited_slip_keys[0]);
    w.f32(d.power_lock);
    w.key(limited_slip_keys[1]);
    w.f32(d.coast_lock);
    w.key(limited_slip_keys[2]);
    w.f32(d.preload_nm);
    w.end_object();
    w.end_object();
    return base::ok();
}

base::Status serialize_car_config_raw(const CarConfigRaw& c, Writer& w) {
    w.begin_object();
    // Cursor into car_numbers. Its key stays at the next plain number to write: at i = 0 and 1 it
    // waits at k_mass, and at i = 2 mass is written and it moves on.
    std::size_t number = 0;
    for (std::size_t i = 0; i < car_key_count; ++i) {
        w.key(car_keys[i]);
        // The bound matters after downforce_coefficient, the last plain number: the cursor then
        // equals the table size while eight nested members are still to come.
        if (number < car_numbers.size() && car_numbers[number].key == i) {
            w.f32(c.*car_numbers[number++].member);
            continue;
        }
        switch (static_cast<CarKey>(i)) {
            case k_engine_placement: w.string(engine_placement_names[static_cast<std::size_t>(c.engine_placement)]); break;
            case k_damage_enabled: w.boolean(c.damage_enabled); break;
            case k_front_differential: TRY_STATUS(serialize_differential_type(c.front_differential, w)); break;
            case k_rear_differential: TRY_STATUS(serialize_differential_type(c.rear_differential, w)); break;
            case k_tire: TRY_STATUS(serialize_pacejka_tire_config(c.tire, w)); break;
            case k_rear_axle: TRY_STATUS(serialize_rear_axle_tire(c.rear_axle, w)); break;
            case k_assists: TRY_STATUS(serialize_driver_assists_config(c.assists, w)); break;
            case k_terrain: TRY_STATUS(serialize_terrain_interaction_config(c.terrain, w)); break;
            case k_player: TRY_STATUS(serialize_player_handling(c.player, w)); break;
            case k_wheels:
                w.begin_array();
                // Wheels go out in index order, front pair first, which is how read_wheels assigns
                // them again.
                for (const TireConfigRaw& t : c.wheels) TRY_STATUS(serialize_tire_config_raw(t, w));
                w.end_array();
                break;
            case k_chassis: TRY_STATUS(serialize_chassis_skeleton(c.chassis, w)); break;
            case k_suspension: TRY_STATUS(serialize_suspension_config(c.suspension, w)); break;
            // Plain numbers have been dealt with before the switch. A new member that is neither
            // in car_numbers nor given a case would land here and leave its key without a value.
            default: break;
        }
    }
    w.end_object();
    return base::ok();
}

std::string car_config_json(const CarConfigRaw& c) {
    Writer w;
    // Writing to memory cannot fail.
    (void)serialize_car_config_raw(c, w);
    return w.take();
}

base::Result<CarConfigRaw> read_car_config_raw(const Value& v) {
    // Starts from the defaults, but the exact form overwrites every member named in car_keys.
    // Wheels and chassis stay as written, with no normalisation, so they may differ from what the
    // car-level members would give.
    CarConfigRaw c;
    std::bitset<car_key_count> present;
    TRY_STATUS(read_car_fields(v, true, c, present));
    TRY_STATUS(validate_car_config(c));
    return c;
}

base::Result<CarConfigPartial> read_car_config_partial(const Value& v) {
    // Scratch car whose defaults fill the gaps for now; the steps below either refuse a gap or
    // clear it from the result, so no default is passed on as given.
    CarConfigRaw c;
    std::bitset<car_key_count> present;
    TRY_STATUS(read_car_fields(v, false, c, present));
    for (std::size_t i = 0; i < car_key_count; ++i) {
        bool optional = false;
        for (CarKey k : optional_car_keys) optional = optional || k == i;
        // Keys are checked in declaration order, so a text without mass and wheelbase is reported
        // for mass. A required member given as null is reported as missing too.
        if (!optional && !present[i]) return base::fail("missing field `{}`", car_keys[i]);
    }
    // Converts the whole car first and then clears what was absent, which keeps the list of resets
    // down to the ten optional members. Ranges are not checked here, since the car is not complete
    // yet.
    CarConfigPartial p = partial_of(c);
    if (!present[k_engine_placement]) p.engine_placement.reset();
    if (!present[k_damage_enabled]) p.damage_enabled.reset();
    if (!present[k_front_differential]) p.front_differential.reset();
    if (!present[k_rear_differential]) p.rear_differential.reset();
    if (!present[k_roll_balance]) p.roll_balance.reset();
    if (!present[k_weight_transfer_hz]) p.weight_transfer_hz.reset();
    if (!present[k_engine_brake_front_share]) p.engine_brake_front_share.reset();
    if (!present[k_wheels]) p.wheels.reset();
    if (!present[k_chassis]) p.chassis.reset();
    if (!present[k_suspension]) p.suspension.reset();
    return p;
}

base::Result<CarConfigRaw> parse_car_config_raw(std::string_view text) {
    // A syntax error ends the call here, before any member is looked at.
    TRY_ASSIGN(const Value v, base::json::parse(text));
    return read_car_config_raw(v);
}

base::Result<CarConfigRaw> parse_car_config(std::string_view text) {
    TRY_ASSIGN(const Value v, base::json::parse(text));
    TRY_ASSIGN(const CarConfigPartial p, read_car_config_partial(v));
    // Completion comes before validation, so members filled in for the caller are checked together
    // with the given ones and the returned car has passed as a whole.
    CarConfigRaw c = complete_car_config(p);
    TRY_STATUS(validate_car_config(c));
    return c;
}

}  // namespace wheelbase
