#pragma once
// The four imported characters, each loaded once per process the first
// time anything asks for it: the first of a short list of places that holds
// a file that parses fills the character's slot, and the slot never
// changes afterwards. A missing file leaves the slot empty silently; an
// unreadable or invalid one is reported in one line on standard error
// before the next place is tried.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sonic/character_import.hpp"

namespace dunevar::sonic {

struct CharacterKind {
    std::string_view id;            // catalogue id
    std::string_view file_name;
    std::string_view folder;        // under "assets"
    std::string_view magic;
    std::string_view label;         // the report line reads "{label} import {path}: {error}"
    std::string_view read_context;  // wraps a read failure; empty: the system's error alone
};

inline constexpr CharacterKind sonic_character{"SONIC", "sonic.bin.z", "sonic", "DNVSON01", "Sonic",
                                               "reading private Sonic import"};
inline constexpr CharacterKind shadow_character{"SHADOW", "shadow.bin.z", "shadow", "DNVSHD01", "Shadow", ""};
inline constexpr CharacterKind deviljin_character{"DEVILJIN", "deviljin.bin.z", "deviljin", "DNVDJN01", "Devil Jin", ""};
inline constexpr CharacterKind flash_character{"FLASH", "flash.bin.z", "flash", "DNVFLA01", "The Flash", ""};

// Where a character's file is looked for, in order: the settings folder;
// assets/<folder>/ beside the executable; assets/<folder>/ under the
// working folder (a relative path). A place whose base is unknown is left out.
std::vector<std::filesystem::path> character_candidates(const CharacterKind& kind,
                                                        const std::optional<std::filesystem::path>& settings_folder,
                                                        const std::optional<std::filesystem::path>& executable);

// The character of the first candidate that is a regular file (links
// followed), reads and parses; null when none does. Reports each candidate
// that fails to read or parse.
std::shared_ptr<const CharacterImport> load_character_import(const CharacterKind& kind,
                                                             std::span<const std::filesystem::path> candidates);

// The searches that fill the slots, over the candidates of this process.
std::shared_ptr<const CharacterImport> load_sonic_import();
std::shared_ptr<const CharacterImport> load_shadow_import();
std::shared_ptr<const CharacterImport> load_deviljin_import();
std::shared_ptr<const CharacterImport> load_flash_import();

// The slots, filled on first use (one thread loads, others wait); null when
// the character has no file.
std::shared_ptr<const CharacterImport> sonic_import();
std::shared_ptr<const CharacterImport> shadow_import();
std::shared_ptr<const CharacterImport> deviljin_import();
std::shared_ptr<const CharacterImport> flash_import();

// The character's animations when `model` is the very model of its loaded
// import (the same object, not equal content); null otherwise.
std::shared_ptr<const CharacterAnimations> sonic_animations_for(const std::shared_ptr<const world::VehicleModel>& model);
std::shared_ptr<const CharacterAnimations> shadow_animations_for(const std::shared_ptr<const world::VehicleModel>& model);
std::shared_ptr<const CharacterAnimations> deviljin_animations_for(const std::shared_ptr<const world::VehicleModel>& model);
std::shared_ptr<const CharacterAnimations> flash_animations_for(const std::shared_ptr<const world::VehicleModel>& model);

// The clip stored under a sound id, or null.
audio::PcmClipRef sonic_sound(std::uint32_t id);
audio::PcmClipRef shadow_sound(std::uint32_t id);

// The ball form's model, or null.
std::shared_ptr<const SpinBall> sonic_ball();
std::shared_ptr<const SpinBall> shadow_ball();

// True for exactly "SONIC", "SHADOW", "DEVILJIN" and "FLASH".
bool is_imported_character(std::string_view id);

}  // namespace dunevar::sonic
