#pragma once
// Reading the library's records from JSON: the fields of one record located
// by name (or by position in the array form), each read with an error that
// names the member's full path, e.g. "field `wheels[2].tire_radius`".

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace wheelbase::json_fields {

using base::json::Value;

struct Fields {
    std::vector<const Value*> values;  // nullptr for an absent optional member
    std::span<const std::string_view> keys;
    std::string prefix;  // path of the record followed by ".", or empty at the top

    bool has(std::size_t i) const { return values[i] != nullptr; }
    const Value& at(std::size_t i) const { return *values[i]; }
    std::string path(std::size_t i) const { return prefix + std::string(keys[i]); }
};

// `path` names the record itself ("" for the document's top level). With
// `all_required` false, only the first `required` keys must be present.
base::Result<Fields> open_record(const Value& v, std::string_view struct_name,
                                 std::span<const std::string_view> keys, std::string_view path,
                                 bool all_required = true);

// Adds "field `path`" to an error of reading that member.
template <typename T>
base::Result<T> at_field(base::Result<T> r, const std::string& path) {
    if (r.ok() || path.empty()) return r;
    return std::move(r).context("field `{}`", path);
}

// A finite 32-bit float: JSON has no NaN or infinity, and a number beyond the
// float range is refused rather than read as infinity.
base::Result<float> finite_f32(const Value& v);

base::Result<float> f32(const Fields& f, std::size_t i);
base::Result<bool> boolean(const Fields& f, std::size_t i);
base::Result<std::optional<float>> optional_f32(const Fields& f, std::size_t i);
base::Result<std::optional<bool>> optional_bool(const Fields& f, std::size_t i);

}  // namespace wheelbase::json_fields
