// Reading the Cruis'n Exotica file table at start: 28 files inflated, their
// titles read and the car list built.

#include <benchmark/benchmark.h>

#include "games/cruisn/cars.hpp"
#include "games/cruisn/exotica.hpp"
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

}  // namespace
