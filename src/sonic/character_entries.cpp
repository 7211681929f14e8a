/*
 * Builds the catalogue entries of the four imported characters. Each build function pairs its
 * slot's import with a kind, a title, a source line and a colour, and character_entry passes them
 * to world::make_car_entry with one set of handling values for all four.
 */
#include "sonic/character_entries.hpp"

#include <memory>
#include <string>

#include "sonic/character_slots.hpp"

namespace dunevar::sonic {

namespace {

constexpr world::Handling character_handling{810.0f, 500.0f, 0.98f, 2.4f};

// A null import becomes a null model, so the entry is still made with its id, name and colour. The
// model pointer is passed on as it is, not a copy of the mesh.
world::CarEntry character_entry(const std::shared_ptr<const CharacterImport>& import, const CharacterKind& kind,
                                std::string display_name, std::string_view source, glm::vec3 color) {
    return world::make_car_entry(std::string(kind.id), std::move(display_name), source,
                                 import ? import->model : nullptr, character_handling, color, false);
}

}  // namespace

world::CarEntry build_sonic_entry() {
    return character_entry(sonic_import(), sonic_character, "Sonic the Hedgehog", "Sonic Adventure (local import)",
                           {0.05f, 0.16f, 0.9f});
}

world::CarEntry build_shadow_entry() {
    return character_entry(shadow_import(), shadow_character, "Shadow the Hedgehog",
                           "Sonic Adventure 2 (local import)", {0.08f, 0.025f, 0.035f});
}

world::CarEntry build_deviljin_entry() {
    return character_entry(deviljin_import(), deviljin_character, "Devil Jin", "Tekken 5 (local import)",
                           {0.06f, 0.02f, 0.025f});
}

world::CarEntry build_flash_entry() {
    return character_entry(flash_import(), flash_character, "The Flash", "GTA V mod (local import)",
                           {0.6f, 0.015f, 0.015f});
}

}  // namespace dunevar::sonic
