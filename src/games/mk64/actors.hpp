#pragma once
// The actors of a cartridge course: roadside models placed from spawn tables
// in segment 6, a few fixed models (some spinning or circling), and a sky of
// clouds or stars. What each course uses is fixed per course index.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "games/mk64/f3dex.hpp"
#include "rom/texture.hpp"
#include "world/elements.hpp"

namespace dunevar::mk64 {

struct CourseActors {
    std::vector<world::DecodedModel> models;        // in build order; placements index them
    std::vector<world::PropPlacement> placements;
    std::vector<world::SkyObject> sky;
    std::vector<rom::DecodedTexture> sky_textures;  // what the sky objects index
};

// Never fails: lists that yield nothing are skipped, texture blocks that do
// not decompress count as zeros, tables stop at the end of their data.
CourseActors place_actors(std::span<const std::uint8_t> image, std::uint64_t index,
                          std::span<const std::uint8_t> segment6);

// Actors under construction: the models and placements so far and the
// segment table every model of the course is run with (segment 3 the actor
// texture bank, 6 the course's segment 6, 0x0D the common block).
class ActorBuild {
public:
    ActorBuild(std::span<const std::uint8_t> image, std::uint64_t index, std::span<const std::uint8_t> segment6);
    ActorBuild(const ActorBuild&) = delete;
    ActorBuild& operator=(const ActorBuild&) = delete;

    CourseActors actors;
    const rom::SegmentTable& segments() const { return segments_; }
    std::span<const std::uint8_t> segment6() const { return segment6_; }
    std::span<const std::uint8_t> common_block() const { return common_; }

    bool debug_props = false;  // DUNEVAR_DEBUG_PROPS

private:
    std::vector<std::uint8_t> bank_;
    std::vector<std::uint8_t> common_;
    std::span<const std::uint8_t> segment6_;
    rom::SegmentTable segments_;
};

// The actor texture bank: 0x9000 zero bytes, then the course's actor
// textures, each cut or padded to 2048 bytes (1024 on D.K.'s Jungle Parkway).
std::vector<std::uint8_t> actor_texture_bank(std::span<const std::uint8_t> image, std::uint64_t index);

// Runs the lists; a model that comes out is appended and its index returned.
std::optional<std::uint64_t> add_prop_model(ActorBuild& build, std::span<const std::uint32_t> starts,
                                            const F3dexStartState& state);

// What a spawn record's parameter places: a display list, run with the
// actor colour table or without one.
struct SpawnedModel {
    std::uint32_t list = 0;
    bool tlut = false;
};
using SpawnClassifier = std::function<std::optional<SpawnedModel>(std::uint16_t parameter)>;

// Every record with a model faces the viewer and is dropped onto the floor.
// Each list is built once per call; one that yields nothing is not retried.
void place_spawned_models(ActorBuild& build, std::size_t table, const SpawnClassifier& classify, float spin);

// Nine builds of one list over consecutive 2048-byte texture images; every
// record shows them as a ten-frame animation near a kart.
void place_animated_models(ActorBuild& build, std::size_t table, std::uint32_t list, std::uint32_t image_base);

// The ten-frame list from the models that built (in order): model[min(k, n - 1)]
// for k = 0 .. 8, then the last once more. Empty when none built.
std::vector<std::uint64_t> animation_frames(std::span<const std::uint64_t> built);

}  // namespace dunevar::mk64
