// What a player waits for at start and while a course builds: loading a
// cartridge image (byte order and SHA-1) and decompressing MIO0 blocks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include <benchmark/benchmark.h>

#include "rom/mio0.hpp"
#include "rom/rom_image.hpp"
#include "support/cartridge.hpp"

namespace {

using namespace dunevar;

// Decoded megabytes per second over a 1 MiB block: asset-like data with many
// copies, and noise that is almost all literals.
void mio0_decompress(benchmark::State& s, bool repeats) {
    const auto plain = repeats ? support::repetitive_noise(1 << 20, 3) : support::noise(1 << 20, 3);
    const auto packed = support::encode_mio0(plain);
    for (auto _ : s) {
        auto out = rom::decompress_mio0(packed);
        benchmark::DoNotOptimize(out);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(plain.size()));
    s.counters["packed_bytes"] = static_cast<double>(packed.size());
}
BENCHMARK_CAPTURE(mio0_decompress, repeating, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(mio0_decompress, noise, false)->Unit(benchmark::kMicrosecond);

// The obvious decoder, written straight from the format: a zero-filled
// output, one flag bit, literal or copied byte at a time, and the same
// bounds checks. The yardstick the real decoder is measured against.
bool plain_mio0(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(in[at]) << 24 | std::uint32_t(in[at + 1]) << 16 | std::uint32_t(in[at + 2]) << 8 |
               in[at + 3];
    };
    if (in.size() < 16 || std::memcmp(in.data(), "MIO0", 4) != 0) return false;
    const std::size_t size = be32(4);
    std::size_t refs = be32(8), literals = be32(12), flags_at = 16;
    out.assign(size, 0);
    std::size_t pos = 0;
    std::uint32_t flags = 0;
    int bits = 0;
    while (pos < size) {
        if (bits == 0) {
            if (flags_at + 4 > in.size()) return false;
            flags = be32(flags_at);
            flags_at += 4;
            bits = 32;
        }
        const bool literal = flags & 0x80000000u;
        flags <<= 1;
        --bits;
        if (literal) {
            if (literals >= in.size()) return false;
            out[pos++] = in[literals++];
        } else {
            if (refs + 2 > in.size()) return false;
            const std::size_t v = std::size_t(in[refs]) << 8 | in[refs + 1];
            refs += 2;
            const std::size_t back = (v & 0xFFF) + 1;
            if (back > pos) return false;
            for (std::size_t n = (v >> 12) + 3; n > 0 && pos < size; --n, ++pos) out[pos] = out[pos - back];
        }
    }
    return true;
}

// Both decoders on the same block, alternately, so a busy machine slows
// them alike; each is timed in processor time. The benchmark's time is the
// real decoder's; `speedup` is how many times faster it is than the plain one.
void mio0_against_plain(benchmark::State& s, bool repeats) {
    const auto plain = repeats ? support::repetitive_noise(1 << 20, 3) : support::noise(1 << 20, 3);
    const auto packed = support::encode_mio0(plain);
    std::vector<std::uint8_t> out;
    std::clock_t ours = 0, theirs = 0;
    for (auto _ : s) {
        const std::clock_t t0 = std::clock();
        const bool ok = plain_mio0(packed, out);
        const std::clock_t t1 = std::clock();
        auto decoded = rom::decompress_mio0(packed);
        const std::clock_t t2 = std::clock();
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(decoded);
        if (!ok || !decoded || *decoded != out) {
            s.SkipWithError("the decoders disagree");
            return;
        }
        theirs += t1 - t0;
        ours += t2 - t1;
        s.SetIterationTime(static_cast<double>(t2 - t1) / CLOCKS_PER_SEC);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(plain.size()));
    s.counters["plain_us"] = benchmark::Counter(1e6 * static_cast<double>(theirs) / CLOCKS_PER_SEC,
                                                benchmark::Counter::kAvgIterations);
    s.counters["speedup"] = static_cast<double>(theirs) / static_cast<double>(std::max<std::clock_t>(ours, 1));
}
BENCHMARK_CAPTURE(mio0_against_plain, repeating, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(mio0_against_plain, noise, false)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A 12 MiB image, the size of the Mario Kart 64 cartridge, in each dump order:
// normalisation in place plus the SHA-1 of the whole image. The file copy is not timed.
void rom_image_load(benchmark::State& s, support::ByteOrder order) {
    support::ImageBuilder builder(support::Game::Mk64);
    builder.bytes(0x1000, support::noise(support::cartridge_size(support::Game::Mk64) - 0x1000, 5));
    const auto dump = builder.dump(order);
    for (auto _ : s) {
        s.PauseTiming();
        std::vector<std::uint8_t> bytes = dump;
        s.ResumeTiming();
        auto image = rom::rom_image_from_bytes(std::move(bytes));
        benchmark::DoNotOptimize(image);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(dump.size()));
}
BENCHMARK_CAPTURE(rom_image_load, z64, support::ByteOrder::Z64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rom_image_load, v64, support::ByteOrder::V64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rom_image_load, n64, support::ByteOrder::N64)->Unit(benchmark::kMillisecond);

}  // namespace
