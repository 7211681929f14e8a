/*
 * Builds small sound sets in memory and checks the text and the sample files that the sound mode
 * makes of them. A test fills an audio::SoundData and gives it to Summary, which serves it through
 * a fake course source and gathers what is printed. The roughness measure is also tested by
 * itself, on plain lists of values. Samples are held by shared pointer, and the summary counts
 * them by identity, so whether two slots share one sample decides the expected numbers.
 */
#include "main/sound_summary.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/fake_sources.hpp"
#include "support/scratch_settings.hpp"
#include "support/text_lines.hpp"

namespace {

using namespace dunevar;
using audio::BankSound;
using audio::SampleRef;

// Each call makes a new sample, even for equal values. To have a sample shared, pass the same
// returned pointer to several slots.
SampleRef sample_of(std::vector<float> values) {
    auto s = std::make_shared<audio::Sample>();
    s->samples = std::move(values);
    return s;
}

// All three slots get the same tuning, and a null pointer stands for a slot without a sound.
audio::Instrument instrument(SampleRef low, SampleRef normal, SampleRef high, float tuning = 1.0f) {
    audio::Instrument i;
    i.low = {std::move(low), tuning};
    i.normal = {std::move(normal), tuning};
    i.high = {std::move(high), tuning};
    return i;
}

audio::Drum drum(SampleRef s, float tuning = 1.0f) {
    audio::Drum d;
    d.sound = {std::move(s), tuning};
    return d;
}

// Output is appended to `printed` and not cleared between runs, so the tests make a new Summary
// for each run they read.
struct Summary {
    support::FakeCourseSource courses;
    std::string printed;
    explicit Summary(audio::SoundData data) { courses.sound = std::make_shared<const audio::SoundData>(std::move(data)); }
    base::Status run(main::Arguments args = {"dunevar", "--sound"}) {
        return main::print_sound_summary(args, courses, [this](std::string_view s) { printed += s; });
    }
    std::vector<std::string> lines() const { return support::text_lines(printed); }
};

TEST(SampleRoughness, StepOverLevel) {
    struct Case {
        const char* name;
        std::vector<float> values;
        // No value means too quiet to measure, which differs from 0.0, a sound with no steps in
        // it.
        std::optional<double> roughness;
    };
    // The result is the sum of the steps over the number of values times their mean level. A
    // single value has no steps and gives 0. A mean level of exactly 0.01 still counts as silent,
    // so only louder samples are measured.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"silent", {0, 0, 0}, std::nullopt},
        {"mean at 0.01", {0.01f, -0.01f}, std::nullopt},
        {"one value", {0.5f}, 0.0},
        {"flat", {0.5f, 0.5f, 0.5f, 0.5f}, 0.0},
        {"alternating", {0.5f, -0.5f, 0.5f, -0.5f}, 1.5},  // steps 3 x 1.0 over 4 values of mean 0.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = main::sample_roughness(c.values);
        ASSERT_EQ(r.has_value(), c.roughness.has_value());
        if (r) {
            EXPECT_DOUBLE_EQ(*r, *c.roughness);
        }
    }
}

TEST(SoundSummary, SharedSamplesCountOnce) {
    // 32000 values make one second, and the 16000 of the silent sample half a second, which gives
    // the 1.5 s expected below.
    const SampleRef second = sample_of(std::vector<float>(32000, 0.25f));
    const SampleRef silent = sample_of(std::vector<float>(16000, 0.0f));
    audio::SoundData data;
    data.sequences = {{1, 2, 3}, {4}};
    audio::Bank bank;
    // Three instruments over one sample: counted, timed and measured once.
    bank.instruments = {instrument(second, second, second), std::nullopt, instrument(nullptr, second, nullptr),
                        instrument(second, nullptr, nullptr)};
    // Empty slots are not counted: four instrument slots with one empty give 3, and two drum slots
    // give 1. The bank without any content does count, hence 2 banks.
    bank.drums = {drum(silent), std::nullopt};
    data.banks = {bank, audio::Bank{}};
    Summary s(data);
    ASSERT_TRUE(s.run().ok());
    const auto lines = s.lines();
    ASSERT_EQ(lines.size(), 2u);
    // Only the start is compared; what follows "in " is left open.
    EXPECT_TRUE(lines[0].starts_with("2 sequences, 2 banks, 3 instruments, 1 drums, 2 samples (1.5 s of audio, peak 0.25) in "))
        << lines[0];
    // The silent sample adds no roughness; the flat one has none.
    EXPECT_EQ(lines[1], "sample roughness (step/level; noise ~1.4, smooth audio < 0.5): median 0.000, 90th pct 0.000, max 0.000");
}

TEST(SoundSummary, RoughnessPercentiles) {
    // Sample k holds 0.5 and 0.5 + k/100: roughness (k/100) / (1 + k/100), rising with k.
    const auto summary_of = [](std::size_t count) {
        audio::Bank bank;
        // Counting down adds the samples from rough to smooth, so the percentiles come out right
        // only if the values are sorted first. The test before the decrement lets the unsigned
        // index reach 0 and stop without wrapping.
        for (std::size_t k = count; k-- > 0;) {
            const float high = 0.5f + 0.01f * static_cast<float>(k);
            bank.drums.push_back(drum(sample_of({0.5f, high})));
        }
        audio::SoundData data;
        data.banks = {bank};
        Summary s(data);
        EXPECT_TRUE(s.run().ok());
        return s.lines();
    };
    const auto ten = summary_of(10);
    ASSERT_EQ(ten.size(), 2u);
    // Median index 5 (k = 5: 0.0476), 90th percentile index 9 (k = 9: 0.0826), maximum the same.
    EXPECT_EQ(ten[1], "sample roughness (step/level; noise ~1.4, smooth audio < 0.5): median 0.048, 90th pct 0.083, max 0.083");
    // With two samples both indexes come to 1, so k = 1 gives all three numbers: 0.01 / 1.01 is
    // 0.0099, printed as 0.010.
    const auto two = summary_of(2);
    EXPECT_EQ(two[1], "sample roughness (step/level; noise ~1.4, smooth audio < 0.5): median 0.010, 90th pct 0.010, max 0.010");
    // A single sample has index 0 throughout, and k = 0 is flat.
    const auto one = summary_of(1);
    EXPECT_EQ(one[1], "sample roughness (step/level; noise ~1.4, smooth audio < 0.5): median 0.000, 90th pct 0.000, max 0.000");
}

TEST(SoundSummary, AllSilentPrintsNoRoughness) {
    audio::SoundData data;
    audio::Bank bank;
    bank.instruments = {instrument(sample_of({0, 0}), nullptr, nullptr)};
    data.banks = {bank};
    Summary s(data);
    ASSERT_TRUE(s.run().ok());
    // With nothing to measure the roughness line is left out, and not printed with zeros.
    ASSERT_EQ(s.lines().size(), 1u);
    EXPECT_TRUE(s.lines()[0].starts_with("0 sequences, 1 banks, 1 instruments, 0 drums, 1 samples (0.0 s of audio, peak 0.00) in "));
}

// File names carry the bank, the slot and the tuning. Numbers count empty places too: the sounds
// sit in the second bank and in second slots, so both names say b01 and 01. A drum without a
// sample gets no file.
TEST(SoundSummary, DumpsNormalSoundsAndDrums) {
    audio::SoundData data;
    audio::Bank empty;
    audio::Bank bank;
    bank.instruments = {std::nullopt, instrument(nullptr, sample_of({1.0f, -0.5f}), nullptr, 1.0005f),
                        instrument(sample_of({0.25f}), nullptr, nullptr)};  // low only: no file
    bank.drums = {drum(nullptr), drum(sample_of({0.125f}), 0.5f)};
    data.banks = {empty, bank};
    support::TempDir dir;
    // Neither of the two folders exists yet, so the mode has to make the whole path.
    const std::string folder = (dir.path() / "new" / "dump").string();
    Summary s(data);
    ASSERT_TRUE(s.run({"dunevar", "--sound", "--dump-samples", folder}).ok());
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // 1.0005 lies a little below the half in binary, so it rounds down.
    EXPECT_EQ(names, (std::vector<std::string>{"b01_drum01_tune0.500.f32", "b01_inst01_tune1.000.f32"}));
    // The file holds bare 32-bit floats, low byte first: 1.0 is 3F800000 and -0.5 is BF000000. The
    // length of 8 is given because the text would otherwise end at its first zero byte.
    EXPECT_EQ(support::read_text_file(std::filesystem::path(folder) / "b01_inst01_tune1.000.f32"),
              std::string("\x00\x00\x80\x3F\x00\x00\x00\xBF", 8));

    // As the last argument, --dump-samples names no folder and dumps nothing.
    Summary last(data);
    ASSERT_TRUE(last.run({"dunevar", "--sound", "--dump-samples"}).ok());

    // A folder that cannot be made ends the mode.
    ASSERT_TRUE(platform::write_file(dir.path() / "file", "").ok());
    Summary blocked(data);
    // The parent of this folder is a plain file, so creating it fails and the system's error comes
    // back unchanged.
    const auto result = blocked.run({"dunevar", "--sound", "--dump-samples", (dir.path() / "file" / "x").string()});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().short_form(), "Not a directory (os error 20)");
}

TEST(SoundSummary, SequenceListing) {
    audio::SoundData data;
    data.sequences = {std::vector<std::uint8_t>(10), std::vector<std::uint8_t>(123456), {}};
    // Two sets for three sequences: the second has an empty set and prints Some([]), while the
    // third has no entry at all and prints None. Banks keep their given order, 3 before 1.
    data.bank_sets = {{3, 1}, {}};
    Summary s(data);
    ASSERT_TRUE(s.run({"dunevar", "--sound", "--seqs"}).ok());
    const auto lines = s.lines();
    // The summary line comes first, then one line for each sequence. There are no samples, so no
    // roughness line stands between them.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "  seq  0:     10 bytes, banks Some([3, 1])");
    EXPECT_EQ(lines[2], "  seq  1: 123456 bytes, banks Some([])");
    EXPECT_EQ(lines[3], "  seq  2:      0 bytes, banks None");
}

TEST(SoundSummary, NoSoundData) {
    // Summary always supplies sound data, so this test uses a bare source that has none.
    support::FakeCourseSource courses;
    const auto result = main::print_sound_summary({"dunevar", "--sound"}, courses, [](std::string_view) {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().short_form(), "no sound data");
}

}  // namespace
