#pragma once
// Courses prepared in the background. One task on the engine's async-compute
// pool builds a course and cuts its geometry; the main thread then turns the
// chunks into engine assets a slice at a time (at most 3 ms, 65,536 vertices
// and 128 chunks a frame) and keeps the two most recently used prepared
// courses, so the menu's course is usually ready by the time it is raced.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/system.hpp"
#include "engine/task_pool.hpp"
#include "game/common/course_assets.hpp"
#include "game/common/game_content.hpp"
#include "world/course_geometry.hpp"
#include "world/course_source.hpp"

namespace dunevar::game::loading {

inline constexpr std::size_t cached_courses = 2;
inline constexpr std::size_t slice_vertices = 65536;
inline constexpr std::size_t slice_chunks = 128;
inline constexpr std::chrono::microseconds slice_time{3000};

struct PreparedChunk {
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<engine::StandardMaterial> material;  // shared by chunks of one material key
    std::uint32_t chunk_id = 0;
    float scroll_rate = 0;     // scroll / texture_height
    float texture_height = 1;  // texels, at least 1; 1 without a texture
    std::uint16_t second_scroll = 0;
    bool water = false;
};

struct CourseBounds {
    glm::vec3 centre{0.0f};
    float radius = 0;
};

// Shared read-only once made.
struct PreparedCourse {
    std::vector<float> path_distances;  // along the racing path, per node; the first 0
    std::vector<PreparedChunk> chunks;  // in chunk order
    std::shared_ptr<const world::Course> course;
    std::shared_ptr<const world::CollisionWorld> collision;
    CourseBounds bounds;
};

// What makes two chunks share a material: equal in every field. A scrolling
// chunk therefore shares only with chunks that scroll the same way, since
// the scroll animates the material.
struct ChunkMaterialKey {
    bool textured = false;
    std::uint64_t texture = 0;
    world::WrapMode wrap_s = world::WrapMode::Repeat;
    world::WrapMode wrap_t = world::WrapMode::Repeat;
    std::int16_t scroll = 0;
    std::uint16_t second_scroll = 0;
    std::uint8_t decal = 0;
    world::AlphaMode alpha = world::AlphaMode::Opaque;

    friend auto operator<=>(const ChunkMaterialKey&, const ChunkMaterialKey&) = default;
};

ChunkMaterialKey chunk_material_key(const world::MaterialKey& key);

// The standard material of a chunk: white, the chunk's image, unlit,
// double-sided without culling, fogged, alpha by class, depth bias 40 for
// decals.
engine::StandardMaterial chunk_material(const ChunkMaterialKey& key, engine::Handle<engine::Image> image);

// A course whose assets are being made slice by slice.
struct StagedCourse {
    world::PreparedCourse geometry;  // its chunk queue holds the chunks still pending
    std::vector<PreparedChunk> chunks;
    std::map<std::tuple<std::uint64_t, world::WrapMode, world::WrapMode>, engine::Handle<engine::Image>> image_cache;
    std::map<ChunkMaterialKey, engine::Handle<engine::StandardMaterial>> material_cache;
};

using PreparationTask = engine::Task<base::Result<world::PreparedCourse>>;

// Resource.
struct CoursePreparation {
    std::optional<std::uint64_t> requested;  // written every frame by the menu and the loading screen
    // Front: least recently used. At most two entries after each finish.
    std::deque<std::pair<std::uint64_t, std::shared_ptr<const PreparedCourse>>> finished;
    std::optional<StagedCourse> staged;
    std::uint64_t staged_course = 0;
    std::uint64_t staged_total = 0;  // chunks the staged course started with
    std::optional<std::pair<std::uint64_t, std::string>> failure;  // never cleared, only replaced
    std::optional<std::pair<std::uint64_t, PreparationTask>> in_flight;
};

// The cached course, now the most recently used; nothing (and no change) on a miss.
std::shared_ptr<const PreparedCourse> find_prepared_course(CoursePreparation& preparation, std::uint64_t course);

// "Track could not load: {}", "" when cached, "Loading track… {}%" while
// staged, else "Preparing track…".
std::string course_preparation_text(const CoursePreparation& preparation, std::uint64_t course);

// The background task's body: the built course's geometry, or the build's error.
base::Result<world::PreparedCourse> build_track_mesh_task(std::shared_ptr<const world::CourseSource> source,
                                                          std::uint64_t course);

// The clock the slice budget is measured with; tests stop it.
using SliceClock = std::function<std::chrono::steady_clock::time_point()>;

// One frame of preparation: collect a finished task, make a slice of
// assets, finish the staged course into the cache (evictions are freed on
// the pool), start the next request. Without a source or a pool nothing
// starts.
void advance_preparation(CoursePreparation& preparation, const std::shared_ptr<const world::CourseSource>& source,
                         const engine::AsyncComputeTaskPool* pool, AssetStores stores, const SliceClock& clock);

// Every frame on every screen.
void step_course_preparation(engine::OptRes<GameContent> content, engine::ResMut<CoursePreparation> preparation,
                             engine::OptRes<engine::AsyncComputeTaskPool> pool,
                             engine::ResMut<engine::Assets<engine::Image>> images,
                             engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                             engine::ResMut<engine::Assets<engine::Mesh>> meshes);

}  // namespace dunevar::game::loading
