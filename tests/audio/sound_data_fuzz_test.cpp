// Loads sound data from a cartridge image whose audio tables, bank records,
// sounds and sample headers are overwritten with random and forged values.
// Nothing may crash or read out of bounds (the sanitizer build runs ten times
// more inputs), a load takes memory within its budgets whatever the tables
// say, and what loads keeps the shape the sequencer relies on.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sound_data.hpp"
#include "support/cartridge.hpp"
#include "support/fuzz.hpp"

namespace {

using namespace dunevar::audio;
using support::fuzz::Buf;
using support::fuzz::Rng;

// The decoded samples and sequence copies within their budgets, and room for
// the bank records, envelopes and codebooks the edits can reach.
constexpr std::size_t allocation_bound = 4 * decoded_sample_budget + sequence_byte_budget + (std::size_t{16} << 20);

// Counts around the caps, zero, and offsets that wrap.
constexpr std::uint8_t edge_bytes[] = {0, 1, 2, 8, 9, 16, 17, 63, 64, 65, 0x7F, 0x80, 0xFE, 0xFF};
const Buf forged_words[] = {
    {0x00, 0x00, 0x02, 0x58},  // a count of 600
    {0x00, 0x00, 0x01, 0x2C},  // 300
    {0xFF, 0xFF, 0xFF, 0xF0},  // an offset that wraps
    {0x7F, 0xFF, 0xFF, 0xFF},
    {0x00, 0x20, 0x00, 0x00},  // a sample size of 2 MiB: 3.7 million samples
    {0x00, 0x00, 0x00, 0x00},
    {0x7F, 0xC0, 0x00, 0x00},  // a NaN tuning
};
const support::fuzz::Mutations mutations{edge_bytes, forged_words};

support::KitSample sample(std::size_t period, std::size_t cycles, bool looped) {
    support::KitSample s = support::looped_sine_sample(period, cycles);
    if (!looped) s.loop_count = 0;
    return s;
}

// Three banks of instruments and drums over three samples, four sequences.
support::ImageBuilder seed_image() {
    support::SoundImage img = support::one_bank_image({{0x01, 0x02}, {0xFF}, {}, {0x10, 0x20, 0x30}},
                                                      sample(32, 4, true));
    img.samples.push_back(sample(20, 2, false));
    img.samples.push_back(sample(50, 8, true));
    support::KitBank second = img.banks[0];
    second.instruments.push_back(std::nullopt);
    second.instruments.push_back(second.instruments[0]);
    second.instruments.back()->normal.sample = 1;
    second.drums.push_back(second.drums[0]);
    second.drums.back()->sound.sample = 2;
    img.banks.push_back(second);
    support::KitBank third = second;
    third.instruments[0]->low.sample = 2;
    third.instruments[0]->envelope = support::EnvelopePoints(40, {10, 100});
    img.banks.push_back(third);
    img.bank_sets = {{0}, {1, 0}, {2}, {}};
    return img.image();
}

// The offsets the tables and records of the seed occupy: every byte that is
// not zero from the bank table on, outside the sample data.
std::vector<std::size_t> hot_offsets(const std::vector<std::uint8_t>& image) {
    std::vector<std::size_t> out;
    for (std::size_t at = bank_table_offset; at < image.size(); ++at)
        if (image[at] != 0) out.push_back(at);
    // The table headers themselves, whatever they hold.
    for (std::size_t table : {bank_table_offset, sample_table_offset, sequence_table_offset})
        for (std::size_t k = 0; k < 24; ++k) out.push_back(table + k);
    return out;
}

struct Window {
    std::size_t at;
    Buf saved;
};

TEST(SoundDataFuzz, LoadSurvivesRandomAndMutatedTables) {
    support::ImageBuilder builder = seed_image();
    std::vector<std::uint8_t> image = builder.data();
    ASSERT_TRUE(load_mk64_sound_data(image).ok());
    const std::vector<std::size_t> hot = hot_offsets(image);
    Rng rng(0x44554E4556415204ull);
    const std::size_t inputs = support::fuzz::scaled_iterations(DUNEVAR_FUZZ_ITERATIONS, 5000);
    std::size_t loaded = 0;
    for (std::size_t i = 0; i < inputs; ++i) {
        // Changed windows, kept to put the seed back afterwards.
        std::vector<Window> windows;
        const std::size_t edits = 1 + rng.below(4);
        for (std::size_t e = 0; e < edits; ++e) {
            const std::size_t center = hot[rng.below(hot.size())];
            const std::size_t length = rng.one_in(4) ? 64 : 16;
            const std::size_t at = std::min(center - std::min(center, length / 2), image.size() - length);
            windows.push_back({at, Buf(image.begin() + static_cast<std::ptrdiff_t>(at),
                                       image.begin() + static_cast<std::ptrdiff_t>(at + length))});
            const std::span<std::uint8_t> region(image.data() + at, length);
            if (rng.one_in(4)) {
                const Buf noise = support::fuzz::random_bytes(rng, length);
                std::copy(noise.begin(), noise.end(), region.begin());
            } else {
                support::fuzz::mutate_in_place(region, rng, mutations);
            }
        }

        std::size_t allocated = 0;
        auto data = [&] {
            support::fuzz::AllocationMeter meter;
            auto out = load_mk64_sound_data(image);
            allocated = meter.bytes();
            return out;
        }();
        ASSERT_LE(allocated, allocation_bound) << "input " << i;
        if (data.ok()) {
            ++loaded;
            ASSERT_LE(data->banks.size(), audio_table_max_entries);
            ASSERT_LE(data->sequences.size(), audio_table_max_entries);
            for (const Bank& bank : data->banks) {
                ASSERT_LE(bank.instruments.size(), 128u);
                ASSERT_LE(bank.drums.size(), 128u);
                for (const auto& inst : bank.instruments) {
                    if (!inst) continue;
                    ASSERT_TRUE(inst->envelope);
                    ASSERT_LE(inst->envelope->points.size(), envelope_max_points);
                    for (const BankSound* s : {&inst->low, &inst->normal, &inst->high}) {
                        if (s->sample && s->sample->looped) {
                            ASSERT_LT(s->sample->loop_start, s->sample->loop_end);
                            ASSERT_LE(s->sample->loop_end, s->sample->samples.size());
                        }
                    }
                }
            }
        }
        for (auto w = windows.rbegin(); w != windows.rend(); ++w)
            std::copy(w->saved.begin(), w->saved.end(), image.begin() + static_cast<std::ptrdiff_t>(w->at));
    }
    // The edits must leave enough loads whole to reach past the table checks.
    EXPECT_GT(loaded, inputs / 10);
}

}  // namespace
