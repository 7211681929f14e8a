#include "engine/rotation.hpp"

#include <cmath>

namespace engine {

glm::quat quat_from_euler_yxz(float yaw, float pitch, float roll) {
    glm::quat qy = glm::angleAxis(yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    glm::quat qx = glm::angleAxis(pitch, glm::vec3(1.0f, 0.0f, 0.0f));
    glm::quat qz = glm::angleAxis(roll, glm::vec3(0.0f, 0.0f, 1.0f));
    return qy * qx * qz;
}

glm::vec3 quat_to_euler_yxz(const glm::quat& q) {
    // With R = Ry Rx Rz: R[1][2] = -sin(pitch), R[0][2] = sin(yaw) cos(pitch),
    // R[2][2] = cos(yaw) cos(pitch), R[1][0] = cos(pitch) sin(roll),
    // R[1][1] = cos(pitch) cos(roll) (row, column). GLM indexes [column][row].
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    float s = glm::clamp(-m[2][1], -1.0f, 1.0f);
    float pitch = std::asin(s);
    if (std::abs(s) > 0.9999999f) {
        // Gimbal lock: yaw and roll turn about the same axis.
        float yaw = std::atan2(-m[0][2], m[0][0]);
        return {yaw, pitch, 0.0f};
    }
    float yaw = std::atan2(m[2][0], m[2][2]);
    float roll = std::atan2(m[0][1], m[1][1]);
    return {yaw, pitch, roll};
}

glm::vec3 any_orthonormal(const glm::vec3& v) {
    // Branchless orthonormal basis (Duff et al., 2017).
    float sign = std::copysign(1.0f, v.z);
    float a = -1.0f / (sign + v.z);
    float b = v.x * v.y * a;
    return {1.0f + sign * v.x * v.x * a, sign * b, -sign * v.x};
}

glm::quat rotation_arc(const glm::vec3& from, const glm::vec3& to) {
    constexpr float near_one = 1.0f - 2.0f * 1.1920929e-7f;
    float d = glm::dot(from, to);
    if (d > near_one) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    if (d < -near_one) {
        // Every axis orthogonal to from is a shortest path; take any.
        return glm::angleAxis(3.14159265358979323846f, any_orthonormal(from));
    }
    glm::vec3 c = glm::cross(from, to);
    return glm::normalize(glm::quat(1.0f + d, c.x, c.y, c.z));
}

glm::quat slerp(const glm::quat& a, const glm::quat& b_in, float t) {
    glm::quat b = b_in;
    float d = glm::dot(a, b);
    if (d < 0.0f) {  // q and -q are the same rotation; take the nearer one
        b = -b;
        d = -d;
    }
    if (d > 0.9995f) {
        // Nearly equal: the arc is flat enough for a normalised lerp.
        return glm::normalize(a + (b - a) * t);
    }
    float theta = std::acos(d);
    float s = std::sin(theta);
    float wa = std::sin((1.0f - t) * theta) / s;
    float wb = std::sin(t * theta) / s;
    return a * wa + b * wb;
}

}  // namespace engine
