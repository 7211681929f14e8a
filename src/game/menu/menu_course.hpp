#pragma once
// The course behind the menu and the vehicle on its turntable, kept in step
// with the menu's selection. The course comes from the background course
// preparation; when it arrives the track build spawns its chunks over the
// following frames while this system builds the sky, sets the fog and clear
// colour and hands the menu camera its path. A screenshot run can hold the
// camera still over the whole course, its scrolling parts or one path node.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <glm/vec3.hpp>

#include "engine/asset.hpp"
#include "engine/camera.hpp"
#include "engine/commands.hpp"
#include "engine/entity.hpp"
#include "engine/fog.hpp"
#include "engine/hierarchy.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/transform.hpp"
#include "game/common/components.hpp"
#include "game/common/game_content.hpp"
#include "game/common/race_request.hpp"
#include "game/common/resources.hpp"
#include "game/common/settings.hpp"
#include "game/loading/course_preparation.hpp"
#include "game/menu/menu_scene.hpp"
#include "world/course.hpp"

namespace dunevar::game {

// Screenshot switches of the menu course (set: any value).
inline constexpr const char* shot_overview_env = "DUNEVAR_SHOT_OVERVIEW";
inline constexpr const char* shot_ramp_env = "DUNEVAR_SHOT_RAMP";
inline constexpr const char* shot_scenic_env = "DUNEVAR_SHOT_SCENIC";

// The camera high over the bounds of `points`, looking at their centre;
// nothing for an empty set or bounds that are not finite.
std::optional<engine::Transform> overview_pose(std::span<const glm::vec3> points);

// The camera behind and beside path node min(node, n - 2), looking ahead
// along the path; nothing for a path of fewer than 3 nodes.
std::optional<engine::Transform> scenic_pose(std::span<const glm::vec3> path, std::uint64_t node);

// The fixed pose of a screenshot run from its switches (values as read from
// the environment): the scenic pose when its value is a valid number, else
// the overview of the path, else the overview of the scrolling meshes.
std::optional<engine::Transform> menu_shot_pose(const world::Course& course, bool overview, bool ramp,
                                                std::optional<std::string_view> scenic);

// The menu camera's fog in the sky colour (sRGB); far out for an overview.
engine::DistanceFog menu_course_fog(const glm::vec3& sky_srgb, bool overview);

// Every frame while Menu is active, between describe_menu_course and
// move_menu_camera.
void setup_menu_course(engine::Commands commands, engine::Res<GameContent> content, engine::Res<RaceRequest> request,
                       engine::OptRes<GameSettings> settings, engine::OptResMut<MenuView> view,
                       engine::ResMut<loading::CoursePreparation> preparation, engine::ResMut<CourseChunkTable> table,
                       engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                       engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                       engine::ResMut<engine::Assets<engine::Image>> images, engine::ResMut<engine::ClearColor> clear,
                       engine::Query<engine::Entity, engine::With<MenuCourse>> shown,
                       engine::Query<engine::DistanceFog, engine::With<MenuCam>> fogs,
                       engine::Query<engine::Entity, engine::Opt<const engine::Children>, engine::With<Turntable>>
                           turntables,
                       engine::Query<engine::Text, engine::With<CarName>> names);

}  // namespace dunevar::game
