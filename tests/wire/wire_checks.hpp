#pragma once
// Encoding and decoding of single values without a byte bound, for tests
// of the wire forms.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wire/wire.hpp"

namespace wire_checks {

using Buf = std::vector<std::uint8_t>;

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

template <class T>
Buf encode(const T& v) {
    auto out = dunevar::network::encode_value(v, no_limit);
    EXPECT_TRUE(out.ok());
    return out.ok() ? *out : Buf{};
}

// The error text of decoding `in` as a T, or "decoded".
template <class T>
std::string decode_error(const Buf& in) {
    auto r = dunevar::network::decode_value<T>(in, no_limit);
    return r.ok() ? std::string("decoded") : r.error().short_form();
}

template <class T>
T round_trip(const T& v) {
    auto back = dunevar::network::decode_value<T>(encode(v), no_limit);
    EXPECT_TRUE(back.ok()) << (back.ok() ? "" : back.error().short_form());
    return back.ok() ? *back : T{};
}

}  // namespace wire_checks
