// What a player waits for in an update: the manifest check and the check of
// each downloaded executable (a full digest of the file).

#include <benchmark/benchmark.h>

#include "release_fixture.hpp"
#include "update/manifest.hpp"
#include "update/staged_executable.hpp"

namespace {

using namespace update_test;

static void verify_manifest(benchmark::State& s) {
    const SigningKey key(7);
    const auto exe = fake_exe(1000, 1);
    const auto asset = asset_for("/dunevar/releases/r/dunevar.exe", exe);
    // Built and signed once, ahead of the loop, so that the timing covers the verification alone.
    // The one asset fills both asset places of the payload.
    const auto manifest = bytes_of(signed_manifest(key, release_payload(2026101400, "2026.10.14-r1", asset, asset)));
    for (auto _ : s) {
        auto r = dunevar::update::verify_release_manifest(manifest, key.public_hex);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(verify_manifest);

static void verify_executable(benchmark::State& s) {
    TempDir dir;
    // The argument is in MiB: 64 << 20 is 67,108,864 bytes.
    const auto exe = fake_exe(static_cast<std::size_t>(s.range(0)) << 20, 2);
    const auto asset = asset_for("/dunevar/releases/r/dunevar.exe", exe);
    // Written once before timing starts. The check is given the path, not the bytes in memory, so
    // the file must stay in place through every iteration.
    write_file(dir.path() / "official.exe", exe);
    for (auto _ : s) {
        auto r = dunevar::update::verify_staged_executable(dir.path() / "official.exe", asset);
        benchmark::DoNotOptimize(r);
    }
    // Lets the library report throughput, as bytes per second, beside the time per check.
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(exe.size()));
}
BENCHMARK(verify_executable)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
