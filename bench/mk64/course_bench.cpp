// What preparing a race on a cartridge course costs: the course built from
// the image (segments unpacked, lists selected, meshes, textures, collision,
// path and actors), then its geometry prepared for the scene.
#include <benchmark/benchmark.h>

#include "games/mk64/build.hpp"
#include "support/sized_courses.hpp"
#include "world/course_geometry.hpp"

namespace {

using namespace dunevar;

constexpr const support::KitCourseOptions& realistic = support::realistic_cartridge_course;

std::size_t triangles(const world::Course& c) {
    std::size_t n = 0;
    for (const world::CourseMesh& m : c.meshes) n += m.vertices.size() / 3;
    return n;
}

void build_cartridge_course(benchmark::State& s) {
    const rom::RomImage& image = support::realistic_course_image();
    std::size_t count = 0;
    for (auto _ : s) {
        auto course = mk64::build_mk64_course(&image, realistic.index);
        if (!course.ok()) {
            s.SkipWithError(course.error().short_form().c_str());
            break;
        }
        count = triangles(*course);
        benchmark::DoNotOptimize(course);
    }
    s.counters["triangles"] = static_cast<double>(count);
}
BENCHMARK(build_cartridge_course)->Unit(benchmark::kMillisecond);

void build_and_prepare_cartridge_course(benchmark::State& s) {
    const rom::RomImage& image = support::realistic_course_image();
    for (auto _ : s) {
        auto course = mk64::build_mk64_course(&image, realistic.index);
        if (!course.ok()) {
            s.SkipWithError(course.error().short_form().c_str());
            break;
        }
        world::PreparedCourse prepared = world::prepare_course_geometry(std::move(*course));
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(build_and_prepare_cartridge_course)->Unit(benchmark::kMillisecond);

}  // namespace
