#pragma once
// The OpenGL 3.3 core renderer: the app's RenderBackend. Each frame it
// extracts the frame description, frees the GL objects of assets whose
// last handle went, uploads the meshes and images that changed, draws every
// view (opaque front to back, blended back to front, into a half-float
// buffer with reversed depth), runs the post passes into the view's target,
// draws the interface quads, takes the screenshots asked for and shows the
// window. Every GL call happens on the thread that created it.
//
// Targets hold pixels rows from the top: row 0 of an image is the top of
// the picture, whether it was uploaded or drawn into.

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "engine/extract.hpp"
#include "engine/gl/gpu.hpp"
#include "engine/gl/platform.hpp"
#include "engine/render_adapter.hpp"
#include "engine/gl/post.hpp"

namespace engine::gl {

// Read-back pixels: 8-bit RGBA, colour sRGB-encoded, rows from the top.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    glm::u8vec4 at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

struct RendererOptions {
    // Depth in [0, 1] through ARB_clip_control when the driver has it; off,
    // the shaders map depth onto GL's [-1, 1] themselves (as on drivers
    // without the extension).
    bool use_clip_control = true;
};

class GlRenderer final : public RenderBackend {
public:
    static base::Result<std::unique_ptr<GlRenderer>> create(std::shared_ptr<SdlPlatform> platform,
                                                            RendererOptions options = {});
    ~GlRenderer() override;

    void render(World& world) override;

    // The pixels a target holds after the latest frame.
    base::Result<Pixels> read_pixels(World& world, const RenderTarget& target);

    struct Counts {
        std::size_t meshes = 0;
        std::size_t images = 0;
        std::size_t programs = 0;
        std::size_t views = 0;  // views with buffers of their own
        std::uint64_t gl_errors = 0;  // errors the driver reported so far
    };
    Counts gpu_counts() const;
    // The size GL gives an extension's uniform block once its program is
    // built; nothing when it is not (yet).
    std::optional<std::int32_t> uniform_block_size(const MaterialExtensionInfo& extension) const;
    bool has_clip_control() const { return clip_control_; }
    // The device and driver the context runs on.
    const RenderAdapterInfo& adapter_info() const { return adapter_; }
    const Frame& last_frame() const { return extractor_.frame(); }

private:
    RenderAdapterInfo adapter_;
    struct MeshProgram {
        GLuint id = 0;
        GLint world_from_local = -1;
        GLint normal_from_local = -1;
        bool failed = false;
    };

    GlRenderer() = default;
    base::Result<void> init(const RendererOptions& options);
    void free_removed(World& world);
    MeshProgram* program_for(const MaterialExtensionInfo* extension);
    GpuMesh* mesh_for(World& world, AssetId<Mesh> id);
    GpuImage* image_for(World& world, AssetId<Image> id);
    GLuint texture_for(World& world, AssetId<Image> id);
    // The framebuffer and size of a target; nothing when it cannot be drawn.
    std::optional<std::pair<GLuint, glm::uvec2>> target_for(World& world, const FrameTarget& target);
    void prepare_window_surface(World& world);
    void upload_materials(const Frame& frame);
    void draw_view(World& world, const Frame& frame, const FrameView& view);
    void draw_mesh(World& world, const Frame& frame, const FrameDraw& draw, bool transparent);
    void draw_ui(World& world, const FrameUi& ui, GLuint fbo, glm::uvec2 size);
    void take_screenshots(World& world);
    void present();

    std::shared_ptr<SdlPlatform> platform_;
    std::thread::id gl_thread_;
    FrameExtractor extractor_;
    PostPasses post_;
    bool clip_control_ = false;
    float max_anisotropy_ = 1.0f;
    GLint ubo_alignment_ = 256;

    std::unordered_map<const MaterialExtensionInfo*, MeshProgram> programs_;
    std::unordered_map<std::uint64_t, GpuMesh> meshes_;
    std::unordered_map<std::uint64_t, GpuImage> images_;
    std::unordered_map<std::uint64_t, ViewBuffers> views_;
    GLuint white_texture_ = 0;
    GLuint view_ubo_ = 0;
    GLuint material_ubo_ = 0;
    std::vector<std::byte> material_bytes_;
    std::vector<std::size_t> material_offsets_;   // per frame material
    std::vector<std::size_t> extension_offsets_;  // per frame material; SIZE_MAX: none
    GLuint ui_program_ = 0, ui_vao_ = 0, ui_vbo_ = 0;
    GLint ui_target_size_ = -1;
    std::vector<float> ui_vertices_;

    GLuint surface_texture_ = 0, surface_fbo_ = 0;  // the window's picture
    glm::uvec2 surface_size_{0};
    std::vector<FrameTarget> drawn_;  // targets a view or the interface drew this frame
    const MeshProgram* bound_program_ = nullptr;
    std::vector<std::uint64_t> warned_;  // things already complained about once
    std::uint64_t gl_errors_ = 0;
};

}  // namespace engine::gl
