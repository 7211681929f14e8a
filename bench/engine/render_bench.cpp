// One frame of the GL renderer on a game-sized scene: 200 draws (lit
// spheres and boxes, unlit and blended and additive quads) into a 1280 x 720
// image with four samples, fog, bloom, tonemapping and saturation, a
// directional light and ambient light. Run it under SDL's offscreen driver
// (SDL_VIDEODRIVER=offscreen; without a display it falls back to it) and
// the GPU is Mesa's llvmpipe: the figure is the CPU rasteriser's.
#include <benchmark/benchmark.h>

#include "engine/bloom.hpp"
#include "engine/default_plugins.hpp"
#include "engine/fog.hpp"
#include "engine/gl/backend.hpp"
#include "engine/input.hpp"
#include "engine/light.hpp"
#include "engine/render.hpp"
#include "engine/shapes.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"

namespace {

using namespace engine;

constexpr int draws = 200;

bool build_scene(App& app, std::uint32_t samples, bool with_bloom) {
    DefaultPlugins defaults;
    defaults.log.console = false;
    defaults.time.fixed_step = fixed_step_60hz;
    defaults.window = WindowSettings{std::nullopt, ExitCondition::DontExit};
    app.add_plugin(defaults);
    if (!gl::install_backend(app).ok()) return false;
    World& w = app.world();
    auto& meshes = *w.resource_ptr<Assets<Mesh>>();
    auto& materials = *w.resource_ptr<Assets<StandardMaterial>>();
    auto& images = *w.resource_ptr<Assets<Image>>();

    Handle<Image> target = images.add(Image::new_render_target(1280, 720));
    Camera cam;
    cam.target = RenderTarget::to_image(target);
    cam.hdr = true;
    PerspectiveProjection p;
    p.fov = 1.0471976f;
    p.near = 1.0f;
    p.far = 60000.0f;
    Bloom bloom;
    bloom.intensity = 0.12f;
    bloom.prefilter = {0.9f, 0.35f};
    DistanceFog fog;
    fog.color = Color::srgb(0.6f, 0.7f, 0.8f);
    fog.start = 60.0f;
    fog.end = 300.0f;
    Entity camera = w.spawn(Camera3d{}, cam, Projection(p),
                            Transform::from_xyz(0, 40, 120).looking_at({0, 0, 0}, {0, 1, 0}), Msaa{samples},
                            Tonemapping::AcesFitted, ColorGrading{0.0f, 1.12f}, fog);
    if (with_bloom) w.insert(camera, bloom);
    w.spawn(DirectionalLight{Color::white(), 9000.0f}, Transform{}.looking_at({-0.4f, -1.0f, -0.3f}, {0, 1, 0}));
    w.insert_resource(AmbientLight{Color::white(), 150.0f});

    const Handle<Mesh> shapes[] = {meshes.add(uv_sphere(4, 32, 16)), meshes.add(cuboid({3, 3, 3})),
                                   meshes.add(rectangle(8, 8)), meshes.add(cylinder(2.5f, 1.0f, 32))};
    std::vector<Handle<StandardMaterial>> mats;
    for (int i = 0; i < 20; ++i) {
        StandardMaterial m;
        m.base_color = Color::srgb(0.2f + 0.04f * i, 0.5f, 0.9f - 0.03f * i);
        m.perceptual_roughness = 0.3f + 0.03f * i;
        switch (i % 5) {
            case 3:
                m.unlit = true;
                m.alpha_mode = AlphaMode::blend();
                m.base_color = m.base_color.with_alpha(0.6f);
                break;
            case 4:
                m.unlit = true;
                m.alpha_mode = AlphaMode::add();
                m.emissive = glm::vec4(4.0f, 2.0f, 0.5f, 1.0f);
                break;
            default: break;
        }
        mats.push_back(materials.add(m));
    }
    for (int i = 0; i < draws; ++i) {
        const float x = static_cast<float>(i % 20) * 10.0f - 95.0f;
        const float z = static_cast<float>(i / 20) * -12.0f + 40.0f;
        w.spawn(Mesh3d{shapes[i % 4]}, MeshMaterial3d<StandardMaterial>{mats[i % mats.size()]},
                Transform::from_xyz(x, 0, z));
    }
    return true;
}

void render_frame_200_draws(benchmark::State& state) {
    App app;
    if (!build_scene(app, static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0)) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    app.update();  // programs built, meshes uploaded
    for (auto _ : state) {
        app.update();
        glFinish();
    }
    const RenderStats& stats = *app.world().resource<RenderStats>();
    state.counters["draws"] = static_cast<double>(stats.draws);
}
// The full chain (four samples, bloom), then without multisampling and
// without bloom, to show what each costs.
BENCHMARK(render_frame_200_draws)
    ->ArgNames({"msaa", "bloom"})
    ->Args({4, 1})
    ->Args({1, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
