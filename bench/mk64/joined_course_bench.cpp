// What the two courses joined from cartridge courses cost to build: Zidar
// Eduz Raceway (three copies of Royal Raceway with their connectors) and
// Derod Uvez Ultra (every race course and the raceway, placed and joined by
// seventeen sky roads), from an image whose courses have realistic sizes.
#include <benchmark/benchmark.h>

#include "games/mk64/build.hpp"
#include "games/mk64/catalogue.hpp"
#include "support/sized_courses.hpp"
#include "world/course_geometry.hpp"

namespace {

using namespace dunevar;

void build_joined_course(benchmark::State& s) {
    const rom::RomImage& image = support::realistic_joined_image();
    const auto index = static_cast<std::size_t>(s.range(0));
    std::size_t vertices = 0, collision = 0, nodes = 0;
    for (auto _ : s) {
        auto course = mk64::build_mk64_course(&image, index);
        if (!course.ok()) {
            s.SkipWithError(course.error().short_form().c_str());
            break;
        }
        vertices = 0;
        for (const world::CourseMesh& m : course->meshes) vertices += m.vertices.size();
        collision = course->collision.size();
        nodes = course->path.size();
        benchmark::DoNotOptimize(course);
    }
    s.counters["vertices"] = static_cast<double>(vertices);
    s.counters["collision"] = static_cast<double>(collision);
    s.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(build_joined_course)->Arg(20)->Arg(21)->Unit(benchmark::kMillisecond);

// The same build with the geometry preparation the loading screen adds:
// what a player waits for before the first race on the course. One build a
// run, so the figure is the first one a process meets.
void build_and_prepare_joined_course(benchmark::State& s) {
    const rom::RomImage& image = support::realistic_joined_image();
    const auto index = static_cast<std::size_t>(s.range(0));
    for (auto _ : s) {
        auto course = mk64::build_mk64_course(&image, index);
        if (!course.ok()) {
            s.SkipWithError(course.error().short_form().c_str());
            break;
        }
        world::PreparedCourse prepared = world::prepare_course_geometry(std::move(*course));
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(build_and_prepare_joined_course)->Arg(21)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
