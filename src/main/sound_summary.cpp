/*
 * Measures the loaded sound data and prints the figures. survey_samples walks the banks and has a
 * SampleVisitor add each distinct sample's length, peak and roughness to one SampleSurvey, which
 * print_sound_summary turns into text. On request the samples are also written to files as raw
 * floats and the sequences listed. The list comes last, so a failed write ends the run before it.
 */
#include "main/sound_summary.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "world/course_source.hpp"

namespace dunevar::main {
namespace {

// Used for all samples when lengths become seconds, whatever their tuning: 64000 values count as 2
// s.
constexpr double sample_rate = 32000.0;

// Fills a survey it does not own, which must outlive it. Samples are told apart by address, so two
// sounds sharing one count once, while equal data at two addresses counts twice.
class SampleVisitor {
public:
    explicit SampleVisitor(SampleSurvey& survey) : survey_(survey) {}

    void visit(const audio::BankSound& sound) {
        // An unset sample is dropped before its address is taken; insert then gives false for an
        // address already met.
        if (!sound.sample || !seen_.insert(sound.sample.get()).second) return;
        const std::vector<float>& x = sound.sample->samples;
        ++survey_.samples;
        survey_.seconds += double(x.size()) / sample_rate;
        // Empty and near-silent samples have no roughness, so this list can be shorter than the
        // sample count.
        if (auto r = sample_roughness(x)) survey_.roughness.push_back(*r);
        for (const float v : x) survey_.peak = std::max(survey_.peak, std::fabs(v));
    }

private:
    SampleSurvey& survey_;
    std::unordered_set<const audio::Sample*> seen_;
};

// Little-endian f32 values, no header.
std::vector<std::uint8_t> raw_floats(const std::vector<float>& values) {
    std::vector<std::uint8_t> out(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits;
        // Copying the bytes is the defined way to read a float's bits; a pointer cast would break
        // the aliasing rules.
        std::memcpy(&bits, &values[i], 4);
        // Shifting out the low byte first gives the same file on any machine: 1.0f, with the bits
        // 0x3F800000, becomes 00 00 80 3F.
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return out;
}

base::Status dump_samples(const audio::SoundData& data, const std::string& folder) {
    TRY_STATUS(platform::create_folder_all(platform::path_from_text(folder)));
    // Dereferences the sample, so both loops below must first skip sounds without one.
    const auto dump = [&](const std::string& name, const audio::BankSound& sound) {
        return platform::replace_file_contents(platform::path_from_text(name), raw_floats(sound.sample->samples));
    };
    for (std::size_t b = 0; b < data.banks.size(); ++b) {
        const audio::Bank& bank = data.banks[b];
        for (std::size_t k = 0; k < bank.instruments.size(); ++k) {
            const auto& inst = bank.instruments[k];
            // The low and high sounds are not written. A sample shared by several instruments gets
            // a file for each, unlike in the survey.
            if (!inst || !inst->normal.sample) continue;
            TRY_STATUS(dump(fmt::format("{}/b{:02}_inst{:02}_tune{}.f32", folder, b, k, base::fixed(inst->normal.tuning, 3)),
                            inst->normal));
        }
        for (std::size_t k = 0; k < bank.drums.size(); ++k) {
            const auto& drum = bank.drums[k];
            if (!drum || !drum->sound.sample) continue;
            TRY_STATUS(dump(fmt::format("{}/b{:02}_drum{:02}_tune{}.f32", folder, b, k, base::fixed(drum->sound.tuning, 3)),
                            drum->sound));
        }
    }
    return base::ok();
}

}  // namespace

std::optional<double> sample_roughness(std::span<const float> values) {
    if (values.empty()) return std::nullopt;
    const double n = double(values.size());
    double level = 0.0;
    for (const float v : values) level += std::fabs(double(v));
    const double mean = level / n;
    // Phrased as a negation so that a NaN level is refused too; a tiny level would blow up the
    // ratio below.
    if (!(mean > 0.01)) return std::nullopt;
    double steps = 0.0;
    for (std::size_t i = 1; i < values.size(); ++i) steps += std::fabs(double(values[i]) - double(values[i - 1]));
    // The values 1, -1, 1, -1 have a mean level of 1 and three steps of 2, so the result is 6 / 4
    // / 1 = 1.5. A constant signal gives 0.
    return steps / n / mean;
}

SampleSurvey survey_samples(const audio::SoundData& data) {
    SampleSurvey survey;
    SampleVisitor visitor(survey);
    for (const audio::Bank& bank : data.banks) {
        for (const auto& inst : bank.instruments) {
            if (!inst) continue;
            // Counted per filled slot in each bank, even when none of the instrument's sounds has
            // a sample.
            ++survey.instruments;
            visitor.visit(inst->low);
            visitor.visit(inst->normal);
            visitor.visit(inst->high);
        }
        for (const auto& drum : bank.drums) {
            if (!drum) continue;
            ++survey.drums;
            visitor.visit(drum->sound);
        }
    }
    return survey;
}

base::Status print_sound_summary(const Arguments& args, const world::CourseSource& courses, const Print& print) {
    const auto start = std::chrono::steady_clock::now();
    const audio::SoundDataRef data = courses.sound_data();
    if (!data) return base::fail("no sound data");

    SampleSurvey s = survey_samples(*data);
    // Covers fetching the sound data and surveying it, but not the printing.
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    print(fmt::format("{} sequences, {} banks, {} instruments, {} drums, {} samples ({} s of audio, peak {}) in {}\n",
                      data->sequences.size(), data->banks.size(), s.instruments, s.drums, s.samples,
                      base::fixed(s.seconds, 1), base::fixed(s.peak, 2), base::duration_text(elapsed)));
    if (!s.roughness.empty()) {
        // Sorting turns the percentiles into index lookups: with n = 10 the median is entry 5, and
        // the 90th percentile and the maximum are both entry 9.
        std::sort(s.roughness.begin(), s.roughness.end());
        const std::size_t n = s.roughness.size();
        print(fmt::format("sample roughness (step/level; noise ~1.4, smooth audio < 0.5): median {}, 90th pct {}, max {}\n",
                          base::fixed(s.roughness[n / 2], 3), base::fixed(s.roughness[9 * n / 10], 3),
                          base::fixed(s.roughness[n - 1], 3)));
    }
    if (auto folder = platform::arg_value(args, "--dump-samples")) TRY_STATUS(dump_samples(*data, *folder));
    if (platform::has_arg(args, "--seqs")) {
        for (std::size_t k = 0; k < data->sequences.size(); ++k) {
            // bank_sets may be shorter than the sequence list; the test keeps the lookup in range
            // and prints None for the rest.
            const std::string banks = k < data->bank_sets.size()
                                          ? fmt::format("Some([{}])", fmt::join(data->bank_sets[k], ", "))
                                          : std::string("None");
            print(fmt::format("  seq {:2}: {:6} bytes, banks {}\n", k, data->sequences[k].size(), banks));
        }
    }
    return base::ok();
}

}  // namespace dunevar::main
