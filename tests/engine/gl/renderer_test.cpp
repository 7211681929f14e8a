// Small scenes drawn into image targets; pixels checked within a tolerance.
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/bloom.hpp"
#include "engine/fog.hpp"
#include "engine/light.hpp"
#include "gl_scene.hpp"
#include "support/png_reader.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace gltest;

// Draws small scenes into images and compares single pixels with values worked out by hand. Most
// tests spawn a camera and some quads through GlScene, run one update and read the target back as
// sRGB bytes; sums and blends happen in linear light, hence srgb_byte in the expected values. With
// the helper camera a 64-pixel target shows 20 units at z = 0, so a point lands at pixel (32 +
// 3.2x, 32 - 3.2y), row 0 on top. Nearer quads look larger: at z = 1 a unit is about 3.56 pixels.
// Other tests follow asset uploads, GPU object lifetimes, extension shaders and interface quads,
// and TearDown fails any test that left a GL error.
class Render : public GlScene {};

TEST_F(Render, UnlitQuadShowsItsColourAndEmissive) {
    Handle<Image> img = target();
    camera(img);
    quad({0, 0, 0}, 10.0f, unlit(Color::srgb(0.2f, 0.6f, 0.9f)));
    StandardMaterial glow;
    glow.base_color = Color::srgb(0.2f, 0.2f, 0.2f);
    // Emissive is linear while the base colour is sRGB. Red is 0.033 + 0.1 = 0.133 linear, about
    // 102 as a byte, while green and blue stay at 51.
    glow.emissive = glm::vec4(0.1f, 0.0f, 0.0f, 1.0f);
    glow.unlit = true;
    quad({0, 0, 1}, 2.0f, materials().add(glow));
    gl::Pixels px = draw(img);
    ASSERT_EQ(px.width, 64u);
    // The 10-unit quad covers the middle half of the view (view half-height 10).
    EXPECT_TRUE(pixel_near(px, 20, 20, {51, 153, 230, 255}));
    EXPECT_TRUE(pixel_near(px, 2, 2, {0, 0, 0, 255})) << "the clear colour around it";
    // Unlit adds its emissive: linear 0.2 sRGB + 0.1.
    EXPECT_TRUE(pixel_near(px, 32, 32, {srgb_byte(srgb_to_linear(0.2f) + 0.1f), 51, 51, 255}));
}

TEST_F(Render, MaskBlendAndAdditiveModes) {
    Handle<Image> img = target();
    camera(img);
    // Left texel below the cutoff, right texel above it.
    std::vector<std::uint8_t> texels{255, 255, 255, 76, 255, 255, 255, 255};
    // The left alpha is 76/255, about 0.3, under the 0.5 cutoff. Nearest filtering keeps the two
    // alphas from mixing, so the cut falls exactly at the middle of the quad.
    Image tex = Image::from_rgba8(2, 1, texels);
    tex.sampler.mag_filter = FilterMode::Nearest;
    tex.sampler.min_filter = FilterMode::Nearest;
    StandardMaterial cut;
    cut.base_color = Color::srgb(0.0f, 1.0f, 0.0f);
    cut.base_color_texture = images().add(tex);
    cut.alpha_mode = AlphaMode::mask(0.5f);
    cut.unlit = true;
    // Covers columns 16 to 48 and rows 0 to 32, with the texel boundary at column 32: pixel 26 is
    // cut away and pixel 38 stays.
    quad({0, 5, 0}, 10.0f, materials().add(cut));
    // Two additive quads of linear 0.25 overlap in the middle.
    Handle<StandardMaterial> add = unlit(Color::linear(0.25f, 0.25f, 0.25f), AlphaMode::add());
    w().spawn(Mesh3d{meshes().add(rectangle(6, 6))}, MeshMaterial3d<StandardMaterial>{add}, Transform::from_xyz(-7, -5, 0));
    // The first quad spans columns 0 to 19; this one, a unit nearer, spans about 4 to 25. Column 2
    // therefore gets 0.25 once, and column 14 gets it twice.
    w().spawn(Mesh3d{meshes().add(rectangle(6, 6))}, MeshMaterial3d<StandardMaterial>{add}, Transform::from_xyz(-5, -5, 1));
    // White at half alpha over black.
    quad({6, -6, 0}, 4.0f, unlit(Color::srgba(1, 1, 1, 0.5f), AlphaMode::blend()));
    gl::Pixels px = draw(img);
    EXPECT_TRUE(pixel_near(px, 26, 20, {0, 0, 0, 255})) << "masked out: the clear colour";
    EXPECT_TRUE(pixel_near(px, 38, 20, {0, 255, 0, 255})) << "kept, opaque";
    EXPECT_TRUE(pixel_near(px, 2, 48, {srgb_byte(0.25f), srgb_byte(0.25f), srgb_byte(0.25f), 255}));
    EXPECT_TRUE(pixel_near(px, 14, 48, {srgb_byte(0.5f), srgb_byte(0.5f), srgb_byte(0.5f), 255})) << "added";
    // Half of white in linear light is 188 as an sRGB byte; blending the encoded bytes would give
    // 128. The target's alpha must stay at 255.
    EXPECT_TRUE(pixel_near(px, 51, 51, {srgb_byte(0.5f), srgb_byte(0.5f), srgb_byte(0.5f), 255})) << "blended";
}

TEST_F(Render, LinearFogAtAKnownDistance) {
    Handle<Image> img = target();
    Entity cam = camera(img);
    DistanceFog fog;
    fog.color = Color::linear(1, 1, 1);
    // Fog grows linearly from start to end: at distance 10 it is (10 - 5) / (15 - 5) = 0.5.
    fog.start = 5.0f;
    fog.end = 15.0f;
    w().insert(cam, fog);
    quad({0, 0, 0}, 20.0f, unlit(Color::black()));
    StandardMaterial no_fog;
    no_fog.base_color = Color::black();
    no_fog.unlit = true;
    no_fog.fog_enabled = false;
    // Sits half a unit before the black wall so that it wins the depth test. It is black too, so
    // only fog could brighten it.
    quad({8, 8, 0.5f}, 2.0f, materials().add(no_fog));
    gl::Pixels px = draw(img);
    // The middle of the view is 10 away: halfway through the fog.
    EXPECT_TRUE(pixel_near(px, 32, 32, {srgb_byte(0.5f), srgb_byte(0.5f), srgb_byte(0.5f), 255}, 3));
    // A corner of the quad is farther, so foggier.
    EXPECT_GT(px.at(1, 32).r, px.at(32, 32).r + 10);
    EXPECT_TRUE(pixel_near(px, 58, 6, {0, 0, 0, 255})) << "a material without fog";
}

TEST_F(Render, RenderLayersHideAnObjectFromOneCamera) {
    Handle<Image> plain = target(), water = target();
    camera(plain, 0);
    Entity water_cam = camera(water, 1);
    // Layers 0 and 2 for this camera; the other keeps its default, which does not include layer 2.
    w().insert(water_cam, RenderLayers::layer(0).with(2));
    Entity surface = quad({0, 0, 0}, 20.0f, unlit(Color::srgb(0, 0, 1)));
    // Puts the surface on layer 2 alone, so only the second camera shares a layer with it. One
    // update draws both targets.
    w().insert(surface, RenderLayers::layer(2));
    app.update();
    EXPECT_TRUE(pixel_near(read(plain), 32, 32, {0, 0, 0, 255}));
    EXPECT_TRUE(pixel_near(read(water), 32, 32, {0, 0, 255, 255}));
}

// Pixels neither black nor white along the edges of a turned square.
int partial_pixels(const gl::Pixels& px) {
    // Looking at red alone is enough because the scene is white on black. The limits of 10 and 245
    // leave room for rounding.
    int n = 0;
    for (std::uint32_t y = 0; y < px.height; ++y)
        for (std::uint32_t x = 0; x < px.width; ++x)
            if (px.at(x, y).r > 10 && px.at(x, y).r < 245) ++n;
    return n;
}

TEST_F(Render, MultisamplingSmoothsEdges) {
    Handle<Image> off = target(), on = target();
    camera(off, 0, 1);
    camera(on, 1, 4);
    Entity q = quad({0, 0, 0}, 10.0f, unlit(Color::white()));
    // Unturned, the square's edges would lie exactly on pixel boundaries 16 and 48, and
    // multisampling would have nothing to smooth.
    w().get_mut<Transform>(q)->rotate_z(0.3f);
    app.update();
    // With one sample a pixel is either inside or outside, so the count must be exactly zero. The
    // outline is about 128 pixels long, which leaves a wide margin over 40.
    EXPECT_EQ(partial_pixels(read(off)), 0);
    EXPECT_GT(partial_pixels(read(on)), 40);
}

TEST_F(Render, DepthIsReversedAndNearerWins) {
    // With the default options the driver must offer clip control here. The same scene is drawn
    // again without it by a later fixture, and both must give the same pixels.
    EXPECT_TRUE(renderer->has_clip_control());
    expect_nearer_wins();
}

TEST_F(Render, BlendedDrawsAreSortedBackToFront) {
    Handle<Image> img = target();
    camera(img);
    // The near quad is spawned first on purpose of the check: drawn in spawn order, the result
    // would be (0.25, 0.5, 0) instead.
    quad({0, 0, 2}, 20.0f, unlit(Color::srgba(1, 0, 0, 0.5f), AlphaMode::blend()));   // near
    quad({0, 0, -2}, 40.0f, unlit(Color::srgba(0, 1, 0, 0.5f), AlphaMode::blend()));  // far
    gl::Pixels px = draw(img);
    // Far first: green 0.5; then red 0.5 over it: (0.5, 0.25, 0).
    EXPECT_TRUE(pixel_near(px, 32, 32, {srgb_byte(0.5f), srgb_byte(0.25f), 0, 255}, 3));
}

TEST_F(Render, FaceCullingAndBothSides) {
    Handle<Image> img = target();
    camera(img);
    Entity culled = quad({-5, 0, 0}, 8.0f, unlit(Color::white()));
    // Half a turn about Y shows the camera the back of the quad, which the default material culls.
    w().get_mut<Transform>(culled)->rotate_y(3.14159265f);
    StandardMaterial both;
    both.unlit = true;
    // An empty cull mode draws both faces, so the same half turn leaves this quad visible.
    both.cull_mode.reset();
    Entity shown = quad({5, 0, 0}, 8.0f, materials().add(both));
    w().get_mut<Transform>(shown)->rotate_y(3.14159265f);
    gl::Pixels px = draw(img);
    EXPECT_TRUE(pixel_near(px, 16, 32, {0, 0, 0, 255})) << "its back faces the camera";
    EXPECT_TRUE(pixel_near(px, 48, 32, {255, 255, 255, 255}));
}

TEST_F(Render, TextureUvTransformAndVertexColours) {
    Handle<Image> img = target();
    camera(img);
    std::vector<std::uint8_t> texels{255, 0, 0, 255, 0, 255, 0, 255};  // red | green
    Image tex = Image::from_rgba8(2, 1, texels);
    tex.sampler.mag_filter = FilterMode::Nearest;
    // The offset of 0.5 makes u run from 0.5 to 1.5. The left half reads the green texel; the
    // right half passes 1 and must wrap round to red, where clamping would give green again.
    tex.sampler.address_u = AddressMode::Repeat;
    StandardMaterial shifted;
    shifted.unlit = true;
    shifted.base_color_texture = images().add(tex);
    shifted.uv_transform = uv_translation({0.5f, 0.0f});
    quad({0, 5, 0}, 10.0f, materials().add(shifted));
    Mesh tinted = rectangle(10, 10);
    // One colour for each of the rectangle's four vertices; the count has to match the positions.
    tinted.colors.assign(4, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    w().spawn(Mesh3d{meshes().add(tinted)}, MeshMaterial3d<StandardMaterial>{unlit(Color::white())},
              Transform::from_xyz(0, -5, 0));
    gl::Pixels px = draw(img);
    EXPECT_TRUE(pixel_near(px, 20, 16, {0, 255, 0, 255})) << "the left half shows the right texel";
    EXPECT_TRUE(pixel_near(px, 44, 16, {255, 0, 0, 255}));
    EXPECT_TRUE(pixel_near(px, 32, 48, {0, 0, 255, 255})) << "white times blue vertex colour";
}

TEST_F(Render, DepthBiasPullsADecalForward) {
    Handle<Image> img = target();
    camera(img);
    quad({0, 0, 0}, 20.0f, unlit(Color::srgb(1, 0, 0)));
    StandardMaterial decal;
    decal.unlit = true;
    decal.base_color = Color::srgb(0, 1, 0);
    // Both quads lie in the plane z = 0, so their depths alone cannot put the decal in front. The
    // bias decides it.
    decal.depth_bias = 40.0f;
    quad({0, 0, 0}, 10.0f, materials().add(decal));
    gl::Pixels px = draw(img);
    EXPECT_TRUE(pixel_near(px, 32, 32, {0, 255, 0, 255}));
    EXPECT_TRUE(pixel_near(px, 4, 4, {255, 0, 0, 255}));
}

TEST_F(Render, LitSurfaceFacesTheLight) {
    Handle<Image> img = target();
    camera(img);
    w().insert_resource(AmbientLight{Color::white(), 150.0f});
    // 9000 lux from +X.
    w().spawn(DirectionalLight{Color::white(), 9000.0f},
              Transform{}.looking_at({-1, 0, 0}, {0, 1, 0}));
    // The checks below compare the two sides instead of exact values, as the shading of a rough
    // sphere has no simple number to state.
    StandardMaterial grey;
    grey.base_color = Color::srgb(0.5f, 0.5f, 0.5f);
    grey.perceptual_roughness = 0.9f;
    w().spawn(Mesh3d{meshes().add(uv_sphere(4, 32, 16))}, MeshMaterial3d<StandardMaterial>{materials().add(grey)},
              Transform{});
    gl::Pixels px = draw(img);
    // The sphere spans pixels 18 to 46; its right side faces the light.
    const int lit = px.at(44, 32).r, dark = px.at(20, 32).r;
    EXPECT_GT(lit, dark + 100);
    EXPECT_GT(dark, 5) << "the ambient light reaches the dark side";
    EXPECT_TRUE(pixel_near(px, 2, 2, {0, 0, 0, 255}));
}


TEST_F(Render, BloomSpreadsBrightLight) {
    Handle<Image> plain = target(), bloomed = target();
    camera(plain, 0);
    Entity cam = camera(bloomed, 1);
    Bloom bloom;
    bloom.intensity = 0.3f;
    bloom.max_mip_dimension = 64;
    bloom.prefilter = {0.9f, 0.35f};
    // Both cameras see the same scene and only this one has bloom, so any difference between the
    // images comes from it.
    w().insert(cam, bloom);
    StandardMaterial hot;
    hot.unlit = true;
    hot.base_color = Color::black();
    hot.emissive = glm::vec4(40.0f, 40.0f, 40.0f, 1.0f);
    // Covers about columns and rows 29 to 35. The pixel at row 20 lies well outside, so light
    // there can only be glow.
    quad({0, 0, 0}, 2.0f, materials().add(hot));
    app.update();
    gl::Pixels a = read(plain), b = read(bloomed);
    EXPECT_TRUE(pixel_near(a, 32, 20, {0, 0, 0, 255})) << "no glow without bloom";
    EXPECT_GT(b.at(32, 20).r, 20) << "the glow reaches pixels beside the light";
    EXPECT_EQ(b.at(32, 32).r, 255);
    // Bloom adds light to the colour but must leave the target opaque.
    EXPECT_EQ(b.at(32, 20).a, 255);
}

TEST_F(Render, TonemappingAndSaturation) {
    Handle<Image> none = target(), aces = target(), grey = target();
    camera(none, 0, 1, Tonemapping::None);
    camera(aces, 1, 1, Tonemapping::AcesFitted);
    Entity g = camera(grey, 2, 1, Tonemapping::None);
    // Saturation 0 must make the three channels equal. The checks compare channels with each
    // other, so they do not depend on how brightness is weighted.
    w().insert(g, ColorGrading{0.0f, 0.0f});
    // At distance 11 this wall fills the view, so pixel (4, 4) shows it and (32, 32) shows the
    // quad in front.
    quad({0, 0, -1}, 40.0f, unlit(Color::linear(1.5f, 1.5f, 1.5f)));
    quad({0, 0, 0}, 10.0f, unlit(Color::linear(0.8f, 0.2f, 0.1f)));
    app.update();
    gl::Pixels n = read(none);
    EXPECT_TRUE(pixel_near(n, 4, 4, {255, 255, 255, 255})) << "without a curve 1.5 clips";
    EXPECT_TRUE(pixel_near(n, 32, 32, {srgb_byte(0.8f), srgb_byte(0.2f), srgb_byte(0.1f), 255}));
    // ACES fitted maps grey 1.5 to 0.7375.
    EXPECT_TRUE(pixel_near(read(aces), 4, 4, {srgb_byte(0.7375f), srgb_byte(0.7375f), srgb_byte(0.7375f), 255}));
    gl::Pixels gr = read(grey);
    EXPECT_EQ(gr.at(32, 32).r, gr.at(32, 32).g) << "saturation 0 leaves grey";
    EXPECT_EQ(gr.at(32, 32).g, gr.at(32, 32).b);
}

TEST_F(Render, HalfFloatTargetKeepsLinearLight) {
    Handle<Image> img = target(32, 32, TextureFormat::Rgba16Float);
    camera(img);
    quad({0, 0, 0}, 20.0f, unlit(Color::linear(0.5f, 0.25f, 0.0f)));
    gl::Pixels px = draw(img);
    // The target holds linear values, yet read_pixels hands back sRGB bytes: 0.5 comes back as
    // 188, not 128.
    EXPECT_TRUE(pixel_near(px, 16, 16, {srgb_byte(0.5f), srgb_byte(0.25f), 0, 255}));
}

TEST_F(Render, CameraOrderClearAndInactiveCameras) {
    Handle<Image> img = target();
    Entity first = camera(img, 0);
    w().get_mut<Camera>(first)->clear_color = ClearColorConfig::custom(Color::srgba(1, 0, 0, 0.85f));
    Entity second = camera(img, 1);
    // Without its own clear this camera keeps what the first one drew. Order matters: run the
    // other way round, the red clear would wipe out the green square.
    w().get_mut<Camera>(second)->clear_color = ClearColorConfig::none();
    w().insert(second, RenderLayers::layer(1));
    Entity small = quad({0, 0, 0}, 4.0f, unlit(Color::srgb(0, 1, 0)));
    w().insert(small, RenderLayers::layer(1));
    gl::Pixels px = draw(img);
    // Alpha is stored without an sRGB curve: 0.85 x 255 = 216.75, rounded to 217.
    EXPECT_TRUE(pixel_near(px, 4, 4, {255, 0, 0, 217})) << "the first camera's clear, alpha 0.85";
    EXPECT_TRUE(pixel_near(px, 32, 32, {0, 255, 0, 255})) << "the second camera draws over it";

    w().get_mut<Camera>(first)->is_active = false;
    w().get_mut<Camera>(second)->is_active = false;
    // With the square gone, a camera that still ran would put the red clear back in the middle.
    // Green there means neither camera touched the image.
    w().despawn(small);
    px = draw(img);
    EXPECT_TRUE(pixel_near(px, 32, 32, {0, 255, 0, 255})) << "inactive cameras leave the image as it was";
    EXPECT_EQ(w().resource<RenderStats>()->views, 0u);
}

// An extension: a colour block and a texture; the fragment multiplies them.
struct PaintExt {
    glm::vec4 paint{1.0f};
    float gain = 1.0f;
    // Has no effect on the colour, as the shader multiplies it by 0.0. It fills bytes 32 to 96 of
    // the block, after the padding that follows gain.
    glm::mat4 unused{1.0f};
    Handle<Image> picture;

    // One static object shared by all callers. The order of the uniform list gives the indices
    // that write_uniforms uses, and weights is an array of 3 with no matching field.
    static const MaterialExtensionInfo& info() {
        static const MaterialExtensionInfo i{
            "PaintExt",
            {{"paint", UniformType::Vec4}, {"gain", UniformType::Float}, {"unused", UniformType::Mat4},
             {"weights", UniformType::Float, 3}},
            {"picture"},
            R"(
vec4 material_fragment() {
    PbrInput p = standard_pbr_input();
    vec3 c = paint.rgb * gain * texture(picture, p.uv).rgb + weights[2] + unused[3].x * 0.0;
    return apply_fog(vec4(c, 1.0));
}
)"};
        return i;
    }
    // The first argument is the position in info().uniforms, so the two must change together. For
    // the array, the last argument picks the element.
    void write_uniforms(UniformBlockWriter& w) const {
        w.set(0, paint);
        w.set(1, gain);
        w.set(2, unused);
        w.set(3, 0.0f, 0);
        w.set(3, 0.0f, 1);
        // The shader reads only this element. It starts at byte 96 + 2 x 16 = 128, because std140
        // gives each array element 16 bytes; a tighter stride would miss it.
        w.set(3, 0.125f, 2);
    }
    // Handles in the same order as the texture names in info().
    std::vector<Handle<Image>> textures() const { return {picture}; }
};

struct BrokenExt {
    static const MaterialExtensionInfo& info() {
        // The shader uses the undeclared name nope, so it cannot compile.
        static const MaterialExtensionInfo i{"BrokenExt", {}, {}, "vec4 material_fragment() { return nope; }"};
        return i;
    }
    void write_uniforms(UniformBlockWriter&) const {}
};

TEST_F(Render, ExtensionMaterialWithItsUniformBlock) {
    // Each plugin is added before its material store is fetched from the world below.
    app.add_plugin(MaterialPlugin<PaintExt>());
    app.add_plugin(MaterialPlugin<BrokenExt>());
    Handle<Image> img = target();
    camera(img);
    // The format has no sRGB decoding, so the shader reads green as 128/255, about 0.5.
    const std::uint8_t half_green[4] = {255, 128, 255, 255};
    Handle<Image> picture = images().add(Image::filled(4, 4, half_green, TextureFormat::Rgba8Unorm));
    auto& store = *w().resource_ptr<Assets<ExtendedMaterial<PaintExt>>>();
    StandardMaterial base;
    PaintExt ext;
    ext.paint = glm::vec4(0.25f, 1.0f, 0.5f, 1.0f);
    ext.gain = 2.0f;
    ext.picture = picture;
    Handle<ExtendedMaterial<PaintExt>> m = store.add({base, ext});
    w().spawn(Mesh3d{meshes().add(rectangle(10, 10))}, MeshMaterial3d<ExtendedMaterial<PaintExt>>{m},
              Transform::from_xyz(-5, 0, 0));
    // The broken material sits beside the working one in the same frame, so its failure must not
    // stop the other from being drawn.
    auto& broken_store = *w().resource_ptr<Assets<ExtendedMaterial<BrokenExt>>>();
    w().spawn(Mesh3d{meshes().add(rectangle(10, 10))},
              MeshMaterial3d<ExtendedMaterial<BrokenExt>>{broken_store.add({base, BrokenExt{}})},
              Transform::from_xyz(5, 0, 0));
    gl::Pixels px = draw(img);

    // Asked for after the draw and compared with the layout the engine computes itself; a mismatch
    // would put uniforms at the wrong offsets.
    const std::optional<std::int32_t> size = renderer->uniform_block_size(PaintExt::info());
    ASSERT_TRUE(size);
    EXPECT_EQ(static_cast<std::uint32_t>(*size), std140_layout(PaintExt::info().uniforms).size);
    // std140 places paint at 0, gain at 16, the matrix at 32 and weights at 96; three elements of
    // 16 bytes end at 144.
    EXPECT_EQ(*size, 144);
    // (0.25, 1, 0.5) x 2 x (1, 128/255, 1) + 0.125.
    const float g = 2.0f * 128.0f / 255.0f + 0.125f;
    EXPECT_TRUE(pixel_near(px, 16, 32, {srgb_byte(0.625f), srgb_byte(g), 255, 255}));
    EXPECT_TRUE(pixel_near(px, 48, 32, {0, 0, 0, 255})) << "a material whose shader fails draws nothing";

    // Black paint removes the product, leaving only the 0.125 from weights[2] in each channel.
    store.get_mut(m)->extension.paint = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    px = draw(img);
    EXPECT_TRUE(pixel_near(px, 16, 32, {srgb_byte(0.125f), srgb_byte(0.125f), srgb_byte(0.125f), 255}))
        << "a changed uniform shows in the next frame";
}

TEST_F(Render, MeshRewrittenEveryFrame) {
    Handle<Image> img = target();
    camera(img);
    // Starts with no vertices, so the first draw must cope with an empty mesh.
    Mesh trail(RenderAssetUsage::Default);
    Handle<Mesh> h = meshes().add(trail);
    Entity e = w().spawn(Mesh3d{h}, MeshMaterial3d<StandardMaterial>{unlit(Color::white())}, Transform{},
                         NoFrustumCulling{});
    (void)e;
    // Rewrites the same asset through its handle, so the entity need not change. The strip is 4
    // units wide: starting at -8 it covers columns 6 to 19, and starting at 4 columns 45 to 57.
    auto write_strip = [&](float x0) {
        Mesh* m = meshes().get_mut(h);
        m->positions = {{x0, -2, 0}, {x0 + 4, -2, 0}, {x0 + 4, 2, 0}, {x0, 2, 0}};
        m->normals.assign(4, glm::vec3(0, 1, 0));
        m->colors.assign(4, glm::vec4(1.0f));
        // Both triangles run counter-clockwise seen from +Z, so the front faces the camera and is
        // not culled.
        m->indices = std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3};
    };
    gl::Pixels px = draw(img);
    EXPECT_TRUE(pixel_near(px, 32, 32, {0, 0, 0, 255})) << "an empty mesh draws nothing";
    write_strip(-8);
    px = draw(img);
    EXPECT_TRUE(pixel_near(px, 12, 32, {255, 255, 255, 255}));
    EXPECT_TRUE(pixel_near(px, 52, 32, {0, 0, 0, 255}));
    write_strip(4);
    px = draw(img);
    EXPECT_TRUE(pixel_near(px, 12, 32, {0, 0, 0, 255}));
    EXPECT_TRUE(pixel_near(px, 52, 32, {255, 255, 255, 255}));
    EXPECT_FALSE(meshes().get(h)->positions.empty()) << "the game's copy stays";
}

TEST_F(Render, RenderOnlyDataIsGivenUpAfterUpload) {
    Handle<Image> img = target();
    camera(img);
    // RenderWorld lets the renderer empty the arrays once uploaded, unlike the Default usage of
    // the rewritten mesh above.
    Handle<Mesh> h = meshes().add(rectangle(20, 20, RenderAssetUsage::RenderWorld));
    const std::uint8_t c[4] = {0, 0, 255, 255};
    Handle<Image> tex = images().add(Image::filled(2, 2, c, TextureFormat::Rgba8UnormSrgb, RenderAssetUsage::RenderWorld));
    StandardMaterial m;
    m.unlit = true;
    m.base_color_texture = tex;
    w().spawn(Mesh3d{h}, MeshMaterial3d<StandardMaterial>{materials().add(m)}, Transform{});
    gl::Pixels px = draw(img);
    EXPECT_TRUE(pixel_near(px, 32, 32, {0, 0, 255, 255}));
    EXPECT_TRUE(meshes().get(h)->positions.empty());
    EXPECT_TRUE(images().get(tex)->data.empty());
    // The arrays are empty by now, so this frame shows that the emptied assets do not replace the
    // GPU copies.
    px = draw(img);
    EXPECT_TRUE(pixel_near(px, 32, 32, {0, 0, 255, 255})) << "still drawn from the GPU copy";
}

TEST_F(Render, BadAssetsAreSkippedNotDrawn) {
    Handle<Image> img = target();
    camera(img);
    // The rectangle has only four vertices, so index 99 points past the end. It would fill the
    // view in white, so a black corner proves it was skipped.
    Mesh bad = rectangle(20, 20);
    (*bad.indices)[0] = 99;
    w().spawn(Mesh3d{meshes().add(bad)}, MeshMaterial3d<StandardMaterial>{unlit(Color::white())}, Transform{});
    // A 4 by 4 RGBA image needs 64 bytes and gets 10.
    Image short_data = Image::from_rgba8(4, 4, std::vector<std::uint8_t>(10, 255));
    StandardMaterial m;
    m.unlit = true;
    m.base_color = Color::srgb(1, 0, 0);
    m.base_color_texture = images().add(short_data);
    quad({0, 0, 1}, 4.0f, materials().add(m));
    // A camera aimed at an image that is not a render target draws nothing.
    Handle<Image> plain = images().add(Image::filled(8, 8, std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Renders after the first camera. The byte checked at the end shows that the image's own data
    // was left alone.
    camera(plain, 1);
    gl::Pixels px = draw(img);
    EXPECT_TRUE(pixel_near(px, 4, 4, {0, 0, 0, 255})) << "the broken mesh is not drawn";
    EXPECT_TRUE(pixel_near(px, 32, 32, {255, 0, 0, 255})) << "a broken texture reads as white";
    EXPECT_EQ(images().get(plain)->data[0], 1);
}

TEST_F(Render, ScreenshotPngMatchesTheTarget) {
    support::TempDir dir;
    // Unequal sides, so swapped dimensions would show up in the comparison.
    Handle<Image> img = target(48, 24);
    camera(img);
    quad({-5, 0, 0}, 10.0f, unlit(Color::srgb(0.2f, 0.6f, 0.9f)));
    quad({5, 5, 0}, 6.0f, unlit(Color::srgba(1, 1, 0, 0.5f), AlphaMode::blend()));
    const auto path = dir.path() / "shot_60.png";
    // Only queues the request; the file and its event appear during the next update.
    w().resource_mut<Screenshots>()->save(RenderTarget::to_image(img), path);
    app.update();
    const auto* saved = w().resource<Events<ScreenshotSaved>>();
    ASSERT_EQ(saved->since(0).size(), 1u);
    EXPECT_TRUE(saved->since(0).begin()->ok()) << saved->since(0).begin()->error;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::optional<support::PngImage> png = support::read_png_rgba8(bytes);
    ASSERT_TRUE(png);
    gl::Pixels px = read(img);
    EXPECT_EQ(png->width, 48u);
    EXPECT_EQ(png->height, 24u);
    // An exact match, with no tolerance: the file and read_pixels must agree on every byte and on
    // the order of rows.
    EXPECT_EQ(png->rgba, px.rgba);

    w().resource_mut<Screenshots>()->save(RenderTarget::window(), dir.path() / "window.png");
    app.update();
    // A failed screenshot still sends an event, one that carries an error. since(1) skips the
    // event of the first shot.
    EXPECT_FALSE(saved->since(1).begin()->ok()) << "no window to read";
}

TEST_F(Render, GpuObjectsGoOnTheGlThreadWhenTheLastHandleDropsOnAWorker) {
    Handle<Image> img = target();
    camera(img);
    Handle<Mesh> mesh = meshes().add(rectangle(4, 4));
    Handle<Image> picture = images().add(Image::filled(2, 2, std::vector<std::uint8_t>{9, 9, 9, 255}));
    StandardMaterial m;
    m.base_color_texture = picture;
    Handle<StandardMaterial> material = materials().add(std::move(m));
    // The material handle is moved in, so the entity holds the only one. The test keeps its own
    // handles to the mesh and the picture for the worker.
    Entity e = w().spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{std::move(material)}, Transform{});
    app.update();
    const auto before = renderer->gpu_counts();
    EXPECT_EQ(before.meshes, 1u);
    EXPECT_EQ(before.images, 2u) << "the target and the picture";
    w().despawn(e);
    // Assigning empty handles drops them on a thread without the GL context. The GPU objects must
    // therefore wait for a later update on the main thread.
    std::thread worker([moved_mesh = std::move(mesh), moved_picture = std::move(picture)]() mutable {
        moved_mesh = {};
        moved_picture = {};
    });
    // Joining first makes sure both handles are gone before the next update counts what is left.
    worker.join();
    app.update();
    EXPECT_EQ(renderer->gpu_counts().meshes, 0u);
    EXPECT_EQ(renderer->gpu_counts().images, 2u) << "the material that holds the picture went this frame";
    app.update();
    EXPECT_EQ(renderer->gpu_counts().images, 1u) << "and with it the last handle of the picture";
}

TEST_F(Render, CountsFramesAndPrograms) {
    Handle<Image> img = target();
    camera(img);
    quad({0, 0, 0}, 4.0f, unlit(Color::white()));
    for (int i = 0; i < 3; ++i) app.update();
    const RenderStats& stats = *w().resource<RenderStats>();
    EXPECT_EQ(stats.frames, 3u);
    EXPECT_EQ(stats.programs, 5u) << "the standard material, three post passes and the interface";
    EXPECT_EQ(stats.programs_pending, 0u);
    // Views and draws are counts for the last frame: after three frames they are still 1, while
    // frames has grown to 3.
    EXPECT_EQ(stats.views, 1u);
    EXPECT_EQ(stats.draws, 1u);
}


class RenderWithoutClipControl : public GlScene {
protected:
    // The false turns clip control off, as the test's first check confirms. It goes through the
    // constructor because SetUp installs the backend with these options.
    RenderWithoutClipControl() : GlScene({std::nullopt, ExitCondition::DontExit}, gl::RendererOptions{false}) {}
};

// Drivers without clip control get the same picture from the depth remap.
TEST_F(RenderWithoutClipControl, NearerStillWins) {
    EXPECT_FALSE(renderer->has_clip_control());
    expect_nearer_wins();
}

class Sampling : public GlScene {};

TEST_F(Sampling, CallerMipChainsAndMirroredRepeat) {
    Handle<Image> img = target();
    camera(img);
    // Level 0 red, level 1 green, level 2 blue; the sampler starts at level 2.
    Image mips;
    mips.width = 4;
    mips.height = 4;
    mips.mip_level_count = 3;
    // Appends to one buffer, so the calls below must go from the largest level to the smallest:
    // 16, 4 and 1 texels for 4x4, 2x2 and 1x1.
    auto level = [&](int texels, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        for (int i = 0; i < texels; ++i) mips.data.insert(mips.data.end(), {r, g, b, 255});
    };
    level(16, 255, 0, 0);
    level(4, 0, 255, 0);
    level(1, 0, 0, 255);
    // The quad is about 26 pixels wide for 4 texels, so level 0 would normally be chosen and show
    // red. The lower limit forces the blue level.
    mips.sampler.lod_min = 2.0f;
    mips.sampler.anisotropy_clamp = 8;
    StandardMaterial far;
    far.unlit = true;
    far.base_color_texture = images().add(mips);
    quad({-5, 5, 0}, 8.0f, materials().add(far));

    // Red | green, mirrored: u in [0, 2) reads red green green red.
    std::vector<std::uint8_t> texels{255, 0, 0, 255, 0, 255, 0, 255};
    Image two = Image::from_rgba8(2, 1, texels);
    two.sampler.mag_filter = FilterMode::Nearest;
    two.sampler.address_u = AddressMode::MirrorRepeat;
    StandardMaterial mirrored;
    mirrored.unlit = true;
    mirrored.base_color_texture = images().add(two);
    // glm fills matrices by column, so this doubles u and leaves v alone.
    mirrored.uv_transform = glm::mat3(glm::vec3(2, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1));
    // Spans columns 6.4 to 57.6 in four bands of 12.8, and the checks take one pixel from each.
    // Plain repeat would swap the last two: red at 41 and green at 54.
    quad({0, -5, 0}, 16.0f, materials().add(mirrored));
    gl::Pixels px = draw(img);
    EXPECT_TRUE(pixel_near(px, 16, 16, {0, 0, 255, 255})) << "the caller's third level";
    EXPECT_TRUE(pixel_near(px, 9, 48, {255, 0, 0, 255}));
    EXPECT_TRUE(pixel_near(px, 22, 48, {0, 255, 0, 255}));
    EXPECT_TRUE(pixel_near(px, 41, 48, {0, 255, 0, 255}));
    EXPECT_TRUE(pixel_near(px, 54, 48, {255, 0, 0, 255}));
}

TEST_F(Sampling, DoubleSidedSurfacesAreLitOnTheirBack) {
    Handle<Image> img = target();
    camera(img);
    // With no ambient light, a surface turned away from the directional light stays dark.
    w().insert_resource(AmbientLight{Color::white(), 0.0f});
    // The light shines towards -Z, onto the camera's side.
    w().spawn(DirectionalLight{Color::white(), 9000.0f}, Transform{}.looking_at({0, 0, -1}, {0, 1, 0}));
    for (bool both : {false, true}) {
        StandardMaterial m;
        // Culling is off for both quads, so each is drawn and double_sided alone makes the
        // difference.
        m.cull_mode.reset();
        m.double_sided = both;
        Entity q = quad({both ? 5.0f : -5.0f, 0, 0}, 8.0f, materials().add(m));
        w().get_mut<Transform>(q)->rotate_y(3.14159265f);  // its back faces the camera and the light
    }
    gl::Pixels px = draw(img);
    EXPECT_LT(px.at(16, 32).r, 10) << "one-sided: the back's normal points away from the light";
    EXPECT_GT(px.at(48, 32).r, 150) << "double-sided: lit as if it faced the viewer";
}


class Interface : public GlScene {};

// Quads added by an extract hook are drawn over the 3-D views of their
// target: plain colour, a one-channel mask as coverage, and a clip.
TEST_F(Interface, QuadsOverTheSceneInOrder) {
    Handle<Image> img = target();
    camera(img);
    quad({0, 0, 0}, 20.0f, unlit(Color::srgb(0, 0, 1)));
    Handle<Image> mask = images().add(Image::from_rgba8(2, 1, {255, 0}, TextureFormat::R8Unorm));
    // Keeps the edge between the covered and the uncovered texel sharp.
    images().get_mut(mask)->sampler.mag_filter = FilterMode::Nearest;
    // The hook captures plain ids, while the handles in this test keep both images alive during
    // the draw.
    const AssetId<Image> target_id = img.id(), mask_id = mask.id();
    w().resource_mut<FrameExtractHooks>()->hooks.push_back([target_id, mask_id](World&, Frame& f) {
        FrameTarget t;
        // Names the same image the camera draws into, which is what puts these quads over its
        // scene.
        t.kind = RenderTarget::Kind::Image;
        t.image = target_id;
        t.size = {64, 64};
        FrameUi& ui = f.ui_for(t);
        UiQuad red;
        red.rect = {0, 0, 16, 16};
        red.color = {1, 0, 0, 1};
        ui.quads.push_back(red);
        UiQuad half = red;
        // Rectangles are x, y, width and height in pixels. This one reaches from 8 to 24, so pixel
        // 12 lies over the red quad and pixel 20 over the scene. It is pushed after red and so
        // drawn over it.
        half.rect = {8, 8, 16, 16};
        half.color = {0, 1, 0, 0.5f};
        ui.quads.push_back(half);
        UiQuad glyph;
        // Covers columns 32 to 64, with the mask's two texels meeting at 48.
        glyph.rect = {32, 0, 32, 16};
        glyph.color = {1, 1, 1, 1};
        glyph.image = mask_id;
        ui.quads.push_back(glyph);
        UiQuad clipped = red;
        clipped.rect = {0, 40, 64, 24};
        // Uses the same x, y, width, height form. It cuts the full-width strip from row 40 down to
        // columns 0 to 16 and rows 48 to 64.
        clipped.clip = glm::vec4(0, 48, 16, 16);
        ui.quads.push_back(clipped);
    });
    gl::Pixels px = draw(img);
    EXPECT_TRUE(pixel_near(px, 4, 4, {255, 0, 0, 255})) << "row 0 is the top";
    // Green at half alpha over red, blended in linear light.
    EXPECT_TRUE(pixel_near(px, 12, 12, {srgb_byte(0.5f), srgb_byte(0.5f), 0, 255}, 3));
    EXPECT_TRUE(pixel_near(px, 20, 20, {0, srgb_byte(0.5f), srgb_byte(0.5f), 255}, 3))
        << "green at half alpha over the scene's blue";
    EXPECT_TRUE(pixel_near(px, 40, 8, {255, 255, 255, 255})) << "the mask's covered texel";
    EXPECT_TRUE(pixel_near(px, 56, 8, {0, 0, 255, 255})) << "its uncovered texel shows the scene";
    EXPECT_TRUE(pixel_near(px, 8, 56, {255, 0, 0, 255})) << "inside the clip";
    EXPECT_TRUE(pixel_near(px, 8, 44, {0, 0, 255, 255})) << "above the clip";
    EXPECT_TRUE(pixel_near(px, 32, 56, {0, 0, 255, 255})) << "beside the clip";
}

}  // namespace
