#pragma once
// Tyre and surface events to the cartridge's surface-sound ids.

#include <cstdint>
#include <optional>

namespace dunevar::audio {

struct SoundEventId {
    std::uint32_t id = 0;
    std::uint8_t flag = 0;  // 1: the sound's pitch follows the kart

    bool operator==(const SoundEventId&) const = default;
};

// kind: the surface kind; a and b: the drifting and fast flags; detail: an
// extra byte some kinds fold into the id.
std::optional<SoundEventId> sound_event_id(std::uint8_t kind, bool a, bool b, std::uint8_t detail);

}  // namespace dunevar::audio
