#include "export/obj_writer.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/file_io.hpp"

namespace dunevar::exports {

std::string obj_text(std::span<const world::CourseMesh> meshes) {
    using base::display_f32;
    std::string out;
    auto sink = std::back_inserter(out);
    std::uint64_t base_index = 1;  // OBJ indices count from 1 across the whole file
    for (const world::CourseMesh& mesh : meshes) {
        // A mesh without a texture writes no line, so it draws with the material before it.
        if (mesh.texture) fmt::format_to(sink, "usemtl tex{:02}\n", *mesh.texture);
        for (const world::CourseVertex& v : mesh.vertices) {
            fmt::format_to(sink, "v {} {} {} {} {} {}\nvt {} {}\n", display_f32(v.pos.x), display_f32(v.pos.y),
                           display_f32(v.pos.z), display_f32(v.r), display_f32(v.g), display_f32(v.b),
                           display_f32(v.u), display_f32(v.v));
        }
        // One or two vertices left over at the end get no face.
        const std::uint64_t triangles = mesh.vertices.size() / 3;
        for (std::uint64_t k = 0; k < triangles; ++k) {
            const std::uint64_t a = base_index + 3 * k;
            fmt::format_to(sink, "f {0}/{0} {1}/{1} {2}/{2}\n", a, a + 1, a + 2);
        }
        base_index += mesh.vertices.size();
    }
    return out;
}

base::Status write_obj(const std::filesystem::path& path, std::span<const world::CourseMesh> meshes) {
    const std::string text = obj_text(meshes);
    return platform::replace_file_atomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace dunevar::exports
