/*
 * Builds catalogue entries from the cartridge's file list. Each file's name is hashed into its
 * handling numbers, and its index is turned into a hue, so the same table gives the same cars on
 * every call.
 */
#include "games/cruisn/cars.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dunevar::cruisn {
namespace {

std::uint32_t fnv1a32(std::string_view bytes) {
    std::uint32_t hash = 0x811C9DC5u;
    for (char c : bytes) {
        // The cast stops bytes from 0x80 up being sign-extended into the high hash bits where char
        // is signed.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

float hue_channel(float h, float shift) {
    const float k = std::fmod(6.0f * h + shift, 6.0f);
    // Low while k is between 1 and 3, ramping on either side. At h = 0 the shifts 5, 3 and 1 give
    // 0.9, 0.15 and 0.15, a red.
    return 0.9f - 0.75f * std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f);
}

}  // namespace

std::vector<world::CarEntry> ExoticaCarSource::source_cars() const { return list_exotica_cars(data_->files); }

std::vector<world::CarEntry> list_exotica_cars(const std::vector<ExoticaFile>& files) {
    const float n = static_cast<float>(files.size());
    std::vector<world::CarEntry> cars;
    cars.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ExoticaFile& file = files[i];
        // i / n stays below 1, so the last hue does not wrap round to the first.
        world::CarEntry car = world::make_car_entry(file.name, file.title, exotica_source_label, nullptr,
                                                    exotica_handling(file.name),
                                                    hue_colour(static_cast<float>(i) / n), false);
        car.exotica_model = file.model;
        cars.push_back(std::move(car));
    }
    return cars;
}

Handling exotica_handling(std::string_view id) {
    const std::uint32_t hash = fnv1a32(id);
    const auto byte = [hash](int k) { return static_cast<float>((hash >> (8 * k)) & 0xFF); };
    return {
        700.0f + 110.0f * byte(0) / 255.0f,
        380.0f + 140.0f * byte(1) / 255.0f,
        0.8f + 0.15f * byte(2) / 255.0f,
        1.9f + 0.5f * byte(3) / 255.0f,
    };
}

glm::vec3 hue_colour(float h) { return {hue_channel(h, 5.0f), hue_channel(h, 3.0f), hue_channel(h, 1.0f)}; }

}  // namespace dunevar::cruisn
