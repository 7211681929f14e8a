#pragma once
// The compact binary encoding of every network message and of the room
// checkpoint. No names, tags or record lengths travel: both ends walk the
// same field lists. Integers wider than a byte are varints, floats are raw
// little-endian, an enum is its variant index and then that variant's fields.
//
// Each record lists its fields once, in a `fields(pass, value)` function next
// to the record; the three passes below (size, write, read) walk those lists,
// so the bytes a pass counts are exactly the bytes the next one writes.

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "base/bytes.hpp"
#include "base/result.hpp"

namespace dunevar::network {

using base::Bytes;

// The largest encoded network message, in either direction.
inline constexpr std::size_t MESSAGE_LIMIT = 0x20000;

// Number of variants of a plain enum on the wire; every wire enum sets it.
template <class E>
inline constexpr std::uint64_t wire_variants = 0;

// `RecordOf<Held> T` accepts Held and const Held, so one field list serves
// the reading pass (mutable) and the counting and writing passes (const).
template <class T, class R>
concept RecordOf = std::same_as<std::remove_const_t<T>, R>;

template <class T, class... R>
concept OneOf = (std::same_as<std::remove_const_t<T>, R> || ...);

// The passes' per-primitive steps run a few hundred times per snapshot;
// they must not turn into calls.
#if defined(__GNUC__)
#define DUNEVAR_WIRE_INLINE [[gnu::always_inline]] inline
#else
#define DUNEVAR_WIRE_INLINE inline
#endif

// Bytes a varint of this value takes.
constexpr std::size_t varint_size(std::uint64_t v) {
    return v < 251 ? 1 : v <= 0xFFFF ? 3 : v <= 0xFFFFFFFF ? 5 : 9;
}

namespace detail {
template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_variant : std::false_type {};
template <class... T> struct is_variant<std::variant<T...>> : std::true_type {};
template <class T> struct is_byte_array : std::false_type {};
template <std::size_t N> struct is_byte_array<std::array<std::uint8_t, N>> : std::true_type {};
}  // namespace detail

// Walks one value with a pass: primitives and containers here, records
// through their own `fields` function (found next to the record).
template <class P, class T>
DUNEVAR_WIRE_INLINE void walk(P& p, T& v) {
    using V = std::remove_const_t<T>;
    if constexpr (std::is_same_v<V, bool>) p.boolean(v);
    else if constexpr (std::is_same_v<V, std::uint8_t>) p.byte(v);
    else if constexpr (std::is_same_v<V, std::uint16_t> || std::is_same_v<V, std::uint32_t> ||
                       std::is_same_v<V, std::uint64_t>) p.varint(v);
    else if constexpr (std::is_same_v<V, float>) p.f32(v);
    else if constexpr (std::is_same_v<V, std::string>) p.string(v);
    else if constexpr (std::is_same_v<V, glm::vec3>) { p.f32(v.x); p.f32(v.y); p.f32(v.z); }
    else if constexpr (std::is_enum_v<V>) {
        static_assert(wire_variants<V> > 0, "wire enum without a variant count");
        p.enumeration(v);
    }
    else if constexpr (detail::is_vector<V>::value) p.list(v);
    else if constexpr (detail::is_optional<V>::value) p.optional(v);
    else if constexpr (detail::is_variant<V>::value) p.variant(v);
    else if constexpr (detail::is_byte_array<V>::value) p.raw(v);
    else if constexpr (std::is_empty_v<V>) {}  // a variant without fields
    else fields(p, v);
}

template <class P, class... F>
DUNEVAR_WIRE_INLINE void walk_all(P& p, F&... f) {
    (walk(p, f), ...);
}

// The fewest bytes a value of T can take: sizes a list count can be checked
// against before anything is stored. Lists, texts, optional values and enum
// payloads count as their shortest form.
class MinSizePass {
public:
    void boolean(bool) { n_ += 1; }
    void byte(std::uint8_t) { n_ += 1; }
    void varint(std::uint64_t) { n_ += 1; }
    void f32(float) { n_ += 4; }
    void string(const std::string&) { n_ += 1; }
    template <class E> void enumeration(E) { n_ += 1; }
    template <class T> void list(const std::vector<T>&) { n_ += 1; }
    template <class T> void optional(const std::optional<T>&) { n_ += 1; }
    template <class... A> void variant(const std::variant<A...>&) { n_ += 1; }
    template <std::size_t N> void raw(const std::array<std::uint8_t, N>&) { n_ += N; }
    std::size_t total() const { return n_; }

private:
    std::size_t n_ = 0;
};

template <class T>
std::size_t min_wire_size() {
    static const std::size_t n = [] {
        MinSizePass p;
        const T v{};
        walk(p, v);
        return std::max<std::size_t>(p.total(), 1);
    }();
    return n;
}

// The compound forms shared by the two passes that walk a finished value.
template <class Derived>
class EmitPass {
public:
    void string(const std::string& s) {
        self().varint(s.size());
        self().bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    template <class E> void enumeration(E e) {
        self().varint(static_cast<std::uint64_t>(e));
    }
    template <class T> void list(const std::vector<T>& v) {
        self().varint(v.size());
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            self().bytes(v.data(), v.size());
        } else {
            for (const T& e : v) {
                if (!self().ok()) return;
                walk(self(), e);
            }
        }
    }
    template <class T> void optional(const std::optional<T>& o) {
        self().byte(o ? 1 : 0);
        if (o) walk(self(), *o);
    }
    template <class... A> void variant(const std::variant<A...>& v) {
        assert(!v.valueless_by_exception());
        self().varint(v.index());
        std::visit([this](const auto& alt) { walk(self(), alt); }, v);
    }
    template <std::size_t N> void raw(const std::array<std::uint8_t, N>& a) {
        self().bytes(a.data(), N);
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

// Size pass: counts the encoded bytes against a budget and fails as soon as
// one primitive does not fit. A value of exactly the budget fits.
class SizePass : public EmitPass<SizePass> {
public:
    explicit SizePass(std::size_t budget) : left_(budget) {}

    DUNEVAR_WIRE_INLINE void boolean(bool) { add(1); }
    DUNEVAR_WIRE_INLINE void byte(std::uint8_t) { add(1); }
    DUNEVAR_WIRE_INLINE void varint(std::uint64_t v) { add(varint_size(v)); }
    DUNEVAR_WIRE_INLINE void f32(float) { add(4); }
    DUNEVAR_WIRE_INLINE void bytes(const std::uint8_t*, std::size_t n) { add(n); }

    bool ok() const { return !failed_; }
    std::size_t total() const { return total_; }

private:
    DUNEVAR_WIRE_INLINE void add(std::size_t n) {
        if (n > left_) {
            failed_ = true;
            left_ = 0;
            return;
        }
        left_ -= n;
        total_ += n;
    }

    std::size_t left_;
    std::size_t total_ = 0;
    bool failed_ = false;
};

// Write pass: fills a buffer that the size pass has measured; it cannot run
// out once that pass succeeded.
class WritePass : public EmitPass<WritePass> {
public:
    explicit WritePass(std::span<std::uint8_t> out) : p_(out.data()), end_(out.data() + out.size()) {}

    DUNEVAR_WIRE_INLINE void boolean(bool b) { byte(b ? 1 : 0); }
    DUNEVAR_WIRE_INLINE void byte(std::uint8_t b) {
        room(1);
        *p_++ = b;
    }
    DUNEVAR_WIRE_INLINE void varint(std::uint64_t v) {
        if (v < 251) {
            byte(static_cast<std::uint8_t>(v));
        } else if (v <= 0xFFFF) {
            byte(251);
            le<2>(v);
        } else if (v <= 0xFFFFFFFF) {
            byte(252);
            le<4>(v);
        } else {
            byte(253);
            le<8>(v);
        }
    }
    DUNEVAR_WIRE_INLINE void f32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        le<4>(bits);
    }
    DUNEVAR_WIRE_INLINE void bytes(const std::uint8_t* src, std::size_t n) {
        room(n);
        if (n != 0) std::memcpy(p_, src, n);
        p_ += n;
    }

    bool ok() const { return true; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

private:
    void room(std::size_t n) const { assert(n <= static_cast<std::size_t>(end_ - p_) && "write pass outran its size pass"); }
    template <std::size_t N>
    DUNEVAR_WIRE_INLINE void le(std::uint64_t v) {
        room(N);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p_, &v, N);
        } else {
            for (std::size_t i = 0; i < N; ++i) p_[i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
        p_ += N;
    }

    std::uint8_t* p_;
    std::uint8_t* end_;
};

bool valid_utf8(Bytes text);

// Read pass: reads a value by its type from the front of the input. The
// first fault is kept and every later read yields zeros without consuming,
// so a value is read field by field and checked once at the end.
class ReadPass {
public:
    explicit ReadPass(Bytes in) : p_(in.data()), end_(in.data() + in.size()) {}

    DUNEVAR_WIRE_INLINE void boolean(bool& b) {
        const std::uint8_t v = take_byte();
        if (v > 1) return fail_bool(v);
        b = v == 1;
    }
    DUNEVAR_WIRE_INLINE void byte(std::uint8_t& b) { b = take_byte(); }
    DUNEVAR_WIRE_INLINE void varint(std::uint16_t& v) {
        const std::uint64_t x = take_varint();
        if (x > 0xFFFF) return fail_u16(x);
        v = static_cast<std::uint16_t>(x);
    }
    DUNEVAR_WIRE_INLINE void varint(std::uint32_t& v) {
        const std::uint64_t x = take_varint();
        if (x > 0xFFFFFFFF) return fail_u32(x);
        v = static_cast<std::uint32_t>(x);
    }
    DUNEVAR_WIRE_INLINE void varint(std::uint64_t& v) { v = take_varint(); }
    DUNEVAR_WIRE_INLINE void f32(float& f) {
        const std::uint32_t bits = static_cast<std::uint32_t>(take_le<4>());
        std::memcpy(&f, &bits, 4);
    }
    void string(std::string& s) {
        const std::uint64_t n = take_varint();
        if (failed_) return;
        if (n > left()) return fail_end();
        const Bytes text(p_, static_cast<std::size_t>(n));
        if (!valid_utf8(text)) return fail_utf8();
        s.assign(reinterpret_cast<const char*>(p_), text.size());
        p_ += text.size();
    }
    template <class E> void enumeration(E& e) {
        const std::uint64_t i = take_varint();
        if (failed_) return;
        if (i >= wire_variants<E>) return fail_variant(i, wire_variants<E>);
        e = static_cast<E>(i);
    }
    template <class T> void list(std::vector<T>& v) {
        const std::uint64_t n = take_varint();
        v.clear();
        if (failed_) return;
        // A count the remaining bytes cannot hold can only end at the end of
        // the input; saying so now keeps a forged count from reserving room.
        if (n > left() / min_wire_size<T>()) return fail_end();
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            v.assign(p_, p_ + n);
            p_ += n;
        } else {
            v.reserve(std::min<std::uint64_t>(n, reserve_cap / sizeof(T)));
            for (std::uint64_t i = 0; i < n && !failed_; ++i) {
                if constexpr (std::is_same_v<T, bool>) {
                    bool b = false;
                    boolean(b);
                    v.push_back(b);
                } else {
                    walk(*this, v.emplace_back());
                }
            }
        }
    }
    template <class T> void optional(std::optional<T>& o) {
        const std::uint8_t tag = take_byte();
        o.reset();
        if (failed_) return;
        if (tag == 0) return;
        if (tag != 1) return fail_tag(tag);
        walk(*this, o.emplace());
    }
    template <class... A> void variant(std::variant<A...>& v) {
        const std::uint64_t i = take_varint();
        if (failed_) return;
        if (i >= sizeof...(A)) return fail_variant(i, sizeof...(A));
        read_alternative(v, static_cast<std::size_t>(i), std::index_sequence_for<A...>{});
    }
    template <std::size_t N> void raw(std::array<std::uint8_t, N>& a) {
        if (N > left()) return fail_end();
        std::memcpy(a.data(), p_, N);
        p_ += N;
    }

    bool ok() const { return !failed_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    // The first fault; only after a failed read.
    base::Error take_error();

private:
    // Storage reserved from a count before its elements arrive.
    static constexpr std::size_t reserve_cap = std::size_t(1) << 20;

    template <class V, std::size_t... I>
    void read_alternative(V& v, std::size_t i, std::index_sequence<I...>) {
        using Read = void (*)(ReadPass&, V&);
        static constexpr Read table[] = {[](ReadPass& p, V& var) { walk(p, var.template emplace<I>()); }...};
        table[i](*this, v);
    }

    DUNEVAR_WIRE_INLINE std::uint8_t take_byte() {
        if (p_ == end_) {
            fail_end();
            return 0;
        }
        return *p_++;
    }
    template <std::size_t N>
    DUNEVAR_WIRE_INLINE std::uint64_t take_le() {
        if (N > left()) {
            fail_end();
            return 0;
        }
        std::uint64_t v = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, p_, N);
        } else {
            for (std::size_t i = 0; i < N; ++i) v |= std::uint64_t(p_[i]) << (8 * i);
        }
        p_ += N;
        return v;
    }
    DUNEVAR_WIRE_INLINE std::uint64_t take_varint() {
        const std::uint8_t m = take_byte();
        if (m < 251) return m;
        switch (m) {
            case 251: return take_le<2>();
            case 252: return take_le<4>();
            case 253: return take_le<8>();
            case 254: fail_u128(); return 0;
            default: fail_marker(m); return 0;
        }
    }

    // Cold paths: each records the first fault and stops the reading.
    void fail_end();
    void fail_bool(std::uint8_t b);
    void fail_tag(std::uint8_t b);
    void fail_u16(std::uint64_t v);
    void fail_u32(std::uint64_t v);
    void fail_u128();
    void fail_marker(std::uint8_t m);
    void fail_utf8();
    void fail_variant(std::uint64_t i, std::uint64_t count);
    void fail(base::Error e);

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    bool failed_ = false;
    std::optional<base::Error> error_;
};

base::Error size_limit_error();
base::Error trailing_bytes_error();

// Encodes one value within a byte bound: a size pass, one allocation of
// exactly the size, a write pass.
template <class T>
base::Result<std::vector<std::uint8_t>> encode_value(const T& value, std::size_t limit) {
    SizePass size(limit);
    walk(size, value);
    if (!size.ok()) return size_limit_error();
    std::vector<std::uint8_t> out(size.total());
    WritePass write(out);
    walk(write, value);
    assert(write.left() == 0 && "write pass and size pass disagree");
    return out;
}

// Decodes exactly one value from the whole input, which may hold at most
// `limit` bytes; a byte left over is an error.
template <class T>
base::Result<T> decode_value(Bytes in, std::size_t limit) {
    if (in.size() > limit) return size_limit_error();
    ReadPass read(in);
    T value{};
    walk(read, value);
    if (!read.ok()) return read.take_error();
    if (read.left() != 0) return trailing_bytes_error();
    return value;
}

}  // namespace dunevar::network
