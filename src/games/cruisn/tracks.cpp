#include "games/cruisn/tracks.hpp"

#include <fmt/format.h>

namespace dunevar::cruisn {

std::vector<std::string> exotica_course_names() {
    std::vector<std::string> names;
    names.reserve(exotica_plain_names.size());
    for (std::string_view name : exotica_plain_names) names.push_back(fmt::format("Exotica: {}", name));
    return names;
}

base::Result<world::Course> build_exotica_course(std::span<const std::uint8_t>, std::size_t index) {
    if (index >= exotica_course_count) return base::fail("no such Exotica course");
    // The track builder is not part of this build yet.
    return base::fail("Exotica: {} cannot be built yet: its builder is not part of this build",
                      exotica_plain_names[index]);
}

}  // namespace dunevar::cruisn
