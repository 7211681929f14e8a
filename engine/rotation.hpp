#pragma once
// Quaternion helpers the scene code needs beyond GLM: Euler angles in the
// order Y, X, Z (yaw, then pitch, then roll, each about the turned axes),
// the shortest rotation between two directions, and spherical
// interpolation along the shorter arc. Angles in radians.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

// The rotation about Y by yaw, then about the turned X by pitch, then about
// the turned Z by roll.
glm::quat quat_from_euler_yxz(float yaw, float pitch, float roll);
// (yaw, pitch, roll) of q; pitch in [-pi/2, pi/2]. At pitch +-pi/2 the roll
// is folded into the yaw and reported as 0.
glm::vec3 quat_to_euler_yxz(const glm::quat& q);

// A unit vector orthogonal to the unit vector v.
glm::vec3 any_orthonormal(const glm::vec3& v);

// The shortest rotation taking unit vector from onto unit vector to. Opposite
// vectors get a half turn about an axis orthogonal to from.
glm::quat rotation_arc(const glm::vec3& from, const glm::vec3& to);

// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc.
glm::quat slerp(const glm::quat& a, const glm::quat& b, float t);

}  // namespace engine
