// The Permanent Star and water shaders on small offscreen targets: sample
// pixels against the colours their formulas give at those points.
#include <cmath>
#include <numbers>

#include "engine/gl/gl_scene.hpp"
#include "engine/light.hpp"
#include "engine/time.hpp"
#include "game/star/star_material.hpp"
#include "game/water/reflection_camera.hpp"
#include "game/water/water_material.hpp"

namespace {

using namespace gltest;
namespace star = dunevar::game::star;
namespace water = dunevar::game::water;

// Clamping t keeps the result in 0..1 outside the edges. With edges 0.7 and 1.0, x = 0.85 gives t
// = 0.5 and a result of 0.5. The edges must differ, as their distance is the divisor.
glm::vec3 smoothstep(float e0, float e1, glm::vec3 x) {
    const glm::vec3 t = glm::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float smoothstep(float e0, float e1, float x) { return smoothstep(e0, e1, glm::vec3(x)).x; }

// The formulas below work in linear light, so their results pass through the sRGB curve before
// they are compared with the bytes read back.
glm::ivec4 srgb_pixel(glm::vec3 linear) {
    return {srgb_byte(linear.r), srgb_byte(linear.g), srgb_byte(linear.b), 255};
}

// The middle of pixel (x, y) of a 64 x 64 view with a 90-degree field of
// view, 10 units from the plane it looks at: (right, up) in world units.
glm::vec2 on_plane(std::uint32_t x, std::uint32_t y) {
    // Half of the view is 10 units wide because the tangent of 45 degrees is 1. Pixel (32, 32)
    // gives (0.15625, -0.15625): rows count downwards while the second result points up, so y is
    // subtracted.
    return {(static_cast<float>(x) + 0.5f) / 32.0f * 10.0f - 10.0f,
            10.0f - (static_cast<float>(y) + 0.5f) / 32.0f * 10.0f};
}

// ---- Permanent Star -------------------------------------------------------

float star_pattern(glm::vec3 p, float t, unsigned kind) {
    // The result is a phase for a cosine, not a colour: points with equal values share a band, and
    // the bands move as t grows. Callers pass kind already reduced modulo 4, so the default branch
    // stands for 3.
    switch (kind) {
        case 0: return 0.22f * p.z + 0.17f * p.x + 0.45f * std::sin(0.55f * p.y + 2.0f * t) - t;
        // Distance from the y axis plus the angle around it turns the bands into spirals.
        case 1: return 0.32f * std::sqrt(p.x * p.x + p.z * p.z) + 0.7f * std::atan2(p.x, p.z) + 0.14f * p.y - 1.3f * t;
        case 2: return 1.1f * std::sin(0.32f * p.x + t) + 1.1f * std::sin(0.24f * p.z - 1.7f * t) + 0.3f * p.y + 0.6f * t;
        default:
            return 0.12f * p.z + 1.4f * std::sin(0.3f * p.x + std::sin(0.4f * p.y - t)) +
                   0.8f * std::sin(0.2f * p.z + 1.5f * t) - 0.8f * t;
    }
}

// An unlit Permanent Star part with base colour c0.
glm::vec3 star_unlit(glm::vec3 c0, const star::StarExt& ext, glm::vec3 world, float seconds) {
    // Working in the car's frame ties the bands to the part, wherever the car stands and however
    // it is turned.
    const glm::vec3 p = glm::vec3(ext.world_to_car * glm::vec4(world, 1.0f));
    const float t = seconds * 1.3f + ext.phase.x;
    // A pattern lasts 8 units of t and fades into the next over the last 30 percent. For t = 30
    // the cycle is 3.75, so kind is 3, its successor wraps to 0, and the blend weight is
    // smoothstep(0.7, 1, 0.75), about 0.07.
    const float cycle = t / 8.0f;
    const unsigned kind = static_cast<unsigned>(std::fmod(std::floor(cycle), 4.0f));
    const float a = star_pattern(p, t, kind);
    const float b = star_pattern(p, t, (kind + 1) % 4);
    const float w = glm::mix(a, b, smoothstep(0.7f, 1.0f, cycle - std::floor(cycle)));
    // The offsets are a third and two thirds of a full turn, so the three channels peak one after
    // the other and their sum stays at 1.5.
    const glm::vec3 rainbow = 0.5f + 0.5f * glm::cos(3.0f * w + glm::vec3(0.0f, 2.094395f, 4.188790f));
    const float flash = 0.85f + 0.15f * std::sin(12.0f * t);
    // The tenth power leaves narrow bright lines: where the sine is 0 the value is already down to
    // about 0.001.
    const float crest = std::pow(0.5f + 0.5f * std::sin(6.0f * w - 2.0f * t), 10.0f);
    // The flash swings between 0.7 and 1.0 and dims only the rainbow mixed in here. The part added
    // in the return line does not flash, and c0 keeps a share of 15 percent.
    const glm::vec3 base = glm::mix(c0, rainbow * flash, 0.85f);
    return base + 0.2f * rainbow + 0.15f * crest;
}

class StarPixels : public GlScene {};

TEST_F(StarPixels, RainbowBandsFollowTheCarFrameAndTheClock) {
    app.add_plugin(MaterialPlugin<star::StarExt>());
    Handle<Image> img = target();
    camera(img);
    StandardMaterial base;
    base.base_color = Color::linear(0.1f, 0.05f, 0.0f);
    base.unlit = true;
    auto& store = *w().resource_ptr<Assets<star::StarMaterial>>();
    Handle<star::StarMaterial> m = store.add({base, star::StarExt{}});
    w().spawn(Mesh3d{meshes().add(rectangle(20, 20))}, MeshMaterial3d<star::StarMaterial>{m}, Transform{});

    struct Case {
        const char* name;
        std::uint64_t slot;  // its phase picks the pattern: 9 blends 0 into 1, 12 is 1, 23 is 2, 34 is 3
        glm::vec3 car;
        float yaw;
    };
    const Case cases[] = {
        {"kind 0 fading into 1", 9, {0, 0, 0}, 0.0f},
        {"kind 1", 12, {2, 1, 0}, 0.0f},
        {"kind 2 on a turned car", 23, {-3, 0, 1}, 1.2f},
        {"kind 3", 34, {0, -2, 0}, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const star::StarExt ext =
            star::star_wave_params(c.slot, c.car, glm::angleAxis(c.yaw, glm::vec3(0.0f, 1.0f, 0.0f)));
        // One quad and one stored material serve all four cases. Only the extension is replaced,
        // so the handle on the quad stays the same.
        store.get_mut(m)->extension = ext;
        const gl::Pixels px = draw(img);
        // Read after draw(), so that the formula gets the clock of the frame just drawn. The bands
        // move with time, and a reading taken before the frame would predict other colours.
        const float seconds = w().resource<Time>()->elapsed_secs();
        for (glm::uvec2 at : {glm::uvec2(5, 7), glm::uvec2(32, 32), glm::uvec2(50, 20), glm::uvec2(13, 58)}) {
            const glm::vec2 xy = on_plane(at.x, at.y);
            const glm::vec3 want = star_unlit(glm::vec3(0.1f, 0.05f, 0.0f), ext, glm::vec3(xy, 0.0f), seconds);
            EXPECT_TRUE(pixel_near(px, at.x, at.y, srgb_pixel(want), 3));
        }
    }
}

// Lit with no light at all, a part shows its emissive glow alone.
TEST_F(StarPixels, LitPartsGlowWithTheRainbowAndCrest) {
    app.add_plugin(MaterialPlugin<star::StarExt>());
    // With the ambient brightness at 0 and no light spawned, the white base colour has nothing to
    // reflect. Any of it in the picture would push the pixels away from the expected glow.
    app.insert_resource(AmbientLight{Color::white(), 0.0f});
    Handle<Image> img = target();
    camera(img);
    StandardMaterial base;
    base.base_color = Color::white();
    // A little red of the material's own shows that the glow is added to the emissive colour and
    // does not replace it.
    base.emissive = glm::vec4(0.05f, 0.0f, 0.0f, 1.0f);
    auto& store = *w().resource_ptr<Assets<star::StarMaterial>>();
    const star::StarExt ext = star::star_wave_params(5, {1, 0, -2}, glm::quat(1, 0, 0, 0));
    w().spawn(Mesh3d{meshes().add(rectangle(20, 20))}, MeshMaterial3d<star::StarMaterial>{store.add({base, ext})},
              Transform{});
    const gl::Pixels px = draw(img);
    const float seconds = w().resource<Time>()->elapsed_secs();
    for (glm::uvec2 at : {glm::uvec2(9, 9), glm::uvec2(32, 40), glm::uvec2(55, 12)}) {
        const glm::vec2 xy = on_plane(at.x, at.y);
        const glm::vec3 p = glm::vec3(ext.world_to_car * glm::vec4(xy, 0.0f, 1.0f));
        const float t = seconds * 1.3f + ext.phase.x;
        // The same choice of pattern and fade as in star_unlit, written out again because the lit
        // formula weighs the rainbow and the crest differently.
        const float w0 = star_pattern(p, t, static_cast<unsigned>(std::floor(t / 8.0f)) % 4);
        const float w1 = star_pattern(p, t, (static_cast<unsigned>(std::floor(t / 8.0f)) + 1) % 4);
        const float wv = glm::mix(w0, w1, smoothstep(0.7f, 1.0f, t / 8.0f - std::floor(t / 8.0f)));
        const glm::vec3 rainbow = 0.5f + 0.5f * glm::cos(3.0f * wv + glm::vec3(0.0f, 2.094395f, 4.188790f));
        const float crest = std::pow(0.5f + 0.5f * std::sin(6.0f * wv - 2.0f * t), 10.0f);
        // Both weights are 0.6 here, against 0.2 and 0.15 on an unlit part, and neither the flash
        // nor the base colour takes part.
        const glm::vec3 want = glm::vec3(0.05f, 0.0f, 0.0f) + 0.6f * rainbow + 0.6f * crest;
        EXPECT_TRUE(pixel_near(px, at.x, at.y, srgb_pixel(want), 3));
    }
}

TEST_F(StarPixels, MaskedPartsKeepTheirCutOut) {
    app.add_plugin(MaterialPlugin<star::StarExt>());
    Handle<Image> img = target();
    camera(img);
    // Left texel below the cutoff, right above it.
    std::vector<std::uint8_t> texels{255, 255, 255, 40, 255, 255, 255, 255};
    Image tex = Image::from_rgba8(2, 1, texels);
    // Nearest filtering keeps the two alpha values apart. Blended texels would give values between
    // 40 and 255 and move the edge of the cut-out.
    tex.sampler.mag_filter = FilterMode::Nearest;
    tex.sampler.min_filter = FilterMode::Nearest;
    StandardMaterial base;
    base.base_color_texture = images().add(tex);
    // The left texel's alpha is 40 / 255, about 0.16, and falls below 0.5; the right one's is 1
    // and passes.
    base.alpha_mode = AlphaMode::mask(0.5f);
    base.unlit = true;
    auto& store = *w().resource_ptr<Assets<star::StarMaterial>>();
    w().spawn(Mesh3d{meshes().add(rectangle(20, 20))},
              MeshMaterial3d<star::StarMaterial>{store.add({base, star::star_wave_params(0, {}, {1, 0, 0, 0})})},
              Transform{});
    const gl::Pixels px = draw(img);
    EXPECT_TRUE(pixel_near(px, 10, 32, {0, 0, 0, 255})) << "discarded: the clear colour";
    // The hue depends on the clock, so only the sum is checked. The rainbow's channels add up to
    // 1.5 at any phase, which keeps a drawn pixel well away from black.
    EXPECT_GT(px.at(54, 32).r + px.at(54, 32).g + px.at(54, 32).b, 100);
}

// ---- Water ------------------------------------------------------------------

float fract(float x) { return x - std::floor(x); }
// fract() uses floor, so a negative sine still gives a value from 0 up: fract(-0.25) is 0.75.
float hash2(glm::vec2 q) { return fract(std::sin(glm::dot(q, glm::vec2(127.1f, 311.7f))) * 43758.5453f); }
float noise2(glm::vec2 q) {
    // Value noise: the hashes of the four surrounding grid corners are blended with smooth
    // weights. On a grid point f is 0 and the result is that corner's hash; halfway along an edge
    // it is the mean of the edge's two ends.
    const glm::vec2 i = glm::floor(q);
    const glm::vec2 f = q - i;
    const glm::vec2 u = f * f * (3.0f - 2.0f * f);
    const float a = hash2(i), b = hash2(i + glm::vec2(1, 0)), c = hash2(i + glm::vec2(0, 1)),
                d = hash2(i + glm::vec2(1, 1));
    return glm::mix(glm::mix(a, b, u.x), glm::mix(c, d, u.x), u.y);
}
float waves(glm::vec2 q, float t) {
    // The sines add up to at most 1.05 and the two noise terms to 0.45, so the height stays within
    // about 1.5 either way.
    return 0.5f * std::sin(glm::dot(q, glm::vec2(0.021f, 0.013f)) + 1.3f * t) +
           0.35f * std::sin(glm::dot(q, glm::vec2(-0.017f, 0.026f)) + 1.7f * t) +
           0.2f * std::sin(glm::dot(q, glm::vec2(0.043f, -0.031f)) + 2.3f * t) +
           0.6f * (noise2(0.05f * q + glm::vec2(0.4f * t, 0.25f * t)) - 0.5f) +
           0.3f * (noise2(0.13f * q - glm::vec2(0.6f * t, -0.3f * t)) - 0.5f);
}

// The water colour at `world` seen from `eye`, with the reflection image a
// plain `mirrored` colour.
glm::vec3 water_colour(const water::WaterMaterial& m, glm::vec3 base, glm::vec3 world, glm::vec3 eye, float t,
                       glm::vec3 mirrored) {
    const water::WaterParams& wp = m.extension.params;
    const glm::vec2 p(world.x, world.z);
    const float e = 1.5f;
    const float dist = glm::length(eye - world);
    // Scales the slopes of the ripples: close to 4 beside the eye, falling towards 0.6 far away,
    // so distant water looks flatter. At the 10 units used in these tests it is about 3.96.
    const float calm = 0.6f + 3.4f * std::exp(-dist / 900.0f);
    // Central differences: the height changes by hx over 2e = 3 units along x. Using 2e as the
    // normal's y gives the right slope without a division.
    const float hx = waves(p + glm::vec2(e, 0), t) - waves(p - glm::vec2(e, 0), t);
    const float hz = waves(p + glm::vec2(0, e), t) - waves(p - glm::vec2(0, e), t);
    const glm::vec3 n = glm::normalize(glm::vec3(-hx * calm, 2.0f * e, -hz * calm));
    const glm::vec3 v = (eye - world) / std::max(dist, 0.001f);
    const float ndv = glm::clamp(glm::dot(n, v), 0.0f, 1.0f);
    const float fresnel = 0.04f + 0.96f * std::pow(1.0f - ndv, 5.0f);
    const glm::vec3 r = glm::reflect(-v, n);
    // The sky reaches its top colour once r.y is 0.625; a ray reflected downwards gets the plain
    // horizon colour.
    const glm::vec3 sky = glm::mix(glm::vec3(wp.sky_horizon), glm::vec3(wp.sky_top), glm::clamp(1.6f * r.y, 0.0f, 1.0f));
    const float crest = glm::clamp(0.5f * waves(p, t) + 0.5f, 0.0f, 1.0f);
    const glm::vec3 body = glm::mix(glm::vec3(wp.deep), base, wp.deep.a) * (0.65f + 0.6f * crest);
    // Seen straight on, fresnel is 0.04 and the sky's share 0.046. At a grazing angle the share
    // stops at 0.85, so some of the body colour stays visible.
    glm::vec3 colour = glm::mix(body, sky, glm::clamp(1.15f * fresnel, 0.0f, 0.85f));
    const glm::vec4 h = wp.reflection_matrix * glm::vec4(world, 1.0f);
    const glm::vec2 pr = glm::vec2(h) / std::max(h.w, 0.001f);
    // Clip y points up while image rows run down, hence the minus for y. The normal then shifts
    // the lookup by at most 0.006, which makes the mirrored picture ripple.
    const glm::vec2 uv = glm::vec2(0.5f * pr.x + 0.5f, 0.5f - 0.5f * pr.y) + 0.006f * glm::vec2(n.x, n.z);
    // The limits apply to the shifted coordinates. The test of h.w comes on top because a point
    // behind the reflection camera has no valid projection, even if its coordinates happen to land
    // in the image.
    if (wp.reflection.x > 0.5f && h.w > 0.0f && uv.x >= 0.0f && uv.x <= 1.0f && uv.y >= 0.0f && uv.y <= 1.0f)
        colour = glm::mix(colour, mirrored, glm::clamp(0.28f + 0.65f * fresnel, 0.0f, 0.9f));
    const glm::vec3 s = glm::normalize(glm::vec3(wp.sun));
    // The power of 220 makes the glint narrow: a reflected ray 10 degrees off the sun keeps only
    // about 3 percent.
    const float spec = std::pow(std::max(glm::dot(r, s), 0.0f), 220.0f) * wp.sun.w *
                       (0.25f + 0.75f * std::exp(-dist / 1500.0f));
    const float sn = noise2(0.9f * p + glm::vec2(2.1f * t, 1.7f * t));
    // Sparkles need a noise value above 0.93 and a crest above 0.55 at the same point, and they
    // fade with distance.
    const float sparkle =
        smoothstep(0.93f, 1.0f, sn) * smoothstep(0.55f, 1.0f, crest) * 0.9f * std::exp(-dist / 700.0f);
    return colour + glm::vec3(1.0f, 0.95f, 0.85f) * (spec + 2.0f * sparkle * fresnel);
}

class WaterPixels : public GlScene {
protected:
    // A camera 10 units above the water looking straight down (+X right, -Z
    // up in the picture) and a 20 x 20 water plane filling the view.
    void SetUp() override {
        GlScene::SetUp();
        // A fatal failure in the base SetUp() returns from that function alone, so without this
        // check the lines below would go on with a half-built scene.
        if (HasFatalFailure()) return;
        app.add_plugin(MaterialPlugin<water::WaterExt>());
        img = target();
        Entity cam = camera(img);
        *w().get_mut<Transform>(cam) =
            Transform::from_xyz(0, 10, 0).looking_at(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f));
        StandardMaterial base;
        base.base_color = Color::linear(0.3f, 0.5f, 0.2f);
        water::WaterLook look;
        look.top_color = {0.2f, 0.4f, 0.8f};
        look.horizon_color = {0.9f, 0.8f, 0.7f};
        look.sun_direction = {1.0f, 0.0f, 0.0f};  // low: no glint seen from above
        material = store().add(water::make_water_material(base, &look, nullptr));
        w().spawn(Mesh3d{meshes().add(plane({10.0f, 10.0f}))}, MeshMaterial3d<water::WaterMaterial>{material},
                  Transform{});
    }
    Assets<water::WaterMaterial>& store() { return *w().resource_ptr<Assets<water::WaterMaterial>>(); }
    water::WaterParams& params() { return store().get_mut(material)->extension.params; }
    // Pixel (x, y) on the water: (x, 0, z).
    static glm::vec3 under(std::uint32_t x, std::uint32_t y) {
        const glm::vec2 xy = on_plane(x, y);
        // The camera's up direction is -Z, so a point further up in the picture has a smaller z:
        // row 20 lies at z = -3.59.
        return {xy.x, 0.0f, -xy.y};
    }
    void expect_water(const gl::Pixels& px, std::uint32_t x, std::uint32_t y, glm::vec3 mirrored = glm::vec3(1.0f)) {
        const float t = w().resource<Time>()->elapsed_secs();
        // The parameters come from the stored material, so a test that edits params() changes the
        // picture and the expectation together. The mirrored colour counts only where water_colour
        // finds the point inside the reflection image.
        const glm::vec3 want = water_colour(*store().get(material), {0.3f, 0.5f, 0.2f}, under(x, y),
                                            {0.0f, 10.0f, 0.0f}, t, mirrored);
        EXPECT_TRUE(pixel_near(px, x, y, srgb_pixel(want), 4)) << "at " << x << ", " << y;
    }

    Handle<Image> img;
    Handle<water::WaterMaterial> material;
};

TEST_F(WaterPixels, SkyAndBodyWithoutReflection) {
    const gl::Pixels px = draw(img);
    for (glm::uvec2 at : {glm::uvec2(32, 32), glm::uvec2(4, 4), glm::uvec2(60, 10), glm::uvec2(17, 49)})
        expect_water(px, at.x, at.y);
}

TEST_F(WaterPixels, PlanarReflectionOnlyInsideTheImageAndInFront) {
    const std::uint8_t red[4] = {255, 0, 0, 255};
    store().get_mut(material)->extension.reflection_image =
        images().add(Image::filled(4, 4, red, TextureFormat::Rgba8Unorm));
    // With the identity matrix a point lands at (x, y) of the image's clip
    // square: only the water with |x| < 1 lies inside it.
    params().reflection = {1, 0, 0, 0};
    gl::Pixels px = draw(img);
    const glm::vec3 mirrored(1.0f, 0.0f, 0.0f);
    expect_water(px, 32, 20, mirrored);  // x = 0.16: mirrored
    expect_water(px, 8, 20, mirrored);   // x = -7.4: outside the image, sky only
    EXPECT_GT(px.at(32, 20).r, px.at(8, 20).r);

    SCOPED_TRACE("behind the reflection camera");
    // The diagonal of -1 makes w = -1 for every point, so even the water that was mirrored before
    // must fall back to the sky.
    params().reflection_matrix = glm::mat4(-1.0f);
    px = draw(img);
    expect_water(px, 32, 20, mirrored);

    SCOPED_TRACE("reflections off");
    // The identity matrix returns, so that pixel (32, 20) lies inside the image again and only the
    // switch in reflection.x can turn the mirroring off.
    params().reflection_matrix = glm::mat4(1.0f);
    params().reflection = {0, 0, 0, 0};
    px = draw(img);
    expect_water(px, 32, 20, mirrored);
}

TEST_F(WaterPixels, ReflectionImageTopIsTheMirroredPictureTop) {
    // Red top row, green bottom row.
    Image mirror = Image::from_rgba8(1, 2, {255, 0, 0, 255, 0, 255, 0, 255}, TextureFormat::Rgba8Unorm);
    mirror.sampler.mag_filter = FilterMode::Nearest;
    mirror.sampler.min_filter = FilterMode::Nearest;
    store().get_mut(material)->extension.reflection_image = images().add(mirror);
    // Clip x = x / 10 and clip y = -z / 10: the picture's top (-z) is up.
    glm::mat4 m(0.0f);
    // GLM indexes the column first: m[2][1] is the share of z in clip y. The 1 in m[3][3] keeps w
    // at 1, so nothing is divided away.
    m[0][0] = 0.1f;
    m[2][1] = -0.1f;
    m[3][3] = 1.0f;
    params().reflection_matrix = m;
    params().reflection = {1, 0, 0, 0};
    const gl::Pixels px = draw(img);
    // This pixel has z = -6.72, so clip y is 0.67 and the image coordinate 0.16, in the red top
    // row. Pixel (44, 54) has z = 7.03 and lands at 0.85, in the green one. The ripple shift is
    // too small to cross the middle.
    expect_water(px, 20, 10, {1, 0, 0});
    expect_water(px, 44, 54, {0, 1, 0});
    EXPECT_GT(px.at(20, 10).r, px.at(44, 54).r);
}

TEST_F(WaterPixels, SunGlintBlooms) {
    // The sun straight overhead is mirrored into the camera looking down.
    params().sun = {0.0f, 1.0f, 0.0f, 6.0f};
    const gl::Pixels px = draw(img);
    // The samples stay near the centre, where the view is close to vertical. At (28, 36) it is
    // already about 10 degrees off, so the ripples decide how much glint is left.
    for (glm::uvec2 at : {glm::uvec2(32, 32), glm::uvec2(28, 36), glm::uvec2(40, 30)}) expect_water(px, at.x, at.y);
}

// The whole loop: the reflection camera renders a red wall standing in the
// water into its half-float image, and the water in front of the wall shows
// it; on another course the same water shows no wall.
class ReflectionPixels : public GlScene {};

TEST_F(ReflectionPixels, WaterInFrontOfAWallMirrorsIt) {
    namespace game = dunevar::game;
    app.add_plugin(MaterialPlugin<water::WaterExt>());
    app.init_state(game::Screen::Menu);
    app.insert_resource(game::GameSettings{});
    app.insert_resource(game::RaceRequest{std::nullopt, water::sea_course});
    app.add_systems(Startup, ENGINE_SYSTEM(water::spawn_reflection_camera));
    app.add_systems(Update, ENGINE_SYSTEM(water::convert_water_surfaces),
                    ENGINE_SYSTEM(water::update_reflection_camera).after(water::convert_water_surfaces));

    Handle<Image> img = target();
    const Entity view = camera(img);
    w().insert(view, Transform::from_xyz(0, 10, 20).looking_at(glm::vec3(0.0f), {0, 1, 0}));
    w().insert(view, RenderLayers::layer(0).with(2));
    w().insert(view, game::MenuCam{});
    water::WaterLook look;
    // Neither the sky colours nor the sea's base colour contains red, so they cannot be mistaken
    // for the wall in the rows measured below.
    look.top_color = look.horizon_color = {0.0f, 0.0f, 0.3f};
    app.insert_resource(look);
    StandardMaterial sea;
    sea.base_color = Color::srgb(0.0f, 0.0f, 0.2f);
    w().spawn(Mesh3d{meshes().add(plane({40.0f, 40.0f}))}, MeshMaterial3d<StandardMaterial>{materials().add(sea)},
              Transform{}, water::WaterSurface{0.0f});
    // A view ray through the picture's centre falls 10 units over 20 and meets the water at the
    // origin. Reflected, it climbs 5 units on the way to z = -10 and hits the wall at half its
    // height.
    quad({0, 5, -10}, 10.0f, unlit(Color::srgb(1, 0, 0)));

    // Rows 29 to 35 of the middle columns look at the water between the
    // wall and the camera, whose mirror image is the wall.
    auto water_red = [&](const gl::Pixels& px) {
        int sum = 0;
        for (std::uint32_t y = 29; y <= 35; ++y)
            for (std::uint32_t x = 28; x <= 36; ++x) sum += px.at(x, y).r;
        return sum / (7 * 9);
    };
    app.update();  // converts the water
    const int on = water_red(draw(img));
    // Only the requested course changes between the two pictures; the scene and the camera stay as
    // they are.
    w().resource_mut<game::RaceRequest>()->course = 22;
    const int off = water_red(draw(img));
    // Comparing the two means leaves room for ripples. The limit on off alone rules out that both
    // pictures are red.
    EXPECT_GT(on, off + 60) << "on " << on << ", off " << off;
    EXPECT_LT(off, 40);
}

}  // namespace
