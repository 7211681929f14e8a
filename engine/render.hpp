#pragma once
// The renderer's side of the app that needs no GPU: the asset stores, the
// material kinds, the camera update, the clear colour and ambient light,
// screenshot requests and the render counters. RenderPlugin sets these up;
// a backend (the GL one, or NullRenderer in tests) draws the frames.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/extract.hpp"
#include "engine/light.hpp"

namespace engine {

// Resource written by the backend after every frame it renders.
struct RenderStats {
    std::uint64_t frames = 0;            // frames rendered
    std::uint64_t programs = 0;          // shader programs compiled and ready
    std::uint64_t programs_pending = 0;  // programs asked for and not ready yet
    std::size_t views = 0;               // in the latest frame
    std::size_t draws = 0;
};

struct ScreenshotRequest {
    RenderTarget target;
    std::filesystem::path path;
};

// Resource: screenshots to take at the end of this frame's rendering, each
// saved as a PNG file; a ScreenshotSaved event reports each outcome.
struct Screenshots {
    std::vector<ScreenshotRequest> pending;
    void save(RenderTarget target, std::filesystem::path path) {
        pending.push_back({std::move(target), std::move(path)});
    }
};

struct ScreenshotSaved {
    std::filesystem::path path;
    std::string error;  // empty when the file was written
    bool ok() const { return error.empty(); }
};

// Drops the assets whose last handle went (Last).
template <typename T>
void flush_assets(World& world) {
    if (Assets<T>* a = world.resource_ptr<Assets<T>>()) a->flush();
}

class RenderPlugin final : public Plugin {
public:
    void build(App& app) override;
};

// Adds the store and the material kind of ExtendedMaterial<E>.
template <typename E>
class MaterialPlugin final : public Plugin {
public:
    void build(App& app) override {
        using M = ExtendedMaterial<E>;
        app.init_resource<Assets<M>>();
        register_material_kind<M>(app.world(), &E::info());
        app.add_systems(Last, system(flush_assets<M>).named("engine::flush_assets"));
    }
};

// A backend that draws nothing: it extracts every frame (kept for tests to
// inspect), counts it and answers screenshots with an error.
class NullRenderer final : public RenderBackend {
public:
    void render(World& world) override;
    const Frame& last_frame() const { return extractor_.frame(); }

private:
    FrameExtractor extractor_;
};

}  // namespace engine
