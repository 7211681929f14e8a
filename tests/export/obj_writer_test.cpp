/*
 * Checks the OBJ and material library text from small meshes, then the files written from them.
 * Meshes built by mesh_of go through obj_text, and lines_starting picks out one kind of line so
 * that faces, materials and vertices can be compared separately. Once the text itself is covered,
 * the last two tests use obj_text and mtl_text as the yardstick for the library variant and for
 * the files on disk.
 */
#include "export/obj_writer.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_settings.hpp"
#include "support/text_lines.hpp"
#include "support/system.hpp"

namespace {

using dunevar::exports::obj_text;
using dunevar::world::CourseMesh;
using dunevar::world::CourseVertex;

// Vertex k of a mesh sits at (k, 0, 0) so the lines tell them apart.
CourseMesh mesh_of(std::size_t vertices, std::optional<std::uint64_t> texture = std::nullopt) {
    CourseMesh m;
    // Without a texture the mesh gets no usemtl line, and on its own it calls for no material
    // library.
    m.texture = texture;
    for (std::size_t k = 0; k < vertices; ++k) {
        CourseVertex v;
        // Only the position is set. The other fields keep their defaults, which show up in the
        // expected text as "1 1 1" after the position and as "vt 0 0".
        v.pos = {static_cast<float>(k), 0.0f, 0.0f};
        m.vertices.push_back(v);
    }
    return m;
}

// Keeps the order of the lines, so comparing the result also checks their sequence. The prefix
// needs its trailing space: "v " leaves out the "vt " lines, which a bare "v" would count as well.
std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
    std::vector<std::string> out;
    for (std::string& line : support::text_lines(text))
        if (line.starts_with(prefix)) out.push_back(std::move(line));
    return out;
}

TEST(ObjWriter, FacesCountAcrossMeshesAndSkipLeftovers) {
    struct Case {
        const char* name;
        std::vector<CourseMesh> meshes;
        std::vector<std::string> faces;
        std::vector<std::string> materials;
        std::size_t vertices;
    };
    // Vertex numbers start at 1 and run on through all meshes, including vertices that no face
    // uses. With 5, 2 and 3 vertices, the first mesh has face 1 to 3 and leaves 4 and 5 over, the
    // second takes 6 and 7 without a face, and so the third starts at 8. Texture numbers are
    // padded to two digits but not cut, hence tex00 and tex123.
    const Case cases[] = {
        {"empty list", {}, {}, {}, 0},
        {"four vertices, no texture", {mesh_of(4)}, {"f 1/1 2/2 3/3"}, {}, 4},
        {"3 then 6 vertices",
         {mesh_of(3, 3), mesh_of(6, 10)},
         {"f 1/1 2/2 3/3", "f 4/4 5/5 6/6", "f 7/7 8/8 9/9"},
         {"usemtl tex03", "usemtl tex10"},
         9},
        {"leftovers still count", {mesh_of(5, 0), mesh_of(2), mesh_of(3, 123)},
         {"f 1/1 2/2 3/3", "f 8/8 9/9 10/10"}, {"usemtl tex00", "usemtl tex123"}, 10},
        {"one or two vertices", {mesh_of(1, 1), mesh_of(2, 2)}, {}, {"usemtl tex01", "usemtl tex02"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = obj_text(c.meshes);
        EXPECT_EQ(lines_starting(text, "f "), c.faces);
        EXPECT_EQ(lines_starting(text, "usemtl "), c.materials);
        EXPECT_EQ(lines_starting(text, "v ").size(), c.vertices);
        EXPECT_EQ(lines_starting(text, "vt ").size(), c.vertices);
        // back() on an empty string is undefined, and the empty list gives exactly that.
        if (!text.empty()) {
            EXPECT_EQ(text.back(), '\n');
        }
    }
    EXPECT_EQ(obj_text({}), "");
}

TEST(ObjWriter, WholeFileOfOneTexturedTriangle) {
    CourseMesh m = mesh_of(3, 7);
    // The position comes last in the initialiser but first on the "v" line, followed by the first
    // three values, 1 0 0.25.
    m.vertices[0] = {1.0f, 0.0f, 0.25f, 0.5f, 0.5f, 1.0f, {1.0f, -0.5f, 2.0f}};
    EXPECT_EQ(obj_text(std::vector<CourseMesh>{m}),
              "usemtl tex07\n"
              "v 1 -0.5 2 1 0 0.25\nvt 0.5 1\n"
              "v 1 0 0 1 1 1\nvt 0 0\n"
              "v 2 0 0 1 1 1\nvt 0 0\n"
              "f 1/1 2/2 3/3\n");
}

TEST(ObjWriter, NumbersInPlainShortestForm) {
    struct Case {
        float value;
        const char* text;
    };
    // The digits are the fewest that identify the float, filled up with zeros instead of an
    // exponent. 1e20f is not exactly 100000000000000000000, yet that is the text expected for it.
    const Case cases[] = {
        {1.0f, "1"},       {0.5f, "0.5"},       {-3.25f, "-3.25"},
        {0.1f, "0.1"},     {1e20f, "100000000000000000000"},
        {1.5e-7f, "0.00000015"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CourseMesh m = mesh_of(1);
        // Only u changes, so each expected line ends in the default 0 of the other coordinate.
        m.vertices[0].u = c.value;
        EXPECT_EQ(lines_starting(obj_text(std::vector<CourseMesh>{m}), "vt "),
                  std::vector<std::string>{std::string("vt ") + c.text + " 0"});
    }
}

// Importers find textures through the material library that the file
// names first; a file without textured meshes names none.
TEST(ObjWriter, MaterialLibraryOfTheTexturesUsed) {
    struct Case {
        const char* name;
        std::vector<CourseMesh> meshes;
        std::string first_line;
        std::string mtl;
    };
    // The library lists each texture once and in ascending order, whatever the mesh order: 10, 3,
    // 10 gives tex03 and then tex10.
    const Case cases[] = {
        {"empty list", {}, "", ""},
        {"no texture", {mesh_of(3), mesh_of(3)}, "v 0 0 0 1 1 1", ""},
        {"textures 10, 3, 10 and none",
         {mesh_of(3, 10), mesh_of(3, 3), mesh_of(3, 10), mesh_of(3)},
         "mtllib track.mtl",
         "newmtl tex03\nKd 1 1 1\nmap_Kd tex03.png\nnewmtl tex10\nKd 1 1 1\nmap_Kd tex10.png\n"},
        {"an untextured mesh first", {mesh_of(3), mesh_of(1, 123)}, "mtllib track.mtl",
         "newmtl tex123\nKd 1 1 1\nmap_Kd tex123.png\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = obj_text(c.meshes, "track.mtl");
        // For an empty text find returns npos, so substr yields the whole empty string and matches
        // the empty first_line.
        EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
        // Every other line is the file without a library.
        const std::string plain = obj_text(c.meshes);
        EXPECT_EQ(c.mtl.empty() ? text : text.substr(text.find('\n') + 1), plain);
        EXPECT_EQ(dunevar::exports::mtl_text(c.meshes), c.mtl);
    }
}

TEST(ObjWriter, WritesTheFileOrTheSystemError) {
    support::TempDir dir;
    const std::vector<CourseMesh> meshes{mesh_of(3, 1)};
    ASSERT_TRUE(dunevar::exports::write_obj(dir.path() / "a.obj", meshes).ok());
    // The library is named after the OBJ file, so a.obj refers to a.mtl beside it.
    EXPECT_EQ(support::read_text_file(dir.path() / "a.obj"), obj_text(meshes, "a.mtl"));
    EXPECT_EQ(support::read_text_file(dir.path() / "a.mtl"), dunevar::exports::mtl_text(meshes));
    // An empty mesh list is no error: it leaves an empty OBJ file and, as checked below, no
    // library.
    ASSERT_TRUE(dunevar::exports::write_obj(dir.path() / "b.obj", {}).ok());
    EXPECT_EQ(support::read_text_file(dir.path() / "b.obj"), "");
    const std::vector<CourseMesh> untextured{mesh_of(3)};
    ASSERT_TRUE(dunevar::exports::write_obj(dir.path() / "c.obj", untextured).ok());
    EXPECT_EQ(support::read_text_file(dir.path() / "c.obj"), obj_text(untextured));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "b.mtl"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "c.mtl"));

    // The folder "no" was never created, so the write has to fail, and the caller should get the
    // system's own error text.
    const auto missing = dunevar::exports::write_obj(dir.path() / "no" / "a.obj", meshes);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), support::os_error_text(support::missing_folder_code));
}

}  // namespace
