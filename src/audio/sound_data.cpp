/*
 * Turns the cartridge image into a SoundData. load_mk64_sound_data reads the tables, then follows
 * each bank record through its instruments and drums down to read_sound, which decodes the sample
 * data. One SampleCache goes along through all banks, so data they share is decoded once and
 * counted once against the budget. A table, list or record outside the image fails the load,
 * whereas sequence bytes or sample data outside it leave an empty sequence or a silent sound.
 */
#include "audio/sound_data.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "audio/vadpcm.hpp"
#include "rom/audio_tables.hpp"

namespace dunevar::audio {
namespace {

using base::Bytes;

// The counts in a bank record are 32-bit, so without this cap one bad field could ask for billions
// of entries. Entries past 128 are ignored and are not an error.
constexpr std::uint32_t max_bank_entries = 128;
// 64 two-byte list offsets fill the 128-byte bank-set block.
constexpr std::size_t max_bank_set_sequences = bank_set_block_size / 2;

// Bounds-checked reads of the image; anything the tables point at outside
// it fails the whole load.
class ImageReader {
public:
    explicit ImageReader(Bytes image) : image_(image) {}

    Bytes image() const { return image_; }

    base::Status need(std::uint64_t at, std::uint64_t length, std::string_view what) const {
        // Comparing with the space left avoids the sum at + length, which could wrap. In a
        // 100-byte image, 4 bytes at 98 fail because only 2 remain; the first test keeps the
        // subtraction from going below zero.
        if (at > image_.size() || length > image_.size() - at) {
            return base::fail("{} at {:#x} lies outside the image", what, at);
        }
        return base::ok();
    }
    base::Result<std::uint8_t> u8(std::uint64_t at, std::string_view what) const {
        TRY_STATUS(need(at, 1, what));
        return image_[at];
    }
    // The dereferences here, in u32 and in f32 depend on need having proved the range first.
    base::Result<std::uint16_t> u16(std::uint64_t at, std::string_view what) const {
        TRY_STATUS(need(at, 2, what));
        return *base::be_u16_at(image_, at);
    }
    base::Result<std::uint32_t> u32(std::uint64_t at, std::string_view what) const {
        TRY_STATUS(need(at, 4, what));
        return *base::be_u32_at(image_, at);
    }
    base::Result<float> f32(std::uint64_t at, std::string_view what) const {
        TRY_STATUS(need(at, 4, what));
        return *base::be_f32_at(image_, at);
    }

private:
    Bytes image_;
};

using TableEntries = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The (offset, size) entries of one audio table, its count capped at 512.
base::Result<TableEntries> read_table(const ImageReader& r, std::size_t table, std::string_view what,
                                      std::uint16_t* raw_count = nullptr) {
    TRY_ASSIGN(const std::uint16_t raw, r.u16(table + 2, what));
    // The caller gets the count before the cap: a table that claims 600 entries reports 600 here
    // but yields 512.
    if (raw_count) *raw_count = raw;
    const std::size_t count = std::min<std::size_t>(raw, audio_table_max_entries);
    TRY_STATUS(r.need(table + 4, 8 * std::uint64_t(count), what));
    return rom::read_audio_table_entries(r.image(), table, 0, count);
}

// Each sequence's bytes; one that does not lie inside the image is empty.
base::Result<std::vector<std::vector<std::uint8_t>>> read_sequences(Bytes image, const TableEntries& entries) {
    // Sizes are added up before any copy is made. Entries may overlap or repeat, so even ranges
    // inside the image can add up to far more than the image holds.
    std::uint64_t copied = 0;
    for (const auto& [offset, size] : entries) {
        const std::uint64_t start = sequence_table_offset + offset;
        if (base::fits(image, start, size)) copied += size;
    }
    if (copied > sequence_byte_budget)
        return base::fail("the sequences would copy {} bytes, more than the budget of {}", copied,
                          sequence_byte_budget);
    std::vector<std::vector<std::uint8_t>> sequences;
    sequences.reserve(entries.size());
    for (const auto& [offset, size] : entries) {
        // The empty vector is added before the range check, so a sequence's index stays equal to
        // its number when an earlier one cannot be read.
        std::vector<std::uint8_t>& seq = sequences.emplace_back();
        const std::uint64_t start = sequence_table_offset + offset;
        if (base::fits(image, start, size)) seq.assign(image.begin() + start, image.begin() + start + size);
    }
    return sequences;
}

// An envelope has no stored length. Reading stops after the first point whose signed delay is zero
// or negative, which is kept, or after 32 points. Delays of 4, 1000 and -1 give three points from
// 12 bytes.
base::Result<EnvelopeRef> read_envelope(const ImageReader& r, std::uint64_t at) {
    VolumeEnvelope env;
    while (env.points.size() < envelope_max_points) {
        const std::uint64_t p = at + 4 * env.points.size();
        TRY_ASSIGN(const std::uint16_t delay, r.u16(p, "envelope"));
        TRY_ASSIGN(const std::uint16_t arg, r.u16(p + 2, "envelope"));
        env.points.push_back({static_cast<std::int16_t>(delay), static_cast<std::int16_t>(arg)});
        if (static_cast<std::int16_t>(delay) <= 0) break;
    }
    return std::make_shared<const VolumeEnvelope>(std::move(env));
}

// The samples decoded so far, shared by every bank of one load.
struct SampleCache {
    std::unordered_map<std::uint64_t, SampleRef> by_offset;  // by absolute offset of the sample data
    std::uint64_t decoded = 0;                                // samples, against decoded_sample_budget
};

// What `read_sound` needs of the bank being read and of the whole load.
struct SoundContext {
    const ImageReader& reader;
    // Offsets inside a bank, such as those of headers, codebooks and loops, count from here.
    std::uint64_t bank_base;    // B
    // Sample headers give their data addresses relative to this.
    std::uint64_t sample_base;  // S
    SampleCache& cache;
};

base::Result<BankSound> read_sound(SoundContext& ctx, std::uint64_t address) {
    const ImageReader& r = ctx.reader;
    TRY_ASSIGN(const std::uint32_t header_offset, r.u32(address, "sound record"));
    TRY_ASSIGN(const float tuning, r.f32(address + 4, "sound record"));
    // A null sample marks the sound as silent. Unusable values take this way out, here and below,
    // while a header or codebook that cannot be read fails the load.
    if (header_offset == 0 || !std::isfinite(tuning)) return BankSound{nullptr, tuning};

    const std::uint64_t header = ctx.bank_base + header_offset;
    TRY_ASSIGN(const std::uint32_t data_address, r.u32(header + 4, "sample header"));
    TRY_ASSIGN(const std::uint32_t loop_offset, r.u32(header + 8, "sample header"));
    TRY_ASSIGN(const std::uint32_t book_offset, r.u32(header + 12, "sample header"));
    TRY_ASSIGN(const std::uint32_t size, r.u32(header + 16, "sample header"));
    const std::uint64_t data = ctx.sample_base + data_address;
    // The key is the data offset alone, and a hit returns before the codebook and loop are read.
    // The first sound to name the data therefore settles the decoding and the loop for all later
    // ones.
    if (auto it = ctx.cache.by_offset.find(data); it != ctx.cache.by_offset.end()) return BankSound{it->second, tuning};

    const std::uint64_t book = ctx.bank_base + book_offset;
    TRY_ASSIGN(const std::uint32_t order, r.u32(book, "codebook"));
    TRY_ASSIGN(const std::uint32_t predictors, r.u32(book + 4, "codebook"));
    // Checked before the sizes below are computed, so values stays small. Order 2 with 2
    // predictors means 32 coefficients, or 64 bytes after the 8-byte codebook head.
    if (order < 1 || order > vadpcm_max_order || predictors < 1 || predictors > vadpcm_max_predictors) {
        return BankSound{nullptr, tuning};
    }
    const std::size_t values = std::size_t(order) * predictors * 8;
    TRY_STATUS(r.need(book + 8, 2 * std::uint64_t(values), "codebook"));
    if (!base::fits(r.image(), data, size)) return BankSound{nullptr, tuning};
    // Counted before anything is decoded: whole frames only, at most.
    const std::uint64_t samples = std::uint64_t{size} / vadpcm_frame_bytes * vadpcm_frame_samples;
    // The subtraction cannot wrap: decoded grows only after passing this test, so it never exceeds
    // the budget.
    if (samples > decoded_sample_budget - ctx.cache.decoded)
        return base::fail("sample data at {:#x} would decode past the budget of {} samples", data,
                          decoded_sample_budget);
    ctx.cache.decoded += samples;
    const std::vector<std::int16_t> coefficients = rom::read_be_i16_table(r.image(), book, 0, values);
    const std::vector<AdpcmTable> tables = expand_adpcm_book(coefficients, order, predictors);

    auto sample = std::make_shared<Sample>();
    sample->samples = decode_vadpcm(r.image().subspan(data, size), tables, order);

    const std::uint64_t loop = ctx.bank_base + loop_offset;
    TRY_ASSIGN(sample->loop_start, r.u32(loop, "loop record"));
    TRY_ASSIGN(sample->loop_end, r.u32(loop + 4, "loop record"));
    TRY_ASSIGN(const std::uint32_t loop_count, r.u32(loop + 8, "loop record"));
    // Needs the decoded length, hence the place after decoding. An empty or reversed range, a zero
    // count or an end past the last sample leaves the sound unlooped; an end equal to the sample
    // count is accepted.
    sample->looped = sample->loop_start < sample->loop_end && loop_count != 0 &&
                     sample->loop_end <= sample->samples.size();

    SampleRef shared = std::move(sample);
    // Only a finished sample enters the cache, and from here on it is shared as const.
    ctx.cache.by_offset[data] = shared;
    return BankSound{shared, tuning};
}

// Sample base of bank i: a sample-table entry of size 0 names another entry.
std::uint64_t sample_base(const TableEntries& samples, std::size_t i) {
    // In an entry of size 0 the offset is an index: (3, 0) takes the offset of entry 3. The
    // reference is followed once, and a missing entry or an index past the table falls back to the
    // start of the sample table.
    if (i >= samples.size()) return sample_table_offset;
    const auto& [offset, size] = samples[i];
    if (size != 0) return sample_table_offset + offset;
    return sample_table_offset + (offset < samples.size() ? samples[offset].first : 0);
}

base::Result<Bank> read_bank(const ImageReader& r, std::uint64_t record, std::uint64_t sample_base_offset,
                             SampleCache& cache) {
    TRY_ASSIGN(const std::uint32_t instrument_field, r.u32(record, "bank record"));
    TRY_ASSIGN(const std::uint32_t drum_field, r.u32(record + 4, "bank record"));
    const std::uint32_t instruments = std::min(instrument_field, max_bank_entries);
    const std::uint32_t drums = std::min(drum_field, max_bank_entries);
    // The two counts lie before this point. The word at base locates the drum list, and the
    // instrument offsets follow it, so instrument 2 has its offset at base + 12.
    const std::uint64_t base = record + 16;
    SoundContext ctx{r, base, sample_base_offset, cache};

    Bank bank;
    bank.instruments.resize(instruments);
    for (std::uint32_t j = 0; j < instruments; ++j) {
        TRY_ASSIGN(const std::uint32_t offset, r.u32(base + 4 + 4 * std::uint64_t(j), "instrument list"));
        // A zero offset leaves the slot empty instead of closing the gap, since instruments are
        // looked up by number. Drums below follow the same rule.
        if (offset == 0) continue;
        const std::uint64_t at = base + offset;
        Instrument inst;
        TRY_ASSIGN(inst.key_low, r.u8(at + 1, "instrument"));
        TRY_ASSIGN(inst.key_high, r.u8(at + 2, "instrument"));
        TRY_ASSIGN(inst.release_rate, r.u8(at + 3, "instrument"));
        TRY_ASSIGN(const std::uint32_t envelope, r.u32(at + 4, "instrument"));
        TRY_ASSIGN(inst.envelope, read_envelope(r, base + envelope));
        // Each sound record is 8 bytes, an offset and a tuning, which is why the three sit 8
        // apart.
        TRY_ASSIGN(inst.low, read_sound(ctx, at + 8));
        TRY_ASSIGN(inst.normal, read_sound(ctx, at + 16));
        TRY_ASSIGN(inst.high, read_sound(ctx, at + 24));
        bank.instruments[j] = std::move(inst);
    }

    // Sized before the early returns, so a bank with a drum count but no list still has that many
    // empty slots.
    bank.drums.resize(drums);
    if (drums == 0) return bank;
    TRY_ASSIGN(const std::uint32_t list_offset, r.u32(base, "drum list"));
    if (list_offset == 0) return bank;
    const std::uint64_t list = base + list_offset;
    for (std::uint32_t j = 0; j < drums; ++j) {
        TRY_ASSIGN(const std::uint32_t offset, r.u32(list + 4 * std::uint64_t(j), "drum list"));
        if (offset == 0) continue;
        const std::uint64_t at = base + offset;
        Drum drum;
        TRY_ASSIGN(drum.release_rate, r.u8(at, "drum"));
        TRY_ASSIGN(drum.pan, r.u8(at + 1, "drum"));
        TRY_ASSIGN(drum.sound, read_sound(ctx, at + 4));
        TRY_ASSIGN(const std::uint32_t envelope, r.u32(at + 12, "drum"));
        TRY_ASSIGN(drum.envelope, read_envelope(r, base + envelope));
        bank.drums[j] = std::move(drum);
    }
    return bank;
}

}  // namespace

base::Result<SoundData> load_mk64_sound_data(Bytes image) {
    const ImageReader r(image);
    SoundData data;

    std::uint16_t sequence_count = 0;
    TRY_ASSIGN(const TableEntries sequences, read_table(r, sequence_table_offset, "sequence table", &sequence_count));
    TRY_ASSIGN(data.sequences, read_sequences(image, sequences));

    TRY_ASSIGN(const TableEntries banks, read_table(r, bank_table_offset, "bank table"));
    TRY_ASSIGN(const TableEntries samples, read_table(r, sample_table_offset, "sample table"));

    // Declared outside the loop so that the sample budget covers the whole load and not each bank
    // separately.
    SampleCache cache;
    data.banks.reserve(banks.size());
    for (std::size_t i = 0; i < banks.size(); ++i) {
        auto bank = read_bank(r, bank_table_offset + banks[i].first, sample_base(samples, i), cache);
        if (!bank.ok()) return std::move(bank).context("reading bank {}", i).take_error();
        data.banks.push_back(std::move(bank).value());
    }

    // Tests the uncapped count, as that many lists are read below. The block has room for 128 / 2
    // = 64 offsets, so 65 sequences fail the load.
    if (sequence_count > max_bank_set_sequences) {
        return base::fail("the bank-set table holds lists for at most {} sequences, not {}", max_bank_set_sequences,
                          sequence_count);
    }
    // subspan does not check its range, so the block must be known to lie inside the image first.
    TRY_STATUS(r.need(bank_set_block_offset, bank_set_block_size, "bank-set table"));
    data.bank_sets =
        rom::read_sequence_bank_sets(image.subspan(bank_set_block_offset, bank_set_block_size), 0, sequence_count);
    return data;
}

}  // namespace dunevar::audio
