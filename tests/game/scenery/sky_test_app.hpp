#pragma once
// The game app without a GPU, set up for sky tests: a hand-driven clock,
// set-ups run through a command queue as a scene set-up would, and helpers
// to walk a sky's entity tree.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/commands.hpp"
#include "engine/hierarchy.hpp"
#include "engine/material.hpp"
#include "engine/query.hpp"
#include "engine/state.hpp"
#include "engine/time.hpp"
#include "game/common/components.hpp"
#include "game/common/screen.hpp"
#include "game/game_test_app.hpp"

namespace game_test {

// Each component within `tolerance`, named on failure.
inline void expect_near(const glm::vec4& got, const glm::vec4& want, float tolerance) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}
inline void expect_near(const glm::vec3& got, const glm::vec3& want, float tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

class SkyApp : public ::testing::Test {
protected:
    void SetUp() override {
        dunevar::game::GameSetup setup;
        setup.args = {"dunevar"};
        setup.content = small_content();
        app = make_game_app(std::move(setup));
        clock_now = std::make_shared<engine::Clock::time_point>();
        w().resource_mut<engine::TimeSettings>()->clock = [now = clock_now] { return *now; };
        app->update();  // the first frame: the clock starts, the menu is entered
    }

    engine::World& w() { return app->world(); }
    engine::Assets<engine::Mesh>& meshes() { return *w().resource_ptr<engine::Assets<engine::Mesh>>(); }
    engine::Assets<engine::Image>& images() { return *w().resource_ptr<engine::Assets<engine::Image>>(); }
    engine::Assets<engine::StandardMaterial>& materials() {
        return *w().resource_ptr<engine::Assets<engine::StandardMaterial>>();
    }

    // Runs f(Commands&) and applies its commands, as a set-up system would.
    template <typename F>
    auto with_commands(F&& f) {
        engine::CommandQueue queue;
        engine::Commands commands(w(), queue);
        if constexpr (std::is_void_v<decltype(f(commands))>) {
            f(commands);
            queue.apply(w());
        } else {
            auto result = f(commands);
            queue.apply(w());
            return result;
        }
    }

    // One frame `seconds` after the previous one.
    void step(double seconds) {
        *clock_now += std::chrono::duration_cast<engine::Clock::duration>(std::chrono::duration<double>(seconds));
        app->update();
    }

    void go_to(dunevar::game::Screen screen) {
        w().resource_mut<engine::NextState<dunevar::game::Screen>>()->set(screen);
        app->update();
    }

    // The entities carrying T.
    template <typename T>
    std::vector<engine::Entity> all_with() {
        std::vector<engine::Entity> out;
        engine::Query<engine::Entity, engine::With<T>> q(w());
        for (engine::Entity e : q) out.push_back(e);
        return out;
    }

    std::vector<engine::Entity> children_of(engine::Entity e) {
        const engine::Children* c = w().get<engine::Children>(e);
        if (!c) return {};
        return {c->begin(), c->end()};
    }

    const engine::StandardMaterial& material_of(engine::Entity e) {
        const auto* m = w().get<engine::MeshMaterial3d<engine::StandardMaterial>>(e);
        EXPECT_NE(m, nullptr);
        return *materials().get(m->handle);
    }

    const engine::Mesh& mesh_of(engine::Entity e) {
        const auto* m = w().get<engine::Mesh3d>(e);
        EXPECT_NE(m, nullptr);
        return *meshes().get(m->handle);
    }

    std::unique_ptr<engine::App> app;
    std::shared_ptr<engine::Clock::time_point> clock_now;
};

}  // namespace game_test
