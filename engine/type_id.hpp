#pragma once
// Small dense numbers for component and resource types, so the world finds a
// type's storage by indexing a vector instead of hashing.

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace engine {

using TypeId = std::uint32_t;

namespace detail {
TypeId next_type_id();

template <typename T>
TypeId type_id_of() {
    static const TypeId id = next_type_id();
    return id;
}

template <typename T>
constexpr std::string_view raw_type_name() {
#if defined(_MSC_VER)
    return __FUNCSIG__;
#else
    return __PRETTY_FUNCTION__;
#endif
}
}  // namespace detail

// The same number for T, const T and volatile T; stable for the whole run.
template <typename T>
TypeId type_id() {
    return detail::type_id_of<std::remove_cv_t<T>>();
}

// The type's name as the compiler writes it; for messages and system names.
template <typename T>
constexpr std::string_view type_name() {
    constexpr std::string_view full = detail::raw_type_name<T>();
#if defined(_MSC_VER)
    constexpr std::string_view open = "raw_type_name<";
    constexpr auto start = full.find(open) + open.size();
    constexpr auto end = full.rfind(">(void)");
#else
    // "... [with T = Name; std::string_view = ...]" or "... [T = Name]"
    constexpr std::string_view open = "T = ";
    constexpr auto start = full.find(open) + open.size();
    constexpr auto semicolon = full.find("; ", start);
    constexpr auto end = semicolon != std::string_view::npos ? semicolon : full.rfind(']');
#endif
    return full.substr(start, end - start);
}

}  // namespace engine
