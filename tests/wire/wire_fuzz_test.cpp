// Feeds the message decoders random and mutated inputs. Nothing may crash
// or read out of bounds (the sanitizer build runs this with a million
// inputs), every message that decodes must encode and decode to the same
// bytes again, and no decode may allocate much more than its input holds.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "samples.hpp"
#include "support/fuzz.hpp"
#include "wire/messages.hpp"

namespace {

using namespace dunevar::network;
using support::fuzz::Buf;
using support::fuzz::Rng;

// Per input byte, the most memory a decoded value may take: an empty text
// is one byte on the wire and a string object in memory.
constexpr std::size_t bytes_per_input_byte = 40;
constexpr std::size_t allocation_slack = 4096;  // error texts and small lists

// Bytes that sit on the edges of the encoding: bools, varint markers.
constexpr std::uint8_t edge_bytes[] = {0, 1, 2, 3, 4, 5, 12, 13, 31, 32, 0x7F, 0x80, 0xC3, 0xED, 0xF4,
                                       250, 251, 252, 253, 254, 255};
// Forged counts and lengths: a million, and the largest a varint holds.
const Buf forged_counts[] = {{0xFC, 0x40, 0x42, 0x0F, 0x00}, {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}};
const support::fuzz::Mutations wire_mutations{edge_bytes, forged_counts};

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

Buf random_input(Rng& rng) {
    Buf b = support::fuzz::random_bytes(rng, rng.below(rng.below(8) == 0 ? 2048 : 64));
    // Mostly a real variant index, so the fields behind it are reached.
    if (!b.empty() && rng.below(4) != 0) b[0] = static_cast<std::uint8_t>(rng.below(32));
    return b;
}

template <class M>
void check_decode(const Buf& in) {
    std::size_t allocated = 0;
    auto decoded = [&] {
        support::fuzz::AllocationMeter meter;
        auto out = decode_message<M>(in);
        allocated = meter.bytes();
        return out;
    }();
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
            support::fuzz::mutate(in, rng, pool, wire_mutations);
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
