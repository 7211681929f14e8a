/*
 * Locates a record's members once and then reads them by key index, attaching the member's path to
 * errors on the way out. open_record must come first, since the readers work on the Fields it
 * returns.
 */
#include "wheelbase/json_fields.hpp"

#include <cmath>

namespace wheelbase::json_fields {

base::Result<Fields> open_record(const Value& v, std::string_view struct_name,
                                 std::span<const std::string_view> keys, std::string_view path,
                                 bool all_required) {
    base::json::FieldSpec spec{struct_name, keys, all_required};
    auto located = at_field(base::json::record_fields(v, spec), std::string(path));
    if (!located.ok()) return located.take_error();
    // The keys are held as a span, not copied, so the caller's array must outlive the Fields. Path
    // "wheels[2]" becomes the prefix "wheels[2].".
    Fields f{std::move(*located), keys, path.empty() ? std::string() : std::string(path) + "."};
    return f;
}

base::Result<float> finite_f32(const Value& v) {
    auto r = base::json::as_f32(v);
    if (!r.ok()) return r;
    if (!std::isfinite(*r))
        return base::fail("invalid value: {}, expected a finite f32", base::json::describe(v));
    return r;
}

base::Result<float> f32(const Fields& f, std::size_t i) { return at_field(finite_f32(f.at(i)), f.path(i)); }

base::Result<bool> boolean(const Fields& f, std::size_t i) {
    return at_field(base::json::as_bool(f.at(i)), f.path(i));
}

base::Result<std::optional<float>> optional_f32(const Fields& f, std::size_t i) {
    // Absent and null both read as empty; has must be tested first, because at dereferences the
    // pointer.
    if (!f.has(i) || f.at(i).is_null()) return std::optional<float>();
    TRY_ASSIGN(const float v, f32(f, i));
    return std::optional<float>(v);
}

base::Result<std::optional<bool>> optional_bool(const Fields& f, std::size_t i) {
    if (!f.has(i) || f.at(i).is_null()) return std::optional<bool>();
    TRY_ASSIGN(const bool v, boolean(f, i));
    return std::optional<bool>(v);
}

}  // namespace wheelbase::json_fields
