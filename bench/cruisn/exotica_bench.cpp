// Reading the Cruis'n Exotica file table at start: 28 files inflated, their
// titles read and the car list built. Building a synthetic Exotica track,
// alone and with the geometry preparation the loading screen adds.

#include <benchmark/benchmark.h>

#include "games/cruisn/cars.hpp"
#include "games/cruisn/exotica.hpp"
#include "games/cruisn/tracks.hpp"
#include "world/course_geometry.hpp"
#include "support/cartridge.hpp"
#include "support/sized_courses.hpp"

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

void exotica_track_build(benchmark::State& state) {
    const auto image = support::exotica_track_image(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto course = dunevar::cruisn::build_exotica_course(image, 0);
        benchmark::DoNotOptimize(course);
    }
}
BENCHMARK(exotica_track_build)->Arg(10)->Arg(120)->Unit(benchmark::kMillisecond);

void exotica_track_build_and_prepare(benchmark::State& state) {
    const auto image = support::exotica_track_image(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto course = dunevar::cruisn::build_exotica_course(image, 0);
        auto prepared = dunevar::world::prepare_course_geometry(std::move(course).value());
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(exotica_track_build_and_prepare)->Arg(10)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace
