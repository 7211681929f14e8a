#pragma once
// The export mode: every course as an OBJ mesh with PNG textures and its
// placed models, every Cruis'n Exotica car that has a model, every driver's
// sprite frames and every music sequence as a one-minute WAV file, in one
// folder tree:
//
//   tracks/NN-name/track.obj, texNN.png, propNN/model.obj + texNN.png
//   cars/id/model.obj + texNN.png
//   karts/id/frameNN.png
//   music/seqNN.wav

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "world/elements.hpp"

namespace dunevar::world {
class CourseSource;
}
namespace dunevar::cruisn {
class CarSource;
}

namespace dunevar::exports {

// Seconds of each sequence's file.
inline constexpr std::size_t export_music_seconds = 60;

// One character per input character: ASCII letters and digits stay, every
// other character (any non-ASCII one included) becomes "_".
std::string sanitize_file_name(std::string_view text);

// model.obj and the model's textures (texNN.png) in the folder, which is
// created with its missing parents.
base::Status export_model(const std::filesystem::path& folder, const world::DecodedModel& model);

// Writes the tree under `dir`, printing "track NN name" after each course.
// The first failure (a course that does not build, a folder or file that
// cannot be written) ends the mode unchanged; what was written stays. One
// built course is held at a time.
base::Status export_models(const world::CourseSource& courses, const cruisn::CarSource& cars,
                           const std::filesystem::path& dir, const std::function<void(std::string_view)>& print);

}  // namespace dunevar::exports
