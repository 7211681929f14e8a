#pragma once
// The course layer diagnostics (--layers): whether the road karts see lies
// where the road they drive on lies. Beside every racing-path node the
// collision floor is probed and compared with the highest drawn triangle at
// the same place; one line per course counts the samples where the drawn
// road floats more than 6 units above the floor. With DUNEVAR_SURFACES the
// mode instead lists one course's mesh chunks and dumps its path, sections
// and textures to files.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "base/tool_io.hpp"
#include "world/course.hpp"
#include "world/elements.hpp"

namespace dunevar::world {
class CourseSource;
}

namespace dunevar::main {

inline constexpr float layer_gap_limit = 6.0f;      // course units the drawn road may float
inline constexpr float layer_probe_lift = 40.0f;    // probes start this far above the path node
inline constexpr float layer_side_offset = 24.0f;   // samples beside the node, each way

// "Opaque", "Cutout" or "Translucent".
std::string_view format_alpha_class(world::AlphaMode alpha);

// The drawn-height of the corners at (x, z): the barycentric blend of the
// corner heights where the horizontal projection covers the point, nothing
// where it does not or is degenerate.
std::optional<float> covered_height(glm::vec3 a, glm::vec3 b, glm::vec3 c, float x, float z);

struct LayerSummary {
    std::size_t gaps = 0;
    std::size_t samples = 0;
    float worst = 0.0f;
    glm::vec3 worst_point{0.0f};
};

// The normal mode's measure of one course. `all_lists` compares with every
// drawn triangle instead of only those drawn from the floor's section.
// With `detail`, each gap and what lies at the worst point are written there.
LayerSummary measure_layers(world::Course& course, bool all_lists,
                            const std::function<void(std::string_view)>* detail);

// Surfaces mode for one course: the dumps the switches ask for, then the
// chunk lines.
base::Status list_surfaces(const world::Course& course, const base::ToolIo& io);

// Success or the first error: a course that cannot be built, a path or
// section file that cannot be written. The value after --layers chooses one
// course.
base::Status run_layer_diagnostics(std::span<const std::string> args, const world::CourseSource& courses,
                                   const base::ToolIo& io);

}  // namespace dunevar::main
