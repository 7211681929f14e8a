#pragma once
// Synthetic Mario Kart 64 images carrying only the sound tables: sequence,
// bank and sample tables at their cartridge offsets, bank records with
// instruments, drums, envelopes, codebooks, loop records and VADPCM sample
// data, and the per-sequence bank-set block.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/image_builder.hpp"
#include "support/vadpcm_encoder.hpp"

namespace support {

using EnvelopePoints = std::vector<std::pair<std::int16_t, std::int16_t>>;

// Points (4, 32000), (1000, 32000), (-1, 0).
EnvelopePoints kit_default_envelope();

struct KitSample {
    std::vector<std::uint8_t> frames;  // VADPCM data as stored
    AdpcmBook book = plain_book();
    std::uint32_t loop_start = 0;
    std::uint32_t loop_end = 0;
    std::uint32_t loop_count = 0;  // 0: not looped
};

struct KitSound {
    int sample = -1;  // index into SoundImage::samples; -1 stores a zero header offset
    float tuning = 1.0f;
};

struct KitInstrument {
    std::uint8_t key_low = 0;
    std::uint8_t key_high = 127;
    std::uint8_t release_rate = 32;
    EnvelopePoints envelope = kit_default_envelope();
    KitSound low;
    KitSound normal;
    KitSound high;
};

struct KitDrum {
    std::uint8_t release_rate = 32;
    std::uint8_t pan = 64;
    KitSound sound;
    EnvelopePoints envelope = kit_default_envelope();
};

struct KitBank {
    std::vector<std::optional<KitInstrument>> instruments;
    std::vector<std::optional<KitDrum>> drums;
    std::optional<std::uint32_t> instrument_count_field;  // stored in place of the real count
    std::optional<std::uint32_t> drum_count_field;
    bool zero_drum_list = false;  // store 0 as the drum-list offset
};

struct SoundImage {
    std::vector<std::vector<std::uint8_t>> sequences;
    std::vector<KitBank> banks;
    std::vector<std::vector<std::uint8_t>> bank_sets;  // per sequence
    std::vector<KitSample> samples;

    // Lays the tables at their cartridge offsets, growing the image to cover
    // the bank-set block. Table entries get room for 600, so a count field
    // poked up to 600 reads zero entries.
    void write(ImageBuilder& image) const;
    // A Mario Kart 64 image holding just these tables.
    ImageBuilder image() const;
};

// A looped sample: `cycles` periods of a sine of `period` samples, encoded
// with the smooth codebook and looped over the whole of it.
KitSample looped_sine_sample(std::size_t period, std::size_t cycles);

// One bank whose instrument 0 plays `sample` 0 for every key and whose drum 0
// plays it too; with a sequence list and bank set {0} for each of them.
SoundImage one_bank_image(std::vector<std::vector<std::uint8_t>> sequences, KitSample sample);

}  // namespace support
