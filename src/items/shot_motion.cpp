/*
 * Advances the shots of a race by one step and settles what they hit. run_shot_phase builds a
 * ShotPhase, which records the old positions, moves the shots, tests shot against shot, then the
 * surviving shots against karts, and erases the marked ones last. Collisions go through
 * swept_meeting, which follows both bodies over the whole step, so fast shells cannot jump past
 * each other between two positions. Removal is only marked until the end, because the position and
 * mark lists are matched to the shots by index. Spins, held counts and events are written straight
 * into the lent race.
 */
#include "items/shot_motion.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "base/arith.hpp"
#include "items/item_phase.hpp"
#include "items/shots.hpp"
#include "kart/contacts.hpp"
#include "kart/flips.hpp"
#include "kart/motion_math.hpp"
#include "kart/units.hpp"
#include "world/queries.hpp"

namespace dunevar::items {

namespace {

using kart::RaceKart;
namespace event = network::item_event;
namespace kind = network::shot_kind;

constexpr float flight_life = 8.0f;       // straight and deflected shells, seconds
constexpr float red_life = 14.0f;
constexpr float blue_life = 30.0f;
constexpr float min_shell_speed = 1300.0f;
constexpr float wall_radius = 4.0f;
constexpr float wall_height = 8.0f;
constexpr float floor_probe = 40.0f;      // a moving shot looks this far up for its floor
constexpr float respawn_jump = 256.0f;    // a kart that moved further than this in a step was put back
constexpr float owner_grace = 0.6f;       // seconds a new shot passes its owner
constexpr float shot_radius = 10.0f;      // shot against shot, horizontal and vertical
constexpr float blue_spin = 1.8f;
constexpr float blue_lift = 240.0f;       // upward speed a blue shell's blast gives at least
constexpr float blue_slow = 0.3f;         // horizontal speed kept after a blue shell's blast

// Per-kind numbers: the first for every kind but Blue, the second for Blue.
struct KindNumbers {
    float lift;          // above the floor after each step
    float homing_range;  // aims straight at the target inside this distance
    float hit_radius;    // against a kart, horizontal
    float hit_band;      // against a kart, half height around its height + 4
    float bounce_out;    // from a curled kart's centre after a bounce
    float bounce_lift;   // above the curled kart after a bounce
};
constexpr KindNumbers shell_numbers{3.0f, 260.0f, 14.0f, 16.0f, 17.0f, 3.0f};
constexpr KindNumbers blue_numbers{24.0f, 140.0f, 40.0f, 60.0f, 43.0f, 24.0f};

bool is_blue(const Shot& s) {
    return std::holds_alternative<kind::Blue>(s.kind);
}
bool is_red(const Shot& s) {
    return std::holds_alternative<kind::Red>(s.kind);
}
const KindNumbers& numbers(const Shot& s) {
    return is_blue(s) ? blue_numbers : shell_numbers;
}
// Deflection outweighs the kind, so a red or blue shell that bounced off a curled kart no longer
// homes.
bool flies_straight(const Shot& s) {
    return is_deflected(s) || std::holds_alternative<kind::Green>(s.kind) ||
           std::holds_alternative<kind::RedStraight>(s.kind);
}
// The kinds that break what they meet (bananas, fake boxes and blue shells only lie or fly over each other).
bool breaks_shots(const Shot& s) {
    return std::holds_alternative<kind::Green>(s.kind) || std::holds_alternative<kind::RedStraight>(s.kind) ||
           is_red(s);
}
bool is_curled(const RaceKart& k) {
    return (k.flips & kart::curled_flag) != 0;
}
bool holds_triple(const Held& h) {
    return h.item == item::triple_green || h.item == item::triple_red;
}
glm::vec2 plane(glm::vec3 v) {
    return {v.x, v.z};
}

// The homing target of a red or blue shell; a target past the last kart means the last kart.
std::size_t homing_target(const Shot& s, std::size_t kart_count) {
    std::uint64_t t = 0;
    if (const auto* red = std::get_if<kind::Red>(&s.kind)) t = red->target;
    if (const auto* blue = std::get_if<kind::Blue>(&s.kind)) t = blue->target;
    // Needs at least one kart, since kart_count - 1 would wrap at 0. With 8 karts, target 12
    // becomes 7.
    return static_cast<std::size_t>(std::min<std::uint64_t>(t, kart_count - 1));
}

// Holds the working lists of one step. Serves a single run, because after the erasing its lists no
// longer line up with the shots.
class ShotPhase {
public:
    ShotPhase(const ItemRace& race, std::span<const glm::vec3> kart_starts, float dt)
        : race_(race), starts_(kart_starts), dt_(dt), previous_(race.shots.size()), marked_(race.shots.size(), 0) {
        for (std::size_t i = 0; i < race.shots.size(); ++i) previous_[i] = race.shots[i].pos;
    }

    // Shots must all have moved before any are compared, so that each pair is tested over the same
    // time span. Shots broken by other shots no longer reach the karts.
    void run() {
        for (std::size_t i = 0; i < race_.shots.size(); ++i) move(i);
        meet_shots();
        for (std::size_t i = 0; i < race_.shots.size(); ++i) {
            if (!marked_[i]) meet_karts(i);
        }
        remove_marked();
    }

private:
    void mark(std::size_t i) { marked_[i] = 1; }

    void move(std::size_t i) {
        Shot& s = race_.shots[i];
        // Leaves before the ageing below, since an orbiting shell's age is its slot number and
        // must not change.
        if (is_orbiting(s)) {
            follow_owner(i);
            return;
        }
        const float age = s.age + dt_;
        if (flies_straight(s)) {
            s.pos = s.pos + s.vel * dt_;
            const world::WallHit wall = world::probe_walls(race_.world, s.pos, wall_radius, wall_height);
            if (wall.found()) {
                s.pos = s.pos + wall.push;
                // Mirrors the velocity about the wall's normal and keeps the speed: (10, 0, 0)
                // against the normal (-1, 0, 0) becomes (-10, 0, 0). Without a usable normal the
                // shell is only pushed out.
                if (const auto n = kart::try_normalize(wall.push)) s.vel = s.vel - 2.0f * glm::dot(s.vel, *n) * *n;
            }
            if (age > flight_life) mark(i);
        } else if (!is_dropped(s.kind) && !race_.karts.empty()) {
            home(i, age);
        }
        // Starting the search above the shot lets it climb rising ground that its horizontal step
        // has carried it into.
        const world::FloorHit floor = world::floor_below(race_.world, s.pos.x, s.pos.z, s.pos.y + floor_probe);
        if (floor.found()) {
            s.pos.y = floor.height + numbers(s).lift;
        } else if (!is_blue(s)) {
            // A shot with no floor below is removed, except a blue shell, which flies on at its
            // present height.
            mark(i);
        }
        s.age = age;
    }

    // An orbiting shell keeps its place around an owner that still holds the triple item.
    void follow_owner(std::size_t i) {
        Shot& s = race_.shots[i];
        const std::size_t owner = static_cast<std::size_t>(s.owner);
        const bool held = race_.is_active(owner) && owner < race_.items.size() && holds_triple(race_.items[owner]) &&
                          race_.karts[owner].respawning <= 0.0f && !race_.karts[owner].finished;
        // Covers an owner that is inactive, respawning or finished, or no longer holds a triple
        // item.
        if (!held) {
            mark(i);
            return;
        }
        // Reverses the numbering given when the shells were put up: age -1 is slot 0, age -3 is
        // slot 2.
        const std::size_t place = base::sat_cast<std::size_t>(-s.age - 1.0f);
        s.pos = orbit_item_position(race_.karts[owner], place, race_.clock);
    }

    // Red and blue shells: along the racing path while far, straight at the target when near.
    void home(std::size_t i, float age) {
        Shot& s = race_.shots[i];
        const KindNumbers& kn = numbers(s);
        const std::vector<glm::vec3>& nodes = race_.world.nodes;
        float speed = base::fmax_nan(glm::length(s.vel), min_shell_speed);
        const RaceKart& target = race_.karts[homing_target(s, race_.karts.size())];
        const float d = glm::length(target.pos - s.pos);
        glm::vec3 aim = target.pos;
        // With fewer than 8 nodes the path is ignored and the shell aims at the target from any
        // distance.
        if (nodes.size() >= 8 && d >= kn.homing_range) {
            s.node = world::nearest_path_point_in_window(race_.world, s.pos, static_cast<std::size_t>(s.node), 4, 10);
            // Aims four nodes beyond the nearest one and wraps at the end of the lap: of 100
            // nodes, node 98 leads to node 2.
            aim = nodes[(s.node + 4) % nodes.size()];
        }
        const auto current = kart::try_normalize(plane(s.vel));
        const auto wanted = kart::try_normalize(plane(aim - s.pos));
        const glm::vec2 fallback{1.0f, 0.0f};
        // Each direction stands in for the other when one has no length, and +x serves when both
        // have none, so the blend below always has two unit vectors.
        const glm::vec2 cur = current ? *current : wanted.value_or(fallback);
        const glm::vec2 want = wanted ? *wanted : current.value_or(fallback);
        // Near the target the shell turns fully at once. Farther away it turns by a share of the
        // step: 12 / 60 = 0.2 at 60 steps a second, and never more than 1.
        const float blend = d < kn.homing_range ? 1.0f : std::min(12.0f * dt_, 1.0f);
        // Opposite directions can cancel out in the blend, in which case the wanted direction is
        // taken.
        const glm::vec2 dir = kart::normalize_or(cur * (1.0f - blend) + want * blend, want);
        // Stays a quarter faster than the target so that it can catch up: a target at 1200 gives
        // 1500.
        speed = base::fmax_nan(speed, 1.25f * glm::length(target.vel));
        s.vel = {dir.x * speed, 0.0f, dir.y * speed};
        s.pos = s.pos + s.vel * dt_;
        if (is_red(s)) {
            const world::WallHit wall = world::probe_walls(race_.world, s.pos, wall_radius, wall_height);
            // Walls hold back a red shell only while it is far away; inside the homing range it
            // goes straight through to its target. Blue shells are not tested against walls.
            if (wall.found() && d >= shell_numbers.homing_range) s.pos = s.pos + wall.push;
        }
        if (age > (is_red(s) ? red_life : blue_life)) mark(i);
    }

    void meet_shots() {
        std::vector<Shot>& shots = race_.shots;
        for (std::size_t a = 0; a < shots.size(); ++a) {
            // Stops as soon as shot a is marked, so one shot breaks at most one other.
            for (std::size_t b = a + 1; b < shots.size() && !marked_[a]; ++b) {
                if (marked_[b]) continue;
                const Shot& sa = shots[a];
                const Shot& sb = shots[b];
                // A kart's orbiting shells neither break each other nor the other shots of the
                // same owner.
                if (sa.owner == sb.owner && (is_orbiting(sa) || is_orbiting(sb))) continue;
                if (!breaks_shots(sa) && !breaks_shots(sb)) continue;
                // Uses a's position relative to b at both ends of the step. Two shells meeting
                // head-on at 1300 each close about 43 units in 1/60 second, more than the 20 units
                // the test spans, so end positions alone could miss.
                const auto met = swept_meeting(plane(previous_[a] - previous_[b]), plane(sa.pos - sb.pos),
                                               previous_[a].y - previous_[b].y, sa.pos.y - sb.pos.y, shot_radius,
                                               shot_radius);
                if (!met) continue;
                mark(a);
                mark(b);
                race_.events.push_back(event::Broke{sa.pos});
            }
        }
    }

    void meet_karts(std::size_t i) {
        Shot& s = race_.shots[i];
        const KindNumbers& kn = numbers(s);
        for (std::size_t k = 0; k < race_.karts.size(); ++k) {
            if (!race_.is_active(k)) continue;
            RaceKart& kart = race_.karts[k];
            // Spares the owner while the shot is leaving. Orbiting shells have negative ages, so
            // they do not hit their owner at all.
            if (k == s.owner && s.age < owner_grace) continue;
            if (kart.respawning > 0.0f || kart.ghost > 0.0f) continue;
            if (is_dropped(s.kind) && is_curled(kart)) continue;
            // A blue shell passes over other karts on the way to its target; once deflected it can
            // hit anyone.
            if (is_blue(s) && !is_deflected(s) && k != homing_target(s, race_.karts.size())) continue;

            const glm::vec3 end = kart.pos;
            glm::vec3 start = end;
            // A kart put back on the course counts as standing at its new place for the whole
            // step; otherwise its jump would sweep across shots in between.
            if (k < starts_.size() && glm::length(end - starts_[k]) <= respawn_jump) start = starts_[k];
            const glm::vec2 p0 = plane(start - previous_[i]);
            const glm::vec2 p1 = plane(end - s.pos);
            const float h0 = start.y + 4.0f - previous_[i].y;
            const float h1 = end.y + 4.0f - s.pos.y;
            const auto met = swept_meeting(p0, p1, h0, h1, kn.hit_radius, kn.hit_band);
            if (!met) continue;

            if (is_curled(kart)) {
                // p0 and p1 run from shot to kart, so the sign is turned to point from kart to
                // shot, at the moment of contact.
                bounce(i, k, -(p0 + *met * (p1 - p0)));
            } else if (kart.star > 0.0f || kart.spin > 0.0f) {
                race_.events.push_back(event::Broke{s.pos});
                // A star destroys the shot, while a kart that is merely spinning leaves it on the
                // course.
                if (kart.star > 0.0f) mark(i);
            } else {
                kart::spin_out_kart(kart);
                if (is_blue(s)) {
                    // Set after spin_out_kart so that the blue shell's own spin time is the one
                    // that stays.
                    kart.spin = blue_spin;
                    kart.vel.y = base::fmax_nan(kart.vel.y, blue_lift);
                    kart.vel.x = kart.vel.x * blue_slow;
                    kart.vel.z = kart.vel.z * blue_slow;
                    kart.grounded = false;
                }
                mark(i);
                // A kart hit by its own shot has no attacker.
                const std::optional<std::uint64_t> attacker =
                    s.owner == k ? std::nullopt : std::optional<std::uint64_t>{s.owner};
                race_.events.push_back(event::Hit{k, attacker});
            }
            // One kart per shot and step: the first match in index order, not necessarily the
            // earliest contact.
            return;
        }
    }

    // A curled kart sends the shot back out as its own deflected shot.
    // `away` points from the kart to the shot at the meeting moment.
    void bounce(std::size_t i, std::size_t k, glm::vec2 away) {
        Shot& s = race_.shots[i];
        const RaceKart& kart = race_.karts[k];
        const KindNumbers& kn = numbers(s);
        const glm::vec3 forward = kart::facing(kart.yaw);
        // Last resort for the outward direction, behind the kart. The contact direction comes
        // first, then the reverse of the shot's flight.
        glm::vec2 n = -plane(forward);
        if (const auto a = kart::try_normalize(away)) {
            n = *a;
        } else if (const auto back = kart::try_normalize(-plane(s.vel))) {
            n = *back;
        }
        const glm::vec2 kart_vel = plane(kart.vel);
        const glm::vec2 rel = plane(s.vel) - kart_vel;
        // Reflects in the kart's frame, then adds the kart's velocity back. Along n, a shot at
        // -1300 against a kart at 500 has -1800 relative, which turns into 1800 and ends as 2300.
        // Only the direction is used; the speed is set below.
        const glm::vec2 out = rel - 2.0f * glm::dot(rel, n) * n + kart_vel;
        // A kart moving away from the shot can leave a result that points inwards; the shot then
        // goes straight out along n.
        const glm::vec2 dir = glm::dot(out, n) > 0.0f ? kart::normalize_or(out, n) : n;
        const float speed = base::fmax_nan(base::fmax_nan(glm::length(s.vel), glm::length(kart.vel) + 700.0f),
                                           min_shell_speed);
        // Must come before the owner and age change below, or the old owner's triple item would
        // not lose this shell.
        if (is_orbiting(s)) former_owners_.push_back(static_cast<std::size_t>(s.owner));
        // Placed just outside the hit radius (17 against 14, or 43 against 40 for blue), so the
        // shot does not start inside the kart.
        s.pos = {kart.pos.x + kn.bounce_out * n.x, kart.pos.y + kn.bounce_lift, kart.pos.z + kn.bounce_out * n.y};
        s.vel = {dir.x * speed, 0.0f, dir.y * speed};
        s.owner = k;
        s.age = 0.0f;
        // The flag shares the node field, so this is no longer a plain path index. That is fine
        // for a deflected shot, which flies straight and does not read it in home.
        s.node = kart.node | deflected_flag;
        race_.events.push_back(event::Broke{s.pos});
    }

    // A triple item loses one shell whenever one of its orbiting shells goes.
    void lose_shell(std::size_t owner) {
        // Does nothing when the item is already gone. An owner that respawns still holding three
        // shells has all three removed, which brings the count from 3 to 0 and clears the item.
        if (owner < race_.items.size() && holds_triple(race_.items[owner])) use_up_one(race_.items[owner]);
    }

    void remove_marked() {
        for (std::size_t owner : former_owners_) lose_shell(owner);
        std::vector<Shot>& shots = race_.shots;
        // Runs backwards so that an erase shifts only shots already visited, and marked_ still
        // fits the rest.
        for (std::size_t i = shots.size(); i-- > 0;) {
            if (!marked_[i]) continue;
            if (is_orbiting(shots[i])) lose_shell(static_cast<std::size_t>(shots[i].owner));
            shots.erase(shots.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    const ItemRace& race_;
    std::span<const glm::vec3> starts_;
    float dt_;
    std::vector<glm::vec3> previous_;  // each shot's position at the start of the phase
    std::vector<char> marked_;         // for removal
    std::vector<std::size_t> former_owners_;  // owners of orbiting shells that bounced away
};

}  // namespace

// Finds the first moment, from 0 to 1, when a point moving in a straight line from p0 to p1 is
// within r of the origin while its height is within h; empty if there is none. From (-30, 0) to
// (30, 0) with r = 10 the circle is entered at 1/3 and left at 2/3.
std::optional<float> swept_meeting(glm::vec2 p0, glm::vec2 p1, float h0, float h1, float r, float h) {
    const glm::vec2 d = p1 - p0;
    const float a = glm::dot(d, d);
    const float b = 2.0f * glm::dot(p0, d);
    const float c = glm::dot(p0, p0) - r * r;
    float lo = 0.0f;
    float hi = 1.0f;
    // With almost no relative movement the division below would break down, so the pair is either
    // in contact for the whole step or not at all.
    if (a < 1.0e-8f) {
        if (c > 0.0f) return std::nullopt;
    } else {
        const float disc = b * b - 4.0f * a * c;
        if (disc < 0.0f) return std::nullopt;
        const float root = std::sqrt(disc);
        lo = std::max((-b - root) / (2.0f * a), 0.0f);
        hi = std::min((-b + root) / (2.0f * a), 1.0f);
    }
    const float e = h1 - h0;
    if (std::fabs(e) < 1.0e-8f) {
        if (std::fabs(h0) > h) return std::nullopt;
    } else {
        const float t0 = (-h - h0) / e;
        const float t1 = (h - h0) / e;
        // Narrows the time span to when the height fits too; min and max sort the crossings for
        // rising and falling motion. Heights 20 to -20 with h = 10 give 0.25 to 0.75.
        lo = std::max(lo, std::min(t0, t1));
        hi = std::min(hi, std::max(t0, t1));
    }
    // An empty span means the distance and height conditions never hold together within the step;
    // the negated form also rejects NaN.
    if (!(hi >= lo)) return std::nullopt;
    return lo;
}

void run_shot_phase(const ItemRace& race, std::span<const glm::vec3> kart_starts, float dt) {
    ShotPhase(race, kart_starts, dt).run();
}

}  // namespace dunevar::items
