#pragma once
// Courses made of chunks, textures, props and floors for the course
// preparation, spawning and loading-screen tests, and a rig that prepares
// them with a real task pool and a stopped slice clock.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "engine/app.hpp"
#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/input.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/task_pool.hpp"
#include "engine/time.hpp"
#include "game/loading/course_preparation.hpp"
#include "support/worlds.hpp"
#include "world/course.hpp"

namespace game_test {

// A triangle-list mesh of `vertices` vertices (a multiple of three) under `key`.
inline dunevar::world::CourseMesh course_mesh(std::size_t vertices, dunevar::world::MaterialKey key = {},
                                              std::uint32_t list_id = 7) {
    dunevar::world::CourseMesh mesh;
    static_cast<dunevar::world::MaterialKey&>(mesh) = key;
    mesh.list_id = list_id;
    for (std::size_t i = 0; i < vertices; ++i) {
        dunevar::world::CourseVertex v;
        v.pos = {static_cast<float>(i % 3 == 1 ? 10 : 0), 0.0f, static_cast<float>(i % 3 == 2 ? 10 : 0)};
        mesh.vertices.push_back(v);
    }
    return mesh;
}

// `count` untextured meshes of `vertices` each over a 1000 x 1000 floor at height 0.
inline dunevar::world::Course chunked_course(std::size_t count, std::size_t vertices = 3) {
    std::vector<dunevar::world::CollisionTri> floor;
    support::push_floor_rect(floor, -500.0f, -500.0f, 500.0f, 500.0f, 0.0f);
    dunevar::world::Course course = support::course_of(floor);
    for (std::size_t i = 0; i < count; ++i) course.meshes.push_back(course_mesh(vertices, {}, static_cast<std::uint32_t>(i)));
    return course;
}

inline dunevar::world::DecodedTexture texture(std::uint32_t width, std::uint32_t height) {
    dunevar::world::DecodedTexture t;
    t.width = width;
    t.height = height;
    t.pixels.assign(std::size_t{width} * height * 4, 200);
    return t;
}

// The plug-ins of a game app that prepares courses: the time read from
// `now`, which the test moves and keeps alive, the task pools and the input.
inline void add_preparation_plugins(engine::App& app, const engine::Clock::time_point& now) {
    engine::TimeSettings time;
    time.clock = [&now] { return now; };
    app.add_plugin(engine::TimePlugin(time));
    app.add_plugin(engine::TaskPoolPlugin());
    app.add_plugin(engine::InputPlugin());
}

// Prepares courses as the game does, off the engine: a one-thread pool,
// its own stores and a slice clock that never moves unless told to.
struct PreparationRig {
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<engine::StandardMaterial> materials;
    engine::Assets<engine::Image> images;
    engine::AsyncComputeTaskPool pool{std::make_shared<engine::TaskPool>(1)};
    std::chrono::steady_clock::time_point now{};
    std::chrono::microseconds tick{0};  // added at every reading of the clock

    void step(dunevar::game::loading::CoursePreparation& p,
              const std::shared_ptr<const dunevar::world::CourseSource>& source) {
        dunevar::game::loading::advance_preparation(p, source, &pool, {meshes, materials, images}, [this] {
            now += tick;
            return now;
        });
    }
    // Waits for the task in flight, if any, to end (never for the frame's slicing).
    static void await_task(dunevar::game::loading::CoursePreparation& p) {
        while (p.in_flight && !p.in_flight->second.is_finished()) std::this_thread::yield();
    }
    // Frames until nothing is in flight or staged; the number of frames.
    int settle(dunevar::game::loading::CoursePreparation& p,
               const std::shared_ptr<const dunevar::world::CourseSource>& source) {
        int frames = 0;
        do {
            await_task(p);
            step(p, source);
            ++frames;
        } while (p.in_flight || p.staged);
        return frames;
    }
};

}  // namespace game_test
