/*
 * Lays sound tables and their data into a Mario Kart 64 image at fixed offsets. The areas lie in
 * the order banks, samples, sequences, bank sets, and each one's data must end before the next
 * begins, or the fixture aborts. SoundImage::write places the sample data first, because the
 * sample headers inside the banks store its addresses and sizes. BankWriter then turns each bank
 * into a block of base-relative offsets, writing zeros and patching them once the targets have a
 * position.
 */
#include "support/sound_image.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace support {
namespace {

constexpr std::size_t sequence_table = 0xBC5F60;
constexpr std::size_t bank_table = 0x966260;
constexpr std::size_t sample_table = 0x979AA0;
constexpr std::size_t bank_set_block = 0xBE90E0;
constexpr std::size_t image_end = bank_set_block + 128;
constexpr std::size_t reserved_entries = 600;

// First 16-byte boundary after the 4-byte table header and 600 entries of 8 bytes. For the bank
// table, 0x966260 + 4 + 4800 is 0x967524, which rounds up to 0x967530.
std::size_t data_start(std::size_t table) { return (table + 4 + 8 * reserved_entries + 15) & ~std::size_t(15); }

// Aborts the whole process instead of throwing, so a fixture that does not fit cannot be caught
// and mistaken for a result of the code under test.
[[noreturn]] void fixture_error(const char* what) {
    std::fprintf(stderr, "SoundImage: %s\n", what);
    std::abort();
}

// Bytes laid out relative to a base, growing at the end.
struct Block {
    std::vector<std::uint8_t> bytes;

    std::uint32_t here() const { return static_cast<std::uint32_t>(bytes.size()); }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void align(std::size_t n) {
        while (bytes.size() % n) u8(0);
    }
    // Overwrites four bytes that are already there, high byte first like u32. It does not grow the
    // block, so a placeholder must have been written at this position before.
    void set32(std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
};

struct SampleData {
    std::uint32_t address = 0;  // relative to the sample base
    std::uint32_t size = 0;
};

class BankWriter {
public:
    BankWriter(const SoundImage& image, const std::vector<SampleData>& data) : image_(image), data_(data) {}

    // The bank data relative to its base B (the record header is written by the caller).
    Block write(const KitBank& bank) {
        Block b;
        const std::uint32_t inst_field = bank.instrument_count_field.value_or(std::uint32_t(bank.instruments.size()));
        const std::uint32_t drum_field = bank.drum_count_field.value_or(std::uint32_t(bank.drums.size()));
        // A count field larger than the real count still gets zero slots behind it, up to 128. One
        // instrument with a field of 5 gives five slots, four of them zero; a field of 1000 gives
        // 128. A field below the real count drops no slots.
        const std::size_t inst_slots = std::max<std::size_t>(bank.instruments.size(), std::min<std::uint32_t>(inst_field, 128));
        const std::size_t drum_slots = std::max<std::size_t>(bank.drums.size(), std::min<std::uint32_t>(drum_field, 128));
        b.u32(0);  // drum list, patched below
        for (std::size_t j = 0; j < inst_slots; ++j) b.u32(0);
        for (std::size_t j = 0; j < bank.instruments.size(); ++j) {
            if (!bank.instruments[j]) continue;
            const KitInstrument& inst = *bank.instruments[j];
            b.align(4);
            const std::uint32_t rec = b.here();
            // Slot j sits at 4 + 4j because the drum-list offset takes the first word. An empty
            // instrument is skipped above and keeps its zero slot.
            b.set32(4 + 4 * std::uint32_t(j), rec);
            b.u8(0);
            b.u8(inst.key_low);
            b.u8(inst.key_high);
            b.u8(inst.release_rate);
            b.u32(0);  // envelope
            for (int s = 0; s < 3; ++s) {
                b.u32(0);
                b.u32(0);
            }
            // The record is 32 bytes: four key and release bytes, the envelope offset at 4, then
            // an offset and a tuning for each sound at 8, 16 and 24. The targets are queued so
            // that they land after all the records and do not split the lists.
            pending_.push_back({rec + 4, &inst.envelope, nullptr});
            pending_.push_back({rec + 8, nullptr, &inst.low});
            pending_.push_back({rec + 16, nullptr, &inst.normal});
            pending_.push_back({rec + 24, nullptr, &inst.high});
        }
        // Without drums, or with zero_drum_list set, the first word stays 0 and no drum record is
        // written, whatever the count field says.
        if (!bank.drums.empty() && !bank.zero_drum_list) {
            b.align(4);
            const std::uint32_t list = b.here();
            b.set32(0, list);
            for (std::size_t j = 0; j < drum_slots; ++j) b.u32(0);
            for (std::size_t j = 0; j < bank.drums.size(); ++j) {
                if (!bank.drums[j]) continue;
                const KitDrum& drum = *bank.drums[j];
                // Drum records need no alignment of their own: the list starts on a multiple of 4
                // and each record is 16 bytes long, with the sound at 4 and the envelope offset at
                // 12.
                const std::uint32_t rec = b.here();
                b.set32(list + 4 * std::uint32_t(j), rec);
                b.u8(drum.release_rate);
                b.u8(drum.pan);
                b.u16(0);
                b.u32(0);
                b.u32(0);
                b.u32(0);  // envelope
                pending_.push_back({rec + 4, nullptr, &drum.sound});
                pending_.push_back({rec + 12, &drum.envelope, nullptr});
            }
        }
        for (const Pending& p : pending_) {
            b.align(4);
            if (p.envelope) {
                b.set32(p.at, b.here());
                for (const auto& [delay, arg] : *p.envelope) {
                    b.u16(static_cast<std::uint16_t>(delay));
                    b.u16(static_cast<std::uint16_t>(arg));
                }
            } else {
                write_sound(b, p.at, *p.sound);
            }
        }
        // One writer serves all banks, so the queue must be emptied here. Leftover entries would
        // patch the next bank's block at this bank's positions, through pointers into this bank.
        pending_.clear();
        return b;
    }

private:
    struct Pending {
        std::uint32_t at;
        const EnvelopePoints* envelope;
        const KitSound* sound;
    };

    // Sound record, then its own sample header, codebook and loop record, so
    // two sounds of one sample have two headers naming the same data.
    void write_sound(Block& b, std::uint32_t at, const KitSound& sound) {
        // The tuning is stored before the check for a sample, so a sound with sample -1 keeps its
        // tuning beside a zero header offset.
        b.set32(at + 4, std::bit_cast<std::uint32_t>(sound.tuning));
        if (sound.sample < 0) return;
        if (std::size_t(sound.sample) >= image_.samples.size()) fixture_error("sound names a missing sample");
        const KitSample& s = image_.samples[sound.sample];
        const std::uint32_t header = b.here();
        b.set32(at, header);
        // Reserves the five header words. The codebook and loop record follow directly, and words
        // 1 to 4 are filled in below once both offsets are known.
        for (int i = 0; i < 5; ++i) b.u32(0);
        const std::uint32_t book = b.here();
        b.u32(s.book.order);
        b.u32(s.book.predictors);
        for (std::int16_t c : s.book.coefficients) b.u16(static_cast<std::uint16_t>(c));
        b.align(4);
        const std::uint32_t loop = b.here();
        b.u32(s.loop_start);
        b.u32(s.loop_end);
        b.u32(s.loop_count);
        b.u32(0);
        b.set32(header + 4, data_[sound.sample].address);
        b.set32(header + 8, loop);
        b.set32(header + 12, book);
        b.set32(header + 16, data_[sound.sample].size);
    }

    const SoundImage& image_;
    // Indexed like image_.samples. Both members are references, so the image and this list must
    // outlive the writer.
    const std::vector<SampleData>& data_;
    std::vector<Pending> pending_;
};

// The count is 16 bits at byte 2 of the table. More than 600 entries would run into the data that
// data_start places behind them.
void write_table_header(ImageBuilder& image, std::size_t table, std::size_t count) {
    if (count > reserved_entries) fixture_error("too many table entries");
    image.u16(table + 2, static_cast<std::uint16_t>(count));
}

// Entry i starts at table + 4 + 8i, with its offset counted from the start of the table, not of
// the image.
void write_entry(ImageBuilder& image, std::size_t table, std::size_t i, std::uint32_t offset, std::uint32_t size) {
    image.u32(table + 4 + 8 * i, offset);
    image.u32(table + 8 + 8 * i, size);
}

}  // namespace

EnvelopePoints kit_default_envelope() { return {{4, 32000}, {1000, 32000}, {-1, 0}}; }

ImageBuilder SoundImage::image() const {
    ImageBuilder image(Game::Mk64);
    write(image);
    return image;
}

void SoundImage::write(ImageBuilder& image) const {
    // Grows the image first, so that the last block is covered to its full 128 bytes even when
    // little is written there.
    image.pad_to(image_end);

    // Sample data: one region shared by every bank's sample base.
    const std::size_t sample_region = data_start(sample_table);
    std::vector<SampleData> data;
    std::size_t cursor = sample_region;
    for (const KitSample& s : samples) {
        data.push_back({static_cast<std::uint32_t>(cursor - sample_region), static_cast<std::uint32_t>(s.frames.size())});
        if (cursor + s.frames.size() > sequence_table) fixture_error("sample data too large");
        image.bytes(cursor, s.frames);
        // The next sample starts on a 16-byte boundary: 18 bytes stored at offset 0 put it at
        // offset 32.
        cursor = (cursor + s.frames.size() + 15) & ~std::size_t(15);
    }
    write_table_header(image, sample_table, banks.size());
    for (std::size_t i = 0; i < banks.size(); ++i) {
        // Each bank's entry names the same region, so a sample address holds for any bank. With no
        // samples the size is stored as 1, not 0.
        write_entry(image, sample_table, i, static_cast<std::uint32_t>(sample_region - sample_table),
                    static_cast<std::uint32_t>(std::max<std::size_t>(cursor - sample_region, 1)));
    }

    write_table_header(image, bank_table, banks.size());
    cursor = data_start(bank_table);
    BankWriter writer(*this, data);
    for (std::size_t i = 0; i < banks.size(); ++i) {
        const KitBank& bank = banks[i];
        const Block body = writer.write(bank);
        const std::size_t record = cursor;
        // The 16 bytes are the record header, with the two counts in its first 8. Offsets inside
        // the body count from the byte after it.
        if (record + 16 + body.bytes.size() > sample_table) fixture_error("bank data too large");
        // The count field is stored as given, without the limit of 128 that applies to the slots.
        image.u32(record, bank.instrument_count_field.value_or(std::uint32_t(bank.instruments.size())));
        image.u32(record + 4, bank.drum_count_field.value_or(std::uint32_t(bank.drums.size())));
        image.bytes(record + 16, body.bytes);
        write_entry(image, bank_table, i, static_cast<std::uint32_t>(record - bank_table),
                    static_cast<std::uint32_t>(16 + body.bytes.size()));
        cursor = (record + 16 + body.bytes.size() + 15) & ~std::size_t(15);
    }

    write_table_header(image, sequence_table, sequences.size());
    cursor = data_start(sequence_table);
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        const auto& s = sequences[i];
        if (cursor + s.size() > bank_set_block) fixture_error("sequences too large");
        image.bytes(cursor, s);
        write_entry(image, sequence_table, i, static_cast<std::uint32_t>(cursor - sequence_table),
                    static_cast<std::uint32_t>(s.size()));
        cursor = (cursor + s.size() + 15) & ~std::size_t(15);
    }

    // The block opens with one 16-bit offset per set, followed by the sets, each a length byte and
    // its banks. Three sets of one bank start at 6, 8 and 10 and end at 12.
    std::size_t list = 2 * bank_sets.size();
    for (std::size_t s = 0; s < bank_sets.size(); ++s) {
        if (list + 1 + bank_sets[s].size() > 128) fixture_error("bank sets do not fit the block");
        image.u16(bank_set_block + 2 * s, static_cast<std::uint16_t>(list));
        image.u8(bank_set_block + list, static_cast<std::uint8_t>(bank_sets[s].size()));
        image.bytes(bank_set_block + list + 1, bank_sets[s]);
        list += 1 + bank_sets[s].size();
    }
}

KitSample looped_sine_sample(std::size_t period, std::size_t cycles) {
    const std::vector<std::int16_t> pcm = sine_pcm(period, cycles);
    KitSample s;
    s.book = smooth_book();
    s.frames = encode_vadpcm(pcm, s.book);
    s.loop_start = 0;
    // The loop ends at the true sample count, which leaves out the encoder's padding: 50 samples
    // fill 4 frames, and the last 14 decoded values lie past the loop.
    s.loop_end = static_cast<std::uint32_t>(pcm.size());
    s.loop_count = 0xFFFFFFFF;
    return s;
}

SoundImage one_bank_image(std::vector<std::vector<std::uint8_t>> sequences, KitSample sample) {
    SoundImage image;
    image.samples.push_back(std::move(sample));
    KitInstrument inst;
    inst.low = inst.normal = inst.high = KitSound{0, 1.0f};
    KitDrum drum;
    drum.sound = KitSound{0, 1.0f};
    KitBank bank;
    bank.instruments.push_back(inst);
    bank.drums.push_back(drum);
    image.banks.push_back(std::move(bank));
    // Must come before the move below, which takes the sequences whose number is needed here.
    image.bank_sets.assign(sequences.size(), std::vector<std::uint8_t>{0});
    image.sequences = std::move(sequences);
    return image;
}

}  // namespace support
