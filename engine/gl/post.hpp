#pragma once
// A view's own buffers and the passes after its meshes: the scene is drawn
// into a half-float colour buffer with a float depth buffer (multisampled
// when the view asks), resolved into a single-sample texture, bloomed down
// and up a mip chain, then tonemapped and graded into the view's target.

#include <cstdint>
#include <vector>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "base/result.hpp"
#include "engine/bloom.hpp"
#include "engine/frame.hpp"

namespace engine::gl {

struct ViewBuffers {
    glm::uvec2 size{0};
    std::uint32_t msaa = 0;
    GLuint ms_fbo = 0, ms_color = 0, ms_depth = 0;        // multisampled scene
    GLuint scene_fbo = 0, scene_texture = 0, scene_depth = 0;  // resolved scene
    BloomChain bloom;
    GLuint bloom_texture = 0;
    std::vector<GLuint> bloom_fbos;  // one per mip
    bool used = false;

    // Where the meshes are drawn.
    GLuint draw_fbo() const { return ms_fbo ? ms_fbo : scene_fbo; }
};

class PostPasses {
public:
    base::Result<void> init();
    void destroy();
    std::size_t program_count() const { return 3; }

    // (Re)makes the buffers for a size and sample count.
    base::Result<void> prepare(ViewBuffers& v, glm::uvec2 size, std::uint32_t msaa);
    void release(ViewBuffers& v);

    // Copies the multisampled scene into the scene texture.
    void resolve(const ViewBuffers& v);
    void bloom(ViewBuffers& v, const Bloom& settings);
    // Tonemaps the scene into the target; `over` blends it over what the
    // target holds instead of replacing it.
    void tonemap(const ViewBuffers& v, const FrameView& view, GLuint target_fbo, glm::uvec2 target_size,
                 bool over);

private:
    void prepare_bloom(ViewBuffers& v, const BloomChain& chain);
    void draw_fullscreen();

    GLuint empty_vao_ = 0;
    GLuint downsample_ = 0, upsample_ = 0, tonemap_ = 0;
    GLint down_texel_ = -1, down_first_ = -1, down_threshold_ = -1;
    GLint up_radius_ = -1;
    GLint tone_mode_ = -1, tone_exposure_ = -1, tone_saturation_ = -1;
};

}  // namespace engine::gl
