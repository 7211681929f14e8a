#pragma once
// JSON in the program's own forms.
//
// Writing: an indented writer (two blanks per level, "key": value, empty
// containers as [] and {}) with the shared float texts.
//
// Reading: a document tree that keeps members in file order, duplicates
// included, and number kinds as written, and record readers that fail with
// fixed texts: "missing field `x`", "duplicate field `x`", "invalid type:
// string \"a\", expected u32", "invalid length 1, expected struct Asset with
// 3 elements". A record may be written as an object or as an array of its
// values in field order.

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace base::json {

// ---- writing ----

class Writer {
public:
    // indent 0 writes everything on one line without blanks.
    explicit Writer(int indent = 2) : indent_(indent) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view k);

    void null();
    void boolean(bool v);
    void f32(float v);  // non-finite values as null
    void f64(double v);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void string(std::string_view v);
    // An already formatted value text, written as is.
    void raw(std::string_view text);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void open(char c);
    void close(char c);
    void before_value();
    void newline();

    struct Level {
        bool any = false;
    };
    std::string out_;
    std::vector<Level> stack_;
    int indent_;
    bool after_key_ = false;
};

std::string quote(std::string_view s);

// ---- reading ----

struct Value {
    enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool b = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string s;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    bool is_null() const { return kind == Kind::Null; }
    bool is_number() const { return kind == Kind::Unsigned || kind == Kind::Signed || kind == Kind::Float; }
};

// What one document may hold, checked while it is read, so a hostile file
// fails before its tree grows: an array of more than `max_array_items`
// items fails with `long_array`, a document of more than `max_values` values
// (containers and scalars alike) with `many_values`.
struct ParseLimits {
    std::size_t max_array_items = std::numeric_limits<std::size_t>::max();
    std::string_view long_array = "array is too long";
    std::size_t max_values = std::numeric_limits<std::size_t>::max();
    std::string_view many_values = "document holds too many values";
};

// Exactly one value with nothing but white space after it. Nesting deeper
// than 128 levels is refused.
Result<Value> parse(std::string_view text, const ParseLimits& limits = {});

// "string \"a\"", "integer `5`", "map", ...: what a value is, for messages.
std::string describe(const Value& v);
Error invalid_type(const Value& v, std::string_view expected);

Result<std::uint64_t> as_u64(const Value& v);
Result<std::uint32_t> as_u32(const Value& v);
Result<std::uint16_t> as_u16(const Value& v);
Result<std::uint8_t> as_u8(const Value& v);
Result<std::int64_t> as_i64(const Value& v);
Result<std::int32_t> as_i32(const Value& v);
Result<double> as_f64(const Value& v);
Result<float> as_f32(const Value& v);
Result<bool> as_bool(const Value& v);
Result<std::string> as_string(const Value& v);

// A unit enum written as its variant name; returns the variant's index.
Result<std::size_t> as_enum(const Value& v, std::string_view enum_name,
                            std::span<const std::string_view> variants);

// The fields of one record, in the order of `keys`; nullptr for a field
// that is absent and optional. Required fields are the first `required`
// keys unless `all_required`. Object form: unknown keys are ignored,
// duplicates and missing required keys fail. Array form: values in key
// order; fewer than the required count fails, more than all keys fails.
struct FieldSpec {
    std::string_view struct_name;
    std::span<const std::string_view> keys;
    bool all_required = true;
};
Result<std::vector<const Value*>> record_fields(const Value& v, const FieldSpec& spec);

}  // namespace base::json
