// What the two courses joined from cartridge courses cost to build: Zidar
// Eduz Raceway (three copies of Royal Raceway with their connectors) and
// Derod Uvez Ultra (every race course and the raceway, placed and joined by
// seventeen sky roads), from an image whose courses have realistic sizes.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "games/mk64/build.hpp"
#include "games/mk64/catalogue.hpp"
#include "support/cartridge.hpp"

namespace {

using namespace dunevar;

// Every race course at the size of a real one: 15 road quads across over
// 16 course textures, along a path of up to 700 nodes in up to 16 lists, as
// many as its segment-6 tables leave room for (Royal Raceway 883 nodes
// along the kit's loop): 16,800 to 26,500 road triangles a course.
support::KitCourse realistic_course(std::uint32_t index) {
    for (std::size_t lists = 16; lists >= 4; lists -= 4) {
        for (std::size_t nodes = 700; nodes >= 300; nodes -= 20) {
            try {
                return support::kit_course({.index = index, .path_nodes = nodes, .lanes = 15, .road_lists = lists,
                                            .textures = 16,
                                            .centre_line = index == 7 ? support::kit_royal_centre_line()
                                                                      : std::vector<glm::vec3>{}});
            } catch (const std::logic_error&) {
            }
        }
    }
    throw std::logic_error("no realistic layout fits");
}

const rom::RomImage& joined_image() {
    static const rom::RomImage image = [] {
        std::vector<support::KitCourse> kits;
        for (const mk64::Mk64CourseInfo& info : mk64::MK64_COURSES)
            if (!info.battle) kits.push_back(realistic_course(info.index));
        return support::kit_mk64_image(kits, false).image();
    }();
    return image;
}

void build_joined_course(benchmark::State& s) {
    const rom::RomImage& image = joined_image();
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

}  // namespace
