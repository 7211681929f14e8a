// What preparing a race on a cartridge course costs: the course built from
// the image (segments unpacked, lists selected, meshes, textures, collision,
// path and actors), then its geometry prepared for the scene.
#include <benchmark/benchmark.h>

#include "games/mk64/build.hpp"
#include "support/cartridge.hpp"
#include "world/course_geometry.hpp"

namespace {

using namespace dunevar;

// Luigi Raceway at a realistic size: 700 path nodes, 15 road quads across,
// 21,000 road triangles in 16 lists over 16 course textures.
constexpr support::KitCourseOptions realistic{
    .index = 8, .path_nodes = 700, .lanes = 15, .road_lists = 16, .textures = 16, .item_boxes = 16};

const rom::RomImage& course_image() {
    static const rom::RomImage image = [] {
        const support::KitCourse courses[] = {support::kit_course(realistic)};
        return support::kit_mk64_image(courses, false).image();
    }();
    return image;
}

std::size_t triangles(const world::Course& c) {
    std::size_t n = 0;
    for (const world::CourseMesh& m : c.meshes) n += m.vertices.size() / 3;
    return n;
}

void build_cartridge_course(benchmark::State& s) {
    const rom::RomImage& image = course_image();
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
    const rom::RomImage& image = course_image();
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
