/*
 * Writes JSON text piece by piece and reads JSON text into a checked Value tree. When writing,
 * keys, containers and scalars pass through before_value, which uses a stack of open levels to
 * place commas and line breaks. When reading, parse feeds parser events to a TreeBuilder, which
 * enforces the limits while the tree grows. The as_ readers and record_fields then turn its values
 * into plain types or failed Results, with describe wording what was found.
 */
#include "base/json.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace base::json {

// ---- writing ----

std::string quote(std::string_view s) {
    std::string out;
    // Room for the text and its two quotes; escapes may still make the string grow.
    out.reserve(s.size() + 2);
    out += '"';
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative below and get escaped;
    // they are copied unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20)
                    out += fmt::format("\\u{:04x}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

void Writer::newline() {
    if (indent_ == 0) return;
    out_ += '\n';
    // Indentation follows the number of open levels: two open containers at indent 2 give four
    // blanks.
    out_.append(stack_.size() * static_cast<std::size_t>(indent_), ' ');
}

void Writer::before_value() {
    // A value right after its key stays on the key's line; the comma and line break were already
    // written before the key.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    // The first entry of a container gets no comma, and later ones put it before themselves, so
    // none is left trailing.
    if (stack_.back().any) out_ += ',';
    stack_.back().any = true;
    newline();
}

void Writer::key(std::string_view k) {
    before_value();
    out_ += quote(k);
    out_ += indent_ == 0 ? ":" : ": ";
    // Set after before_value has run for the key itself, so that the next value skips its
    // separator.
    after_key_ = true;
}

void Writer::open(char c) {
    // Runs before the push, so the comma and indentation belong to the enclosing level and not to
    // the new one.
    before_value();
    out_ += c;
    stack_.push_back({});
}

void Writer::close(char c) {
    // Needs an open container. The level is popped before the line break, so the closing bracket
    // lines up with the line that opened it; an empty container gets no break and stays [] or {}.
    const bool any = stack_.back().any;
    stack_.pop_back();
    if (any) newline();
    out_ += c;
}

void Writer::null() { raw("null"); }
void Writer::boolean(bool v) { raw(v ? "true" : "false"); }
void Writer::f32(float v) { raw(json_f32(v)); }
void Writer::f64(double v) { raw(json_f64(v)); }
void Writer::u64(std::uint64_t v) { raw(std::to_string(v)); }
void Writer::i64(std::int64_t v) { raw(std::to_string(v)); }
// raw does no escaping, so the text has to be quoted first.
void Writer::string(std::string_view v) { raw(quote(v)); }
void Writer::raw(std::string_view text) {
    before_value();
    out_ += text;
}

// ---- reading ----

namespace {

// Counts open containers: the 128th may open, one more inside it is refused.
constexpr std::size_t max_depth = 128;

// Builds a Value tree from parser events without recursion, keeping
// duplicate keys and member order.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(const ParseLimits& limits) : limits_(limits) {}

    Value root;
    std::string error;

    bool null() override { return put(Value{}); }
    bool boolean(bool v) override {
        Value x;
        x.kind = Value::Kind::Bool;
        x.b = v;
        return put(std::move(x));
    }
    bool number_integer(number_integer_t v) override {
        Value x;
        // Non-negative numbers are stored as Unsigned whichever event brings them, so Signed means
        // negative. as_integer relies on this.
        if (v >= 0) {
            x.kind = Value::Kind::Unsigned;
            x.u = static_cast<std::uint64_t>(v);
        } else {
            x.kind = Value::Kind::Signed;
            x.i = v;
        }
        return put(std::move(x));
    }
    bool number_unsigned(number_unsigned_t v) override {
        Value x;
        x.kind = Value::Kind::Unsigned;
        x.u = v;
        return put(std::move(x));
    }
    bool number_float(number_float_t v, const string_t&) override {
        Value x;
        x.kind = Value::Kind::Float;
        x.f = v;
        return put(std::move(x));
    }
    bool string(string_t& v) override {
        Value x;
        x.kind = Value::Kind::String;
        x.s = std::move(v);
        return put(std::move(x));
    }
    bool binary(binary_t&) override {
        error = "binary values are not JSON";
        return false;
    }
    bool start_object(std::size_t) override {
        Value x;
        x.kind = Value::Kind::Object;
        return open(std::move(x));
    }
    bool key(string_t& k) override {
        // One slot is enough: in {"a":{"b":1}} the key a is used up when the inner object is
        // inserted, before b arrives.
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Value x;
        x.kind = Value::Kind::Array;
        return open(std::move(x));
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // The library prefixes its messages with "[json.exception.x.y] ".
        std::string_view m = ex.what();
        // Cuts after the first "] " only if the message begins with a bracket. The npos test comes
        // first, so front() is not called on an empty message.
        if (auto p = m.find("] "); p != std::string_view::npos && m.front() == '[') m.remove_prefix(p + 2);
        error = std::string(m);
        return false;
    }

private:
    bool put(Value v) { return insert(std::move(v)) != nullptr; }
    // Null, with `error` set, when the value breaks a limit.
    Value* insert(Value v) {
        // Counted before the value is stored, so with max_values 3 the fourth value fails. Member
        // keys are not counted.
        if (++values_ > limits_.max_values) {
            error = std::string(limits_.many_values);
            return nullptr;
        }
        // With no container open, the value is the document itself.
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Value& parent = *stack_.back();
        if (parent.kind == Value::Kind::Array) {
            if (parent.items.size() >= limits_.max_array_items) {
                error = std::string(limits_.long_array);
                return nullptr;
            }
            parent.items.push_back(std::move(v));
            return &parent.items.back();
        }
        // Members are appended without a search for the same key; record_fields later finds
        // duplicates by walking them all.
        parent.members.emplace_back(std::move(pending_key_), std::move(v));
        return &parent.members.back().second;
    }
    bool open(Value v) {
        if (stack_.size() >= max_depth) {
            error = "recursion limit exceeded";
            return false;
        }
        // Inserted first, then pushed: the stack must point at the container's place in the tree,
        // not at the local v, which has been moved from.
        Value* opened = insert(std::move(v));
        if (!opened) return false;
        stack_.push_back(opened);
        return true;
    }

    // Held by reference, so the limits must outlive the builder; in parse they last for the whole
    // call.
    const ParseLimits& limits_;
    std::size_t values_ = 0;

    // Open containers, innermost last. A container's vector only grows while
    // it is the innermost one, so the pointers to its ancestors stay valid.
    std::vector<Value*> stack_;
    std::string pending_key_;
};

}  // namespace

Result<Value> parse(std::string_view text, const ParseLimits& limits) {
    TreeBuilder b(limits);
    bool ok = false;
    try {
        // The final true makes anything but white space after the value an error. A handler that
        // returns false stops the parser and makes this false too.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& e) {
        return Error(e.what());
    }
    // A broken limit or a syntax error has left its text in b.error; the fixed text covers a stop
    // without one.
    if (!ok) return Error(b.error.empty() ? std::string("invalid JSON") : b.error);
    return std::move(b.root);
}

}  // namespace base::json

namespace base::json {

std::string describe(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return fmt::format("boolean `{}`", v.b);
        case Value::Kind::Unsigned: return fmt::format("integer `{}`", v.u);
        case Value::Kind::Signed: return fmt::format("integer `{}`", v.i);
        case Value::Kind::Float: return fmt::format("floating point `{}`", debug_f64(v.f));
        // Quoted with escapes, so a string holding line breaks still gives a one-line message.
        case Value::Kind::String: return fmt::format("string {}", quote(v.s));
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    return "value";
}

// Gives a plain Error, which readers of different result types can all return.
Error invalid_type(const Value& v, std::string_view expected) {
    return fail("invalid type: {}, expected {}", describe(v), expected);
}

namespace {

template <typename I>
Result<I> as_integer(const Value& v, std::string_view name) {
    if (v.kind == Value::Kind::Unsigned) {
        // Compared in 64 bits before narrowing: 300 read as u8 exceeds 255 and fails instead of
        // wrapping to 44.
        if (v.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
            return fail("invalid value: integer `{}`, expected {}", v.u, name);
        return static_cast<I>(v.u);
    }
    if (v.kind == Value::Kind::Signed) {
        // Signed values are negative here, so an unsigned target refuses them without a range
        // check.
        if constexpr (std::is_unsigned_v<I>) {
            return fail("invalid value: integer `{}`, expected {}", v.i, name);
        } else {
            // The upper bound needs no test, as a negative value cannot exceed it.
            if (v.i < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
                return fail("invalid value: integer `{}`, expected {}", v.i, name);
            return static_cast<I>(v.i);
        }
    }
    return invalid_type(v, name);
}

}  // namespace

Result<std::uint64_t> as_u64(const Value& v) { return as_integer<std::uint64_t>(v, "u64"); }
Result<std::uint32_t> as_u32(const Value& v) { return as_integer<std::uint32_t>(v, "u32"); }
Result<std::uint16_t> as_u16(const Value& v) { return as_integer<std::uint16_t>(v, "u16"); }
Result<std::uint8_t> as_u8(const Value& v) { return as_integer<std::uint8_t>(v, "u8"); }
Result<std::int64_t> as_i64(const Value& v) { return as_integer<std::int64_t>(v, "i64"); }
Result<std::int32_t> as_i32(const Value& v) { return as_integer<std::int32_t>(v, "i32"); }

// Accepts integers as well, so 1 and 1.0 both read. Integers beyond 2^53 may be rounded:
// 9007199254740993 becomes 9007199254740992.
Result<double> as_f64(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Unsigned: return static_cast<double>(v.u);
        case Value::Kind::Signed: return static_cast<double>(v.i);
        case Value::Kind::Float: return v.f;
        default: return invalid_type(v, "f64");
    }
}

Result<float> as_f32(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Unsigned: return static_cast<float>(v.u);
        case Value::Kind::Signed: return static_cast<float>(v.i);
        // For example, 1e39 reads as infinity and -1e39 as negative infinity. Values already
        // infinite or NaN skip the test and go through the plain cast.
        case Value::Kind::Float:
            // Out-of-range doubles become infinities rather than undefined casts.
            if (std::fabs(v.f) > std::numeric_limits<float>::max() && std::isfinite(v.f))
                return v.f < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
            return static_cast<float>(v.f);
        default: return invalid_type(v, "f32");
    }
}

Result<bool> as_bool(const Value& v) {
    if (v.kind != Value::Kind::Bool) return invalid_type(v, "a boolean");
    return v.b;
}

Result<std::string> as_string(const Value& v) {
    if (v.kind != Value::Kind::String) return invalid_type(v, "a string");
    return v.s;
}

// The index follows the order of variants, so callers must keep that list in step with their enum.
// Matching is exact, including case.
Result<std::size_t> as_enum(const Value& v, std::string_view enum_name,
                            std::span<const std::string_view> variants) {
    if (v.kind != Value::Kind::String) return invalid_type(v, fmt::format("enum {}", enum_name));
    for (std::size_t i = 0; i < variants.size(); ++i)
        if (variants[i] == v.s) return i;
    std::string expected;
    for (std::size_t i = 0; i < variants.size(); ++i)
        expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", variants[i]);
    return fail("unknown variant `{}`, expected one of {}", v.s, expected);
}

// The returned pointers lead into v, which must outlive them and stay unchanged.
Result<std::vector<const Value*>> record_fields(const Value& v, const FieldSpec& spec) {
    const std::size_t n = spec.keys.size();
    std::vector<const Value*> out(n, nullptr);
    // Without all_required no key is required, and an absent one stays nullptr.
    const std::size_t required = spec.all_required ? n : 0;
    if (v.kind == Value::Kind::Array) {
        if (v.items.size() < required || v.items.size() > n)
            return fail("invalid length {}, expected struct {} with {} elements", v.items.size(), spec.struct_name, n);
        // Values are matched by position; a shorter array leaves the remaining fields null.
        for (std::size_t i = 0; i < v.items.size(); ++i) out[i] = &v.items[i];
        return out;
    }
    if (v.kind != Value::Kind::Object) return invalid_type(v, fmt::format("struct {}", spec.struct_name));
    for (const auto& [k, member] : v.members) {
        for (std::size_t i = 0; i < n; ++i) {
            if (spec.keys[i] != k) continue;
            // A filled slot marks a key already seen. A member written as null also fills its
            // slot, so it counts as present.
            if (out[i]) return fail("duplicate field `{}`", k);
            out[i] = &member;
        }
    }
    for (std::size_t i = 0; i < required; ++i)
        if (!out[i]) return fail("missing field `{}`", spec.keys[i]);
    return out;
}

}  // namespace base::json
