#pragma once
// The items view of a race: the player's held item in a framed window at the
// top of the screen (icon, spinning roulette, count) and every shot of the
// race drawn as a model from the cartridge's item props.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/ui_node.hpp"
#include "engine/visibility.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"
#include "game/common/game_content.hpp"
#include "game/common/screen.hpp"

namespace dunevar::game {

struct ItemWindow {};  // the icon image node of the item window
struct ItemCount {};   // the count text node of the item window

// The root of one shot's model: its animation frames and the shot it shows.
struct ShotVis {
    std::vector<engine::Entity> frames;
    std::uint32_t shot = 0;
};

// One part of a model: a mesh and its material.
using ModelPart = std::pair<engine::Handle<engine::Mesh>, engine::Handle<engine::StandardMaterial>>;
using ItemModel = std::vector<ModelPart>;

struct ItemViewAssets {
    ItemModel banana;
    ItemModel box;  // the item box's cube parts, then its question mark's
    std::vector<ItemModel> green, red, blue;  // 16 animation frames each
    std::vector<engine::Handle<engine::Image>> icons;  // by item code
};

// The icon the window shows: the cycling roulette, the golden item's icon or
// the held item's.
std::size_t item_icon_index(const network::Held& held, double elapsed);

// "x{count}" for two or more of a held item, outside the roulette.
std::string item_count_text(const network::Held& held);

// The orbit place of a shot of negative age: -1 - age, fraction cut off.
std::size_t orbit_place(float age);

// Where a shot's model stands: its orbit place around its owner or the shot
// itself; `lifted` adds the model's offset (down 3, a fake box up 20.784).
glm::vec3 shot_model_position(const race::Race& race, const network::Shot& shot, bool lifted);

// The animation frame shown at `elapsed` seconds: 25 a second over 16.
std::size_t shot_frame(double elapsed);

// The models of a shot kind.
std::vector<const ItemModel*> shot_models(const ItemViewAssets& assets, const network::ShotKind& kind);

// Spawns a shot's visual: a root with one child per model (the first shown)
// and under each one child per part.
engine::Entity spawn_shot_visual(engine::Commands& commands, const ItemViewAssets& assets, const race::Race& race,
                                 const network::Shot& shot);

// Builds the item models and icons from the course source's item props,
// hands the race the cartridge's item tables and spawns the item window,
// gone when `screen` is left. Without item props nothing is made.
void spawn_items_view(engine::Commands& commands, const GameContent& content, race::Race& race,
                      engine::Assets<engine::Image>& images, engine::Assets<engine::Mesh>& meshes,
                      engine::Assets<engine::StandardMaterial>& materials, Screen screen);

void update_items_view(engine::OptRes<ItemViewAssets> assets, engine::OptRes<ActiveRace> active,
                       engine::Res<engine::Time> time,
                       engine::Query<const engine::GlobalTransform, engine::With<ChaseCam>> cameras,
                       engine::Query<engine::Entity, const ShotVis, engine::Transform> visuals,
                       engine::Query<engine::Visibility> visibility, engine::Commands commands);

void update_item_slot_icon(engine::OptRes<ItemViewAssets> assets, engine::OptRes<ActiveRace> active,
                           engine::Res<engine::Time> time,
                           engine::Query<engine::ImageNode, engine::With<ItemWindow>> windows,
                           engine::Query<engine::Text, engine::With<ItemCount>> counts);

}  // namespace dunevar::game
