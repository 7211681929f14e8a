/*
 * Writes courses, cars, kart frames and music out as ordinary files, one stage after another, into
 * subfolders of a single directory. Each stage walks its source and hands the data to the OBJ, PNG
 * or WAV writer. A failed status passes straight up through its stage, so the later stages do not
 * run. Names taken from the data are sanitized before they become part of a path.
 */
#include "export/export_mode.hpp"

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "audio/sequencer.hpp"
#include "base/utf8.hpp"
#include "export/obj_writer.hpp"
#include "export/offline_render.hpp"
#include "export/png_writer.hpp"
#include "export/wav_writer.hpp"
#include "games/cruisn/cars.hpp"
#include "platform/files.hpp"
#include "world/course_source.hpp"

namespace dunevar::exports {
namespace {

namespace fs = std::filesystem;

bool ascii_alphanumeric(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

base::Status export_tracks(const world::CourseSource& courses, const fs::path& dir,
                           const std::function<void(std::string_view)>& print) {
    const std::vector<std::string> names = courses.course_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Built, written and dropped before the next one is built.
        TRY_ASSIGN(const world::Course course, courses.build_course(i));
        // The index keeps courses apart when their names sanitize alike: course 3 named "A b" goes
        // to "03-A_b".
        const fs::path folder = dir / "tracks" / fmt::format("{:02}-{}", i, sanitize_file_name(names[i]));
        // The texture writer expects an existing folder, so this comes before it.
        TRY_STATUS(platform::create_folder_all(folder));
        TRY_STATUS(write_obj(folder / "track.obj", course.meshes));
        TRY_STATUS(export_texture_png(folder, "tex", course.textures));
        for (std::size_t k = 0; k < course.models.size(); ++k)
            TRY_STATUS(export_model(folder / fmt::format("prop{:02}", k), course.models[k]));
        print(fmt::format("track {:02} {}\n", i, names[i]));
    }
    return base::ok();
}

base::Status export_cars(const cruisn::CarSource& cars, const fs::path& dir) {
    for (const world::CarEntry& car : cars.source_cars()) {
        // A car without this model is passed over without an error and gets no folder.
        if (car.exotica_model) TRY_STATUS(export_model(dir / "cars" / sanitize_file_name(car.id), *car.exotica_model));
    }
    return base::ok();
}

base::Status export_karts(const world::CourseSource& courses, const fs::path& dir) {
    for (const world::CarEntry& kart : courses.kart_sprites()) {
        if (!kart.rom_kart) continue;
        const fs::path folder = dir / "karts" / sanitize_file_name(kart.id);
        TRY_STATUS(platform::create_folder_all(folder));
        TRY_STATUS(export_texture_png(folder, "frame", kart.rom_kart->frames));
    }
    return base::ok();
}

base::Status export_music(const world::CourseSource& courses, const fs::path& dir) {
    const audio::SoundDataRef data = courses.sound_data();
    // Missing sound data is not a failure: the stage succeeds and makes no music folder.
    if (!data) return base::ok();
    const fs::path folder = dir / "music";
    TRY_STATUS(platform::create_folder_all(folder));
    // One buffer serves every sequence; each render fills all of it.
    std::vector<float> buffer(export_music_seconds * render_chunk_values);
    for (std::size_t s = 0; s < data->sequences.size(); ++s) {
        // A fresh sequencer per file, so nothing carries over from the one before.
        audio::Sequencer seq = audio::new_sequencer(data, offline_rate);
        audio::play_sequence(seq, 0, s);
        // The buffer sets the length, not the sequence: 60 x 64,000 = 3,840,000 values, rendered
        // as 60 chunks.
        render_in_chunks(seq, buffer);
        TRY_STATUS(write_wav(folder / fmt::format("seq{:02}.wav", s), buffer));
    }
    return base::ok();
}

}  // namespace

// Steps by the decoder's next position and not by byte, so a character of several bytes gives one
// underscore: "Café 2" becomes "Caf__2". Empty text gives an empty name.
std::string sanitize_file_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const base::CodePoint cp = base::decode_utf8_at(text, at);
        // Invalid UTF-8 also becomes an underscore, whatever value the decoder reports for it.
        // Only ASCII passes the test, so the cast to char loses nothing.
        out += ascii_alphanumeric(cp.value) && cp.valid ? static_cast<char>(cp.value) : '_';
        at = cp.next;
    }
    return out;
}

base::Status export_model(const fs::path& folder, const world::DecodedModel& model) {
    TRY_STATUS(platform::create_folder_all(folder));
    TRY_STATUS(write_obj(folder / "model.obj", model.meshes));
    return export_texture_png(folder, "tex", model.textures);
}

// Only the track stage receives the print callback; the other three report nothing but their
// status.
base::Status export_models(const world::CourseSource& courses, const cruisn::CarSource& cars, const fs::path& dir,
                           const std::function<void(std::string_view)>& print) {
    TRY_STATUS(export_tracks(courses, dir, print));
    TRY_STATUS(export_cars(cars, dir));
    TRY_STATUS(export_karts(courses, dir));
    return export_music(courses, dir);
}

}  // namespace dunevar::exports
