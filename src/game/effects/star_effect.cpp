/*
 * Recolours car parts, or swaps their material, to show the Star state of the kart that owns them.
 * On first sight create_star_materials gives a part its own material copy and a Tint; after that
 * it flashes the copy, restores it, or replaces it with a StarMaterial and a Wave holding the old
 * handle. A swapped part has no standard material and so drops out of StarParts until
 * update_star_waves puts the handle back. The Tint stays on through the swap, so the copy is not
 * made again.
 */
#include "game/effects/star_effect.hpp"

#include <array>
#include <optional>

#include "base/arith.hpp"
#include "game/cars/car_pose.hpp"

namespace dunevar::game::star {
namespace {

constexpr float flash_glow = 1.4f;

// The bands sit on the kart's displayed pose itself, not on its car
// entity, whose rotation eases after the pose.
std::optional<StarExt> wave_for(const race::Race& race, std::uint64_t slot) {
    if (slot >= race.karts.size()) return std::nullopt;
    const Pose pose = race_display_pose(race, race.karts[static_cast<std::size_t>(slot)]);
    return star_wave_params(slot, pose.position, pose.rotation);
}

// The slot of the car above `entity` (the entity itself first), at most
// max_car_depth entities up.
std::optional<std::uint64_t> owning_slot(engine::Entity entity, const CarOwners& cars,
                                         const engine::Query<const engine::Parent>& parents) {
    // The nearest car wins, and the depth limit ends the walk whatever the parent links look like.
    for (std::size_t depth = 0; depth < max_car_depth; ++depth) {
        if (auto car = cars.get(entity)) return std::get<1>(*car).kart;
        auto parent = parents.get(entity);
        if (!parent) return std::nullopt;
        entity = (*parent).get();
    }
    return std::nullopt;
}

void set_colours(engine::StandardMaterial& m, const engine::Color& base, const glm::vec4& emissive) {
    if (m.base_color != base) m.base_color = base;
    if (m.emissive != emissive) m.emissive = emissive;
}

}  // namespace

engine::Color star_colour(std::size_t i) {
    static const std::array<engine::Color, star_colour_count> colours{
        engine::Color::srgb(1.0f, 0.12f, 0.12f), engine::Color::srgb(1.0f, 0.65f, 0.05f),
        engine::Color::srgb(1.0f, 1.0f, 0.15f),  engine::Color::srgb(0.15f, 1.0f, 0.25f),
        engine::Color::srgb(0.1f, 0.65f, 1.0f),  engine::Color::srgb(0.7f, 0.15f, 1.0f),
        engine::Color::linear(1.0f, 1.0f, 1.0f),
    };
    // The index wraps, so 9 gives colour 2.
    return colours[i % star_colour_count];
}

bool permanent_star_covers(const race::Race& race, std::uint64_t slot) {
    // The order of the tests matters: slot <= 7 keeps the shift within range, and the size test
    // comes before active[slot] is read.
    return slot <= 7 && ((race.star_mask >> slot) & 1u) != 0 && slot < race.active.size() && race.active[slot];
}

std::size_t flash_colour_index(std::uint64_t slot, float clock) {
    // A negative clock counts as 0. At clock 2.0 there are 24 steps, and 24 % 7 = 3, so slot 6
    // shows (6 + 3) % 7 = 2.
    const std::uint64_t steps = base::sat_cast<std::uint64_t>(std::max(clock, 0.0f) * 12.0f);
    // Both terms are reduced before the addition, so the sum is at most 12 and cannot overflow.
    return static_cast<std::size_t>((slot % star_colour_count + steps % star_colour_count) % star_colour_count);
}

void create_star_materials(engine::OptRes<ActiveRace> active_race, StarParts parts, CarOwners cars,
                           engine::Query<const engine::Parent> parents,
                           engine::ResMut<engine::Assets<engine::StandardMaterial>> standard,
                           engine::ResMut<engine::Assets<StarMaterial>> stars, engine::Commands commands) {
    const race::Race* race = active_race ? &active_race->race : nullptr;
    if (!race) return;
    for (auto [entity, mesh_material, seen] : parts) {
        Tint tint;
        engine::Handle<engine::StandardMaterial> handle = mesh_material.handle;
        if (seen) {
            // A part seen before already carries its private copy, so its current handle is the
            // one to recolour.
            tint = *seen;
        } else {
            const std::optional<std::uint64_t> slot = owning_slot(entity, cars, parents);
            const engine::StandardMaterial* own = standard->get(handle.id());
            // A part with no owner or no loaded material gets no Tint, so it is tried again on the
            // next frame.
            if (!slot || !own) continue;
            // Each part gets its own copy, so that recolouring it leaves every
            // other mesh sharing the material alone.
            engine::StandardMaterial copy = *own;
            handle = standard->add(copy);
            tint = Tint{*slot, copy.base_color, copy.emissive};
            // The local handle and tint are used below as well, so a new part takes its right
            // colour in this same pass.
            commands.entity(entity).insert(engine::MeshMaterial3d<engine::StandardMaterial>{handle}, tint);
        }
        engine::StandardMaterial* m = standard->get_mut(handle.id());
        if (!m) continue;

        const std::uint64_t slot = tint.car;
        // Null for a slot outside the race; such a part falls through to its own colours.
        const kart::RaceKart* kart = slot < race->karts.size() ? &race->karts[slot] : nullptr;
        // Tested before the item Star, so the permanent one wins when a kart has both.
        if (permanent_star_covers(*race, slot)) {
            const std::optional<StarExt> wave = wave_for(*race, slot);
            if (!wave) continue;
            // Own colours go back first because StarMaterial copies *m: a flash colour would
            // otherwise be frozen into it, and into the material restored later.
            set_colours(*m, tint.base_color, tint.emissive);
            engine::Handle<StarMaterial> star = stars->add(StarMaterial{*m, *wave});
            auto e = commands.entity(entity);
            // The standard material must go, or the part would carry both; Wave keeps its handle
            // for the way back.
            e.remove<engine::MeshMaterial3d<engine::StandardMaterial>>();
            e.insert(engine::MeshMaterial3d<StarMaterial>{star}, Wave{handle, slot});
        } else if (kart && kart->star > 0.0f) {
            const engine::Color c = star_colour(flash_colour_index(slot, race->clock));
            // The base keeps the part's own alpha, while the emissive is computed at alpha 1. A
            // linear red of 1.0 glows at 1.4.
            set_colours(*m, c.with_alpha(tint.base_color.alpha()), c.with_alpha(1.0f).to_linear() * flash_glow);
        } else {
            // Undoes a flash once it ends; on other frames set_colours finds the colours equal and
            // writes nothing.
            set_colours(*m, tint.base_color, tint.emissive);
        }
    }
}

void update_star_waves(engine::OptRes<ActiveRace> active_race,
                       engine::Query<engine::Entity, const Wave, const engine::MeshMaterial3d<StarMaterial>> waves,
                       engine::ResMut<engine::Assets<StarMaterial>> stars, engine::Commands commands) {
    const race::Race* race = active_race ? &active_race->race : nullptr;
    if (!race) return;
    for (auto [entity, wave, material] : waves) {
        if (permanent_star_covers(*race, wave.car)) {
            const std::optional<StarExt> params = wave_for(*race, wave.car);
            StarMaterial* m = stars->get_mut(material.handle.id());
            // When the material or the pose is missing, the part keeps its Wave and is tried again
            // next frame.
            if (!m || !params) continue;
            // Only the wave parameters are refreshed, so the bands follow the kart while the
            // copied base stays as it was at the swap.
            m->extension = *params;
            continue;
        }
        auto e = commands.entity(entity);
        e.remove<engine::MeshMaterial3d<StarMaterial>>();
        e.remove<Wave>();
        // The part matches StarParts again from here on, and its Tint lets it flash without
        // another copy.
        e.insert(engine::MeshMaterial3d<engine::StandardMaterial>{wave.standard_material});
    }
}

}  // namespace dunevar::game::star
