/*
 * Takes one course at a time from request to cache. step_course_preparation hands the engine's
 * resources to advance_preparation, which collects a finished background task into the staged
 * course, turns some of its chunks into assets, moves it into the cache once no chunk is left, and
 * then starts the requested course if nothing else is under way. CoursePreparation holds the state
 * of all these stages. The background task touches only the course source and its own result; the
 * stores and the cache are changed by the calling thread.
 */
#include "game/loading/course_preparation.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "game/common/rom_assets.hpp"

namespace dunevar::game::loading {
namespace {

constexpr std::string_view log_target = "dunevar::game::loading";

// A chunk's texture height as its scroll divisor.
float texture_height_of(const world::Course& course, const world::MaterialKey& key) {
    // The result is at least 1 because slice divides the scroll by it. A missing texture, an index
    // past the end and a height of 0 all give 1.
    if (!key.texture || *key.texture >= course.textures.size()) return 1.0f;
    return static_cast<float>(std::max<std::uint32_t>(course.textures[*key.texture].height, 1));
}

// Collect: takes the task's result when it has finished.
void collect(CoursePreparation& p) {
    if (!p.in_flight) return;
    std::optional<base::Result<world::PreparedCourse>> done;
    try {
        // An exception rethrown by the task becomes a failed result, so it takes the same path
        // below as an error the task returned.
        done = p.in_flight->second.poll();
    } catch (const std::exception& e) {
        done.emplace(base::fail("{}", e.what()));
    }
    if (!done) return;
    // The number is copied out before the reset destroys the pair that holds it.
    const std::uint64_t course = p.in_flight->first;
    p.in_flight.reset();
    if (!done->ok()) {
        const std::string text = done->error().short_form();
        engine::log_warn(log_target, "Preparing course {} failed: {}", course, text);
        // The stored failure also keeps advance_preparation from starting this course again, until
        // the failure of another course replaces it.
        p.failure.emplace(course, text);
        return;
    }
    p.staged.reset();
    StagedCourse staged;
    staged.geometry = std::move(*done).value();
    // Counted now because slice removes chunks from this queue; the percentage in
    // course_preparation_text needs the starting number.
    p.staged_total = staged.geometry.chunks.size();
    p.staged_course = course;
    p.staged.emplace(std::move(staged));
}

// Slice: makes assets for pending chunks within the frame's budget. True
// when no chunk is pending any more.
bool slice(StagedCourse& s, AssetStores stores, const SliceClock& clock) {
    const auto t0 = clock();
    std::size_t vertices = 0;
    std::deque<world::PreparedChunk>& pending = s.geometry.chunks;
    const world::Course& course = *s.geometry.course;
    for (std::size_t made = 0;; ++made) {
        // This test comes before front() is read below. It also makes a course without chunks
        // finish in the frame it was collected.
        if (pending.empty()) return true;
        if (made == slice_chunks) return false;
        // A chunk is taken whole or left for the next frame. After one of 40,000 vertices, one of
        // 30,000 would make 70,000, over 65,536, so the slice ends.
        if (vertices + pending.front().vertex_count > slice_vertices) return false;
        // Time is checked between chunks only, so the last chunk may run past the 3 ms.
        if (clock() - t0 > slice_time) return false;
        world::PreparedChunk chunk = std::move(pending.front());
        pending.pop_front();
        vertices += chunk.vertex_count;

        const ChunkMaterialKey key = chunk_material_key(chunk.material);
        engine::Handle<engine::Image> image;
        if (key.textured) {
            // Images have a smaller key than materials: two chunks that differ only in scroll get
            // two materials but share one image. Both caches live in the staged course, so they
            // carry over from frame to frame.
            const auto image_key = std::make_tuple(key.texture, key.wrap_s, key.wrap_t);
            auto found = s.image_cache.find(image_key);
            if (found == s.image_cache.end()) {
                const world::DecodedTexture& texture = course.textures.at(key.texture);
                found = s.image_cache
                            .emplace(image_key, stores.images.add(make_rom_texture(
                                                    texture, wrap_pair(key.wrap_s, key.wrap_t), true)))
                            .first;
            }
            image = found->second;
        }
        auto material = s.material_cache.find(key);
        if (material == s.material_cache.end())
            material = s.material_cache.emplace(key, stores.materials.add(chunk_material(key, image))).first;

        PreparedChunk out;
        // Only the mesh is moved out of the chunk; its material key and flags are still read
        // below.
        out.mesh = stores.meshes.add(chunk_mesh(std::move(chunk.mesh)));
        out.material = material->second;
        out.chunk_id = chunk.list_id;
        out.texture_height = key.textured ? texture_height_of(course, chunk.material) : 1.0f;
        // Scroll as a fraction of the texture's height: 8 on a texture 32 texels high gives 0.25.
        // Without a texture the scroll is kept as it is.
        out.scroll_rate = static_cast<float>(key.scroll) / out.texture_height;
        out.second_scroll = key.second_scroll;
        out.water = chunk.flat_water;
        s.chunks.push_back(std::move(out));
    }
}

// Finish: the staged course joins the cache; the least recently used beyond
// two are freed on the pool, never on the main thread.
void finish(CoursePreparation& p, const engine::AsyncComputeTaskPool* pool) {
    // A reference into p.staged, so the reset must wait until everything has been moved out.
    StagedCourse& s = *p.staged;
    auto prepared = std::make_shared<PreparedCourse>();
    prepared->path_distances = std::move(s.geometry.path_distance);
    prepared->chunks = std::move(s.chunks);
    prepared->course = std::move(s.geometry.course);
    prepared->collision = std::move(s.geometry.world);
    prepared->bounds = {s.geometry.centre, s.geometry.radius};
    p.finished.emplace_back(p.staged_course, std::move(prepared));
    p.staged.reset();
    while (p.finished.size() > cached_courses) {
        // Moved out before the pop, so that pop_front destroys an empty pointer and not the
        // course. The task then gives up the cache's share; whoever got the course from
        // find_prepared_course still keeps it alive.
        std::shared_ptr<const PreparedCourse> evicted = std::move(p.finished.front().second);
        p.finished.pop_front();
        if (pool && pool->pool) std::move(pool->spawn([c = std::move(evicted)]() mutable { c.reset(); })).detach();
    }
}

bool is_finished(const CoursePreparation& p, std::uint64_t course) {
    // Looks without reordering, so asking for the text or testing a request does not count as use
    // of the course.
    return std::any_of(p.finished.begin(), p.finished.end(), [&](const auto& e) { return e.first == course; });
}

}  // namespace

ChunkMaterialKey chunk_material_key(const world::MaterialKey& key) {
    ChunkMaterialKey k;
    k.textured = key.texture.has_value();
    k.texture = key.texture.value_or(0);
    // Untextured chunks keep texture 0 and the default wrap modes, whatever their own key says, so
    // differences that cannot show do not split them into separate materials.
    if (k.textured) {
        k.wrap_s = key.wrap_s;
        k.wrap_t = key.wrap_t;
    }
    k.scroll = key.scroll;
    k.second_scroll = static_cast<std::uint16_t>(key.scroll_alt);
    k.decal = key.decal;
    k.alpha = key.alpha;
    return k;
}

engine::StandardMaterial chunk_material(const ChunkMaterialKey& key, engine::Handle<engine::Image> image) {
    engine::StandardMaterial m = unlit_part_material(std::move(image), key.alpha);
    m.fog_enabled = true;
    m.depth_bias = key.decal != 0 ? 40.0f : 0.0f;
    return m;
}

std::shared_ptr<const PreparedCourse> find_prepared_course(CoursePreparation& preparation, std::uint64_t course) {
    auto& cache = preparation.finished;
    const auto hit = std::find_if(cache.begin(), cache.end(), [&](const auto& e) { return e.first == course; });
    if (hit == cache.end()) return nullptr;
    // The entry is moved out first because erase invalidates the iterator. With A, B in the cache,
    // finding A leaves B, A, and the next eviction takes B.
    auto entry = std::move(*hit);
    cache.erase(hit);
    cache.push_back(std::move(entry));
    return cache.back().second;
}

std::string course_preparation_text(const CoursePreparation& preparation, std::uint64_t course) {
    if (preparation.failure && preparation.failure->first == course)
        return fmt::format("Track could not load: {}", preparation.failure->second);
    // The empty text is a signal: update_loading_text reads it as "the course is ready" and shows
    // its own words.
    if (is_finished(preparation, course)) return {};
    if (preparation.staged && preparation.staged_course == course) {
        const std::uint64_t made = preparation.staged->chunks.size();
        // Whole percent, rounded down: 50 of 130 chunks show 38%. The minimum of 1 avoids a
        // division by zero for a course without chunks.
        return fmt::format("Loading track… {}%", made * 100 / std::max<std::uint64_t>(preparation.staged_total, 1));
    }
    // Also covers a course that has to wait while another one is built or staged.
    return "Preparing track…";
}

base::Result<world::PreparedCourse> build_track_mesh_task(std::shared_ptr<const world::CourseSource> source,
                                                          std::uint64_t course) {
    auto built = source->build_course(static_cast<std::size_t>(course));
    if (!built.ok()) return built.take_error();
    return world::prepare_course_geometry(std::move(built).value());
}

void advance_preparation(CoursePreparation& preparation, const std::shared_ptr<const world::CourseSource>& source,
                         const engine::AsyncComputeTaskPool* pool, AssetStores stores, const SliceClock& clock) {
    CoursePreparation& p = preparation;
    // Collecting first lets a finished task get its first slice in the same frame, and finishing
    // before the test below lets the next request start in that frame too.
    collect(p);
    if (p.staged && slice(*p.staged, stores, clock)) finish(p, pool);

    // A changed request does not cancel the work under way; the earlier course is completed and
    // cached before the new one starts.
    if (p.in_flight || p.staged || !p.requested || !source || !pool || !pool->pool) return;
    const std::uint64_t course = *p.requested;
    if (is_finished(p, course) || (p.failure && p.failure->first == course)) return;
    // The lambda holds its own share of the source, which keeps it alive until the task ends, even
    // if the game content is replaced meanwhile.
    p.in_flight.emplace(course, pool->spawn([source, course]() -> base::Result<world::PreparedCourse> {
        try {
            return build_track_mesh_task(source, course);
        } catch (const std::exception& e) {
            return base::fail("{}", e.what());
        }
    }));
}

void step_course_preparation(engine::OptRes<GameContent> content, engine::ResMut<CoursePreparation> preparation,
                             engine::OptRes<engine::AsyncComputeTaskPool> pool,
                             engine::ResMut<engine::Assets<engine::Image>> images,
                             engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                             engine::ResMut<engine::Assets<engine::Mesh>> meshes) {
    // Gives the reference parameter something to bind to without content. A null source only stops
    // new tasks; collecting and slicing go on.
    static const std::shared_ptr<const world::CourseSource> no_source;
    advance_preparation(*preparation, content ? content->source : no_source, pool ? &*pool : nullptr,
                        AssetStores{*meshes, *materials, *images}, [] { return std::chrono::steady_clock::now(); });
}

}  // namespace dunevar::game::loading
