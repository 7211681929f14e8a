#pragma once
// Where a kart's car is drawn. The race keeps a kart as a point with a
// heading, an up vector and timers; these functions give its model a
// position and rotation that sit on the floor, follow slopes, tilt in
// flight and play the flip, roll and wheelie animations, and place the car
// entities of a race every frame.
//
// Course units, radians. A kart faces (-sin yaw, 0, -cos yaw) and its right
// is (cos yaw, 0, -sin yaw); turns about the car's own axes multiply the
// rotation on the right.

#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "game/characters/body.hpp"
#include "kart/race_kart.hpp"
#include "world/collision_world.hpp"

namespace dunevar::race {
struct Race;
}

namespace dunevar::game {

struct Pose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// The kart's body without animation: along the guide frames on a guided
// track, tilted by pitch and bank in flight, fitted to the floor under its
// four corners when grounded.
Pose kart_body_pose(const world::CollisionWorld& world, const kart::RaceKart& kart);

// The body pose with the running flip, roll or wheelie.
Pose car_display_pose(const world::CollisionWorld& world, const kart::RaceKart& kart);

// car_display_pose over the race's world; a race without one (built by hand)
// shows the kart upright at its position, turned by its heading.
Pose race_display_pose(const race::Race& race, const kart::RaceKart& kart);

// The car position corrected so a character's body box stays where the base
// pose puts it and clears the floor by 0.3 along the base's up.
glm::vec3 place_character_body(const sonic::Body& box, const glm::vec3& base_position, const glm::quat& base_rotation,
                               const glm::vec3& car_position, const glm::quat& car_rotation, float scale);

// What the race says of one car this frame.
struct CarPlacement {
    const world::CollisionWorld* world = nullptr;
    const kart::RaceKart* kart = nullptr;
    float clock = 0.0f;   // the race clock, for the ghost blink
    bool active = true;
    float dt = 0.0f;      // the frame step, already limited
};

// The car entity's next transform from its current one: rotation eased
// towards the display pose (or spun while the kart spins out), lifted clear
// of the floor, the character box applied, and the scale 0 while hidden.
engine::Transform place_car(const CarPlacement& in, const engine::Transform& current, const sonic::Body* box);

// Places every car entity of the race (Car, Transform, optional
// sonic::Body); cars whose kart index is outside the race are left alone.
void place_car_models(engine::World& world, const race::Race& race, float dt);

}  // namespace dunevar::game
