/*
 * Pins the JSON form of compounds, car configurations and surface records: the exact text written,
 * the values read back and the wording of each tested error. The round trip tests write a record,
 * parse the text and compare both the record and a second writing of it. The error tests take one
 * of two routes: they edit a parsed tree of the default car and hand it to the reader, or they
 * edit the record itself and hand it to the validator and then to the text parser. Small helpers
 * build and find tree nodes for those edits.
 */
#include "wheelbase/config_json.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "wheelbase/surface.hpp"

namespace wheelbase {
namespace {

using base::json::Value;

// Uses EXPECT rather than ASSERT because a fatal assertion returns without a value and so cannot
// stand in a function that returns a string.
std::string compound_json(const TireCompoundConfigRaw& c) {
    base::json::Writer w;
    EXPECT_TRUE(serialize_tire_compound_config(c, w).ok());
    return w.take();
}

// Compares the whole text, so member order, indentation and number format are all part of the
// contract. Floats appear in short form, 0.1 rather than 0.10000000149, whole numbers keep their
// \".0\", and the small wear rate uses an exponent.
TEST(CompoundJson, DefaultCompoundText) {
    EXPECT_EQ(compound_json(default_compound()),
              "{\n"
              "  \"id\": \"MediumSlick\",\n"
              "  \"name\": \"Medium Slick\",\n"
              "  \"base_grip\": 1.0,\n"
              "  \"peak_slip_angle_deg\": 10.0,\n"
              "  \"peak_slip_ratio\": 0.1,\n"
              "  \"slide_grip\": 0.88,\n"
              "  \"wear_rate\": 2.5e-7,\n"
              "  \"optimal_temp_range\": [\n"
              "    80.0,\n"
              "    105.0\n"
              "  ],\n"
              "  \"overheat_temp\": 125.0,\n"
              "  \"surface_affinity\": {\n"
              "    \"affinities\": [\n"
              "      1.0,\n      0.98,\n      0.95,\n      0.85,\n      0.32,\n      0.4,\n      0.28,\n      0.15,\n"
              "      0.22,\n      0.1,\n      0.13,\n      0.09,\n      0.05,\n      0.22,\n      0.1\n"
              "    ]\n"
              "  }\n"
              "}");
}

TEST(CompoundJson, EveryBuiltinRowReadsBack) {
    for (const TireCompoundConfigRaw& row : BUILTIN_COMPOUNDS) {
        SCOPED_TRACE(row.name);
        const std::string text = compound_json(row);
        auto v = base::json::parse(text);
        ASSERT_TRUE(v.ok());
        auto back = read_tire_compound_config(*v);
        ASSERT_TRUE(back.ok()) << back.error().short_form();
        // Exact equality of the record means that the short decimal forms must still restore the
        // same floats.
        EXPECT_EQ(*back, row);
    }
    // Missing members come from the id's row; a given name is ignored.
    auto v = base::json::parse(R"({"id": "StuddedIce", "name": "Snow Chains", "wear_rate": 1e-6})");
    ASSERT_TRUE(v.ok());
    auto c = read_tire_compound_config(*v);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->name, "Studded Ice");
    // This member was not given, so 0.9 is the value of the StuddedIce row, while the wear rate
    // below comes from the text.
    EXPECT_EQ(c->base_grip, 0.9f);
    EXPECT_EQ(c->wear_rate, 1e-6f);
}

// Counts the lines from the one holding the key to the one that closes its value, both included.
// The first occurrence of the key is used, and its value must be an array or object spread over
// several lines; for a plain value the search would run on to some later closing bracket. An
// absent key gives 0, because the search for line ends then starts past the text.
std::size_t lines_of_member(const std::string& text, const std::string& key) {
    const std::size_t start = text.find("\"" + key + "\"");
    // When no line end comes before the key, rfind returns npos, and adding 1 wraps it to 0, the
    // start of the text.
    const std::size_t line_start = text.rfind('\n', start) + 1;
    const std::string indent = text.substr(line_start, start - line_start);
    // The member ends at the first line at the same indentation that closes it.
    std::size_t lines = 1;
    std::size_t pos = text.find('\n', start);
    while (pos != std::string::npos) {
        ++lines;
        const std::size_t next = pos + 1;
        // Deeper lines also begin with this indentation, so the character right after it has to be
        // a closing bracket. For a key indented by two spaces, a line such as \"    80.0\" has a
        // space there and is passed over.
        if (text.compare(next, indent.size(), indent) == 0 && (text[next + indent.size()] == ']' ||
                                                               text[next + indent.size()] == '}'))
            return lines;
        pos = text.find('\n', next);
    }
    return 0;
}

TEST(CompoundJson, ArrayLayout) {
    const std::string text = compound_json(default_compound());
    // One line opens the member, one opens the inner array, 15 hold a value each, and two close
    // them: 19 in all. The temperature range has two values between its opening and closing lines,
    // which makes 4.
    EXPECT_EQ(lines_of_member(text, "surface_affinity"), 19u);
    EXPECT_EQ(lines_of_member(text, "optimal_temp_range"), 4u);
}

// A differential without settings is written as a bare string, while the limited slip one becomes
// an object whose single member is named after the variant. JSON has no NaN or infinity, so both
// are written as null; the reader refuses null for a number, and such a record therefore does not
// read back.
TEST(CarConfigJson, DifferentialAndNonFiniteForms) {
    CarConfigRaw c = default_car_config();
    c.front_differential = DifferentialType::spool();
    c.mass = std::nanf("");
    c.inertia = -std::numeric_limits<float>::infinity();
    const std::string text = car_config_json(c);
    EXPECT_NE(text.find("  \"front_differential\": \"Spool\",\n"
                        "  \"rear_differential\": {\n"
                        "    \"LimitedSlip\": {\n"
                        "      \"power_lock\": 0.56,\n"
                        "      \"coast_lock\": 0.33,\n"
                        "      \"preload_nm\": 65.0\n"
                        "    }\n"
                        "  },\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  \"mass\": null,\n  \"inertia\": null,\n"), std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(text.rfind("{\n  \"engine_placement\": \"front_engine\",\n  \"damage_enabled\": true,\n", 0), 0u);
    EXPECT_EQ(text.find("  \"wheels\": [\n    {\n      \"tire_radius\": 0.32,\n"), text.find("  \"wheels\""));
    // The text ends at the closing brace, with no line end after it.
    EXPECT_EQ(text.back(), '}');
}

TEST(CarConfigJson, RoundTripsAreByteIdentical) {
    CarConfigRaw odd = default_car_config();
    odd.brake_bias = 0.7f;  // not normalised on purpose: the exact form keeps it as written
    // This value and the tiny wear rate below need enough digits in the text to come back as the
    // same float.
    odd.mass = 1234.5677f;
    odd.wheels[2].compound.wear_rate = 3.3e-9f;
    odd.rear_differential = DifferentialType::open();
    odd.suspension.rear.archetype = SuspensionArchetype::pushrod_inboard;
    odd.engine_placement = EnginePlacement::rear_engine;
    odd.player.grip_aware_steering = true;
    const std::pair<const char*, CarConfigRaw> cases[] = {
        {"default", default_car_config()},   {"kart", kart_preset()},
        {"live axle", live_axle_preset()},   {"drift", drift_preset()},
        {"awd rally", awd_rally_preset()},   {"rear engine", rear_engine_offroad_preset()},
        {"unnormalised", odd},
    };
    for (const auto& [name, config] : cases) {
        SCOPED_TRACE(name);
        const std::string text = car_config_json(config);
        // This reader must not normalise. With a brake bias of 0.7 it would otherwise turn the
        // front wheel shares from 0.28 into 0.35, and the comparison below would fail for the
        // unnormalised case.
        auto back = parse_car_config_raw(text);
        ASSERT_TRUE(back.ok()) << back.error().short_form();
        EXPECT_EQ(*back, config);
        // Writing the record again must give the same bytes, so saving a loaded file without edits
        // leaves it unchanged.
        EXPECT_EQ(car_config_json(*back), text);
    }
}

// Returns a reference into the tree, so calls can be nested to reach deep members and the result
// can be assigned to. The reference holds only until the member list is changed. For an absent key
// the test is marked as failed and the given node is returned, which keeps the reference valid but
// means that the caller's edit lands on the parent.
Value& member(Value& v, std::string_view key) {
    for (auto& [k, m] : v.members)
        if (k == key) return m;
    ADD_FAILURE() << "no member " << key;
    return v;
}

Value number(double x) {
    Value v;
    v.kind = Value::Kind::Float;
    v.f = x;
    return v;
}

// Picks the kind by sign and fills both integer members. For 3 both hold 3; for -1 the kind is
// Signed and the unsigned member wraps to the largest 64-bit value.
Value integer(std::int64_t x) {
    Value v;
    v.kind = x < 0 ? Value::Kind::Signed : Value::Kind::Unsigned;
    v.i = x;
    v.u = static_cast<std::uint64_t>(x);
    return v;
}

// A local variable named text, as several tests here have, hides this function within that test.
Value text(std::string s) {
    Value v;
    v.kind = Value::Kind::String;
    v.s = std::move(s);
    return v;
}

// Builds a new tree on each call, so that an edit made for one case cannot reach the next.
Value default_tree() {
    auto v = base::json::parse(car_config_json(default_car_config()));
    EXPECT_TRUE(v.ok());
    return std::move(*v);
}

// An error inside the record starts with the path to the field, with dots between members and an
// index in brackets for array elements. An error at the root has no path, and a missing top-level
// field is named without one too.
TEST(CarConfigJson, ReaderErrorsNameTheFieldAndTheType) {
    struct Case {
        const char* error;
        std::function<void(Value&)> edit;
    };
    // Each edit breaks one place in an otherwise valid tree. Removing the last member drops the
    // suspension, which ties that case to the order in which the writer puts the members. The mass
    // of 1e39 fits a double but exceeds the largest float, about 3.4e38, so it must be refused
    // before it is narrowed.
    const Case cases[] = {
        {"invalid type: string \"x\", expected struct CarConfigRaw", [](Value& v) { v = text("x"); }},
        {"invalid length 1, expected struct CarConfigRaw with 40 elements",
         [](Value& v) {
             // An array in place of the record is refused for its length, 1 against 40 members,
             // and not for being an array.
             v.kind = Value::Kind::Array;
             v.items = {text("front_engine")};
         }},
        {"missing field `suspension`", [](Value& v) { v.members.pop_back(); }},
        {"field `mass`: invalid type: null, expected f32", [](Value& v) { member(v, "mass") = Value{}; }},
        {"field `mass`: invalid value: floating point `1e39`, expected a finite f32",
         [](Value& v) { member(v, "mass") = number(1e39); }},
        {"field `engine_placement`: invalid type: integer `3`, expected enum EnginePlacement",
         [](Value& v) { member(v, "engine_placement") = integer(3); }},
        {"field `engine_placement`: unknown variant `FrontEngine`, expected one of `front_engine`, `mid_engine`, "
         "`rear_engine`",
         [](Value& v) { member(v, "engine_placement") = text("FrontEngine"); }},
        {"field `rear_differential`: invalid type: integer `5`, expected enum DifferentialType",
         [](Value& v) { member(v, "rear_differential") = integer(5); }},
        {"field `front_differential`: invalid type: unit variant, expected struct variant "
         "DifferentialType::LimitedSlip",
         [](Value& v) { member(v, "front_differential") = text("LimitedSlip"); }},
        {"field `rear_differential.LimitedSlip`: invalid type: integer `5`, expected struct variant "
         "DifferentialType::LimitedSlip",
         [](Value& v) { member(member(v, "rear_differential"), "LimitedSlip") = integer(5); }},
        {"field `rear_differential.LimitedSlip.preload_nm`: invalid type: string \"a\", expected f32",
         [](Value& v) { member(member(member(v, "rear_differential"), "LimitedSlip"), "preload_nm") = text("a"); }},
        {"field `tire`: invalid type: boolean `true`, expected struct PacejkaTireConfig",
         [](Value& v) {
             // Only the kind and the boolean change, and the old members stay in the node, so the
             // reader has to go by the kind. The case that turns the wheels into an object works
             // the same way and leaves the array items behind.
             member(v, "tire").kind = Value::Kind::Bool;
             member(v, "tire").b = true;
         }},
        {"field `rear_axle`: invalid type: integer `1`, expected struct RearAxleTire",
         [](Value& v) { member(v, "rear_axle") = integer(1); }},
        {"field `assists`: invalid type: integer `1`, expected struct DriverAssistsConfig",
         [](Value& v) { member(v, "assists") = integer(1); }},
        {"field `assists.abs_enabled`: invalid type: integer `1`, expected a boolean",
         [](Value& v) { member(member(v, "assists"), "abs_enabled") = integer(1); }},
        {"field `terrain`: invalid type: integer `1`, expected struct TerrainInteractionConfig",
         [](Value& v) { member(v, "terrain") = integer(1); }},
        {"field `player`: invalid type: integer `1`, expected struct PlayerHandling",
         [](Value& v) { member(v, "player") = integer(1); }},
        {"field `chassis`: invalid type: integer `1`, expected struct ChassisSkeleton",
         [](Value& v) { member(v, "chassis") = integer(1); }},
        {"field `suspension`: invalid type: integer `1`, expected struct SuspensionConfig",
         [](Value& v) { member(v, "suspension") = integer(1); }},
        {"field `suspension.rear`: invalid type: integer `1`, expected struct SuspensionCornerConfig",
         [](Value& v) { member(member(v, "suspension"), "rear") = integer(1); }},
        {"field `suspension.front.archetype`: invalid type: integer `1`, expected enum SuspensionArchetype",
         [](Value& v) { member(member(member(v, "suspension"), "front"), "archetype") = integer(1); }},
        {"field `wheels`: invalid type: map, expected an array of length 4",
         [](Value& v) { member(v, "wheels").kind = Value::Kind::Object; }},
        {"field `wheels`: invalid length 3, expected an array of length 4",
         [](Value& v) { member(v, "wheels").items.pop_back(); }},
        {"field `wheels[2]`: invalid type: integer `1`, expected struct TireConfigRaw",
         [](Value& v) { member(v, "wheels").items[2] = integer(1); }},
        {"field `wheels[0].compound`: invalid type: integer `1`, expected struct TireCompoundConfigRaw",
         [](Value& v) { member(member(v, "wheels").items[0], "compound") = integer(1); }},
        {"field `wheels[0].compound.id`: invalid type: integer `1`, expected enum CompoundId",
         [](Value& v) { member(member(member(v, "wheels").items[0], "compound"), "id") = integer(1); }},
        {"field `wheels[0].compound.surface_affinity`: invalid type: integer `1`, expected struct SurfaceAffinityMap",
         [](Value& v) { member(member(member(v, "wheels").items[0], "compound"), "surface_affinity") = integer(1); }},
        {"field `wheels[1].compound.surface_affinity.affinities`: invalid length 14, expected an array of length 15",
         [](Value& v) {
             // Takes one of the 15 surface values away, four levels down. Using wheel 1 rather
             // than 0 shows that the index in the path is the real one.
             member(member(member(member(v, "wheels").items[1], "compound"), "surface_affinity"), "affinities")
                 .items.pop_back();
         }},
        {"field `wheels[3].tire_model`: invalid type: integer `1`, expected struct PacejkaTireConfig",
         [](Value& v) { member(member(v, "wheels").items[3], "tire_model") = integer(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Value v = default_tree();
        c.edit(v);
        auto r = read_car_config_raw(v);
        // Fatal because the next line reads the error, which exists only after a failure. It also
        // ends the test, so later cases do not run.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().short_form(), c.error);
    }
}

// These records have the right types but values outside their limits. Mass and track width must be
// above 0, while radius, wear rate, steering speed and angle and spring rate may be 0. The bump
// travel has a limit that depends on another member, the rebound travel. NaN and infinity get
// their own wording, which asks for a finite number.
TEST(CarConfigJson, RefusesWhatTheStepCannotRun) {
    struct Case {
        const char* error;
        std::function<void(CarConfigRaw&)> edit;
    };
    const Case cases[] = {
        {"field `mass`: invalid value -5, expected a number above 0", [](CarConfigRaw& c) { c.mass = -5.0f; }},
        {"field `mass`: invalid value 0, expected a number above 0", [](CarConfigRaw& c) { c.mass = 0.0f; }},
        {"field `inertia`: invalid value NaN, expected a finite number",
         [](CarConfigRaw& c) { c.inertia = std::nanf(""); }},
        {"field `track_width`: invalid value -1, expected a number above 0", [](CarConfigRaw& c) { c.track_width = -1; }},
        {"field `wheels[1].tire_radius`: invalid value -0.3, expected a number of 0 or more",
         [](CarConfigRaw& c) { c.wheels[1].tire_radius = -0.3f; }},
        {"field `wheels[3].rotational_inertia`: invalid value inf, expected a finite number",
         [](CarConfigRaw& c) { c.wheels[3].rotational_inertia = std::numeric_limits<float>::infinity(); }},
        {"field `wheels[2].compound.wear_rate`: invalid value -0.001, expected a number of 0 or more",
         [](CarConfigRaw& c) { c.wheels[2].compound.wear_rate = -0.001f; }},
        {"field `steer_speed`: invalid value -1, expected a number of 0 or more",
         [](CarConfigRaw& c) { c.steer_speed = -1.0f; }},
        {"field `max_steer_angle`: invalid value -0.1, expected a number of 0 or more",
         [](CarConfigRaw& c) { c.max_steer_angle = -0.1f; }},
        {"field `suspension.rear.spring_rate`: invalid value -2, expected a number of 0 or more",
         [](CarConfigRaw& c) { c.suspension.rear.spring_rate = -2.0f; }},
        {"field `suspension.front.max_bump_travel`: invalid value -0.1, expected a number of at least "
         "-max_rebound_travel",
         [](CarConfigRaw& c) { c.suspension.front.max_bump_travel = -0.1f; }},
        {"field `rear_differential.LimitedSlip.power_lock`: invalid value NaN, expected a finite number",
         [](CarConfigRaw& c) { c.rear_differential.power_lock = std::nanf(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CarConfigRaw config = default_car_config();
        c.edit(config);
        const base::Status s = validate_car_config(config);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().short_form(), c.error);
        // Through the text form the same record is refused with the same text.
        if (std::isfinite(config.inertia) && std::isfinite(config.wheels[3].rotational_inertia) &&
            std::isfinite(config.rear_differential.power_lock)) {
            // Records holding NaN or infinity stay out because they are written as null, and the
            // reader refuses that with a different text. The condition names just the three
            // members that the cases above make non-finite, so a new case of that sort needs its
            // member added there.
            auto r = parse_car_config_raw(car_config_json(config));
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().short_form(), c.error);
        }
    }
    // Guards against limits so strict that they would refuse the built-in cars.
    EXPECT_TRUE(validate_car_config(default_car_config()).ok());
    EXPECT_TRUE(validate_car_config(kart_preset()).ok());
}

TEST(CarConfigJson, PartialFormIsCompleted) {
    Value v = default_tree();
    // These ten members may be left out of the partial form. Config completion fills them from the
    // members that remain.
    const std::string_view optional[] = {"front_differential", "rear_differential", "wheels", "chassis",
                                         "suspension", "roll_balance", "weight_transfer_hz",
                                         "engine_brake_front_share", "damage_enabled", "engine_placement"};
    std::erase_if(v.members, [&](const auto& m) {
        return std::find(std::begin(optional), std::end(optional), m.first) != std::end(optional);
    });
    // A caster jacking factor of 1.25 selects the kart-style defaults, which is why the mid engine
    // and the spool are expected below.
    member(v, "caster_jacking_factor") = number(1.25);
    // The wheels were removed, so they are rebuilt from this tire record. Its grip of 1.2 has to
    // arrive both in the wheel's tire model and in its compound.
    member(member(v, "tire"), "grip") = number(1.2);
    auto p = read_car_config_partial(v);
    ASSERT_TRUE(p.ok()) << p.error().short_form();
    const CarConfigRaw c = complete_car_config(*p);
    EXPECT_EQ(c.engine_placement, EnginePlacement::mid_engine);
    EXPECT_EQ(c.rear_differential, DifferentialType::spool());
    EXPECT_EQ(c.wheels[0].tire_model.grip, 1.2f);
    EXPECT_EQ(c.wheels[0].compound.base_grip, 1.2f);

    // A full document reads through the partial form as itself, normalised.
    auto full = parse_car_config(car_config_json(kart_preset()));
    ASSERT_TRUE(full.ok()) << full.error().short_form();
    // Holds because the kart preset is already normalised; a record that was not would come back
    // changed.
    EXPECT_EQ(*full, kart_preset());

    // Mass is not among the optional members, so its absence is an error even in the partial form.
    Value missing = default_tree();
    std::erase_if(missing.members, [](const auto& m) { return m.first == "mass"; });
    auto r = read_car_config_partial(missing);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form(), "missing field `mass`");

    // The lambda is called on the spot to make a broken record. It shows that the completing
    // parser applies the same limits as the exact one, with the same text.
    auto refused = parse_car_config(car_config_json([] {
        CarConfigRaw c = default_car_config();
        c.wheels[0].tire_radius = -1.0f;
        return c;
    }()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().short_form(), "field `wheels[0].tire_radius`: invalid value -1, expected a number of 0 or more");
}

TEST(SurfaceJson, EnumAndRecord) {
    base::json::Writer w;
    write_surface_properties(w, surface_properties(SurfaceType::DeepSand));
    EXPECT_EQ(w.text(),
              "{\n  \"surface\": \"DeepSand\",\n  \"reference_decel_g\": 0.3,\n  \"rolling_resistance_factor\": 30.0,\n"
              "  \"drag_factor\": 4.5\n}");
    auto v = base::json::parse(w.text());
    ASSERT_TRUE(v.ok());
    auto back = read_surface_properties(*v);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->surface, SurfaceType::DeepSand);
    EXPECT_EQ(back->drag_factor, 4.5f);

    // Read on its own, the value is the root, so the message has no field path.
    auto bad_enum = read_surface_type(integer(1));
    ASSERT_FALSE(bad_enum.ok());
    EXPECT_EQ(bad_enum.error().short_form(), "invalid type: integer `1`, expected enum SurfaceType");
    // A surface name is accepted for the enum, as the last check shows, but does not stand in for
    // the whole record.
    auto bad_record = read_surface_properties(text("Oil"));
    ASSERT_FALSE(bad_record.ok());
    EXPECT_EQ(bad_record.error().short_form(), "invalid type: string \"Oil\", expected struct SurfaceProperties");
    auto oil = read_surface_type(text("Oil"));
    ASSERT_TRUE(oil.ok());
    EXPECT_EQ(*oil, SurfaceType::Oil);
}

}  // namespace
}  // namespace wheelbase
