/*
 * Picks the sound id for a surface kind from fixed tables and a switch, or returns nothing. A
 * drifting sound fixed for the kind is tried first, then the kinds with a case of their own, and
 * last a table of positions chosen by the two flags. With neither flag set, only kinds with a case
 * give a sound.
 */
#include "audio/sound_event.hpp"

#include <array>

namespace dunevar::audio {
namespace {

// By k = kind - 2.
constexpr std::array<std::uint8_t, 16> positions = {13, 14, 15, 16, 17, 0, 0, 20, 0, 0, 0, 0, 27, 0, 25, 26};
// Kinds whose drifting sound is fixed, by k (id 0: none).
constexpr std::array<SoundEventId, 16> drift_sounds = {{
    {0x0100F029, 1}, {0x0100F011, 0}, {0x0100F01F, 0}, {0x0100F021, 0},
    {0x0100F01E, 1}, {0, 0},          {0, 0},          {0x0100F027, 0},
    {0, 0},          {0, 0},          {0, 0},          {0, 0},
    {0x01008046, 0}, {0, 0},          {0x0100F020, 0}, {0x0100F023, 0},
}};
// By position - 1 (id 0: none).
constexpr std::array<SoundEventId, 27> position_sounds = {{
    {0x0100F009, 0}, {0x0100F40A, 1}, {0x0100F908, 1}, {0x0100F00B, 0}, {0x0100F00C, 0},
    {0, 0},          {0x0100F00E, 0}, {0x0100F00F, 0}, {0, 0},          {0x0100F011, 0},
    {0x0100F012, 0}, {0, 0},          {0x0100F029, 1}, {0x0100F011, 0}, {0x0100F01F, 0},
    {0x0100F021, 0}, {0x0100F01E, 1}, {0, 0},          {0, 0},          {0x0100F027, 0},
    {0, 0},          {0x0100F029, 1}, {0x0100F02A, 0}, {0, 0},          {0x0100F020, 0},
    {0x0100F023, 0}, {0x01008046, 0},
}};

}  // namespace

std::optional<SoundEventId> sound_event_id(std::uint8_t kind, bool a, bool b, std::uint8_t detail) {
    // Kinds 0 and 1 wrap to 254 and 255, so the k < 16 tests drop them along with kinds above 17.
    const std::uint8_t k = static_cast<std::uint8_t>(kind - 2);
    int position = b && k < 16 ? positions[k] : 0;
    if (a) {
        // Drifting overrides the position set by the fast flag. Kind 12 has no fixed drift sound
        // and no case below, so it ends at position 2, id 0x0100F40A.
        position = 2;
        if (k < 16 && drift_sounds[k].id != 0) return drift_sounds[k];
    }
    switch (kind) {
        case 7: return SoundEventId{0x0100F012u - detail, 0};
        case 8: return SoundEventId{0x0100F00Cu - detail, 0};
        case 10: return SoundEventId{detail ^ 0x0100F00Fu, 0};
        case 11: return SoundEventId{detail ^ 0x0100F049u, 0};
        case 13: return SoundEventId{0x0100F02Au - detail, detail};
        case 14: return SoundEventId{0x01008046, 0};
        case 16: return SoundEventId{0x0100F020, 0};
        case 17: return SoundEventId{0x0100F023, 0};
        default: break;
    }
    // Position 0 means none and gives q = -1. A fast kind 3 has position 14 and takes entry 13, id
    // 0x0100F011.
    const int q = position - 1;
    if (q >= 0 && q < 27 && position_sounds[q].id != 0) return position_sounds[q];
    return std::nullopt;
}

}  // namespace dunevar::audio
