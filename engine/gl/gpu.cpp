/*
 * Turns shader text, meshes and images into OpenGL objects and refreshes those objects when they
 * are uploaded again. A mesh or image first has to pass its own validate; then its data goes into
 * a GpuMesh or GpuImage that the caller holds. GL names are generated on the first upload and
 * reused by later ones, until destroy gives them back. Programs are bare GL names whose blocks and
 * samplers are tied to slots after linking. All of it works through GL's current bindings, so a
 * context must be current, and some bindings are changed on the way.
 */
#include "engine/gl/gpu.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace engine::gl {

namespace {

// The driver's log of a shader or program, without trailing blanks.
template <typename GetIv, typename GetLog>
std::string info_log(GLuint object, GetIv get_iv, GetLog get_log) {
    // GL's length counts the closing NUL and is 0 when there is no log. The string gets at least
    // one byte either way, and the loop below strips the NUL along with the driver's final
    // newlines.
    GLint length = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    get_log(object, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

// On success the caller owns the shader and must delete it. On failure the log is read before the
// delete, because it goes with the shader.
base::Result<GLuint> compile(GLenum stage, std::string_view source, std::string_view name) {
    GLuint s = glCreateShader(stage);
    const char* text = source.data();
    // A string_view need not end in a NUL, so the length is passed along; without it GL would read
    // on until it met one.
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(s, 1, &text, &length);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return s;
    const std::string log = info_log(s, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(s);
    return base::fail("compiling the {} shader of {}: {}", stage == GL_VERTEX_SHADER ? "vertex" : "fragment",
                      name, log);
}

GLint gl_wrap(AddressMode m) {
    switch (m) {
        case AddressMode::Repeat: return GL_REPEAT;
        case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
        case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    }
    // Reached only by a value outside the enum.
    return GL_CLAMP_TO_EDGE;
}

// GL packs two choices into one constant: the first word filters within a level, the last between
// levels. A Nearest min_filter with a Linear mip_filter gives GL_NEAREST_MIPMAP_LINEAR. Without
// mipmaps mip_filter is ignored, since a mipmap filter on a texture lacking its levels makes it
// incomplete.
GLint gl_min_filter(const Sampler& s, bool mipmapped) {
    const bool lin = s.min_filter == FilterMode::Linear;
    if (!mipmapped) return lin ? GL_LINEAR : GL_NEAREST;
    if (s.mip_filter == FilterMode::Linear) return lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    return lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
}

}  // namespace

base::Result<GLuint> build_program(std::string_view name, std::string_view vertex, std::string_view fragment) {
    base::Result<GLuint> vs = compile(GL_VERTEX_SHADER, vertex, name);
    if (!vs) return vs.take_error();
    base::Result<GLuint> fs = compile(GL_FRAGMENT_SHADER, fragment, name);
    if (!fs) {
        // The vertex shader already compiled and no program holds it yet, so it has to be deleted
        // here.
        glDeleteShader(*vs);
        return fs.take_error();
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, *vs);
    glAttachShader(p, *fs);
    glLinkProgram(p);
    // The linked program no longer needs its shaders. Detaching first lets the deletes take effect
    // at once; a shader still attached would only be marked and live as long as the program. Doing
    // this before the status check covers both outcomes.
    glDetachShader(p, *vs);
    glDetachShader(p, *fs);
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return p;
    const std::string log = info_log(p, glGetProgramiv, glGetProgramInfoLog);
    glDeleteProgram(p);
    return base::fail("linking {}: {}", name, log);
}

// The binding is program state and lasts until the next link, so one call after build_program is
// enough. A block the shader never uses may have been dropped by the linker and then counts as
// absent.
void bind_block(GLuint program, const char* block, GLuint binding) {
    GLuint index = glGetUniformBlockIndex(program, block);
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, binding);
}

void bind_sampler(GLuint program, const char* name, GLint unit) {
    GLint loc = glGetUniformLocation(program, name);
    // The location is -1 for a name that is missing or was dropped as unused.
    if (loc >= 0) glUniform1i(loc, unit);
}

// A mesh that fails validate returns before gpu is touched, so its buffers and its valid flag stay
// as they were. The caller keeps gpu.version up to date; it is not written here.
base::Result<void> upload_mesh(GpuMesh& gpu, const Mesh& mesh) {
    if (base::Result<void> ok = mesh.validate(); !ok) return ok;
    const std::size_t n = mesh.positions.size();
    const std::size_t pos_bytes = n * sizeof(glm::vec3);
    const std::size_t normal_bytes = mesh.normals.size() * sizeof(glm::vec3);
    const std::size_t uv_bytes = mesh.uvs.size() * sizeof(glm::vec2);
    const std::size_t color_bytes = mesh.colors.size() * sizeof(glm::vec4);
    if (!gpu.vao) {
        glGenVertexArrays(1, &gpu.vao);
        glGenBuffers(1, &gpu.vbo);
    }
    glBindVertexArray(gpu.vao);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
    // One buffer, the attributes one after the other.
    const std::size_t total = pos_bytes + normal_bytes + uv_bytes + color_bytes;
    // Allocates fresh storage without data, which the attributes then fill piece by piece. The
    // minimum of 4 bytes keeps the size above zero for an empty mesh.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max<std::size_t>(total, 4)), nullptr,
                 keeps_cpu_copy(mesh.usage) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    std::size_t offset = 0;
    // Appends one attribute array at offset and describes it to the vertex array; stride 0 means
    // tightly packed. Four vertices with normals and uvs but no colours put positions at byte 0,
    // normals at 48 and uvs at 96, 128 bytes in all. An absent attribute is disabled, as an
    // earlier upload may have left it enabled and pointing at old offsets.
    auto attribute = [&](GLuint loc, GLint size, const void* data, std::size_t bytes) {
        if (bytes == 0) {
            glDisableVertexAttribArray(loc);
            return false;
        }
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, size, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(offset));
        offset += bytes;
        return true;
    };
    attribute(0, 3, mesh.positions.data(), pos_bytes);
    gpu.has_normals = attribute(1, 3, mesh.normals.data(), normal_bytes);
    gpu.has_uvs = attribute(2, 2, mesh.uvs.data(), uv_bytes);
    gpu.has_colors = attribute(3, 4, mesh.colors.data(), color_bytes);
    gpu.indexed = mesh.indices.has_value();
    if (gpu.indexed) {
        if (!gpu.ebo) glGenBuffers(1, &gpu.ebo);
        // The element buffer binding is stored in the vertex array, so this has to happen while
        // gpu.vao is bound. An index buffer from an earlier upload stays allocated when the mesh
        // loses its indices; gpu.indexed tells which case holds.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ebo);
        const std::size_t bytes = mesh.indices->size() * sizeof(std::uint32_t);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max<std::size_t>(bytes, 4)),
                     mesh.indices->data(), keeps_cpu_copy(mesh.usage) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        gpu.count = static_cast<GLsizei>(mesh.indices->size());
    } else {
        gpu.count = static_cast<GLsizei>(n);
    }
    gpu.mode = mesh.topology == PrimitiveTopology::LineList ? GL_LINES : GL_TRIANGLES;
    glBindVertexArray(0);
    gpu.valid = true;
    return {};
}

void destroy(GpuMesh& gpu) {
    if (gpu.ebo) glDeleteBuffers(1, &gpu.ebo);
    if (gpu.vbo) glDeleteBuffers(1, &gpu.vbo);
    if (gpu.vao) glDeleteVertexArrays(1, &gpu.vao);
    // Back to zero names, so a second destroy deletes nothing and a later upload starts with new
    // objects.
    gpu = {};
}

GlFormat gl_format(TextureFormat f) {
    switch (f) {
        case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    }
    return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

base::Result<void> upload_image(GpuImage& gpu, const Image& image, float max_anisotropy) {
    if (base::Result<void> ok = image.validate(); !ok) return ok;
    const GlFormat fmt = gl_format(image.format);
    const glm::uvec2 size(image.width, image.height);
    // True when the existing texture already has the size, format and role this image needs, so a
    // render target can keep its storage and contents.
    const bool same_storage = gpu.texture && gpu.size == size && gpu.format == image.format &&
                              gpu.render_target == image.render_target;
    // An image that gave up its bytes can still change its sampler.
    if (image.released() && !same_storage) return base::fail("image: its bytes were given up after upload");
    if (!gpu.texture) glGenTextures(1, &gpu.texture);
    glBindTexture(GL_TEXTURE_2D, gpu.texture);
    // Rows are tightly packed. With GL's default alignment of 4, a one-channel image 5 pixels wide
    // would be read as 8 bytes per row instead of 5. The setting stays at 1 afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (image.released()) {
        // The texture keeps the levels sent before.
    } else if (image.render_target) {
        if (!same_storage) {
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(fmt.internal), static_cast<GLsizei>(size.x),
                         static_cast<GLsizei>(size.y), 0, fmt.format, fmt.type, nullptr);
        }
    } else {
        std::size_t offset = 0;
        for (std::uint32_t level = 0; level < image.mip_level_count; ++level) {
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(fmt.internal),
                         static_cast<GLsizei>(mip_extent(size.x, level)),
                         static_cast<GLsizei>(mip_extent(size.y, level)), 0, fmt.format, fmt.type,
                         image.data.data() + offset);
            // The levels lie one after the other in data, largest first, so each starts where the
            // one before it ended.
            offset += image.level_size(level);
        }
    }
    const Sampler& s = image.sampler;
    const std::uint32_t levels = image.render_target ? 1 : image.mip_level_count;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is far above what was uploaded, and a mipmapped filter would then
    // find the texture incomplete. One level gives a maximum of 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap(s.address_u));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap(s.address_v));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, gl_wrap(s.address_w));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_min_filter(s, levels > 1));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, s.lod_min);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, s.lod_max);
    // A limit of 1 or less leaves the parameter unset; the test also keeps the clamp's bounds in
    // order. A requested 16 with a limit of 8 becomes 8, and 0 becomes 1.
    if (max_anisotropy > 1.0f) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        std::clamp(static_cast<float>(s.anisotropy_clamp), 1.0f, max_anisotropy));
    }
    if (image.format == TextureFormat::R8Unorm) {
        // A one-channel mask reads as white with that coverage.
        const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    if (image.render_target && (!same_storage || !gpu.fbo)) {
        // Uploads may happen in the middle of a view: keep its framebuffer bound.
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        if (!gpu.fbo) glGenFramebuffers(1, &gpu.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, gpu.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gpu.texture, 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        if (status != GL_FRAMEBUFFER_COMPLETE)
            return base::fail("render target {}x{} is not drawable (status {:#x})", size.x, size.y, status);
    }
    // These fields are what same_storage compares on the next upload.
    gpu.size = size;
    gpu.format = image.format;
    gpu.render_target = image.render_target;
    gpu.valid = true;
    return {};
}

void destroy(GpuImage& gpu) {
    // The framebuffer goes first, so the texture is no longer attached to it when deleted.
    if (gpu.fbo) glDeleteFramebuffers(1, &gpu.fbo);
    if (gpu.texture) glDeleteTextures(1, &gpu.texture);
    gpu = {};
}

}  // namespace engine::gl
