// Per-frame cost of the engine with a game-sized set-up: 60 systems and
// 10,000 entities in a hierarchy (1,000 roots with 9 descendants each, two
// levels deep), the standard time, transform and visibility systems.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/app.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"

namespace {

using namespace engine;

enum class Screen : std::uint8_t { Menu, Race };

struct Speed {
    float v = 1.0f;
};
template <int K>
struct Marker {};
struct Counter {
    std::uint64_t n = 0;
};

constexpr int roots = 1000;
constexpr int per_root = 9;  // 3 children, each with 2 children

void build_world(App& app) {
    app.add_plugin(TimePlugin());
    app.add_plugin(TransformPlugin());
    app.add_plugin(VisibilityPlugin());
    app.init_state(Screen::Race);
    app.init_resource<Counter>();
    World& w = app.world();
    int n = 0;
    for (int r = 0; r < roots; ++r) {
        Entity root = w.spawn(Transform::from_xyz(float(r), 0, 0), Visibility::Inherited,
                              Speed{}, StateScoped<Screen>{Screen::Race});
        ++n;
        for (int c = 0; c < 3; ++c) {
            Entity child = w.spawn(Transform::from_xyz(0, 1, 0), Visibility::Inherited);
            w.set_parent(child, root);
            ++n;
            for (int g = 0; g < 2; ++g) {
                Entity leaf = w.spawn(Transform::from_xyz(0, 0, 1), Visibility::Inherited);
                w.set_parent(leaf, child);
                ++n;
                // A few entities carry the markers that narrow queries look for.
                if ((n % 200) == 0) w.insert(leaf, Marker<0>{});
                if ((n % 170) == 0) w.insert(leaf, Marker<1>{});
            }
        }
    }
}

// The kinds of systems a game frame is made of.
void resource_only(ResMut<Counter> c, Res<Time> t) { c->n += t->frame_count() & 1; }
void narrow_query(Query<const Transform, With<Marker<0>>> q, ResMut<Counter> c) {
    for (const Transform& t : q) c.bypass_change_detection().n += t.translation.x > 0.0f;
}
void narrow_query_2(Query<Entity, const GlobalTransform, With<Marker<1>>, Without<Marker<0>>> q,
                    ResMut<Counter> c) {
    c.bypass_change_detection().n += q.count();
}
void single_query(Query<const Speed, With<Marker<0>>, With<Marker<1>>> q, Commands) {
    (void)q.single();
}
void wide_read(Query<const Speed> q, Local<float> sum) {
    for (const Speed& s : q) *sum += s.v;
}

template <typename F>
void add_sixty(App& app, F&& each_tenth) {
    for (int i = 0; i < 60; ++i) {
        Condition in_race = in_state(Screen::Race);
        switch (i % 6) {
            case 0: app.add_systems(Update, system(resource_only).run_if(in_race)); break;
            case 1: app.add_systems(Update, narrow_query); break;
            case 2: app.add_systems(Update, system(narrow_query_2).run_if(in_race)); break;
            case 3: app.add_systems(Update, single_query); break;
            case 4: app.add_systems(Update, system(resource_only).after(narrow_query)); break;
            case 5: each_tenth(app); break;
        }
    }
}

// 60 systems of the kinds above, one in six walking all 1,000 Speed roots.
void frame_60_systems_10k_entities(benchmark::State& state) {
    App app;
    build_world(app);
    add_sixty(app, [](App& a) { a.add_systems(Update, wide_read); });
    app.update();
    for (auto _ : state) app.update();
    benchmark::DoNotOptimize(app.world().resource<Counter>()->n);
}
BENCHMARK(frame_60_systems_10k_entities)->Unit(benchmark::kMicrosecond);

// The same 60 systems with empty bodies: scheduling, conditions, parameter
// fetch and command flushes alone, plus the engine's own systems.
void frame_60_empty_systems_10k_entities(benchmark::State& state) {
    App app;
    build_world(app);
    for (int i = 0; i < 60; ++i) {
        if (i % 2)
            app.add_systems(Update, system([](Res<Counter>, Commands) {}).run_if(in_state(Screen::Race)));
        else
            app.add_systems(Update, [](Query<const Transform, With<Marker<0>>>, Local<int>) {});
    }
    app.update();
    for (auto _ : state) app.update();
}
BENCHMARK(frame_60_empty_systems_10k_entities)->Unit(benchmark::kMicrosecond);

// One system moving every root: propagation redoes all 10,000 global transforms.
void frame_all_roots_moving(benchmark::State& state) {
    App app;
    build_world(app);
    app.add_systems(Update, [](Query<Transform, With<Speed>> q, Res<Time> t) {
        float dx = 1e-3f + t->delta_secs();
        for (Mut<Transform> tf : q) tf->translation.x += dx;
    });
    app.update();
    for (auto _ : state) app.update();
}
BENCHMARK(frame_all_roots_moving)->Unit(benchmark::kMicrosecond);

// Query iteration: one pass over 10,000 entities reading two components.
void query_walk_10k(benchmark::State& state) {
    App app;
    build_world(app);
    app.update();
    World& w = app.world();
    for (auto _ : state) {
        float sum = 0;
        for (auto [t, g] : Query<const Transform, const GlobalTransform>(w))
            sum += t.translation.y + g.matrix[3][0];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(query_walk_10k)->Unit(benchmark::kMicrosecond);

}  // namespace
