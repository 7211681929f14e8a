#pragma once
// What the fuzz tests share: a small deterministic generator, byte
// mutations, and an allocation meter. A test program that uses the meter has
// operator new replaced by one that counts the bytes the metering thread
// allocates, so each test can bound the memory one input may cost.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "world/elements.hpp"

// The build's input count (dunevar_fuzz_test sets it); the plain count when
// a program is built without it.
#ifndef DUNEVAR_FUZZ_ITERATIONS
#define DUNEVAR_FUZZ_ITERATIONS 100000
#endif

namespace support::fuzz {

using Buf = std::vector<std::uint8_t>;

// The inputs a test runs: `share` parts in 100,000 of the build's configured
// count (DUNEVAR_FUZZ_ITERATIONS: 100,000 in the plain build, ten times more
// in the sanitizer build), so a test whose inputs cost more runs fewer of
// them. At least 10.
constexpr std::size_t scaled_iterations(std::size_t configured, std::size_t share) {
    const std::size_t n = configured / 100000 * share + configured % 100000 * share / 100000;
    return n < 10 ? 10 : n;
}

// splitmix64: the same inputs on every run.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
    bool one_in(std::size_t n) { return below(n) == 0; }

private:
    std::uint64_t s_;
};

// What a format's mutations write besides random bytes.
struct Mutations {
    std::span<const std::uint8_t> edge_bytes;  // values on the edges of its fields
    std::span<const Buf> forged;               // runs such as forged counts, lengths or offsets
};

// One, or two to four, edits of `b`: a flipped bit, an edge byte, an inserted
// byte, a cut range, a truncation, an inserted forged run, a splice from
// `pool`, or a byte appended.
void mutate(Buf& b, Rng& rng, std::span<const Buf> pool, const Mutations& m);

// The same edits that keep every byte in place (for data addressed by
// offset, such as a cartridge image): flipped bits, edge bytes, random bytes
// and forged runs written over `region`.
void mutate_in_place(std::span<std::uint8_t> region, Rng& rng, const Mutations& m);

// `size` random bytes.
Buf random_bytes(Rng& rng, std::size_t size);

// The bytes a decoded model holds in vertices, normals and texels.
std::size_t model_bytes(const dunevar::world::DecodedModel& model);

// Counts what the calling thread allocates with operator new while it lives.
class AllocationMeter {
public:
    AllocationMeter();
    ~AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;

    std::size_t bytes() const;
};

}  // namespace support::fuzz
