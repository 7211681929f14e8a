#pragma once
// The sound data summary (--sound): counts of sequences, banks, instruments,
// drums and distinct samples, their length and peak, and a roughness figure
// that tells cleanly decoded samples from noise. --dump-samples <folder>
// writes every bank sound's samples as raw floats; --seqs lists the sequences.

#include <optional>
#include <span>
#include <vector>

#include "audio/sound_data.hpp"
#include "base/result.hpp"
#include "main/dispatch.hpp"

namespace dunevar::main {

struct SampleSurvey {
    std::size_t instruments = 0;  // present ones, over every bank
    std::size_t drums = 0;
    std::size_t samples = 0;      // distinct, by identity
    double seconds = 0.0;
    float peak = 0.0f;
    std::vector<double> roughness;  // of the samples that are not near silent, in visiting order
};

// Visits bank by bank every instrument's sounds (low, normal, high), then
// every drum's, measuring each distinct sample once.
SampleSurvey survey_samples(const audio::SoundData& data);

// Mean step between neighbours over the mean level; nothing for a sample
// whose mean level is 0.01 or less.
std::optional<double> sample_roughness(std::span<const float> values);

base::Status print_sound_summary(const Arguments& args, const world::CourseSource& courses, const Print& print);

}  // namespace dunevar::main
