// The message every room member gets 30 times a second: a full 8-kart
// snapshot in the middle of a race, encoded on the server and decoded on
// the client.

#include <benchmark/benchmark.h>

#include "wire/messages.hpp"

namespace {

using namespace dunevar::network;

// Every value is fixed or derived from the loop index, so both benchmarks work on the same message
// in every run. The per-kart vectors are parallel: each pass appends one entry to each of them, so
// index i means the same kart throughout.
ServerMessage mid_race_snapshot() {
    Snapshot s;
    s.tick = 36'000;
    s.round = 2;
    s.clock = 297.5f;
    s.started = true;
    s.ack = 17'850;
    for (int i = 0; i < 8; ++i) {
        const float f = static_cast<float>(i);
        KartSnapshot k;
        k.flight_altitude = 44.0f;
        k.pos = {1200.0f + 35.0f * f, 14.0f, -830.0f - 20.0f * f};
        k.vel = {210.0f, -0.5f, 340.0f};
        k.yaw = 0.8f + 0.01f * f;
        k.up = {0.0f, 1.0f, 0.0f};
        k.grounded = true;
        k.tag = static_cast<std::uint16_t>(0x1000 + i);
        k.boost = i == 2 ? 0.4f : 0.0f;
        // Karts 0, 3 and 6 drift, and only they get a non-zero angle.
        k.drifting = i % 3 == 0;
        k.drift_angle = k.drifting ? 0.3f : 0.0f;
        k.flips = static_cast<std::uint32_t>(i);
        k.node = 310 + static_cast<std::uint64_t>(i) * 4;
        k.checks = 3;
        k.lap = 2;
        k.lap_times = {61.25f + f, 59.5f + f};
        k.lap_start = 120.75f + f;
        k.best_node = k.node;
        k.best_time = 297.4f;
        k.safe = {k.pos, k.yaw, k.node};
        s.karts.push_back(k);
        s.finishes.push_back(std::nullopt);
        s.items.push_back({static_cast<std::uint8_t>(i % 4), 1, 0.0f, 0.0f, false, 1.5f});
        // Karts 0 to 2 are MARIO, 3 to 5 ARWING_BLUE_RED, 6 and 7 JESKO, so the message carries
        // names of different lengths.
        s.cars.push_back(i < 3 ? "MARIO" : i < 6 ? "ARWING_BLUE_RED" : "JESKO");
        s.active.push_back(true);
        s.sides.push_back(-0.55f + 0.15f * f);
        s.humans.push_back(i < 3);
    }
    // Shots 0, 3, 6 and 9 are Red, holding i % 8 = 0, 3, 6 and 1; the other eight are Banana, so
    // both alternatives get encoded.
    for (std::uint32_t i = 0; i < 12; ++i)
        s.shots.push_back({900 + i, i % 3 == 0 ? ShotKind(shot_kind::Red{i % 8}) : ShotKind(shot_kind::Banana{}),
                           {400.0f, 12.0f, -600.0f}, {30.0f, 0.0f, 50.0f}, i % 8, 1.25f, 300 + i});
    s.boxes = {1, 4, 5, 17};
    return server::Snapshot{std::move(s)};
}

void snapshot_encode(benchmark::State& state) {
    // Built before the loop, so the timing covers encoding alone.
    const ServerMessage message = mid_race_snapshot();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = encode_message(message);
        bytes = out->size();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // Each pass encodes the same message, so the last size times the pass count is the total.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["message_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(snapshot_encode);

void snapshot_decode(benchmark::State& state) {
    // The input is encoded once, ahead of the timed loop, and each pass decodes the same bytes.
    const std::vector<std::uint8_t> bytes = *encode_message(mid_race_snapshot());
    for (auto _ : state) {
        auto message = decode_message<ServerMessage>(bytes);
        benchmark::DoNotOptimize(message);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["message_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(snapshot_decode);

}  // namespace
