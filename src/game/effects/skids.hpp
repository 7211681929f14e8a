#pragma once
// Skid marks: a human-driven kart drifting or spinning on the ground at speed
// lays dark strips behind its two rear wheels. Marks last 12 s and fade over
// their last 3 s; every mark of every kart is one mesh.

#include <array>
#include <deque>
#include <vector>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "game/common/active_race.hpp"
#include "game/effects/trail_mesh.hpp"

namespace dunevar::game {

struct SkidMark {
    glm::vec3 from{0.0f};
    glm::vec3 to{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};  // floor under the kart when laid
    float time = 0.0f;                   // elapsed seconds when laid
};

struct WheelTrack {
    bool active = false;
    glm::vec3 point{0.0f};
};

struct SkidMarks {
    std::deque<SkidMark> marks;     // oldest first
    std::vector<WheelTrack> wheels;  // two per kart
    engine::Handle<engine::Mesh> mesh;
};

struct SkidMesh {};  // the skid-mark entity

// A mark's alpha at `now`: 0.7 until 9 s old, fading to 0 at 12 s.
float skid_alpha(const SkidMark& mark, float now);

// Lays this frame's marks of every kart and drops old ones.
void lay_skid_marks(SkidMarks& skids, const race::Race& race, glm::vec3 camera, float now);

// The strips of every mark.
TrailBuffers skid_buffers(const std::deque<SkidMark>& marks, float now);

void spawn_skid_marks(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                      engine::Assets<engine::StandardMaterial>& materials);

void update_skid_marks(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active,
                       engine::OptResMut<SkidMarks> skids, ChaseCameras cameras,
                       engine::ResMut<engine::Assets<engine::Mesh>> meshes);

}  // namespace dunevar::game
