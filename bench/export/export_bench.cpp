// What a player waits for in --export: every course written as OBJ and PNG
// files, the cars, the karts' frames and a minute of WAV per sequence. The
// music render dominates, so the figure to watch is seconds of audio written
// per wall-clock second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "audio/sequencer.hpp"
#include "audio/sound_data.hpp"
#include "games/mk64/build.hpp"
#include "export/export_mode.hpp"
#include "export/obj_writer.hpp"
#include "export/offline_render.hpp"
#include "main/fixture_roms.hpp"
#include "support/temp_dir.hpp"
#include "world/course_source.hpp"

namespace {

using namespace dunevar;

// The synthetic full set, limited to the courses that build in this build
// (every one, once all builders are in), so the export runs to its end.
class BuildableCourses final : public world::CourseSource {
public:
    explicit BuildableCourses(std::shared_ptr<world::CourseSource> inner) : inner_(std::move(inner)) {
        const auto names = inner_->course_names();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (inner_->build_course(i).ok()) {
                indices_.push_back(i);
                names_.push_back(names[i]);
            }
    }
    std::size_t count() const { return indices_.size(); }

    std::string_view source_name() const override { return inner_->source_name(); }
    std::string_view course_game_name(std::size_t i) const override { return inner_->course_game_name(indices_.at(i)); }
    std::vector<std::string> course_names() const override { return names_; }
    base::Result<world::Course> build_course(std::size_t i) const override { return inner_->build_course(indices_.at(i)); }
    std::uint32_t default_laps(std::size_t i) const override { return inner_->default_laps(indices_.at(i)); }
    std::shared_ptr<const audio::SoundData> sound_data() const override { return inner_->sound_data(); }
    std::shared_ptr<const mk64::ItemBoxModel> item_box_model() const override { return inner_->item_box_model(); }
    std::shared_ptr<const mk64::PropSet> prop_models() const override { return inner_->prop_models(); }
    std::vector<world::CarEntry> kart_sprites() const override { return inner_->kart_sprites(); }

private:
    std::shared_ptr<world::CourseSource> inner_;
    std::vector<std::size_t> indices_;
    std::vector<std::string> names_;
};

void export_synthetic_set(benchmark::State& s) {
    const main::RomHandles roms = fixture::rom_handles(*fixture::rom_set_options("full"));
    const BuildableCourses courses(roms.courses);
    const std::size_t sequences = courses.sound_data()->sequences.size();
    for (auto _ : s) {
        support::TempDir dir;
        const base::Status done = exports::export_models(courses, *roms.cars, dir.path(), [](std::string_view) {});
        if (!done.ok()) {
            s.SkipWithError(done.error().short_form().c_str());
            break;
        }
    }
    s.counters["courses"] = static_cast<double>(courses.count());
    s.counters["audio_seconds_per_second"] = benchmark::Counter(
        static_cast<double>(sequences * exports::export_music_seconds), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(export_synthetic_set)->Unit(benchmark::kMillisecond);

// One sequence's minute on its own, as the export renders it.
void render_export_minute(benchmark::State& s) {
    const main::RomHandles roms = fixture::rom_handles(*fixture::rom_set_options("full"));
    const audio::SoundDataRef data = roms.courses->sound_data();
    std::vector<float> buffer(exports::export_music_seconds * exports::render_chunk_values);
    for (auto _ : s) {
        audio::Sequencer seq = audio::new_sequencer(data, exports::offline_rate);
        audio::play_sequence(seq, 0, 3);
        exports::render_in_chunks(seq, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    s.counters["audio_seconds_per_second"] = benchmark::Counter(
        static_cast<double>(exports::export_music_seconds), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(render_export_minute)->Unit(benchmark::kMillisecond);

// The OBJ file of the largest course built from code (Sky Circuit, course 22).
void write_obj_of_a_large_course(benchmark::State& s) {
    auto course = mk64::build_mk64_course(nullptr, 22);
    if (!course.ok()) {
        s.SkipWithError(course.error().short_form().c_str());
        return;
    }
    const support::TempDir dir;
    for (auto _ : s) {
        if (!exports::write_obj(dir.path() / "track.obj", course->meshes).ok()) {
            s.SkipWithError("write failed");
            break;
        }
    }
    const double bytes = static_cast<double>(std::filesystem::file_size(dir.path() / "track.obj"));
    s.counters["bytes_per_second"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate);
    s.counters["MB"] = bytes / 1e6;
}
BENCHMARK(write_obj_of_a_large_course)->Unit(benchmark::kMillisecond);

}  // namespace
