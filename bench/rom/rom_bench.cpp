// What a player waits for at start and while a course builds: loading a
// cartridge image (byte order and SHA-1) and decompressing MIO0 blocks.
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
