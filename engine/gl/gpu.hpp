#pragma once
// GL objects of the renderer's assets: programs, meshes and images. They
// are made, updated and deleted only on the thread that owns the context.

#include <cstdint>
#include <string_view>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "base/result.hpp"
#include "engine/image.hpp"
#include "engine/mesh.hpp"

namespace engine::gl {

// Compiles and links; the error carries the driver's log.
base::Result<GLuint> build_program(std::string_view name, std::string_view vertex, std::string_view fragment);
// Points a program's uniform block at a binding (absent blocks are skipped).
void bind_block(GLuint program, const char* block, GLuint binding);
// Sets a sampler uniform to a texture unit; the program must be in use.
void bind_sampler(GLuint program, const char* name, GLint unit);

struct GpuMesh {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ebo = 0;
    GLsizei count = 0;
    GLenum mode = GL_TRIANGLES;
    bool indexed = false;
    bool has_normals = false;
    bool has_uvs = false;
    bool has_colors = false;
    bool valid = false;  // false: the data was refused; nothing is drawn
    std::uint64_t version = 0;
};
// Uploads the mesh's data, replacing what the buffers held.
base::Result<void> upload_mesh(GpuMesh& gpu, const Mesh& mesh);
void destroy(GpuMesh& gpu);

struct GlFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
};
GlFormat gl_format(TextureFormat f);

struct GpuImage {
    GLuint texture = 0;
    GLuint fbo = 0;  // render targets: the framebuffer drawing into the texture
    glm::uvec2 size{0};
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    bool render_target = false;
    bool valid = false;
    std::uint64_t version = 0;
};
// Uploads the image (every mip level) with its sampler, or allocates a
// render target (keeping its texture while size and format stay).
base::Result<void> upload_image(GpuImage& gpu, const Image& image, float max_anisotropy);
void destroy(GpuImage& gpu);

}  // namespace engine::gl
