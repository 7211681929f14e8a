// Reading the Cruis'n Exotica file table at start: 28 files inflated, their
// titles read and the car list built. Building a synthetic Exotica track,
// alone and with the geometry preparation the loading screen adds.

#include <benchmark/benchmark.h>

#include "games/cruisn/cars.hpp"
#include "games/cruisn/exotica.hpp"
#include "games/cruisn/tracks.hpp"
#include "world/course_geometry.hpp"
#include "support/cartridge.hpp"

namespace {

// 28 files of 160 KiB that compress about as car files do.
dunevar::rom::RomImage car_table_image() {
    support::ImageBuilder b(support::Game::Cruisn);
    std::vector<support::ExoticaEntry> entries;
    for (std::uint32_t i = 0; i < 28; ++i) {
        auto file = support::exotica_title_file("Car " + std::to_string(i));
        const auto body = support::repetitive_noise(160 * 1024, i + 1);
        file.insert(file.end(), body.begin(), body.end());
        entries.push_back({"CAR" + std::to_string(i), std::move(file)});
    }
    support::write_exotica_table(b, entries);
    return b.image();
}

void exotica_file_table(benchmark::State& state) {
    const auto image = car_table_image();
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = image;
        state.ResumeTiming();
        auto data = dunevar::cruisn::read_exotica_data(std::move(copy));
        auto cars = dunevar::cruisn::list_exotica_cars(data->files);
        benchmark::DoNotOptimize(cars);
    }
}
BENCHMARK(exotica_file_table)->Unit(benchmark::kMillisecond);

// The kit's sample track (10 entries of 6 walled road pieces), or the same
// pieces over `entries` entries with finer roads (24 segments a piece).
std::vector<std::uint8_t> track_image(std::size_t entries) {
    support::ExoticaTrack track = support::exotica_sample_track();
    if (entries > track.layout.size()) {
        const support::ExoticaRoad shapes[] = {
            {.segments = 24}, {.turn = 45.0f, .segments = 24}, {.rise = 400.0f, .segments = 24},
            {.length = 3200.0f, .turn = -60.0f, .segments = 24}, {.rise = -400.0f, .segments = 24},
            {.turn = 30.0f, .segments = 24},
        };
        track.pieces.clear();
        for (const auto& shape : shapes) track.pieces.push_back(support::exotica_road_piece(shape));
        track.layout.clear();
        for (std::size_t k = 0; k < entries; ++k)
            track.layout.push_back({static_cast<std::uint16_t>(k % track.pieces.size())});
        track.layout[entries - 2].flags = support::exotica_finish;
    }
    support::ImageBuilder b(support::Game::Cruisn);
    support::write_exotica_track(b, 0, track);
    return b.data();
}

void exotica_track_build(benchmark::State& state) {
    const auto image = track_image(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto course = dunevar::cruisn::build_exotica_course(image, 0);
        benchmark::DoNotOptimize(course);
    }
}
BENCHMARK(exotica_track_build)->Arg(10)->Arg(120)->Unit(benchmark::kMillisecond);

void exotica_track_build_and_prepare(benchmark::State& state) {
    const auto image = track_image(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto course = dunevar::cruisn::build_exotica_course(image, 0);
        auto prepared = dunevar::world::prepare_course_geometry(std::move(course).value());
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(exotica_track_build_and_prepare)->Arg(10)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace
