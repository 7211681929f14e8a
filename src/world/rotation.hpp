#pragma once
// Rotating a vector by a unit quaternion, with one fixed order of float
// operations so course layouts and fall-out answers repeat bit for bit.

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace dunevar::world {

// glm's own constructor takes w first; course data lists x, y, z, w.
inline glm::quat quat_xyzw(float x, float y, float z, float w) {
    glm::quat q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = w;
    return q;
}

// v (w^2 - |u|^2) + 2 (u . v) u + 2 w (u x v), u = (x, y, z).
inline glm::vec3 quat_rotate(const glm::quat& q, glm::vec3 v) {
    const glm::vec3 u{q.x, q.y, q.z};
    const float w = q.w;
    const float u2 = glm::dot(u, u);
    return v * (w * w - u2) + u * (glm::dot(v, u) * 2.0f) + glm::cross(u, v) * (w * 2.0f);
}

// The rotation by `angle` radians about +x (or +z).
inline glm::quat quat_about_x(float angle) {
    const float half = angle * 0.5f;
    return quat_xyzw(std::sin(half), 0.0f, 0.0f, std::cos(half));
}
inline glm::quat quat_about_z(float angle) {
    const float half = angle * 0.5f;
    return quat_xyzw(0.0f, 0.0f, std::sin(half), std::cos(half));
}

}  // namespace dunevar::world
