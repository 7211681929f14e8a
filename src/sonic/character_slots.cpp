/*
 * Finds, reads and parses the character files, and keeps one shared result per character for the
 * whole process. A search builds a list of candidate paths, and the loader walks that list until
 * one file parses. The getters for animations, sounds and ball models all go through the slot
 * functions, so whichever is called first does the disk work and later calls only copy a shared
 * pointer. An empty slot is passed on as a null result, so callers need no separate check that a
 * character is installed.
 */
#include "sonic/character_slots.hpp"

#include <cstdio>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/executable_path.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

namespace dunevar::sonic {

namespace {

// Reads at most one byte past the parser's limit: a larger file is refused
// by the parser all the same, without being read whole.
base::Result<std::vector<std::uint8_t>> read_character_file(const std::filesystem::path& path) {
    TRY_ASSIGN(platform::InputFile file, platform::InputFile::open(path));
    return file.read_to_end(std::uint64_t{max_character_file_bytes} + 1);
}

// A read failure and a parse failure take different shapes. With a non-empty read_context, as for
// Sonic, the read error is wrapped in that text; for the other three it is passed on bare. Parse
// errors are not wrapped.
base::Result<CharacterImport> read_and_parse(const CharacterKind& kind, const std::filesystem::path& path) {
    auto bytes = read_character_file(path);
    if (!bytes) {
        if (kind.read_context.empty()) return bytes.take_error();
        return std::move(bytes).context(std::string(kind.read_context)).take_error();
    }
    return parse_character_import(*bytes, kind.magic);
}

std::shared_ptr<const CharacterImport> search(const CharacterKind& kind) {
    // Failing to resolve the settings folder does not end the search; that place is just left out
    // of the candidates.
    std::optional<std::filesystem::path> settings;
    if (auto folder = platform::resolve_settings_folder()) settings = std::move(folder).value();
    const std::vector<std::filesystem::path> candidates =
        character_candidates(kind, settings, platform::executable_path());
    return load_character_import(kind, candidates);
}

std::shared_ptr<const CharacterAnimations> animations_if_own(const std::shared_ptr<const CharacterImport>& import,
                                                             const std::shared_ptr<const world::VehicleModel>& model) {
    // A null model is turned away before the comparison, so it can't match an import whose own
    // model pointer is null.
    if (!import || !model || import->model != model) return nullptr;
    return import->animations;
}

audio::PcmClipRef sound_of(const std::shared_ptr<const CharacterImport>& import, std::uint32_t id) {
    if (!import) return nullptr;
    const auto it = import->sounds.find(id);
    return it == import->sounds.end() ? nullptr : it->second;
}

}  // namespace

// For Sonic with settings in /cfg and the program at /opt/game/run, the list is /cfg/sonic.bin.z,
// /opt/game/assets/sonic/sonic.bin.z, assets/sonic/sonic.bin.z. The last entry needs no base, so
// the list is never empty.
std::vector<std::filesystem::path> character_candidates(const CharacterKind& kind,
                                                        const std::optional<std::filesystem::path>& settings_folder,
                                                        const std::optional<std::filesystem::path>& executable) {
    const std::filesystem::path file = platform::path_from_text(kind.file_name);
    const std::filesystem::path under_assets =
        std::filesystem::path("assets") / platform::path_from_text(kind.folder) / file;
    std::vector<std::filesystem::path> out;
    if (settings_folder) out.push_back(*settings_folder / file);
    if (executable && executable->has_parent_path()) out.push_back(executable->parent_path() / under_assets);
    out.push_back(under_assets);
    return out;
}

std::shared_ptr<const CharacterImport> load_character_import(const CharacterKind& kind,
                                                             std::span<const std::filesystem::path> candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        // The error code overload keeps a failed lookup from throwing; such a candidate is skipped
        // in silence, like a missing one.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(candidate, ec)) continue;
        base::Result<CharacterImport> import = read_and_parse(kind, candidate);
        // The first success ends the walk, so a broken file in an earlier place is reported but
        // doesn't hide a good one later.
        if (import) return std::make_shared<const CharacterImport>(std::move(import).value());
        fmt::print(stderr, "{} import {}: {}\n", kind.label, platform::path_text(candidate),
                   import.error().short_form());
    }
    return nullptr;
}

// Each call searches the disk again and leaves the slot untouched; only the slot functions below
// keep the result.
std::shared_ptr<const CharacterImport> load_sonic_import() { return search(sonic_character); }
std::shared_ptr<const CharacterImport> load_shadow_import() { return search(shadow_character); }
std::shared_ptr<const CharacterImport> load_deviljin_import() { return search(deviljin_character); }
std::shared_ptr<const CharacterImport> load_flash_import() { return search(flash_character); }

// Function-local statics: the first caller runs the search, others wait for it.
std::shared_ptr<const CharacterImport> sonic_import() {
    // A null result is kept too: a file added while the program runs is not noticed until the next
    // start.
    static const std::shared_ptr<const CharacterImport> slot = load_sonic_import();
    return slot;
}
std::shared_ptr<const CharacterImport> shadow_import() {
    static const std::shared_ptr<const CharacterImport> slot = load_shadow_import();
    return slot;
}
std::shared_ptr<const CharacterImport> deviljin_import() {
    static const std::shared_ptr<const CharacterImport> slot = load_deviljin_import();
    return slot;
}
std::shared_ptr<const CharacterImport> flash_import() {
    static const std::shared_ptr<const CharacterImport> slot = load_flash_import();
    return slot;
}

// This may fill the slot, so the first call can read and inflate a file.
std::shared_ptr<const CharacterAnimations> sonic_animations_for(const std::shared_ptr<const world::VehicleModel>& model) {
    return animations_if_own(sonic_import(), model);
}
std::shared_ptr<const CharacterAnimations> shadow_animations_for(const std::shared_ptr<const world::VehicleModel>& model) {
    return animations_if_own(shadow_import(), model);
}
std::shared_ptr<const CharacterAnimations> deviljin_animations_for(
    const std::shared_ptr<const world::VehicleModel>& model) {
    return animations_if_own(deviljin_import(), model);
}
std::shared_ptr<const CharacterAnimations> flash_animations_for(const std::shared_ptr<const world::VehicleModel>& model) {
    return animations_if_own(flash_import(), model);
}

audio::PcmClipRef sonic_sound(std::uint32_t id) { return sound_of(sonic_import(), id); }
audio::PcmClipRef shadow_sound(std::uint32_t id) { return sound_of(shadow_import(), id); }

std::shared_ptr<const SpinBall> sonic_ball() {
    // The local copy keeps the import alive while its ball pointer is copied out.
    const auto import = sonic_import();
    return import ? import->ball : nullptr;
}
std::shared_ptr<const SpinBall> shadow_ball() {
    const auto import = shadow_import();
    return import ? import->ball : nullptr;
}

// Compares names only, case included, without touching the slots: the answer is true even when the
// character's file is absent.
bool is_imported_character(std::string_view id) {
    for (const CharacterKind* kind : {&sonic_character, &shadow_character, &deviljin_character, &flash_character}) {
        if (id == kind->id) return true;
    }
    return false;
}

}  // namespace dunevar::sonic
