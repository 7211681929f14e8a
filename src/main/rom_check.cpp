/*
 * Prints a text report through the caller's print function: the item box, then the karts, the cars
 * and at last one line per course. The first three parts note what is absent but have no say in
 * the result. A course that does not build is counted, and that count alone decides the returned
 * status.
 */
#include "main/rom_check.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/vec3.hpp>

#include "base/text.hpp"
#include "games/cruisn/cars.hpp"
#include "games/mk64/props.hpp"
#include "world/course_source.hpp"

namespace dunevar::main {
namespace {

// Meshes are plain triangle lists; a part triangle at a mesh's end does not count.
std::size_t triangle_count(const std::vector<world::CourseMesh>& meshes) {
    std::size_t n = 0;
    // Divided per mesh, not over the sum: meshes of 4 and 5 vertices give 1 + 1 = 2, although 9
    // vertices together would make 3.
    for (const world::CourseMesh& mesh : meshes) n += mesh.vertices.size() / 3;
    return n;
}

std::string point_text(glm::vec3 p) {
    return fmt::format("[{}, {}, {}]", base::debug_f32(p.x), base::debug_f32(p.y), base::debug_f32(p.z));
}

std::string whole(float v) { return base::fixed(v, 0); }

void print_item_box(const world::CourseSource& courses, const Print& print) {
    const auto box = courses.item_box_model();
    // An absent model gets its own line and leaves the final status untouched.
    if (!box) {
        print("item box: NOT FOUND\n");
        return;
    }
    print(fmt::format("item box: cube {} tris (bounds {}..{}), mark {} tris ({} textures), {} pieces\n",
                      triangle_count(box->cube.meshes), point_text(box->cube.bounds_min),
                      point_text(box->cube.bounds_max), triangle_count(box->mark.meshes), box->mark.textures.size(),
                      box->pieces.size()));
}

void print_karts(const world::CourseSource& courses, const Print& print) {
    std::vector<std::string> karts;
    // rom_kart may be unset; such a kart is still listed, with 0 views.
    for (const world::CarEntry& kart : courses.kart_sprites())
        karts.push_back(fmt::format("{} ({} views)", kart.display_name, kart.rom_kart ? kart.rom_kart->frames.size() : 0));
    print(fmt::format("karts: {}\n", fmt::join(karts, ", ")));
}

void print_cars(const cruisn::CarSource& cars, const Print& print) {
    for (const world::CarEntry& car : cars.source_cars()) {
        // Tested before the dereference below. A car without a model is reported, but does not add
        // to the failures counted in run_rom_check.
        if (!car.exotica_model) {
            print(fmt::format("car {:9} NO MODEL\n", car.id));
            continue;
        }
        const world::DecodedModel& m = *car.exotica_model;
        // Quoted before formatting, so that the 24-wide column pads after the closing quote and
        // not inside it.
        const std::string quoted = "\"" + car.display_name + "\"";
        print(fmt::format("car {:9} {:24} {:5} tris {:2} textures  bounds x {}..{} y {}..{} z {}..{}\n", car.id, quoted,
                          triangle_count(m.meshes), m.textures.size(), whole(m.bounds_min.x), whole(m.bounds_max.x),
                          whole(m.bounds_min.y), whole(m.bounds_max.y), whole(m.bounds_min.z),
                          whole(m.bounds_max.z)));
    }
}

}  // namespace

base::Status run_rom_check(const world::CourseSource& courses, const cruisn::CarSource& cars, const Print& print) {
    print_item_box(courses, print);
    print_karts(courses, print);
    print_cars(cars, print);

    std::size_t failed = 0;
    const std::vector<std::string> names = courses.course_names();
    // i serves both as the index for build_course and as the index into names, so the two must
    // keep the same order.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // One built course at a time: each is dropped before the next is built.
        const base::Result<world::Course> built = courses.build_course(i);
        // A failure is noted and the loop goes on, so one run names all the courses that do not
        // build.
        if (!built.ok()) {
            ++failed;
            print(fmt::format("{:2} {:24} FAILED: {}\n", i, names[i], built.error().short_form()));
            continue;
        }
        const world::Course& c = *built;
        std::size_t floor = 0;
        // Counts the triangles flagged as floor; the collision total printed beside this number
        // includes them.
        for (const world::CollisionTri& tri : c.collision) floor += tri.floor ? 1 : 0;
        print(fmt::format("{:2} {:24} {:6} tris {:3} materials {:3} textures | collision {:5} ({} floor) | path {:4} | "
                          "{:2} item boxes | {:3} props ({} models) | {:2} sky\n",
                          i, names[i], triangle_count(c.meshes), c.meshes.size(), c.textures.size(), c.collision.size(),
                          floor, c.path.size(), c.item_boxes.size(), c.props.size(), c.models.size(), c.sky.size()));
    }
    if (failed > 0) return base::fail("{} course(s) failed", failed);
    return base::ok();
}

}  // namespace dunevar::main
