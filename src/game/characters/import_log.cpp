/*
 * Turns the vehicle catalogue's imported characters into one line of text and logs it, with a
 * system-local flag stopping later frames from repeating it.
 */
#include "game/characters/import_log.hpp"

#include "engine/log.hpp"
#include "sonic/character_slots.hpp"

namespace dunevar::game::sonic {

std::string character_import_summary(std::span<const world::CarEntry> cars) {
    std::string text;
    for (const world::CarEntry& car : cars) {
        if (!dunevar::sonic::is_imported_character(car.id)) continue;
        text += text.empty() ? "Imported characters: " : ", ";
        text += car.id;
        text += car.model ? " loaded" : " not loaded";
    }
    return text;
}

void log_character_import(engine::Res<GameContent> content, engine::Local<bool> logged) {
    // The flag is set before the catalogue is read, so a catalogue without imported characters is
    // also searched just once.
    if (*logged) return;
    *logged = true;
    const std::string summary = character_import_summary(content->cars);
    if (!summary.empty()) engine::log_info(character_log_target, "{}", summary);
}

}  // namespace dunevar::game::sonic
