// Feeds the message decoders random and mutated inputs. Nothing may crash
// or read out of bounds (the sanitizer build runs this with a million
// inputs), every message that decodes must encode and decode to the same
// bytes again, and no decode may allocate much more than its input holds.

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "network/messages.hpp"
#include "samples.hpp"

#ifndef DUNEVAR_FUZZ_ITERATIONS
#define DUNEVAR_FUZZ_ITERATIONS 100000
#endif

namespace {

thread_local bool counting = false;
thread_local std::size_t allocated = 0;

void* allocate(std::size_t n) {
    if (counting) allocated += n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace dunevar::network;
using Buf = std::vector<std::uint8_t>;

// Per input byte, the most memory a decoded value may take: an empty text
// is one byte on the wire and a string object in memory.
constexpr std::size_t bytes_per_input_byte = 40;
constexpr std::size_t allocation_slack = 4096;  // error texts and small lists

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

private:
    std::uint64_t s_;
};

// Bytes that sit on the edges of the encoding: bools, varint markers.
constexpr std::uint8_t edge_bytes[] = {0, 1, 2, 3, 4, 5, 12, 13, 31, 32, 0x7F, 0x80, 0xC3, 0xED, 0xF4,
                                       250, 251, 252, 253, 254, 255};

std::vector<Buf> seeds() {
    std::vector<Buf> out;
    for (const auto& m : samples::every_client_message()) out.push_back(*encode_message(m));
    for (const auto& m : samples::every_server_message()) out.push_back(*encode_message(m));
    Snapshot empty;
    out.push_back(*encode_message(ServerMessage(server::Snapshot{empty})));
    for (std::size_t karts = 1; karts <= 3; ++karts)
        out.push_back(*encode_message(ServerMessage(server::Snapshot{samples::race_snapshot(karts)})));
    return out;
}

void mutate(Buf& b, Rng& rng, const std::vector<Buf>& pool) {
    const std::size_t rounds = rng.below(2) ? 1 : 2 + rng.below(3);
    for (std::size_t r = 0; r < rounds; ++r) {
        const std::size_t at = rng.below(b.size() + 1);
        switch (rng.below(8)) {
            case 0:
                if (!b.empty()) b[rng.below(b.size())] ^= static_cast<std::uint8_t>(1u << rng.below(8));
                break;
            case 1:
                if (!b.empty()) b[rng.below(b.size())] = edge_bytes[rng.below(std::size(edge_bytes))];
                break;
            case 2:
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), rng.byte());
                break;
            case 3: {  // cut a range out
                const std::size_t n = std::min(b.size() - std::min(at, b.size()), rng.below(16) + 1);
                if (at < b.size()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                                           b.begin() + static_cast<std::ptrdiff_t>(at + n));
                break;
            }
            case 4:
                b.resize(rng.below(b.size() + 1));
                break;
            case 5: {  // a forged count or length
                const Buf count = rng.below(2) ? Buf{0xFC, 0x40, 0x42, 0x0F, 0x00}
                                               : Buf{0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), count.begin(), count.end());
                break;
            }
            case 6: {  // splice in part of another message
                const Buf& other = pool[rng.below(pool.size())];
                const std::size_t from = rng.below(other.size());
                const std::size_t n = std::min(other.size() - from, rng.below(64) + 1);
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.begin() + static_cast<std::ptrdiff_t>(from + n));
                break;
            }
            default:
                b.push_back(rng.byte());
                break;
        }
    }
}

Buf random_input(Rng& rng) {
    Buf b(rng.below(rng.below(8) == 0 ? 2048 : 64));
    for (auto& x : b) x = rng.byte();
    // Mostly a real variant index, so the fields behind it are reached.
    if (!b.empty() && rng.below(4) != 0) b[0] = static_cast<std::uint8_t>(rng.below(32));
    return b;
}

template <class M>
void check_decode(const Buf& in) {
    allocated = 0;
    counting = true;
    auto decoded = decode_message<M>(in);
    counting = false;
    ASSERT_LE(allocated, bytes_per_input_byte * in.size() + allocation_slack) << "input of " << in.size() << " bytes";
    if (!decoded.ok()) return;
    // Shortest forms never take more bytes than the input did.
    auto again = encode_message(*decoded);
    ASSERT_TRUE(again.ok());
    ASSERT_LE(again->size(), in.size());
    auto redecoded = decode_message<M>(*again);
    ASSERT_TRUE(redecoded.ok()) << redecoded.error().short_form();
    auto third = encode_message(*redecoded);
    ASSERT_TRUE(third.ok());
    ASSERT_EQ(*third, *again);
}

TEST(WireFuzz, DecodersSurviveRandomAndMutatedInput) {
    const std::vector<Buf> pool = seeds();
    Rng rng(0x44554E4556415202ull);
    std::size_t decoded = 0;
    for (std::size_t i = 0; i < DUNEVAR_FUZZ_ITERATIONS; ++i) {
        Buf in;
        if (rng.below(4) == 0) {
            in = random_input(rng);
        } else {
            in = pool[rng.below(pool.size())];
            mutate(in, rng, pool);
        }
        check_decode<ClientMessage>(in);
        check_decode<ServerMessage>(in);
        if (decode_message<ClientMessage>(in).ok() || decode_message<ServerMessage>(in).ok()) ++decoded;
        if (i % 8 == 0) {
            const auto room = rng.below(3) ? std::optional<std::uint64_t>(rng.below(400)) : std::nullopt;
            auto wrapped = wrap_for_room(room, in);
            if (wrapped.ok() && *wrapped != in) {
                ASSERT_TRUE(decode_message<ClientMessage>(*wrapped).ok());
            }
        }
        if (HasFatalFailure()) {
            ADD_FAILURE() << "input " << i << ": " << ::testing::PrintToString(in);
            return;
        }
    }
    // The mutations must leave enough inputs whole to reach past the checks.
    EXPECT_GT(decoded, DUNEVAR_FUZZ_ITERATIONS / 50);
}

}  // namespace
