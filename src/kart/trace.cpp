/*
 * Turns a kart's state at a fall, a stall or a loss of the path into text lines. Each trace
 * function tests the debug switch before it formats or probes, so a race without it pays only for
 * the lookup. The helpers above them make the pieces of text, and the kart and world are only
 * read.
 */
#include "kart/trace.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/text.hpp"
#include "kart/units.hpp"
#include "platform/env.hpp"
#include "world/queries.hpp"

namespace dunevar::kart {

namespace {

const char* ground_name(Ground g) {
    switch (g) {
        case Ground::Road: return "Road";
        case Ground::Offroad: return "Offroad";
        case Ground::Slippery: return "Slippery";
        case Ground::Boost: return "Boost";
        case Ground::OutOfBounds: return "OutOfBounds";
    }
    // Reached only by a value outside the enum, which reads as road just as in ground_of.
    return "Road";
}

std::string vec_text(glm::vec3 v) {
    return fmt::format("[{}, {}, {}]", base::debug_f32(v.x), base::debug_f32(v.y), base::debug_f32(v.z));
}

std::string optional_vec_text(const std::optional<glm::vec3>& v) {
    return base::debug_optional(v, vec_text);
}

std::string whole(float v) {
    return base::fixed(v, 0);
}

// An empty result keeps "no wall found" apart from a wall whose push happens to be zero.
std::optional<glm::vec3> wall_push(const world::CollisionWorld& world, glm::vec3 at) {
    const world::WallHit hit = world::probe_walls(world, at, 6.0f, 10.0f);
    if (!hit.found()) return std::nullopt;
    return hit.push;
}

// fputs adds no line break, so each text brings its own, and a percent sign in it is plain text.
void write(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

}  // namespace

bool kart_debug_enabled() {
    return platform::env_defined("DUNEVAR_DEBUG");
}

void trace_respawn(const RaceKart& kart, float fall) {
    if (!kart_debug_enabled()) return;
    write(fmt::format("respawn at node {} pos ({},{},{}) ground {} grounded {} fall {}\n", kart.node,
                      whole(kart.pos.x), whole(kart.pos.y), whole(kart.pos.z), ground_name(kart.ground),
                      kart.grounded, base::display_f32(fall)));
}

void trace_stuck(const RaceKart& kart, const KartInput& input, const world::CollisionWorld& world) {
    if (!kart_debug_enabled()) return;
    const std::optional<float> yaw_rate = input.yaw_rate;
    write(fmt::format(
        "stuck at node {} pos ({},{},{}) yaw {} wall push {} grounded {} ground {} throttle {} pull {} yaw_rate {} "
        "vel {}\n",
        kart.node, whole(kart.pos.x), whole(kart.pos.y), whole(kart.pos.z), base::fixed(kart.yaw, 2),
        optional_vec_text(wall_push(world, kart.pos)), kart.grounded, ground_name(kart.ground),
        base::display_f32(input.throttle), vec_text(input.pull),
        base::debug_optional(yaw_rate, base::debug_f32), vec_text(kart.vel)));
    // facing has length 1, so this point lies 6 units in front at the kart's own height: yaw 0
    // gives an offset of (0, 0, -6).
    const glm::vec3 ahead = kart.pos + facing(kart.yaw) * 6.0f;
    write(fmt::format("   push ahead {}\n", optional_vec_text(wall_push(world, ahead))));
    // A flier, or a kart that has not driven yet, has no car and skips this line.
    if (const wheelbase::Car* car = kart.car.get()) {
        write(fmt::format("   pacejka speed {} local [{}, {}] tcs {} braking {} drifting {} angvel {}\n",
                          base::fixed(car->speed, 2), base::debug_f32(car->local_velocity.x),
                          base::debug_f32(car->local_velocity.y), car->tcs_active, car->braking, car->drifting,
                          base::fixed(car->yaw_rate, 2)));
    }
    // The walls are listed even when the probe ahead found no push, which shows geometry that the
    // probe passed over.
    for (std::uint32_t i : world::cell_triangles(world, ahead.x, ahead.z, 6.0f)) {
        const world::CollisionTri& t = world.triangles[i];
        if (t.floor) continue;
        write(fmt::format("   wall tag {:04x} n {} pts [{}, {}, {}]\n", t.tag, vec_text(t.normal), vec_text(t.a),
                          vec_text(t.b), vec_text(t.c)));
    }
}

// check_kart_stuck calls this before it moves the kart's node, so the line names the node where
// the kart got lost.
void trace_lost(const RaceKart& kart, float off) {
    if (!kart_debug_enabled()) return;
    write(fmt::format("lost/no progress at node {} pos ({},{},{}) off {}\n", kart.node, whole(kart.pos.x),
                      whole(kart.pos.y), whole(kart.pos.z), whole(off)));
}

}  // namespace dunevar::kart
