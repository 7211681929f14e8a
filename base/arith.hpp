#pragma once
// Arithmetic with the exact edge rules the game's numbers rely on: casts
// that saturate instead of being undefined, Euclidean remainders, min/max
// that skip a NaN operand, and integer wrap-around on request.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace base {

// Float to integer: truncates toward zero, saturates at the type's range,
// NaN gives 0.
template <std::integral I, std::floating_point F>
constexpr I sat_cast(F v) {
    if (v != v) return 0;
    if (v <= static_cast<F>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    // The max of a wide type is not representable in F; anything at or past
    // 2^digits saturates.
    constexpr F limit = static_cast<F>(std::numeric_limits<I>::max());
    if (v >= limit) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

// Remainder with the sign of the divisor's magnitude: always in [0, |b|).
template <std::floating_point F>
F rem_euclid(F a, F b) {
    const F r = std::fmod(a, b);
    return r < 0 ? r + std::fabs(b) : r;
}

template <std::integral I>
constexpr I rem_euclid(I a, I b) {
    const I r = a % b;
    if constexpr (std::is_signed_v<I>) return r < 0 ? (b < 0 ? r - b : r + b) : r;
    return r;
}

template <std::integral I>
constexpr I div_euclid(I a, I b) {
    const I q = a / b;
    if constexpr (std::is_signed_v<I>) {
        if (a % b < 0) return b > 0 ? q - 1 : q + 1;
    }
    return q;
}

// max/min that return the other operand when one is NaN.
template <std::floating_point F>
constexpr F fmax_nan(F a, F b) {
    if (a != a) return b;
    if (b != b) return a;
    return a < b ? b : a;
}
template <std::floating_point F>
constexpr F fmin_nan(F a, F b) {
    if (a != a) return b;
    if (b != b) return a;
    return b < a ? b : a;
}

// Clamp that keeps a NaN value NaN; lo must not exceed hi.
template <std::floating_point F>
constexpr F clamp_keep_nan(F v, F lo, F hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// 1 for +0 and positive values, -1 for -0 and negative ones, NaN for NaN.
template <std::floating_point F>
F signum(F v) {
    if (v != v) return v;
    return std::copysign(F(1), v);
}

template <std::integral I>
constexpr I wrapping_add(I a, I b) {
    using U = std::make_unsigned_t<I>;
    return static_cast<I>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <std::integral I>
constexpr I wrapping_sub(I a, I b) {
    using U = std::make_unsigned_t<I>;
    return static_cast<I>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}
template <std::integral I>
constexpr I wrapping_mul(I a, I b) {
    using U = std::make_unsigned_t<I>;
    return static_cast<I>(static_cast<U>(static_cast<U>(a) * static_cast<U>(b)));
}

template <std::unsigned_integral U>
constexpr U saturating_sub(U a, U b) {
    return a > b ? a - b : 0;
}
template <std::unsigned_integral U>
constexpr U saturating_add(U a, U b) {
    const U s = a + b;
    return s < a ? std::numeric_limits<U>::max() : s;
}

}  // namespace base
