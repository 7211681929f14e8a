// One frame of a 300-node interface: five columns of panels, each with a
// title, a wrapped paragraph, an image, a row of three labelled buttons and
// a count, over a 1280 x 720 target. Layout and quads alone (no GPU), then
// the whole frame drawn by the GL renderer under SDL's offscreen driver
// (Mesa's llvmpipe: the CPU rasteriser's figure), beside the same frame
// without the interface. The argument rewrites 20 texts every frame, as a
// race HUD does.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/default_plugins.hpp"
#include "engine/gl/backend.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
#include "engine/ui.hpp"

namespace {

using namespace engine;

constexpr int columns = 5;
constexpr int panels_per_column = 5;

struct Interface {
    std::vector<Entity> counts;  // texts rewritten each frame
    std::size_t nodes = 0;
};

Interface build_interface(World& w, const Handle<Image>& picture) {
    Interface ui;
    auto spawn = [&](Entity parent, auto&&... components) {
        const Entity e = w.spawn(std::forward<decltype(components)>(components)...);
        if (!parent.is_null()) w.set_parent(e, parent);
        ++ui.nodes;
        return e;
    };
    UiNode root;
    root.width = root.height = Val::percent(100);
    root.padding = UiRect::all(Val::px(12));
    root.column_gap = Val::px(12);
    const Entity top = spawn(Entity{}, root);
    for (int c = 0; c < columns; ++c) {
        UiNode column;
        column.flex_direction = FlexDirection::Column;
        column.flex_grow = 1;
        column.flex_basis = Val::px(0);
        column.row_gap = Val::px(6);
        const Entity col = spawn(top, column);
        for (int p = 0; p < panels_per_column; ++p) {
            UiNode panel;
            panel.flex_direction = FlexDirection::Column;
            panel.padding = UiRect::all(Val::px(6));
            panel.border = UiRect::all(Val::px(1));
            panel.row_gap = Val::px(3);
            const Entity box = spawn(col, panel, BackgroundColor{Color::srgba(0.02f, 0.03f, 0.08f, 0.9f)},
                                     BorderColor{Color::srgba(1, 1, 1, 0.5f)});
            spawn(box, UiNode{}, Text("PANEL " + std::to_string(c * panels_per_column + p)), TextFont{{}, 14.0f},
                  TextShadow{});
            UiNode body;
            body.max_height = Val::px(40);
            spawn(box, body, Text("A paragraph long enough to wrap once or twice inside its panel."),
                  TextFont{{}, 11.0f});
            UiNode row;
            row.column_gap = Val::px(4);
            row.align_items = AlignItems::Center;
            const Entity buttons = spawn(box, row);
            UiNode icon;
            icon.width = icon.height = Val::px(16);
            spawn(buttons, icon, ImageNode{picture});
            for (const char* label : {"Ready", "Rooms", "Leave"}) {
                UiNode button;
                button.padding = UiRect::axes(Val::px(6), Val::px(2));
                const Entity b = spawn(buttons, button, Button{}, BackgroundColor{Color::srgb(0.13f, 0.22f, 0.38f)});
                spawn(b, UiNode{}, Text(label), TextFont{{}, 11.0f});
            }
            UiNode count;
            count.position_type = PositionType::Absolute;
            count.right = count.top = Val::px(4);
            ui.counts.push_back(spawn(box, count, Text("x0"), TextFont{{}, 12.0f}));
        }
    }
    return ui;
}

void add_defaults(App& app) {
    DefaultPlugins defaults;
    defaults.log.console = false;
    defaults.time.fixed_step = fixed_step_60hz;
    defaults.window = WindowSettings{std::nullopt, ExitCondition::DontExit};
    app.add_plugin(defaults);
}

// Counts shown in the panels; 20 of them change every frame when asked.
void rewrite_counts(World& w, const Interface& ui, std::uint64_t frame) {
    for (std::size_t k = 0; k < 20 && k < ui.counts.size(); ++k)
        w.get_mut<Text>(ui.counts[k])->value = "x" + std::to_string((frame + k) % 1000);
}

void run(benchmark::State& state, App& app, const Interface& ui, bool gpu) {
    const bool changing = state.range(0) != 0;
    std::uint64_t frame = 0;
    app.update();  // glyphs drawn, programs built
    for (auto _ : state) {
        if (changing) rewrite_counts(app.world(), ui, ++frame);
        app.update();
        if (gpu) glFinish();
    }
    state.counters["nodes"] = static_cast<double>(ui.nodes);
}

// A 1280 x 720 image and the camera that draws it, the interface's.
Handle<Image> make_target(App& app) {
    Assets<Image>& images = *app.world().resource_ptr<Assets<Image>>();
    Handle<Image> target = images.add(Image::new_render_target(1280, 720));
    Camera cam;
    cam.target = RenderTarget::to_image(target);
    app.world().spawn(Camera3d{}, cam, Msaa{1}, IsDefaultUiCamera{});
    return target;
}

// The engine with the GL backend and the target; false (the benchmark
// skipped) without an OpenGL context.
bool start_gl(benchmark::State& state, App& app) {
    add_defaults(app);
    if (!gl::install_backend(app).ok()) {
        state.SkipWithError("no OpenGL 3.3 context");
        return false;
    }
    make_target(app);
    return true;
}

void count_quads(benchmark::State& state, const Frame& frame) {
    std::size_t quads = 0;
    for (const FrameUi& u : frame.ui) quads += u.quads.size();
    state.counters["quads"] = static_cast<double>(quads);
}

void ui_layout_300_nodes(benchmark::State& state) {
    App app;
    add_defaults(app);
    auto backend = std::make_unique<NullRenderer>();
    NullRenderer* renderer = backend.get();
    app.set_render_backend(std::move(backend));
    const Handle<Image> target = make_target(app);
    const Interface ui = build_interface(app.world(), target);
    run(state, app, ui, false);
    count_quads(state, renderer->last_frame());
}
BENCHMARK(ui_layout_300_nodes)->ArgName("changing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void ui_frame_300_nodes(benchmark::State& state) {
    App app;
    if (!start_gl(state, app)) return;
    Assets<Image>& images = *app.world().resource_ptr<Assets<Image>>();
    const Handle<Image> picture = images.add(Image::filled(16, 16, std::vector<std::uint8_t>{200, 120, 40, 255}));
    const Interface ui = build_interface(app.world(), picture);
    run(state, app, ui, true);
    count_quads(state, gl::renderer_of(app)->last_frame());
}
BENCHMARK(ui_frame_300_nodes)->ArgName("changing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The camera's own frame (clear, tonemapping) that the interface draws over.
void ui_frame_without_interface(benchmark::State& state) {
    App app;
    if (!start_gl(state, app)) return;
    app.update();
    for (auto _ : state) {
        app.update();
        glFinish();
    }
}
BENCHMARK(ui_frame_without_interface)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
