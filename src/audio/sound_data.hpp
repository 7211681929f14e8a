#pragma once
// The Mario Kart 64 cartridge's music and sound-effect content, read once into
// immutable records: sequences (byte code), instrument banks with decoded
// samples and envelopes, and the banks each sequence may use.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/bytes.hpp"
#include "base/result.hpp"

namespace dunevar::audio {

struct EnvelopePoint {
    std::int16_t delay = 0;  // ticks of the segment; 0, -1, -2, -3 are controls
    std::int16_t arg = 0;    // target level (squared /32767) or a point index

    bool operator==(const EnvelopePoint&) const = default;
};

// At most 32 points.
struct VolumeEnvelope {
    std::vector<EnvelopePoint> points;
};
using EnvelopeRef = std::shared_ptr<const VolumeEnvelope>;

inline constexpr std::size_t envelope_max_points = 32;

// Decoded sample data, 32,000 samples per second at tuning 1.0 on the
// reference note; shared by every sound that names the same data.
struct Sample {
    bool looped = false;
    std::uint32_t loop_start = 0;  // samples
    std::uint32_t loop_end = 0;    // samples
    std::vector<float> samples;    // -1..1
};
using SampleRef = std::shared_ptr<const Sample>;

struct BankSound {
    SampleRef sample;  // none: the sound is silent
    float tuning = 1.0f;
};

struct Instrument {
    EnvelopeRef envelope;
    BankSound low;
    BankSound normal;
    BankSound high;
    std::uint8_t key_low = 0;
    std::uint8_t key_high = 0;
    std::uint8_t release_rate = 0;
};

struct Drum {
    EnvelopeRef envelope;
    BankSound sound;
    std::uint8_t release_rate = 0;
    std::uint8_t pan = 64;  // 0 left, 64 centre, 127 right
};

struct Bank {
    std::vector<std::optional<Instrument>> instruments;  // by instrument number
    std::vector<std::optional<Drum>> drums;              // by drum number
};

struct SoundData {
    std::vector<std::vector<std::uint8_t>> sequences;
    std::vector<Bank> banks;
    std::vector<std::vector<std::uint8_t>> bank_sets;  // per sequence: bank numbers
};
using SoundDataRef = std::shared_ptr<const SoundData>;

// Cartridge offsets of the audio tables.
inline constexpr std::size_t sequence_table_offset = 0xBC5F60;
inline constexpr std::size_t bank_table_offset = 0x966260;
inline constexpr std::size_t sample_table_offset = 0x979AA0;
inline constexpr std::size_t bank_set_block_offset = 0xBE90E0;
inline constexpr std::size_t bank_set_block_size = 128;
inline constexpr std::size_t audio_table_max_entries = 512;

// What one load may take, whatever its tables say. The cartridge's whole
// sample area decodes to about four million samples and its sequences fill
// about 140 KiB; tables that ask for more are not the cartridge's.
inline constexpr std::uint64_t decoded_sample_budget = std::uint64_t{1} << 24;  // samples, all banks together
inline constexpr std::uint64_t sequence_byte_budget = std::uint64_t{1} << 22;   // bytes, all sequences together

// Reads every sequence, bank and sample of the identified cartridge image
// (big-endian bytes). Samples are decoded here, once per distinct data
// offset, each up to its declared length. A load whose samples would decode
// to more than decoded_sample_budget values, or whose sequences would copy
// more than sequence_byte_budget bytes, fails before it allocates them.
base::Result<SoundData> load_mk64_sound_data(base::Bytes image);

}  // namespace dunevar::audio
