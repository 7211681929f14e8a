/*
 * Draws a frame of the world with OpenGL. render extracts a Frame, frees what left the asset
 * stores, uploads the materials into one buffer, draws the views, then the interface, and ends
 * with screenshots and the window. Meshes, images and programs are made on first use and cached;
 * one that fails is skipped or replaced by a fallback, and the frame goes on. The window is drawn
 * into an offscreen surface, which screenshots read and present copies. The methods share one GL
 * state, and bound_program_ is reset where the program changes outside draw_mesh.
 */
#include "engine/gl/renderer.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "base/png.hpp"
#include "engine/gl/shaders.hpp"
#include "engine/log.hpp"
#include "engine/render.hpp"
#include "engine/window.hpp"

namespace engine::gl {

namespace {

constexpr std::string_view log_target = "engine::render";
// Marks a material without a usable extension block. Offset 0 is a real place in the buffer, so it
// can't serve.
constexpr std::size_t no_block = SIZE_MAX;

// Rounds v up to a multiple of a, which must not be 0 but need not be a power of two: with a =
// 256, 0 stays 0, 130 becomes 256 and 257 becomes 512.
std::size_t align_up(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }

// Rendering flips y so that row 0 of every target is the picture's top.
const glm::mat4 flip_y = glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, 1, 0),
                                   glm::vec4(0, 0, 0, 1));

int alpha_code(AlphaMode m) {
    switch (m.kind) {
        case AlphaMode::Kind::Opaque: return shaders::alpha_opaque;
        case AlphaMode::Kind::Mask: return shaders::alpha_mask;
        case AlphaMode::Kind::Blend: return shaders::alpha_blend;
        case AlphaMode::Kind::Add: return shaders::alpha_add;
    }
    // Reached only by a value outside the enum.
    return shaders::alpha_opaque;
}

// Maps 0..1 to 0..255 with rounding, so 0.5 gives 128. The first test is a negation so that NaN,
// which fails every ordered comparison, gives 0 and never reaches the conversion.
std::uint8_t to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

}  // namespace

// The context is made current before init, whose GL calls need it. If init fails, r is destroyed
// on return and its destructor frees what was made by then.
base::Result<std::unique_ptr<GlRenderer>> GlRenderer::create(std::shared_ptr<SdlPlatform> platform,
                                                             RendererOptions options) {
    std::unique_ptr<GlRenderer> r(new GlRenderer());
    r->platform_ = std::move(platform);
    r->platform_->make_current();
    if (base::Result<void> ok = r->init(options); !ok) return ok.take_error();
    return r;
}

// Records the calling thread as the GL thread, which render and read_pixels assert on. Mesh
// programs are not built here but by program_for, when a draw first needs them.
base::Result<void> GlRenderer::init(const RendererOptions& options) {
    gl_thread_ = std::this_thread::get_id();
    // epoxy packs the version as major * 10 + minor, so 33 is 3.3 and the message takes it apart
    // again.
    const int version = epoxy_gl_version();
    if (version < 33) return base::fail("OpenGL 3.3 is needed; the driver offers {}.{}", version / 10, version % 10);
    const auto gl_text = [](GLenum name) {
        // glGetString can return null, which std::string must not be given.
        const auto* text = reinterpret_cast<const char*>(glGetString(name));
        return std::string(text ? text : "");
    };
    adapter_.name = gl_text(GL_RENDERER);
    adapter_.device_type = gl_device_type(adapter_.name);
    adapter_.backend = RenderBackendKind::Gl;
    adapter_.driver = gl_text(GL_VENDOR);
    adapter_.driver_info = gl_text(GL_VERSION);
    log_info(log_target, "OpenGL {} on {} ({})", adapter_.driver_info, adapter_.name, adapter_.driver);
    // Core from 4.5, an extension before that. draw_view passes the outcome to the shaders in its
    // globals.
    clip_control_ = options.use_clip_control && (version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
    // Depth in [0, 1] keeps the float depth buffer's precision where reversed depth wants it.
    if (clip_control_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    if (version >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max_anisotropy_);
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &ubo_alignment_);
    // Offsets given to glBindBufferRange must be multiples of this. The floor of 16 also keeps
    // each block on a vec4 boundary.
    ubo_alignment_ = std::max(ubo_alignment_, 16);

    // One opaque white texel, the fallback that texture_for hands out.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_texture_);
    glBindTexture(GL_TEXTURE_2D, white_texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenBuffers(1, &view_ubo_);
    glGenBuffers(1, &material_ubo_);

    if (base::Result<void> ok = post_.init(); !ok) return ok;
    base::Result<GLuint> ui = build_program("the interface", shaders::ui_vertex, shaders::ui_fragment);
    if (!ui) return ui.take_error();
    ui_program_ = *ui;
    glUseProgram(ui_program_);
    bind_sampler(ui_program_, "image", 0);
    ui_target_size_ = glGetUniformLocation(ui_program_, "target_size");
    glUseProgram(0);
    glGenVertexArrays(1, &ui_vao_);
    glGenBuffers(1, &ui_vbo_);
    glBindVertexArray(ui_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, ui_vbo_);
    // Eight floats a vertex: position at byte 0, texture coordinates at 8, colour at 16. draw_ui
    // writes its vertices in this order, so the two have to change together.
    const GLsizei stride = 8 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(4 * sizeof(float)));
    glBindVertexArray(0);

    // Writes into sRGB targets are encoded, blending happens in linear light.
    glEnable(GL_FRAMEBUFFER_SRGB);
    return {};
}

// Deletes act on the current context, so it is made current first. The zero checks matter after a
// failed init, when some of the names were never made.
GlRenderer::~GlRenderer() {
    if (!platform_) return;
    platform_->make_current();
    for (auto& [k, m] : meshes_) destroy(m);
    for (auto& [k, i] : images_) destroy(i);
    for (auto& [k, v] : views_) post_.release(v);
    for (auto& [k, p] : programs_)
        if (p.id) glDeleteProgram(p.id);
    post_.destroy();
    if (ui_program_) glDeleteProgram(ui_program_);
    if (ui_vbo_) glDeleteBuffers(1, &ui_vbo_);
    if (ui_vao_) glDeleteVertexArrays(1, &ui_vao_);
    if (view_ubo_) glDeleteBuffers(1, &view_ubo_);
    if (material_ubo_) glDeleteBuffers(1, &material_ubo_);
    if (white_texture_) glDeleteTextures(1, &white_texture_);
    if (surface_fbo_) glDeleteFramebuffers(1, &surface_fbo_);
    if (surface_texture_) glDeleteTextures(1, &surface_texture_);
}

// Finds or builds the program of a material kind; null stands for the standard material. The key
// is the address of the info, so that object has to stay in place while its entry is in use. The
// entry goes in before the build, so a failure is remembered and logged once instead of being
// tried again at each draw.
GlRenderer::MeshProgram* GlRenderer::program_for(const MaterialExtensionInfo* ext) {
    auto [it, fresh] = programs_.try_emplace(ext);
    MeshProgram& p = it->second;
    if (!fresh) return &p;
    const std::string name = ext ? "the material " + ext->name : "the standard material";
    base::Result<GLuint> built = build_program(name, shaders::mesh_vertex(), shaders::mesh_fragment(ext));
    if (!built) {
        log_error(log_target, "{}", built.error().short_form());
        p.failed = true;
        return &p;
    }
    p.id = *built;
    bind_block(p.id, "View", shaders::view_binding);
    bind_block(p.id, "Material", shaders::material_binding);
    if (ext && !ext->uniforms.empty()) bind_block(p.id, ext->name.c_str(), shaders::extension_binding);
    glUseProgram(p.id);
    bind_sampler(p.id, "base_color_texture", 0);
    // Unit 0 holds the base colour, so extension texture i goes to unit i + 1, where draw_mesh
    // binds it.
    if (ext)
        for (std::size_t i = 0; i < ext->textures.size(); ++i)
            bind_sampler(p.id, ext->textures[i].c_str(), static_cast<GLint>(i + 1));
    p.world_from_local = glGetUniformLocation(p.id, "u_world_from_local");
    p.normal_from_local = glGetUniformLocation(p.id, "u_normal_from_local");
    // The calls above changed the program in use, so draw_mesh has to bind its program again.
    bound_program_ = nullptr;
    glUseProgram(0);
    return &p;
}

// Gives nothing until a draw has built the program, and also when the build failed or the linked
// program has no active block of that name. Otherwise it is the driver's own size for the block,
// in bytes.
std::optional<std::int32_t> GlRenderer::uniform_block_size(const MaterialExtensionInfo& ext) const {
    auto it = programs_.find(&ext);
    if (it == programs_.end() || it->second.failed) return std::nullopt;
    GLuint index = glGetUniformBlockIndex(it->second.id, ext.name.c_str());
    if (index == GL_INVALID_INDEX) return std::nullopt;
    GLint size = 0;
    glGetActiveUniformBlockiv(it->second.id, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    return size;
}

namespace {

// Brings the GPU copy of an asset in step with its store: uploads when the
// asset's version moved; a render-only asset then gives up its CPU data.
template <typename T, typename G, typename Upload>
G* sync_asset(World& world, AssetId<T> id, std::unordered_map<std::uint64_t, G>& cache, const char* what,
              Upload upload) {
    Assets<T>* store = world.resource_ptr<Assets<T>>();
    const T* asset = store ? store->get(id) : nullptr;
    // Null means no store or no such asset; a failed upload gives an entry instead.
    if (!asset) return nullptr;
    const std::uint64_t version = store->version(id);
    G& g = cache[id.bits()];
    if (g.version == version) return &g;
    // Noted before the upload, so an asset that fails is neither tried nor warned about again
    // until its version moves. Callers get the entry either way and must look at valid.
    g.version = version;
    if (base::Result<void> ok = upload(g, *asset); !ok) {
        g.valid = false;
        log_warn(log_target, "{} {} not used: {}", what, id.index, ok.error().short_form());
        return &g;
    }
    // Comes last, because the upload reads the data given up here. After a failed upload the asset
    // keeps its data.
    if (!keeps_cpu_copy(asset->usage)) store->get_untracked(id)->release_data();
    return &g;
}

}  // namespace

GpuMesh* GlRenderer::mesh_for(World& world, AssetId<Mesh> id) {
    return sync_asset(world, id, meshes_, "mesh", [](GpuMesh& g, const Mesh& mesh) -> base::Result<void> {
        // A mesh that gave up its data keeps what was uploaded.
        if (mesh.released() && mesh.positions.empty() && g.vao) return {};
        return upload_mesh(g, mesh);
    });
}

GpuImage* GlRenderer::image_for(World& world, AssetId<Image> id) {
    return sync_asset(world, id, images_, "image", [this](GpuImage& g, const Image& image) {
        return upload_image(g, image, max_anisotropy_);
    });
}

// Gives the white texel for a null id, a missing asset or a failed upload, so the caller needs no
// case of its own for these.
GLuint GlRenderer::texture_for(World& world, AssetId<Image> id) {
    if (id.is_null()) return white_texture_;
    GpuImage* g = image_for(world, id);
    return g && g->valid ? g->texture : white_texture_;
}

// Keeps the offscreen surface at the Window component's physical size. Without a window the size
// stays 0 and there is no surface, so target_for gives no target and window views are skipped.
void GlRenderer::prepare_window_surface(World& world) {
    glm::uvec2 size{0};
    if (platform_->has_window() && world.alive(platform_->primary())) {
        if (const Window* w = world.get<Window>(platform_->primary())) size = w->resolution.physical_size();
    }
    // With no window both sizes are 0 and no texture exists, so a zero width has to pass as up to
    // date too; otherwise the code below would run every frame.
    if (size == surface_size_ && (surface_texture_ || size.x == 0)) return;
    if (surface_fbo_) glDeleteFramebuffers(1, &surface_fbo_);
    if (surface_texture_) glDeleteTextures(1, &surface_texture_);
    surface_fbo_ = surface_texture_ = 0;
    surface_size_ = size;
    if (size.x == 0 || size.y == 0) return;
    glGenTextures(1, &surface_texture_);
    glBindTexture(GL_TEXTURE_2D, surface_texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenFramebuffers(1, &surface_fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, surface_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface_texture_, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Gives the framebuffer and size to draw into, or nothing when the draw has to be skipped. The
// warning comes once per image id, as a camera aimed at that image would repeat it every frame.
std::optional<std::pair<GLuint, glm::uvec2>> GlRenderer::target_for(World& world, const FrameTarget& t) {
    if (t.kind == RenderTarget::Kind::Window) {
        if (!surface_fbo_) return std::nullopt;
        return std::pair{surface_fbo_, surface_size_};
    }
    GpuImage* g = image_for(world, t.image);
    if (!g || !g->valid || !g->render_target) {
        if (std::find(warned_.begin(), warned_.end(), t.image.bits()) == warned_.end()) {
            warned_.push_back(t.image.bits());
            log_warn(log_target, "image {} is not a render target; nothing is drawn into it", t.image.index);
        }
        return std::nullopt;
    }
    return std::pair{g->fbo, g->size};
}

// Runs before the frame's draws, so entries of removed assets are gone before the caches are
// searched again. An asset that was never uploaded has no entry and is passed over.
void GlRenderer::free_removed(World& world) {
    if (const Assets<Mesh>* meshes = world.resource<Assets<Mesh>>()) {
        for (AssetId<Mesh> id : meshes->removed()) {
            auto it = meshes_.find(id.bits());
            if (it == meshes_.end()) continue;
            destroy(it->second);
            meshes_.erase(it);
        }
    }
    if (const Assets<Image>* images = world.resource<Assets<Image>>()) {
        for (AssetId<Image> id : images->removed()) {
            auto it = images_.find(id.bits());
            if (it == images_.end()) continue;
            destroy(it->second);
            images_.erase(it);
        }
    }
}

// Packs the frame's materials into one byte array and uploads it once; draw_mesh then binds ranges
// of it. Blocks start at multiples of the driver's alignment: with 256, a 100-byte block at 0 puts
// the next one at 256. The offset lists run parallel to frame.materials, so a draw's material
// index serves for all of them.
void GlRenderer::upload_materials(const Frame& frame) {
    const std::size_t align = static_cast<std::size_t>(ubo_alignment_);
    const std::size_t material_size = std140_layout(shaders::material_fields()).size;
    material_bytes_.clear();
    material_offsets_.assign(frame.materials.size(), 0);
    extension_offsets_.assign(frame.materials.size(), no_block);
    for (std::size_t i = 0; i < frame.materials.size(); ++i) {
        const FrameMaterial& m = frame.materials[i];
        UniformBlockWriter w(shaders::material_fields());
        w.set(shaders::MatBaseColor, m.base_color);
        w.set(shaders::MatEmissive, m.emissive);
        w.set(shaders::MatPbr,
              glm::vec4(m.perceptual_roughness, m.metallic, m.reflectance, m.alpha_mode.cutoff));
        w.set(shaders::MatFlags,
              glm::ivec4(alpha_code(m.alpha_mode), m.unlit ? 1 : 0, m.fog_enabled ? 1 : 0, m.double_sided ? 1 : 0));
        w.set(shaders::MatTexture, glm::ivec4(m.base_color_texture.is_null() ? 0 : 1, 0, 0, 0));
        // glm indexes columns first, so the two vectors below are the first two rows of the
        // matrix, and each new coordinate is one dot product with (u, v, 1). A shift of u sits in
        // t[2][0], the third component of MatUvU.
        const glm::mat3& t = m.uv_transform;
        w.set(shaders::MatUvU, glm::vec4(t[0][0], t[1][0], t[2][0], 0.0f));
        w.set(shaders::MatUvV, glm::vec4(t[0][1], t[1][1], t[2][1], 0.0f));
        std::size_t at = align_up(material_bytes_.size(), align);
        material_offsets_[i] = at;
        // resize also fills the gap left by the alignment with zero bytes.
        material_bytes_.resize(at + material_size);
        std::copy(w.bytes().begin(), w.bytes().end(), material_bytes_.begin() + static_cast<std::ptrdiff_t>(at));

        // A kind beyond the list, or one with no info, means the standard material; draw_mesh
        // decides the same way.
        const MaterialExtensionInfo* ext = m.kind < frame.kinds.size() ? frame.kinds[m.kind] : nullptr;
        if (!ext || ext->uniforms.empty()) continue;
        const std::size_t ext_size = std140_layout(ext->uniforms).size;
        if (m.extension_uniforms.size() != ext_size) continue;  // not a block of this kind
        at = align_up(material_bytes_.size(), align);
        extension_offsets_[i] = at;
        material_bytes_.insert(material_bytes_.end(), at - material_bytes_.size(), std::byte{0});
        material_bytes_.insert(material_bytes_.end(), m.extension_uniforms.begin(), m.extension_uniforms.end());
    }
    if (material_bytes_.empty()) return;
    glBindBuffer(GL_UNIFORM_BUFFER, material_ubo_);
    // Gives the buffer new storage each frame, so earlier draws that still read the old contents
    // are not disturbed.
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(material_bytes_.size()), material_bytes_.data(),
                 GL_STREAM_DRAW);
}

// Draws one mesh into the framebuffer draw_view has bound. A failed program, an unusable mesh or
// one with nothing to draw is skipped without a message. draw_view sets the depth state, the view
// block and whether blending is on; program, textures, culling, depth bias and blend function are
// set here for each draw.
void GlRenderer::draw_mesh(World& world, const Frame& frame, const FrameDraw& d, bool transparent) {
    const FrameMaterial& m = frame.materials[d.material];
    const MaterialExtensionInfo* ext = m.kind < frame.kinds.size() ? frame.kinds[m.kind] : nullptr;
    MeshProgram* p = program_for(ext);
    if (!p || p->failed) return;
    GpuMesh* g = mesh_for(world, d.mesh);
    if (!g || !g->valid || g->count == 0) return;

    // Uploads bind textures of their own, so gather every texture first.
    GLuint textures[9] = {};
    textures[0] = texture_for(world, m.base_color_texture);
    // Nine places: the base colour and up to eight extension textures. One the material doesn't
    // supply becomes a null id and so the white texel.
    const std::size_t extra = ext ? std::min<std::size_t>(ext->textures.size(), 8) : 0;
    for (std::size_t i = 0; i < extra; ++i)
        textures[i + 1] = texture_for(world, i < m.extension_textures.size() ? m.extension_textures[i] : AssetId<Image>{});

    // Has to follow the lookups above, as program_for may have changed the program in use.
    if (p != bound_program_) {
        glUseProgram(p->id);
        bound_program_ = p;
    }
    const std::size_t material_size = std140_layout(shaders::material_fields()).size;
    glBindBufferRange(GL_UNIFORM_BUFFER, shaders::material_binding, material_ubo_,
                      static_cast<GLintptr>(material_offsets_[d.material]), static_cast<GLsizeiptr>(material_size));
    if (ext && extension_offsets_[d.material] != no_block) {
        glBindBufferRange(GL_UNIFORM_BUFFER, shaders::extension_binding, material_ubo_,
                          static_cast<GLintptr>(extension_offsets_[d.material]),
                          static_cast<GLsizeiptr>(m.extension_uniforms.size()));
    }
    for (std::size_t i = 0; i <= extra; ++i) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, textures[i]);
    }
    glActiveTexture(GL_TEXTURE0);

    if (!m.cull_mode) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(*m.cull_mode == Face::Back ? GL_BACK : GL_FRONT);
    }
    if (m.depth_bias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0.0f, m.depth_bias);  // reversed depth: larger is nearer
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // Additive draws leave the destination's alpha alone. The others build up coverage: 0.5 over
    // 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, which tonemap uses when it lays the view over its target.
    if (transparent) {
        if (m.alpha_mode.kind == AlphaMode::Kind::Add) {
            glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
        } else {
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
    }

    glUniformMatrix4fv(p->world_from_local, 1, GL_FALSE, &d.world_from_local[0][0]);
    const glm::mat3 linear(d.world_from_local);
    // Normals need the inverse transpose to stay at right angles to a stretched surface: a scale
    // of (2, 1, 1) turns into (0.5, 1, 1). A mesh flattened to 0 on one axis has determinant 0 and
    // no inverse, so the plain matrix is used.
    const float det = glm::determinant(linear);
    const glm::mat3 normal = std::abs(det) > 1e-12f ? glm::transpose(glm::inverse(linear)) : linear;
    glUniformMatrix3fv(p->normal_from_local, 1, GL_FALSE, &normal[0][0]);
    // Attributes a mesh lacks read these constants.
    if (!g->has_normals) glVertexAttrib3f(1, 0.0f, 0.0f, 1.0f);
    if (!g->has_uvs) glVertexAttrib2f(2, 0.0f, 0.0f);
    if (!g->has_colors) glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);
    glBindVertexArray(g->vao);
    if (g->indexed) {
        glDrawElements(g->mode, g->count, GL_UNSIGNED_INT, nullptr);
    } else {
        glDrawArrays(g->mode, 0, g->count);
    }
}

// Draws one camera's view into buffers of its own, then resolves, blooms and tonemaps it into the
// target. A view that has no target, or whose buffers can't be made, returns early and is not
// entered in drawn_.
void GlRenderer::draw_view(World& world, const Frame& frame, const FrameView& view) {
    std::optional<std::pair<GLuint, glm::uvec2>> target = target_for(world, view.target);
    if (!target) return;
    const glm::uvec2 size = target->second;
    ViewBuffers& vb = views_[view.camera.bits()];
    vb.used = true;
    if (base::Result<void> ok = post_.prepare(vb, size, view.msaa); !ok) {
        log_error(log_target, "{}", ok.error().short_form());
        return;
    }

    UniformBlockWriter w(shaders::view_fields());
    // Multiplied on the left, the flip acts after the camera's matrix, on clip-space y alone.
    w.set(shaders::ViewClipFromWorld, flip_y * view.clip_from_world);
    w.set(shaders::ViewPosition, glm::vec4(view.position, view.exposure));
    if (view.fog) {
        w.set(shaders::ViewFogColor, view.fog->color);
        w.set(shaders::ViewFogLight, view.fog->directional_light_color);
        // The closing 1.0 is written only when the view has fog; the light's direction below
        // carries the same kind of mark.
        w.set(shaders::ViewFog, glm::vec4(view.fog->start, view.fog->end, view.fog->directional_light_exponent, 1.0f));
    }
    if (view.light) {
        w.set(shaders::ViewLightDirection, glm::vec4(view.light->direction, 1.0f));
        w.set(shaders::ViewLight, glm::vec4(view.light->illuminance, 0.0f));
    }
    w.set(shaders::ViewAmbient, glm::vec4(view.ambient, 0.0f));
    w.set(shaders::ViewGlobals, glm::vec4(frame.time, clip_control_ ? 0.0f : 1.0f, 0.0f, 0.0f));
    glBindBuffer(GL_UNIFORM_BUFFER, view_ubo_);
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(w.bytes().size()), w.bytes().data(), GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, shaders::view_binding, view_ubo_);

    glBindFramebuffer(GL_FRAMEBUFFER, vb.draw_fbo());
    glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
    // glClear obeys the depth and colour masks, so both are opened before it.
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Without a clear colour the view starts at alpha 0 and tonemap blends it over the target, so
    // pixels no mesh covers keep what the target already held.
    const glm::vec4 clear = view.clear_color.value_or(glm::vec4(0.0f));
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClearDepth(0.0);  // reversed depth: 0 is infinitely far
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    glFrontFace(GL_CW);  // the y flip turns counter-clockwise faces clockwise
    glDisable(GL_BLEND);
    // Uploads and the post passes of an earlier view may have changed the program.
    bound_program_ = nullptr;
    for (std::uint32_t i : view.opaque) draw_mesh(world, frame, frame.draws[i], false);
    // Transparent meshes are tested against the opaque depth but don't write their own, so one
    // can't cut away another that is drawn later behind it.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    for (std::uint32_t i : view.transparent) draw_mesh(world, frame, frame.draws[i], true);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glBindVertexArray(0);

    post_.resolve(vb);
    if (view.bloom) post_.bloom(vb, *view.bloom);
    post_.tonemap(vb, view, target->first, size, !view.clear_color.has_value());
    drawn_.push_back(view.target);
}

// Turns each quad into two triangles, uploads them together and draws them in list order over what
// the target holds. Positions are in the target's pixels, counted from its first row.
void GlRenderer::draw_ui(World& world, const FrameUi& ui, GLuint fbo, glm::uvec2 size) {
    if (ui.quads.empty()) return;
    ui_vertices_.clear();
    ui_vertices_.reserve(ui.quads.size() * 6 * 8);
    for (const UiQuad& q : ui.quads) {
        // rect holds a corner and a size, uv_rect two corners: a rect of (10, 20, 100, 50) runs
        // from (10, 20) to (110, 70).
        const float x0 = q.rect.x, y0 = q.rect.y, x1 = q.rect.x + q.rect.z, y1 = q.rect.y + q.rect.w;
        const float u0 = q.uv_rect.x, v0 = q.uv_rect.y, u1 = q.uv_rect.z, v1 = q.uv_rect.w;
        const float corners[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1},
                                     {x0, y0, u0, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
        for (const auto& c : corners)
            ui_vertices_.insert(ui_vertices_.end(), {c[0], c[1], c[2], c[3], q.color.r, q.color.g, q.color.b, q.color.a});
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(ui_program_);
    bound_program_ = nullptr;
    glUniform2f(ui_target_size_, static_cast<float>(size.x), static_cast<float>(size.y));
    glBindVertexArray(ui_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, ui_vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(ui_vertices_.size() * sizeof(float)), ui_vertices_.data(),
                 GL_STREAM_DRAW);
    glActiveTexture(GL_TEXTURE0);
    // One draw per run of quads with the same image and clip.
    std::size_t start = 0;
    // Only neighbours are joined, since later quads must cover earlier ones: images A, A, B, A
    // with one clip take three draws, the first with vertices 0 to 11.
    while (start < ui.quads.size()) {
        std::size_t end = start + 1;
        while (end < ui.quads.size() && ui.quads[end].image == ui.quads[start].image &&
               ui.quads[end].clip == ui.quads[start].clip)
            ++end;
        // The lookup may upload the image and bind other textures on the way, so it comes before
        // the bind.
        const GLuint texture = texture_for(world, ui.quads[start].image);
        glBindVertexArray(ui_vao_);
        glBindTexture(GL_TEXTURE_2D, texture);
        if (const auto& clip = ui.quads[start].clip) {
            // Negative extents are raised to 0 below, as GL rejects them; an extent of 0 lets
            // nothing through.
            glEnable(GL_SCISSOR_TEST);
            // The scissor counts rows from the first one, as the quads do.
            glScissor(static_cast<GLint>(clip->x), static_cast<GLint>(clip->y),
                      static_cast<GLsizei>(std::max(clip->z, 0.0f)), static_cast<GLsizei>(std::max(clip->w, 0.0f)));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(start * 6), static_cast<GLsizei>((end - start) * 6));
        start = end;
    }
    // Left on, the scissor would also cut the clears and blits that follow.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
}

// Reads the window surface or an image back as 8-bit RGBA, in the texture's own row order, so a
// rendered picture comes out top row first. The texture goes on a temporary framebuffer, which
// also works for images that are not render targets.
base::Result<Pixels> GlRenderer::read_pixels(World& world, const RenderTarget& target) {
    assert(std::this_thread::get_id() == gl_thread_ && "GL used off its thread");
    platform_->make_current();
    GLuint texture = 0;
    glm::uvec2 size{0};
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    if (target.is_window()) {
        if (!surface_texture_) return base::fail("reading the window: there is no window");
        texture = surface_texture_;
        size = surface_size_;
    } else {
        GpuImage* g = image_for(world, target.image.id());
        if (!g || !g->valid) return base::fail("reading image {}: it is not on the GPU", target.image.id().index);
        texture = g->texture;
        size = g->size;
        format = g->format;
    }
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows are packed without gaps. With GL's default of 4, a 5-pixel row of the one-byte format
    // would take 8 bytes and overrun the array.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDisable(GL_FRAMEBUFFER_SRGB);  // the stored bytes, not decoded ones
    Pixels out;
    out.width = size.x;
    out.height = size.y;
    const std::size_t texels = std::size_t{size.x} * size.y;
    out.rgba.resize(texels * 4);
    const auto w = static_cast<GLsizei>(size.x), h = static_cast<GLsizei>(size.y);
    // The floats hold linear light, so colour is clamped and encoded to sRGB, while alpha is a
    // plain fraction and is only scaled to a byte.
    if (format == TextureFormat::Rgba16Float) {
        std::vector<float> f(texels * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, f.data());
        for (std::size_t i = 0; i < texels; ++i) {
            for (int c = 0; c < 3; ++c)
                out.rgba[i * 4 + c] = to_byte(linear_to_srgb(std::clamp(f[i * 4 + c], 0.0f, 1.0f)));
            out.rgba[i * 4 + 3] = to_byte(f[i * 4 + 3]);
        }
    } else if (format == TextureFormat::R8Unorm) {
        std::vector<std::uint8_t> r(texels);
        glReadPixels(0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, r.data());
        for (std::size_t i = 0; i < texels; ++i) {
            // The single channel comes back as coverage: a white pixel with the value in its
            // alpha.
            out.rgba[i * 4] = out.rgba[i * 4 + 1] = out.rgba[i * 4 + 2] = 255;
            out.rgba[i * 4 + 3] = r[i];
        }
    } else {
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    }
    glEnable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return out;
}

// A failed request doesn't stop the others: it is logged and its event carries the error text. An
// empty text means the file was written.
void GlRenderer::take_screenshots(World& world) {
    Screenshots* shots = world.resource_ptr<Screenshots>();
    if (!shots || shots->pending.empty()) return;
    std::vector<ScreenshotRequest> pending;
    // Taken out first, so each request is tried once even when it fails, and one added meanwhile
    // waits for the next call.
    pending.swap(shots->pending);
    Mut<Events<ScreenshotSaved>> saved = world.resource_mut<Events<ScreenshotSaved>>();
    for (const ScreenshotRequest& r : pending) {
        std::string error;
        base::Result<Pixels> px = read_pixels(world, r.target);
        if (!px) {
            error = px.error().short_form();
        } else if (base::Result<void> ok = base::write_png_rgba8(r.path, px->width, px->height, px->rgba); !ok) {
            error = ok.error().short_form();
        }
        if (error.empty()) {
            log_info(log_target, "screenshot saved to {}", r.path.string());
        } else {
            log_error(log_target, "screenshot {}: {}", r.path.string(), error);
        }
        if (saved) saved->send({r.path, error});
    }
}

// Copies the surface to the window and swaps. The surface's bytes are already encoded, so
// conversion is off during the copy to keep them from being encoded twice.
void GlRenderer::present() {
    if (!platform_->has_window() || !surface_fbo_) {
        return;
    }
    const glm::uvec2 d = platform_->drawable_size();
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, surface_fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The surface follows the Window component and the window its drawable size. Where the two
    // differ the blit scales with a linear filter; equal sizes copy texel for texel.
    const auto sw = static_cast<GLint>(surface_size_.x), sh = static_cast<GLint>(surface_size_.y);
    const auto dw = static_cast<GLint>(d.x), dh = static_cast<GLint>(d.y);
    // The surface's first row is the top; the window's is the bottom.
    glBlitFramebuffer(0, 0, sw, sh, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                      sw == dw && sh == dh ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_FRAMEBUFFER_SRGB);
    platform_->swap();
}

// The order matters: materials are uploaded before the views because draws bind ranges of that
// buffer, the interface goes over the finished views, and screenshots are taken once both are in
// the surface. It must run on the thread that called create.
void GlRenderer::render(World& world) {
    assert(std::this_thread::get_id() == gl_thread_ && "GL used off its thread");
    platform_->make_current();
    platform_->apply_window(world);
    Frame& frame = extractor_.extract(world);
    free_removed(world);
    prepare_window_surface(world);
    upload_materials(frame);
    drawn_.clear();
    for (auto& [k, v] : views_) v.used = false;

    for (const FrameView& view : frame.views) draw_view(world, frame, view);

    // A window nothing drew this frame shows the clear colour.
    FrameTarget window;
    window.kind = RenderTarget::Kind::Window;
    // Window targets match each other, as there is one surface; images are compared by id.
    auto drawn = [&](const FrameTarget& t) {
        return std::any_of(drawn_.begin(), drawn_.end(), [&](const FrameTarget& d) {
            return d.kind == t.kind && (t.kind == RenderTarget::Kind::Window || d.image == t.image);
        });
    };
    // Looks at what draw_view finished, not at what the frame lists, so the window is cleared even
    // when its only view failed. The clear comes before the interface, which is drawn over it.
    if (surface_fbo_ && !drawn(window)) {
        const ClearColor* clear = world.resource<ClearColor>();
        // Linear, because the write into the sRGB surface encodes it. Without the resource the
        // default colour is used.
        const glm::vec4 c = (clear ? clear->color : ClearColor{}.color).to_linear();
        glBindFramebuffer(GL_FRAMEBUFFER, surface_fbo_);
        glClearColor(c.r, c.g, c.b, c.a);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    for (const FrameUi& ui : frame.ui) {
        if (std::optional<std::pair<GLuint, glm::uvec2>> t = target_for(world, ui.target))
            draw_ui(world, ui, t->first, t->second);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    take_screenshots(world);
    present();

    for (auto it = views_.begin(); it != views_.end();) {
        if (it->second.used) {
            ++it;
        } else {
            post_.release(it->second);
            it = views_.erase(it);
        }
    }
    // glGetError hands out one recorded error per call, so it is asked until none is left. The
    // first eight are logged; the count goes on and gpu_counts reports it.
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        if (gl_errors_++ < 8) log_error(log_target, "OpenGL error {:#x}", e);
    }
    if (Mut<RenderStats> stats = world.resource_mut<RenderStats>()) {
        ++stats->frames;
        // The three post programs and the interface's, plus the mesh programs that built: with the
        // standard material and one extension that is 3 + 1 + 2 = 6.
        std::uint64_t ready = post_.program_count() + 1;
        for (const auto& [k, p] : programs_) ready += p.failed ? 0 : 1;
        stats->programs = ready;
        stats->programs_pending = 0;  // programs are built the moment a draw needs them
        stats->views = frame.views.size();
        stats->draws = frame.draws.size();
    }
}

// Meshes and images are counted by cache entry, so one whose upload failed is included, while
// programs that failed to build are not.
GlRenderer::Counts GlRenderer::gpu_counts() const {
    Counts c;
    c.meshes = meshes_.size();
    c.images = images_.size();
    c.programs = post_.program_count() + 1;
    for (const auto& [k, p] : programs_) c.programs += p.failed ? 0 : 1;
    c.views = views_.size();
    c.gl_errors = gl_errors_;
    return c;
}

}  // namespace engine::gl
