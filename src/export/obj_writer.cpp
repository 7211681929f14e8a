#include "export/obj_writer.hpp"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"

namespace dunevar::exports {
namespace {

// The longest v and vt line pair: eight numbers and their separators.
constexpr std::size_t vertex_room = 8 * (base::display_f32_room + 1) + 8;
// The longest face line: six 20-digit indices and their separators.
constexpr std::size_t face_room = 6 * 20 + 8;

// A course of a million triangles makes an OBJ text of a few hundred MB, so
// each line is written in place at the end of one growing buffer: room for
// the longest line is made first, the line written through a cursor, and the
// buffer cut back to what was written.
class ObjText {
public:
    // About 70 bytes a vertex with its share of the faces.
    explicit ObjText(std::size_t vertices) { out_.reserve(vertices * 80); }

    void vertex(const world::CourseVertex& v) {
        char* p = open(vertex_room);
        *p++ = 'v';
        for (const float f : {v.pos.x, v.pos.y, v.pos.z, v.r, v.g, v.b}) p = number(put(p, " "), f);
        p = number(put(p, "\nvt "), v.u);
        p = number(put(p, " "), v.v);
        close(put(p, "\n"));
    }

    // "f a/a b/b c/c": each corner's position and texture coordinate share their index.
    void face(std::uint64_t a) {
        char* p = put(open(face_room), "f");
        for (std::uint64_t i = a; i < a + 3; ++i) p = index(put(index(put(p, " "), i), "/"), i);
        close(put(p, "\n"));
    }

    void material(std::uint64_t texture) { fmt::format_to(fmt::appender(out_), "usemtl tex{:02}\n", texture); }

    fmt::memory_buffer& buffer() { return out_; }

private:
    char* open(std::size_t room) {
        at_ = out_.size();
        out_.try_resize(at_ + room);
        return out_.data() + at_;
    }
    void close(char* end) { out_.try_resize(static_cast<std::size_t>(end - out_.data())); }

    static char* put(char* p, std::string_view s) {
        for (const char c : s) *p++ = c;
        return p;
    }
    static char* number(char* p, float v) { return p + base::write_display_f32(p, v); }
    static char* index(char* p, std::uint64_t v) { return std::to_chars(p, p + 20, v).ptr; }

    fmt::memory_buffer out_;
    std::size_t at_ = 0;
};

std::set<std::uint64_t> textures_used(std::span<const world::CourseMesh> meshes) {
    std::set<std::uint64_t> used;
    for (const world::CourseMesh& mesh : meshes) {
        if (mesh.texture) used.insert(*mesh.texture);
    }
    return used;
}

// With a material library named, its line comes first.
fmt::memory_buffer obj_buffer(std::span<const world::CourseMesh> meshes, std::string_view material_library) {
    std::size_t vertices = 0;
    for (const world::CourseMesh& mesh : meshes) vertices += mesh.vertices.size();
    ObjText obj(vertices);
    if (!material_library.empty()) {
        fmt::format_to(fmt::appender(obj.buffer()), "mtllib {}\n", material_library);
    }
    std::uint64_t base_index = 1;  // OBJ indices count from 1 across the whole file
    for (const world::CourseMesh& mesh : meshes) {
        // A mesh without a texture writes no line, so it draws with the material before it.
        if (mesh.texture) obj.material(*mesh.texture);
        // Position, then the colour without alpha; texture coordinates as stored.
        for (const world::CourseVertex& v : mesh.vertices) obj.vertex(v);
        // One or two vertices left over at the end get no face.
        const std::uint64_t triangles = mesh.vertices.size() / 3;
        for (std::uint64_t k = 0; k < triangles; ++k) obj.face(base_index + 3 * k);
        base_index += mesh.vertices.size();
    }
    return std::move(obj.buffer());
}

}  // namespace

std::string obj_text(std::span<const world::CourseMesh> meshes, std::string_view material_library) {
    return fmt::to_string(obj_buffer(meshes, textures_used(meshes).empty() ? "" : material_library));
}

std::string mtl_text(std::span<const world::CourseMesh> meshes) {
    std::string text;
    // A white diffuse colour, so importers that multiply it with the map show the texture as it is.
    for (const std::uint64_t t : textures_used(meshes)) {
        fmt::format_to(std::back_inserter(text), "newmtl tex{0:02}\nKd 1 1 1\nmap_Kd tex{0:02}.png\n", t);
    }
    return text;
}

base::Status write_obj(const std::filesystem::path& path, std::span<const world::CourseMesh> meshes) {
    std::filesystem::path library = path;
    library.replace_extension(".mtl");
    const bool textured = !textures_used(meshes).empty();
    const fmt::memory_buffer text = obj_buffer(meshes, textured ? platform::path_text(library.filename()) : "");
    if (textured) {
        const std::string materials = mtl_text(meshes);
        TRY_STATUS(platform::replace_file_atomically(
            library, std::span(reinterpret_cast<const std::uint8_t*>(materials.data()), materials.size())));
    }
    return platform::replace_file_atomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace dunevar::exports
