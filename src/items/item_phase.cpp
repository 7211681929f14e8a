/*
 * Runs the held items of a race from roulette to use. start_item_roulette sets a timer,
 * run_item_phase counts it down, picks the item by standings place and a random roll, then decides
 * per kart whether to use it, and use_item applies the effect or spawns shots. Karts are handled
 * in index order and share one random generator, so the order and number of draws determine later
 * results. Changes go straight into the lent race lists, with an event appended for what happened.
 * Orbiting shells link this code to the shot phase, which also lowers the held count when such a
 * shell is lost.
 */
#include "items/item_phase.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "base/arith.hpp"
#include "kart/contacts.hpp"
#include "kart/units.hpp"
#include "items/shots.hpp"

namespace dunevar::items {

namespace {

using kart::DriverMode;
using kart::RaceKart;
namespace event = network::item_event;
namespace kind = network::shot_kind;

constexpr float star_time = 7.5f;
constexpr float ghost_time = 6.0f;
constexpr float golden_time = 7.5f;
constexpr float mushroom_time = 1.1f;
constexpr float shrink_time = 6.0f;
constexpr float min_shell_speed = 1300.0f;
constexpr float launch_speed = 700.0f;     // added to the kart's own speed
constexpr float patience_limit = -8.0f;    // a computer drops its item anyway once it waited this long

// Place of the kart in the standings, 0 for the leader (and for a kart missing from them).
std::size_t rank_of(std::span<const std::size_t> standings, std::size_t kart) {
    const auto it = std::find(standings.begin(), standings.end(), kart);
    return it == standings.end() ? 0 : static_cast<std::size_t>(it - standings.begin());
}

// Whether another active kart that is not respawning lies `from`..`to` along
// the kart's forward direction (negative: behind), within `off_line` of that line.
bool kart_along(const ItemRace& race, std::size_t self, float from, float to, float off_line) {
    const RaceKart& me = race.karts[self];
    const glm::vec3 f = kart::facing(me.yaw);
    for (std::size_t j = 0; j < race.karts.size(); ++j) {
        if (j == self || !race.is_active(j) || race.karts[j].respawning > 0.0f) continue;
        const glm::vec3 d = race.karts[j].pos - me.pos;
        const float along = glm::dot(d, f);
        // Written as a negated range test so that a NaN distance is rejected too.
        if (!(along >= from && along <= to)) continue;
        // What remains after removing the forward part is the distance from the line, height
        // included. For a green shell (20 to 500, off by 30) a kart 100 ahead and 25 aside counts,
        // one 40 aside does not.
        if (glm::length(d - along * f) <= off_line) return true;
    }
    return false;
}

// When a computer kart lets its item go.
bool computer_wants_to_use(const ItemRace& race, std::size_t self, std::uint8_t code, float waited, bool leader) {
    constexpr float anywhere = 1.0e30f;
    switch (code) {
        case item::banana:
        case item::banana_bunch:
        case item::fake_box:
            // The timer keeps falling below zero while the item is kept, so with nobody close
            // behind the item goes about 8 seconds after it was first allowed.
            return kart_along(race, self, -160.0f, -10.0f, anywhere) || waited < patience_limit;
        case item::green_shell:
        case item::triple_green:
            return kart_along(race, self, 20.0f, 500.0f, 30.0f);
        case item::red_shell:
        case item::triple_red:
        case item::ghost:
            // A leader has nobody ahead to chase or rob, so the item is kept until another kart
            // takes the lead.
            return !leader;
        default:
            return true;
    }
}

// Where and how fast a used item leaves the kart.
struct Launch {
    glm::vec3 forward{0.0f};
    glm::vec3 front{0.0f};
    glm::vec3 back{0.0f};
    glm::vec3 point{0.0f};
    glm::vec3 direction{0.0f};
    float speed = 0.0f;
    std::size_t ahead = 0;  // the kart one place ahead (the second for the leader, itself when alone)
};

Launch launch_of(const RaceKart& k, std::size_t self, bool rear, std::span<const std::size_t> standings,
                 std::size_t rank) {
    Launch l;
    l.forward = kart::facing(k.yaw);
    l.front = k.pos + 16.0f * l.forward + glm::vec3{0.0f, 3.0f, 0.0f};
    l.back = k.pos - 18.0f * l.forward + glm::vec3{0.0f, 2.0f, 0.0f};
    l.point = rear ? l.back : l.front;
    l.direction = rear ? -l.forward : l.forward;
    // The kart's speed is added so that a fast kart does not outrun its own shell: at speed 800
    // the shell gets 1500, while at rest 700 is raised to 1300.
    l.speed = base::fmax_nan(glm::length(k.vel) + launch_speed, min_shell_speed);
    if (rank > 0) {
        // A rank above 0 was found in standings by rank_of, so rank - 1 is a valid place.
        l.ahead = standings[rank - 1];
    } else {
        l.ahead = standings.size() >= 2 ? standings[1] : self;
    }
    return l;
}

// A red shell homes on the kart ahead, or flies straight backwards or when there is no one to chase.
ShotKind red_kind(bool rear, std::size_t ahead, std::size_t self) {
    if (rear || ahead == self) return kind::RedStraight{};
    return kind::Red{ahead};
}

// The triple items: fire the first orbiting shell, or put three in orbit.
// False when there was no room for the shells (the use then leaves no trace).
bool use_triple(const ItemRace& race, std::size_t self, std::uint8_t code, bool rear, const Launch& l) {
    RaceKart& k = race.karts[self];
    Held& held = race.items[self];
    // A shell already in orbit means this use fires one; only when none is found are new shells
    // put up below.
    for (Shot& s : race.shots) {
        if (s.owner != self || !is_orbiting(s)) continue;
        s.kind = code == item::triple_green ? ShotKind{kind::Green{}} : red_kind(rear, l.ahead, self);
        s.pos = l.point;
        s.vel = l.direction * l.speed;
        // Age 0 replaces the negative orbit slot, so the shot phase now moves the shell as a
        // flying one.
        s.age = 0.0f;
        s.node = k.node;
        race.events.push_back(event::Used{self, code});
        if (held.item == item::triple_green || held.item == item::triple_red) use_up_one(held);
        return true;
    }
    // Capping at 3 matches the three orbit slots and keeps max_shots - n from wrapping below zero.
    const std::size_t n = std::min<std::size_t>(held.count, 3);
    // Makes room for the whole set before the first spawn: with 48 allowed and n = 3, dropped
    // shots go until at most 45 shots remain.
    while (race.shots.size() > max_shots - n) {
        if (!remove_first_dropped(race.shots)) return false;
    }
    // Red shells circle as RedStraight; red_kind picks their target only when they are fired, from
    // the standings of that moment.
    const ShotKind orbit_kind = code == item::triple_green ? ShotKind{kind::Green{}} : ShotKind{kind::RedStraight{}};
    for (std::size_t p = 0; p < n; ++p) {
        const glm::vec3 at = orbit_item_position(k, p, race.clock);
        if (!spawn_shot(race, orbit_kind, at, glm::vec3{0.0f}, self, k.node)) continue;
        Shot& s = race.shots.back();
        // The negative age stores the orbit slot: slots 0, 1 and 2 become -1, -2 and -3. The shot
        // phase turns them back into slots and does not age orbiting shells.
        s.age = -static_cast<float>(p + 1);
        s.pos = at;
    }
    race.events.push_back(event::Used{self, code});
    return true;
}

// The ghost takes the decided item of a kart ahead; false when no kart ahead holds one.
bool ghost_steal(const ItemRace& race, std::size_t self, std::span<const std::size_t> standings, std::size_t rank) {
    std::vector<std::size_t> victims;
    for (std::size_t place = 0; place < rank && place < standings.size(); ++place) {
        const std::size_t v = standings[place];
        if (v < race.items.size() && holds_decided_item(race.items[v])) victims.push_back(v);
    }
    // Returns before drawing, so a failed steal leaves the generator untouched.
    if (victims.empty()) return false;
    const float r = next_item_draw(race.rng);
    const auto n = static_cast<std::uint64_t>(victims.size());
    // Scales the draw to an index: with 3 victims and r = 0.7, 2.1 floors to 2. The remainder
    // keeps the index in range.
    const std::size_t victim = victims[base::sat_cast<std::uint64_t>(std::floor(r * static_cast<float>(n))) % n];
    Held& thief = race.items[self];
    Held& robbed = race.items[victim];
    thief.item = robbed.item;
    thief.count = robbed.count;
    robbed.item = item::none;
    robbed.count = 0;
    race.events.push_back(event::Used{self, item::ghost});
    race.events.push_back(event::Decided{self, thief.item});
    return true;
}

// Shrinks the other active karts, except those under a star, a ghost or a respawn. A kart already
// spinning is shrunk too, but its spin is not restarted.
void lightning(const ItemRace& race, std::size_t self) {
    for (std::size_t j = 0; j < race.karts.size(); ++j) {
        RaceKart& other = race.karts[j];
        if (j == self || !race.is_active(j)) continue;
        if (other.star > 0.0f || other.ghost > 0.0f || other.respawning > 0.0f) continue;
        other.shrink = shrink_time;
        if (other.spin <= 0.0f) kart::spin_out_kart(other);
    }
}

// The use of the held item (or of the golden window).
void use_item(const ItemRace& race, std::size_t self, bool rear, std::span<const std::size_t> standings) {
    RaceKart& k = race.karts[self];
    Held& held = race.items[self];
    // An open golden window takes precedence, because the item slot was emptied when it opened.
    const std::uint8_t used = held.golden > 0.0f ? item::golden_mushroom : held.item;
    const std::size_t rank = rank_of(standings, self);
    const Launch l = launch_of(k, self, rear, standings, rank);
    const std::uint64_t node = k.node;
    // Set when a case has already done its own events and counting, so the common ending must not
    // run again.
    bool settled = false;
    switch (used) {
        case item::banana:
        case item::banana_bunch:
            // A bunch drops one banana per use; the common ending then lowers its count, 5 to 4
            // and so on.
            spawn_shot(race, kind::Banana{}, l.back, glm::vec3{0.0f}, self, node);
            break;
        case item::green_shell:
            spawn_shot(race, kind::Green{}, l.point, l.direction * l.speed, self, node);
            break;
        case item::triple_green:
        case item::triple_red:
            use_triple(race, self, used, rear, l);
            // Settled whatever use_triple returns: on failure no event is sent and the count
            // stays, so the kart can try again later.
            settled = true;
            break;
        case item::red_shell:
            if (rear) {
                spawn_shot(race, kind::RedStraight{}, l.back, -l.forward * l.speed, self, node);
            } else {
                spawn_shot(race, red_kind(false, l.ahead, self), l.front, l.forward * l.speed, self, node);
            }
            break;
        case item::blue_shell: {
            const std::size_t leader = standings.empty() ? self : standings[0];
            spawn_shot(race, kind::Blue{leader}, l.front + glm::vec3{0.0f, 20.0f, 0.0f}, l.forward * l.speed, self,
                       node);
            break;
        }
        case item::lightning:
            lightning(race, self);
            break;
        case item::fake_box:
            spawn_shot(race, kind::FakeBox{}, l.back, glm::vec3{0.0f}, self, node);
            break;
        case item::star:
            k.spin = 0.0f;
            k.star = star_time;
            k.shrink = 0.0f;
            break;
        case item::ghost:
            k.ghost = ghost_time;
            // After a successful steal the slot holds the stolen item, which use_up_one would
            // wrongly consume. After a failed one the ghost itself is used up by the common
            // ending.
            settled = ghost_steal(race, self, standings, rank);
            break;
        case item::mushroom:
        case item::double_mushroom:
        case item::triple_mushroom:
        case item::golden_mushroom:
            // Taking the larger value keeps a longer boost that is already running.
            k.boost = base::fmax_nan(k.boost, mushroom_time);
            k.mushroom = mushroom_time;
            // Only the first use opens the window; later uses inside it do not extend it.
            if (used == item::golden_mushroom && held.golden <= 0.0f) held.golden = golden_time;
            break;
        default:
            break;
    }
    if (settled) return;
    race.events.push_back(event::Used{self, used});
    // The golden mushroom leaves the slot at once, and from then on the window alone permits
    // further boosts.
    if (held.golden > 0.0f || used == item::golden_mushroom) {
        held.item = item::none;
        held.count = 0;
    } else {
        use_up_one(held);
    }
}

}  // namespace

void start_item_roulette(std::vector<Held>& items, std::vector<ItemEvent>& events, std::size_t kart) {
    if (kart >= items.size()) return;
    Held& h = items[kart];
    // Also keeps a new item from being decided while another is held or the golden window is open.
    if (h.item != item::none || h.roulette > 0.0f || h.golden > 0.0f) return;
    h.roulette = roulette_time;
    events.push_back(event::RouletteStart{kart});
}

bool holds_decided_item(const Held& held) {
    return held.item != item::none && held.roulette <= 0.0f;
}

std::uint8_t item_uses(std::uint8_t code) {
    switch (code) {
        case item::banana_bunch: return 5;
        case item::triple_green:
        case item::triple_red:
        case item::triple_mushroom: return 3;
        case item::double_mushroom: return 2;
        default: return 1;
    }
}

void use_up_one(Held& held) {
    const std::uint8_t old = held.count;
    held.count = old > 0 ? static_cast<std::uint8_t>(old - 1) : 0;
    // Tests the count before the decrement: 2 leaves one use and keeps the item, while 1 or 0
    // empties the slot.
    if (old < 2) held.item = item::none;
}

// The state must not be zero, since xorshift maps zero to itself and each draw would then be 0.
float next_item_draw(std::uint32_t& rng) {
    std::uint32_t x = rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng = x;
    // The top 24 bits fit a float exactly, so the largest result is 1 - 2^-24 and never rounds up
    // to 1.
    return static_cast<float>(x >> 8) * 0x1.0p-24f;
}

void run_item_phase(const ItemRace& race, std::span<const std::size_t> standings,
                    std::span<const ItemButtons> buttons, float dt) {
    const std::size_t count = std::min(race.karts.size(), race.items.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!race.is_active(i)) continue;
        RaceKart& k = race.karts[i];
        Held& h = race.items[i];
        h.golden = base::fmax_nan(h.golden - dt, 0.0f);

        if (h.roulette > 0.0f) {
            h.roulette = h.roulette - dt;
            // While the roulette runs the kart cannot use anything, and the button state below is
            // not updated either.
            if (h.roulette > 0.0f) continue;
            const std::size_t rank = rank_of(standings, i);
            const float r1 = next_item_draw(race.rng);
            // Turns the draw into a column of the item row: 0.375 gives 37.
            const std::size_t roll = base::sat_cast<std::size_t>(std::floor(r1 * 100.0f)) % 100;
            std::uint8_t code = item::mushroom;
            if (race.tables) {
                const std::vector<ItemRow>& table =
                    k.driver == DriverMode::Human ? race.tables->human : race.tables->computer;
                // Places beyond the last row share it: with 8 rows, rank 10 reads row 7.
                if (!table.empty()) code = table[std::min(rank, table.size() - 1)][roll];
            }
            h.item = code;
            h.count = item_uses(code);
            // Drawn for human karts too, although only computer karts read the hold time. It lies
            // between 0.8 and 3.3 seconds.
            const float r2 = next_item_draw(race.rng);
            h.hold = 0.8f + 2.5f * r2;
            h.roulette = 0.0f;
            race.events.push_back(event::Decided{i, code});
            continue;
        }

        const ItemButtons pressed = i < buttons.size() ? buttons[i] : ItemButtons{};
        const bool computer = k.driver != DriverMode::Human;
        bool use = false;
        if (computer) {
            // Keeps the timer from before this step's subtraction, for the patience test.
            const float waited = h.hold;
            h.hold = h.hold - dt;
            use = h.item != item::none && h.hold <= 0.0f &&
                  computer_wants_to_use(race, i, h.item, waited, rank_of(standings, i) == 0);
        } else {
            // Only a fresh press counts, so holding the button does not use an item on each step.
            use = pressed.item && !h.pressed;
            h.pressed = pressed.item;
        }
        // Checked after the button state is stored, so a button held down through a spin does not
        // fire when the spin ends.
        if (!use || k.respawning > 0.0f || k.spin > 0.0f || k.finished) continue;
        if (h.item == item::none && !(h.golden > 0.0f)) continue;

        use_item(race, i, pressed.rear, standings);
        // Spaces out a computer's uses of a multi-use item by 0.4 to 1.9 seconds.
        if (computer) h.hold = 0.4f + 1.5f * next_item_draw(race.rng);
    }
}

}  // namespace dunevar::items
