/*
 * Turns a view's drawn scene into its final picture with full-screen passes. prepare makes the
 * buffers the meshes are drawn into; resolve, bloom and tonemap then run in that order and hand on
 * the scene texture: resolve fills it when the view is multisampled, bloom blends its blur back
 * into it, and tonemap samples it into the target. Programs and uniform locations belong to
 * PostPasses, while the buffers live in a ViewBuffers that the caller keeps and hands to release.
 * init has to succeed, with the context current, before a pass runs.
 */
#include "engine/gl/post.hpp"

#include <cmath>

#include "engine/gl/gpu.hpp"
#include "engine/gl/shaders.hpp"

namespace engine::gl {

// Pairs one shared vertex shader with three fragment shaders. A failed build returns at once;
// programs built before it are already in their members, so destroy still frees them.
base::Result<void> PostPasses::init() {
    glGenVertexArrays(1, &empty_vao_);
    struct Build {
        const char* name;
        const char* fragment;
        GLuint* out;
    };
    const Build builds[] = {{"the bloom downsample", shaders::bloom_downsample_fragment, &downsample_},
                            {"the bloom upsample", shaders::bloom_upsample_fragment, &upsample_},
                            {"tonemapping", shaders::tonemap_fragment, &tonemap_}};
    for (const Build& b : builds) {
        base::Result<GLuint> p = build_program(b.name, shaders::fullscreen_vertex, b.fragment);
        if (!p) return p.take_error();
        *b.out = *p;
        glUseProgram(*p);
        bind_sampler(*p, "src", 0);
        bind_sampler(*p, "scene", 0);
    }
    down_texel_ = glGetUniformLocation(downsample_, "src_texel");
    down_first_ = glGetUniformLocation(downsample_, "first_pass");
    down_threshold_ = glGetUniformLocation(downsample_, "threshold");
    up_radius_ = glGetUniformLocation(upsample_, "radius");
    tone_mode_ = glGetUniformLocation(tonemap_, "mode");
    tone_exposure_ = glGetUniformLocation(tonemap_, "exposure_scale");
    tone_saturation_ = glGetUniformLocation(tonemap_, "saturation");
    glUseProgram(0);
    return {};
}

// Zeroes each name after deleting it, so a second call does nothing and a call after a failed init
// frees just what was made.
void PostPasses::destroy() {
    for (GLuint* p : {&downsample_, &upsample_, &tonemap_}) {
        if (*p) glDeleteProgram(*p);
        *p = 0;
    }
    if (empty_vao_) glDeleteVertexArrays(1, &empty_vao_);
    empty_vao_ = 0;
}

// The zero checks let it take a view that is empty or partly built, which prepare hands over on
// first use.
void PostPasses::release(ViewBuffers& v) {
    for (GLuint fbo : v.bloom_fbos) glDeleteFramebuffers(1, &fbo);
    v.bloom_fbos.clear();
    for (GLuint* f : {&v.ms_fbo, &v.scene_fbo})
        if (*f) glDeleteFramebuffers(1, f);
    for (GLuint* r : {&v.ms_color, &v.ms_depth, &v.scene_depth})
        if (*r) glDeleteRenderbuffers(1, r);
    for (GLuint* t : {&v.scene_texture, &v.bloom_texture})
        if (*t) glDeleteTextures(1, t);
    v = ViewBuffers{};
}

// The scene texture is made at any sample count, because bloom and tonemap sample it. At msaa 0 or
// 1 the meshes draw straight into it, so its framebuffer gets the depth buffer; above 1 the depth
// goes with the multisampled colour instead.
base::Result<void> PostPasses::prepare(ViewBuffers& v, glm::uvec2 size, std::uint32_t msaa) {
    if (v.size == size && v.msaa == msaa && v.scene_fbo) return {};
    release(v);
    v.size = size;
    v.msaa = msaa;
    const auto w = static_cast<GLsizei>(size.x), h = static_cast<GLsizei>(size.y);

    glGenTextures(1, &v.scene_texture);
    glBindTexture(GL_TEXTURE_2D, v.scene_texture);
    // Half floats keep light above 1.0, which an 8-bit format would clamp before the bloom
    // threshold and the tonemapping see it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &v.scene_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, v.scene_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, v.scene_texture, 0);
    if (msaa <= 1) {
        glGenRenderbuffers(1, &v.scene_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, v.scene_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, v.scene_depth);
    }
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) return base::fail("scene buffer {}x{}: status {:#x}", w, h, status);

    if (msaa > 1) {
        glGenRenderbuffers(1, &v.ms_color);
        glBindRenderbuffer(GL_RENDERBUFFER, v.ms_color);
        // Same colour format as the scene texture, since a multisample blit needs matching
        // formats.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(msaa), GL_RGBA16F, w, h);
        glGenRenderbuffers(1, &v.ms_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, v.ms_depth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(msaa), GL_DEPTH_COMPONENT32F, w, h);
        glGenFramebuffers(1, &v.ms_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, v.ms_fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, v.ms_color);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, v.ms_depth);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
            return base::fail("multisampled scene buffer {}x{}: status {:#x}", w, h, status);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return {};
}

// Without a multisampled framebuffer the meshes went straight into the scene texture and nothing
// is left to copy. Depth is not copied, as the later passes don't test it.
void PostPasses::resolve(const ViewBuffers& v) {
    if (!v.ms_fbo) return;
    const auto w = static_cast<GLint>(v.size.x), h = static_cast<GLint>(v.size.y);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, v.ms_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, v.scene_fbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// Remakes the mip chain when its size or level count differs from what the view holds. Each level
// gets its own framebuffer, because a pass draws into one level while reading a neighbouring one.
void PostPasses::prepare_bloom(ViewBuffers& v, const BloomChain& chain) {
    if (v.bloom_texture && v.bloom.size == chain.size && v.bloom.mip_count == chain.mip_count) return;
    for (GLuint fbo : v.bloom_fbos) glDeleteFramebuffers(1, &fbo);
    v.bloom_fbos.clear();
    if (v.bloom_texture) glDeleteTextures(1, &v.bloom_texture);
    v.bloom = chain;
    glGenTextures(1, &v.bloom_texture);
    glBindTexture(GL_TEXTURE_2D, v.bloom_texture);
    for (std::uint32_t i = 0; i < chain.mip_count; ++i) {
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_RGBA16F,
                     static_cast<GLsizei>(mip_extent(chain.size.x, i)),
                     static_cast<GLsizei>(mip_extent(chain.size.y, i)), 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    v.bloom_fbos.resize(chain.mip_count);
    glGenFramebuffers(static_cast<GLsizei>(chain.mip_count), v.bloom_fbos.data());
    for (std::uint32_t i = 0; i < chain.mip_count; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, v.bloom_fbos[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, v.bloom_texture,
                               static_cast<GLint>(i));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Draws one triangle without vertex data, so the vertex shader has to place the corners itself.
// The core profile won't draw with no vertex array bound, hence the empty one.
void PostPasses::draw_fullscreen() {
    glBindVertexArray(empty_vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Shrinks the scene down the chain, then blends the levels back up into the scene texture. With
// three levels the draws are scene to 0, 0 to 1, 1 to 2, then 2 into 1, 1 into 0 and 0 into the
// scene. The view must be prepared and resolved first.
void PostPasses::bloom(ViewBuffers& v, const Bloom& b) {
    const BloomChain chain = bloom_chain(b, v.size);
    // The way up needs a larger level to blend into, and at zero levels mip_count - 1 would wrap
    // round.
    if (chain.mip_count < 2) return;
    prepare_bloom(v, chain);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);

    // Down: scene -> mip 0 (with the threshold) -> mip 1 -> ...
    glUseProgram(downsample_);
    const float t = b.prefilter.threshold;
    // Softens the cut around the threshold. Threshold 1 with softness 0.5 gives a knee of 0.5 and
    // the uniform (1, 0.5, 1, 0.5); at knee 0 the last value is 0 instead of a division by zero.
    const float knee = t * std::clamp(b.prefilter.threshold_softness, 0.0f, 1.0f);
    glUniform4f(down_threshold_, t, t - knee, 2.0f * knee, knee > 0.0f ? 0.25f / knee : 0.0f);
    for (std::uint32_t i = 0; i < chain.mip_count; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, v.bloom_fbos[i]);
        glViewport(0, 0, static_cast<GLsizei>(mip_extent(chain.size.x, i)),
                   static_cast<GLsizei>(mip_extent(chain.size.y, i)));
        if (i == 0) {
            glBindTexture(GL_TEXTURE_2D, v.scene_texture);
            glUniform2f(down_texel_, 1.0f / static_cast<float>(v.size.x), 1.0f / static_cast<float>(v.size.y));
        } else {
            glBindTexture(GL_TEXTURE_2D, v.bloom_texture);
            // The same texture is being drawn into. Pinning the readable range to level i - 1
            // keeps level i out of reach, since reading and writing one level at once is undefined
            // in GL.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(i - 1));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(i - 1));
            glUniform2f(down_texel_, 1.0f / static_cast<float>(mip_extent(chain.size.x, i - 1)),
                        1.0f / static_cast<float>(mip_extent(chain.size.y, i - 1)));
        }
        glUniform1i(down_first_, i == 0 ? 1 : 0);
        draw_fullscreen();
    }

    // Up: each mip blended into the next larger one, then into the scene.
    glUseProgram(upsample_);
    // Dividing x by the aspect makes both radii span the same number of pixels: at scale 1 and
    // 1920x1080, 0.00225 of the width and 0.004 of the height are both 4.32 pixels.
    const float aspect = static_cast<float>(v.size.x) / static_cast<float>(std::max(v.size.y, 1u));
    glUniform2f(up_radius_, 0.004f * b.scale.x / aspect, 0.004f * b.scale.y);
    glEnable(GL_BLEND);
    // The blend constant f weighs the incoming level. Energy conserving gives f * source + (1 - f)
    // * destination, a mix of the two; otherwise f * source is added on top and the picture gets
    // brighter.
    const bool energy = b.composite_mode == BloomCompositeMode::EnergyConserving;
    // The destination's alpha stays: it is the view's coverage.
    glBlendFuncSeparate(GL_CONSTANT_COLOR, energy ? GL_ONE_MINUS_CONSTANT_COLOR : GL_ONE, GL_ZERO, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, v.bloom_texture);
    const float max_mip = static_cast<float>(chain.mip_count - 1);
    // The index is unsigned, so the loop ends at 1 and level 0 is blended after it; a test for mip
    // >= 0 would never fail.
    for (std::uint32_t mip = chain.mip_count - 1; mip >= 1; --mip) {
        const float f = bloom_blend_factor(b, static_cast<float>(mip), max_mip);
        glBlendColor(f, f, f, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(mip));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(mip));
        glBindFramebuffer(GL_FRAMEBUFFER, v.bloom_fbos[mip - 1]);
        glViewport(0, 0, static_cast<GLsizei>(mip_extent(chain.size.x, mip - 1)),
                   static_cast<GLsizei>(mip_extent(chain.size.y, mip - 1)));
        draw_fullscreen();
    }
    const float f0 = bloom_blend_factor(b, 0.0f, max_mip);
    glBlendColor(f0, f0, f0, f0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, v.scene_fbo);
    glViewport(0, 0, static_cast<GLsizei>(v.size.x), static_cast<GLsizei>(v.size.y));
    draw_fullscreen();
    glDisable(GL_BLEND);
}

void PostPasses::tonemap(const ViewBuffers& v, const FrameView& view, GLuint target_fbo, glm::uvec2 target_size,
                         bool over) {
    glBindFramebuffer(GL_FRAMEBUFFER, target_fbo);
    glViewport(0, 0, static_cast<GLsizei>(target_size.x), static_cast<GLsizei>(target_size.y));
    // Bloom may have been skipped, so this pass sets its own state rather than counting on what
    // bloom leaves.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if (over) {
        glEnable(GL_BLEND);
        // The colour is added as it stands, so it has to be weighted by its alpha already; where
        // colour and alpha are both 0 the target keeps its pixel.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glUseProgram(tonemap_);
    int mode = 0;
    switch (view.tonemapping) {
        case Tonemapping::None: mode = 0; break;
        case Tonemapping::Reinhard: mode = 1; break;
        case Tonemapping::ReinhardLuminance: mode = 2; break;
        case Tonemapping::AcesFitted: mode = 3; break;
    }
    glUniform1i(tone_mode_, mode);
    // Exposure counts in powers of two: 0 gives a scale of 1, 1 gives 2 and -1 gives 0.5.
    glUniform1f(tone_exposure_, std::exp2(view.color_grading.exposure));
    glUniform1f(tone_saturation_, view.color_grading.post_saturation);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, v.scene_texture);
    draw_fullscreen();
    glDisable(GL_BLEND);
}

}  // namespace engine::gl
