#include "rom/mio0.hpp"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "support/cartridge.hpp"

// Records the largest single allocation of this test program, so a test can
// show that a lying header does not make the decoder allocate what it claims.
namespace {
std::atomic<std::size_t> largest_allocation{0};
}  // namespace

void* operator new(std::size_t n) {
    std::size_t seen = largest_allocation.load(std::memory_order_relaxed);
    while (n > seen && !largest_allocation.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Replaced together with new, so sanitizer builds see matching pairs. GCC
// cannot tell that this free() pairs with the malloc() above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using dunevar::rom::decompress_mio0;
using support::Mio0Layout;
using support::Mio0Writer;

std::string error_of(std::span<const std::uint8_t> block) {
    auto out = decompress_mio0(block);
    return out.ok() ? std::string("(decoded)") : out.error().short_form();
}

TEST(Mio0, RefusesMissingHeaders) {
    const std::vector<std::uint8_t> fifteen{'M', 'I', 'O', '0', 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0};
    const std::vector<std::uint8_t> cases[] = {
        {},
        {'M', 'I', 'O'},
        fifteen,
        Mio0Writer().literal(1).finish(Mio0Layout().magic("MIO1")),
        Mio0Writer().literal(1).finish(Mio0Layout().magic("mio0")),
    };
    for (const auto& block : cases) {
        SCOPED_TRACE(block.size());
        EXPECT_EQ(error_of(block), "missing MIO0 header");
    }
}

TEST(Mio0, SizeZeroReadsNoFlagWord) {
    // Exactly a header: no flag stream at all.
    const auto block = Mio0Writer().finish(Mio0Layout().size(0));
    ASSERT_EQ(block.size(), 16u);
    auto out = decompress_mio0(block);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->empty());
}

TEST(Mio0, BackReferencesRepeatAndOvershoot) {
    // One literal and a distance-1 copy of 18: nineteen copies of the byte.
    auto run = decompress_mio0(Mio0Writer().literal(0xAB).back_reference(18, 1).finish());
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(*run, std::vector<std::uint8_t>(19, 0xAB));

    // A distance-2 copy repeats a two-byte pattern.
    auto pattern = decompress_mio0(Mio0Writer().literal(1).literal(2).back_reference(5, 2).finish());
    ASSERT_TRUE(pattern.ok());
    EXPECT_EQ(*pattern, (std::vector<std::uint8_t>{1, 2, 1, 2, 1, 2, 1}));

    // The last copy may run 1 to 17 bytes past the size; exactly size bytes come out.
    for (std::uint32_t over = 0; over <= 17; ++over) {
        SCOPED_TRACE(over);
        Mio0Writer w;
        w.literals(support::noise(4, 3)).back_reference(18, 4);
        const std::uint32_t size = w.produced() - over;
        auto out = decompress_mio0(w.finish(Mio0Layout().size(size)));
        ASSERT_TRUE(out.ok()) << out.error().short_form();
        ASSERT_EQ(out->size(), size);
        for (std::uint32_t i = 4; i < size; ++i) EXPECT_EQ((*out)[i], (*out)[i - 4]);
    }
}

TEST(Mio0, CopiesMatchTheByteByByteRuleAtEveryDistance) {
    // Short distances repeat the bytes just written; from 8 on whole words
    // are moved. Every length at the distances around that switch, each copy
    // followed by literals so the bytes written past its end must not stay.
    for (std::uint32_t distance = 1; distance <= 26; ++distance) {
        for (std::uint32_t length = 3; length <= 18; ++length) {
            SCOPED_TRACE(testing::Message() << "distance " << distance << " length " << length);
            const auto head = support::noise(distance + 5, distance);
            Mio0Writer w;
            w.literals(head).back_reference(length, distance).literals(support::noise(3, 9));
            std::vector<std::uint8_t> expected = head;
            for (std::uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
            for (std::uint8_t b : support::noise(3, 9)) expected.push_back(b);
            auto out = decompress_mio0(w.finish());
            ASSERT_TRUE(out.ok()) << out.error().short_form();
            EXPECT_EQ(*out, expected);
        }
    }
}

TEST(Mio0, LiteralRunsStopAtTheSize) {
    // Runs of literal flags fill whole flag words and straddle them; a size
    // inside a run ends the output there and leaves the rest unread.
    const auto bytes = support::noise(100, 4);
    for (const std::uint32_t size : {1u, 31u, 32u, 33u, 64u, 70u, 100u}) {
        SCOPED_TRACE(size);
        Mio0Writer w;
        w.literals(bytes);
        auto block = w.finish(Mio0Layout().size(size));
        block.resize(block.size() - (100 - size));  // the literals past the size are not there at all
        auto out = decompress_mio0(block);
        ASSERT_TRUE(out.ok()) << out.error().short_form();
        EXPECT_EQ(*out, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + size));
    }
}

TEST(Mio0, StopsAfterTheSizeWithoutReadingFurther) {
    // Size 2 is reached by the second literal; the rest of the flags are never acted on.
    auto out = decompress_mio0(Mio0Writer().literal(7).literal(8).raw_back_reference(0xFFFF).finish(Mio0Layout().size(2)));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, (std::vector<std::uint8_t>{7, 8}));
}

TEST(Mio0, RefusesBackReferencesBeforeTheStart) {
    EXPECT_EQ(error_of(Mio0Writer().back_reference(3, 1).literal(1).finish()), "corrupt MIO0 back-reference");
    EXPECT_EQ(error_of(Mio0Writer().literal(1).literal(2).back_reference(3, 3).finish()),
              "corrupt MIO0 back-reference");
    // Distance equal to the bytes produced reaches the first byte: allowed.
    EXPECT_EQ(error_of(Mio0Writer().literal(1).literal(2).back_reference(3, 2).finish()), "(decoded)");
}

TEST(Mio0, StreamsRunningPastTheInputAreErrors) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        const char* error;
    };
    const auto two_literals = Mio0Writer().literal(1).literal(2);
    const auto ref = Mio0Writer().literal(1).back_reference(3, 1);
    auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    const Case cases[] = {
        {"header only", Mio0Writer().finish(Mio0Layout().size(1)), "truncated MIO0 flag stream"},
        {"partial flag word", cut(Mio0Writer().literal(1).finish(), 2), "truncated MIO0 flag stream"},
        {"literal past end", cut(two_literals.finish(), 1), "truncated MIO0 literal stream"},
        {"literal offset far out", two_literals.finish(Mio0Layout().literals_at(0xFFFFFFFFu)),
         "truncated MIO0 literal stream"},
        {"half a reference", ref.finish(Mio0Layout().refs_at(22)), "truncated MIO0 back-reference stream"},
        {"reference offset far out", ref.finish(Mio0Layout().refs_at(0xFFFFFFFEu)), "truncated MIO0 back-reference stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.block), c.error);
    }
}

TEST(Mio0, LyingSizeDoesNotAllocateWhatItClaims) {
    // 20 bytes claiming 4 GiB: 32 literal flags, the literals read from the flag word itself.
    std::vector<std::uint8_t> block{'M', 'I', 'O', '0', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                                    0, 0, 0, 16, 0xFF, 0xFF, 0xFF, 0xFF};
    largest_allocation = 0;
    EXPECT_EQ(error_of(block), "truncated MIO0 literal stream");
    EXPECT_LT(largest_allocation.load(), 4096u);

    // A real block with a size 4 GiB too large decodes its streams, then runs off the input.
    const auto plain = support::noise(1 << 16, 5);
    Mio0Writer w;
    w.literals(plain);
    const auto big = w.finish(Mio0Layout().size(0xFFFFFFFFu));
    largest_allocation = 0;
    EXPECT_NE(error_of(big).find("truncated MIO0"), std::string::npos);
    // At most what the streams inside the block could produce: 18 bytes per 2-byte entry.
    EXPECT_LE(largest_allocation.load(), 9 * big.size());
}

TEST(Mio0, RoundTripsThroughTheEncoder) {
    const std::size_t sizes[] = {0, 1, 2, 3, 18, 19, 4096, 4097, 65539, 1 << 20};
    for (const std::size_t size : sizes) {
        for (const bool repeats : {false, true}) {
            SCOPED_TRACE(testing::Message() << size << (repeats ? " repeating" : " random"));
            const auto plain = repeats ? support::repetitive_noise(size, 11) : support::noise(size, 13);
            const auto packed = support::encode_mio0(plain);
            if (repeats && size >= 4096) {
                EXPECT_LT(packed.size(), plain.size() / 2);
            }
            auto out = decompress_mio0(packed);
            ASSERT_TRUE(out.ok()) << out.error().short_form();
            EXPECT_TRUE(*out == plain);
        }
    }
    const std::vector<std::uint8_t> run(100000, 0x5A);
    auto out = decompress_mio0(support::encode_mio0(run));
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(*out == run);
}

TEST(Mio0, ReadsNothingPastTheBlock) {
    // Callers pass everything from the block onwards; trailing bytes are left alone.
    const auto plain = support::repetitive_noise(5000, 3);
    auto block = support::encode_mio0(plain);
    const std::size_t length = block.size();
    block.resize(length + 100, 0xEE);
    auto out = decompress_mio0(block);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(*out == plain);
}

TEST(Mio0, BlocksAtAnImageOffset) {
    const auto plain = support::repetitive_noise(300, 4);
    std::vector<std::uint8_t> image(64, 0);
    const auto block = support::encode_mio0(plain);
    image.insert(image.end(), block.begin(), block.end());
    auto out = dunevar::rom::decompress_mio0_at(image, 64);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(*out == plain);
    EXPECT_EQ(dunevar::rom::decompress_mio0_at(image, 0).error().short_form(), "missing MIO0 header");
    EXPECT_EQ(dunevar::rom::decompress_mio0_at(image, image.size()).error().short_form(),
              fmt::format("block at {:#x} lies outside the image", image.size()));
    EXPECT_FALSE(dunevar::rom::decompress_mio0_at(image, ~std::uint64_t{0}).ok());
}

}  // namespace
