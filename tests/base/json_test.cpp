/*
 * Checks the writer's exact text and the reader's values, limits and error messages. A document
 * goes through json::parse first; record_fields then picks the fields of a record by name or
 * position, and the as_ functions convert one scalar and check its type and range. Most errors are
 * compared as complete texts, so rewording a message breaks these tests.
 */
#include "base/json.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace json = base::json;

namespace {

TEST(JsonWriter, IndentedForm) {
    json::Writer w;
    w.begin_object();
    w.key("id");
    w.string("MediumSlick");
    w.key("range");
    w.begin_array();
    // Floats keep a decimal point, so 80 is written as 80.0. The next one is written as 0.98, not
    // with the digits of its double value, 0.98000001907.
    w.f32(80.0f);
    w.f32(0.98f);
    w.end_array();
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("nested");
    w.begin_object();
    w.end_object();
    w.key("nan");
    // JSON has no NaN, so null takes its place.
    w.f32(std::nanf(""));
    w.key("quote");
    // Quote, backslash and newline have short escapes; the control byte 1 needs the four-digit
    // form.
    w.string("a\"b\\\n\x01");
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"id\": \"MediumSlick\",\n"
              "  \"range\": [\n"
              "    80.0,\n"
              "    0.98\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"nested\": {},\n"
              "  \"nan\": null,\n"
              "  \"quote\": \"a\\\"b\\\\\\n\\u0001\"\n"
              "}");
}

TEST(JsonReader, KeepsOrderDuplicatesAndKinds) {
    auto v = json::parse(R"( {"b": 1, "a": -2, "b": 2.5, "s": "\u00e9"} )");
    ASSERT_TRUE(v.ok()) << v.error().short_form();
    ASSERT_EQ(v->members.size(), 4u);
    // Both members named b are kept in document order. Refusing duplicates is left to
    // record_fields.
    EXPECT_EQ(v->members[0].first, "b");
    EXPECT_EQ(v->members[1].second.kind, json::Value::Kind::Signed);
    EXPECT_EQ(v->members[2].second.kind, json::Value::Kind::Float);
    // The escape is stored as the two UTF-8 bytes of the character.
    EXPECT_EQ(v->members[3].second.s, "\xC3\xA9");
}

TEST(JsonReader, RefusesBadDocuments) {
    for (const char* bad : {"", "{", "{} {}", "[1,]", "nul", "\"\xFF\"", "{\"a\" 1}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(json::parse(bad).ok());
    }
    // These 200 nested arrays are well formed, so only the depth limit can refuse them.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    auto r = json::parse(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form(), "recursion limit exceeded");
}

TEST(JsonReader, LimitsHoldWhileReading) {
    // At most 3 elements in an array and 6 values in the document, each limit followed by the
    // message it reports.
    const json::ParseLimits limits{3, "long", 6, "many"};
    struct Case {
        const char* text;
        const char* error;  // nullptr: read
    };
    // Empty arrays count as elements, so four of them are too long a list. In the last case no
    // array has more than one element, but nested arrays count as values too and go over the
    // total.
    const Case cases[] = {
        {"[1,2,3]", nullptr},
        {"[1,2,3,4]", "long"},
        {R"({"a":[[1,2,3],[4,5]]})", "many"},  // no array too long, seven values in all
        {R"({"a":[1,2,3],"b":1})", nullptr},
        {R"({"a":[[],[],[],[]]})", "long"},
        {"[[[[[[[1]]]]]]]", "many"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = json::parse(c.text, limits);
        if (c.error) {
            ASSERT_FALSE(v.ok());
            EXPECT_EQ(v.error().short_form(), c.error);
        } else {
            EXPECT_TRUE(v.ok()) << v.error().short_form();
        }
    }
}

TEST(JsonReader, RecordFieldRules) {
    static constexpr std::string_view keys[] = {"path", "sha256", "size"};
    // The order of the keys fixes both the position of each field in the result and the order
    // expected when a record is written as an array.
    const json::FieldSpec spec{"Asset", keys};
    struct Case {
        const char* doc;
        const char* error;  // nullptr when it reads
    };
    const Case cases[] = {
        {R"({"path": "p", "sha256": "h", "size": 3, "extra": 1})", nullptr},
        {R"(["p", "h", 3])", nullptr},
        {R"({"path": "p", "size": 3})", "missing field `sha256`"},
        {R"({"path": "p", "path": "q", "sha256": "h", "size": 3})", "duplicate field `path`"},
        {R"(["p", "h"])", "invalid length 2, expected struct Asset with 3 elements"},
        {R"("p")", "invalid type: string \"p\", expected struct Asset"},
        {R"(5)", "invalid type: integer `5`, expected struct Asset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        auto v = json::parse(c.doc);
        ASSERT_TRUE(v.ok());
        auto f = json::record_fields(*v, spec);
        if (c.error) {
            ASSERT_FALSE(f.ok());
            EXPECT_EQ(f.error().short_form(), c.error);
        } else {
            ASSERT_TRUE(f.ok()) << f.error().short_form();
            // Index 2 is size, for the object and the array form alike. The unknown member "extra"
            // is skipped and does not shift it.
            EXPECT_EQ(*json::as_u64(*(*f)[2]), 3u);
        }
    }
}

TEST(JsonReader, ScalarTypesAndRanges) {
    // The parse result is used unchecked, so the texts given to num must be valid JSON.
    auto num = [](const char* text) { return *json::parse(text); };
    EXPECT_EQ(json::as_u32(num("-1")).error().short_form(), "invalid value: integer `-1`, expected u32");
    // This is 2^32, one above the largest u32. A number out of range is an invalid value, while
    // 1.5 below is an invalid type.
    EXPECT_EQ(json::as_u32(num("4294967296")).error().short_form(),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(json::as_u32(num("1.5")).error().short_form(), "invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(json::as_string(num("true")).error().short_form(), "invalid type: boolean `true`, expected a string");
    EXPECT_EQ(*json::as_f32(num("3")), 3.0f);
    // A number too large for a float becomes infinity; it is not an error.
    EXPECT_TRUE(std::isinf(*json::as_f32(num("1e300"))));

    static constexpr std::string_view surfaces[] = {"Asphalt", "Ice"};
    // The result is the position of the name in the list, so "Ice" gives 1.
    EXPECT_EQ(*json::as_enum(num("\"Ice\""), "SurfaceType", surfaces), 1u);
    EXPECT_EQ(json::as_enum(num("1"), "SurfaceType", surfaces).error().short_form(),
              "invalid type: integer `1`, expected enum SurfaceType");
    EXPECT_EQ(json::as_enum(num("\"Mud\""), "SurfaceType", surfaces).error().short_form(),
              "unknown variant `Mud`, expected one of `Asphalt`, `Ice`");
}

}  // namespace
