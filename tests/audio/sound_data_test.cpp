/*
 * Builds small cartridge images in memory and checks what load_mk64_sound_data makes of them: a
 * SoundData, or an error with an exact text. Most tests start from one_bank_image, edit the kit
 * description and turn it into bytes with image(). Tests that need an inconsistent table overwrite
 * words of those bytes afterwards, because a later edit of the kit would not reach them. load()
 * serves the cases that must succeed; tests of failure call the loader directly to read its error.
 * The last test carries loaded data on through the sequencer and the renderer and measures the
 * pitch.
 */
#include "audio/sound_data.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/render.hpp"
#include "base/bytes.hpp"
#include "fixtures.hpp"
#include "support/cartridge.hpp"
#include "support/regex_matcher.hpp"

namespace {

using namespace dunevar::audio;
using support::KitBank;
using support::KitInstrument;
using support::KitSample;
using support::KitSound;
using support::SoundImage;

// The 64 samples encode to four frames of 9 bytes. Loop points count samples, so 64 is the largest
// loop end that fits, and the default loop count of 0 gives a sample that does not loop.
KitSample short_sample(std::uint32_t loop_start = 0, std::uint32_t loop_end = 0, std::uint32_t loop_count = 0) {
    KitSample s;
    s.frames = support::encode_vadpcm(support::sine_pcm(32, 2), s.book);  // 64 samples
    s.loop_start = loop_start;
    s.loop_end = loop_end;
    s.loop_count = loop_count;
    return s;
}

// Low, normal and high get the same sample index and tuning, so a test may look at whichever of
// the three it likes.
KitInstrument instrument(int sample, float tuning = 1.0f) {
    KitInstrument inst;
    inst.low = inst.normal = inst.high = KitSound{sample, tuning};
    return inst;
}

// Gives the absolute image offset of bank i. The table has a 4-byte header and then 8 bytes per
// entry; the first word of an entry counts from the start of the table, hence the addition. The
// word is taken without a check, so entry i must lie inside the image.
std::uint32_t bank_record(const support::ImageBuilder& image, std::size_t i) {
    return std::uint32_t(bank_table_offset) + *base::be_u32_at(image.data(), bank_table_offset + 4 + 8 * i);
}

// A function that returns a value cannot use ASSERT_TRUE, so a failed load is recorded with its
// error text and an empty SoundData goes back to the caller.
SoundData load(const support::ImageBuilder& image) {
    auto data = load_mk64_sound_data(image.data());
    EXPECT_TRUE(data.ok()) << data.error().short_form();
    return data.ok() ? std::move(data).value() : SoundData{};
}

TEST(SoundData, ReadsTheTables) {
    // The loop covers the whole sample, and the fields set below get values that differ from each
    // other, so a field read from its neighbour's offset shows up.
    SoundImage img = support::one_bank_image({{0x01, 0x02, 0x03}, {0xFF}}, short_sample(0, 64, 1));
    img.banks[0].instruments[0]->key_low = 10;
    img.banks[0].instruments[0]->key_high = 90;
    img.banks[0].instruments[0]->release_rate = 7;
    img.banks[0].instruments[0]->normal.tuning = 1.5f;
    img.banks[0].drums[0]->pan = 20;
    // List 1 names bank 2 although the image has one bank. The load keeps the numbers and their
    // order as they stand.
    img.bank_sets = {{0}, {2, 0}};
    const SoundData data = load(img.image());

    EXPECT_EQ(data.sequences, (std::vector<std::vector<std::uint8_t>>{{0x01, 0x02, 0x03}, {0xFF}}));
    EXPECT_EQ(data.bank_sets, (std::vector<std::vector<std::uint8_t>>{{0}, {2, 0}}));
    ASSERT_EQ(data.banks.size(), 1u);
    ASSERT_EQ(data.banks[0].instruments.size(), 1u);
    const Instrument& inst = *data.banks[0].instruments[0];
    EXPECT_EQ(inst.key_low, 10);
    EXPECT_EQ(inst.key_high, 90);
    EXPECT_EQ(inst.release_rate, 7);
    EXPECT_EQ(inst.normal.tuning, 1.5f);
    // The test sets no envelope, so these points come from the kit. The closing point with the
    // negative first number is part of the loaded list.
    EXPECT_EQ(inst.envelope->points, (std::vector<EnvelopePoint>{{4, 32000}, {1000, 32000}, {-1, 0}}));
    ASSERT_TRUE(inst.normal.sample);
    const Sample& s = *inst.normal.sample;
    EXPECT_TRUE(s.looped);
    EXPECT_EQ(s.loop_end, 64u);
    // This has to stop the test on a mismatch, because the loop below indexes 64 samples.
    ASSERT_EQ(s.samples.size(), 64u);
    const auto pcm = support::sine_pcm(32, 2);
    // Loaded samples are floats with 32768 as full scale. The encoding loses detail, so each may
    // be off by up to a tenth of full scale.
    for (std::size_t i = 0; i < 64; ++i) EXPECT_NEAR(s.samples[i], pcm[i] / 32768.0f, 0.1f) << i;
    // Every sound of the load that names this data shares one decoded sample.
    EXPECT_EQ(inst.low.sample, inst.normal.sample);
    ASSERT_EQ(data.banks[0].drums.size(), 1u);
    EXPECT_EQ(data.banks[0].drums[0]->pan, 20);
    EXPECT_EQ(data.banks[0].drums[0]->sound.sample, inst.normal.sample);
}

TEST(SoundData, CountsAreCapped) {
    SoundImage img = support::one_bank_image({{0xFF}}, short_sample());
    img.banks[0].instruments = {instrument(0), std::nullopt, instrument(0)};
    // The field claims 300 instruments where the kit holds three slots; the load cuts the count to
    // 128. The bank count of 600 is cut to 512 in the same way.
    img.banks[0].instrument_count_field = 300;
    support::ImageBuilder image = img.image();
    image.u16(bank_table_offset + 2, 600);  // entries past the first read as zero: empty banks
    const SoundData data = load(image);
    EXPECT_EQ(data.banks.size(), 512u);
    const Bank& bank = data.banks[0];
    ASSERT_EQ(bank.instruments.size(), 128u);
    EXPECT_TRUE(bank.instruments[0]);
    // Slot 1 is empty in the kit, and slot 3 lies past the kit's own list. Both load as empty
    // slots that keep their place, so instrument numbers stay plain indexes.
    EXPECT_FALSE(bank.instruments[1]);
    EXPECT_TRUE(bank.instruments[2]);
    EXPECT_FALSE(bank.instruments[3]);
}

TEST(SoundData, ZeroDrumListMeansNoDrums) {
    SoundImage img = support::one_bank_image({{0xFF}}, short_sample());
    img.banks[0].zero_drum_list = true;
    // The count still sizes the list when there is no drum list to read: five slots, each empty,
    // and the load succeeds.
    img.banks[0].drum_count_field = 5;
    const SoundData data = load(img.image());
    ASSERT_EQ(data.banks[0].drums.size(), 5u);
    for (const auto& d : data.banks[0].drums) EXPECT_FALSE(d);
}

TEST(SoundData, InstrumentsShareSampleData) {
    SoundImage img = support::one_bank_image({{0xFF}}, short_sample());
    // This sample has the same contents as sample 0 but is stored separately. Sharing goes by the
    // data a sound names, not by equal bytes, so instrument 2 gets a decoded sample of its own.
    img.samples.push_back(short_sample());
    img.banks[0].instruments = {instrument(0), instrument(0), instrument(1)};
    const SoundData data = load(img.image());
    const auto& insts = data.banks[0].instruments;
    EXPECT_EQ(insts[0]->normal.sample, insts[1]->normal.sample);
    EXPECT_NE(insts[0]->normal.sample, insts[2]->normal.sample);
}

TEST(SoundData, Loops) {
    struct Case {
        const char* name;
        KitSample sample;
        bool looped;
    };
    // The loop end is exclusive: 64 equals the sample count and is accepted, 65 is one too many. A
    // loop also needs a count other than 0 and a start below its end.
    const Case cases[] = {
        {"looped", short_sample(16, 64, 1), true},
        {"count 0", short_sample(16, 64, 0), false},
        {"end past the samples", short_sample(16, 65, 1), false},
        {"start at the end", short_sample(64, 64, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SoundData data = load(support::one_bank_image({{0xFF}}, c.sample).image());
        const Sample& s = *data.banks[0].instruments[0]->normal.sample;
        EXPECT_EQ(s.looped, c.looped);
        // A refused loop only clears the flag. The start and end stay as they were read, so looped
        // is what tells whether they may be used.
        EXPECT_EQ(s.loop_start, c.sample.loop_start);
        EXPECT_EQ(s.loop_end, c.sample.loop_end);
    }
}

TEST(SoundData, Envelopes) {
    SoundImage img = support::one_bank_image({{0xFF}}, short_sample());
    // A point whose first number is 0 ends the envelope and is itself kept, so {10, 10} is not
    // loaded.
    img.banks[0].instruments[0]->envelope = {{0, 5}, {10, 10}};
    // None of these 40 points ends the list, so reading stops at the limit of 32.
    support::EnvelopePoints long_env(40, {10, 100});
    img.banks[0].drums[0]->envelope = long_env;
    const SoundData data = load(img.image());
    EXPECT_EQ(data.banks[0].instruments[0]->envelope->points, (std::vector<EnvelopePoint>{{0, 5}}));
    EXPECT_EQ(data.banks[0].drums[0]->envelope->points.size(), 32u);
}

TEST(SoundData, SequencePastTheEndIsEmpty) {
    SoundImage img = support::one_bank_image({{0x11}, {0x22}, {0x33}}, short_sample());
    support::ImageBuilder image = img.image();
    // An entry is an offset word followed by a length word. Entry 1 now points far past the image,
    // which empties that sequence alone; the ones around it keep their index and contents.
    image.u32(sequence_table_offset + 4 + 8 * 1, 0x00FFFFF0);
    // The second word of entry 2 is its length, set to one byte so that the copy is 0x33 and
    // nothing after it.
    image.u32(sequence_table_offset + 4 + 8 * 2 + 4, 1);
    const SoundData data = load(image);
    EXPECT_EQ(data.sequences, (std::vector<std::vector<std::uint8_t>>{{0x11}, {}, {0x33}}));
}

TEST(SoundData, SoundsWithoutUsableSamples) {
    // change edits the kit before it becomes bytes, poke edits the bytes afterwards. A case sets
    // one of them and leaves the other null, which the loop below tests before calling.
    struct Case {
        const char* name;
        std::function<void(SoundImage&)> change;
        std::function<void(support::ImageBuilder&)> poke;
    };
    // The last case puts the sample base 8 bytes before the end of the image, so the 36 bytes of
    // the sample cannot all lie inside.
    const Case cases[] = {
        {"no sample", [](SoundImage& i) { i.banks[0].instruments[0]->normal.sample = -1; }, nullptr},
        {"NaN tuning", [](SoundImage& i) { i.banks[0].instruments[0]->normal.tuning = NAN; }, nullptr},
        {"order 0 codebook", [](SoundImage& i) { i.samples[0].book.order = 0; }, nullptr},
        {"17 predictors", [](SoundImage& i) { i.samples[0].book.predictors = 17; }, nullptr},
        {"sample data past the image", nullptr,
         [](support::ImageBuilder& b) { b.u32(sample_table_offset + 4, std::uint32_t(b.size() - sample_table_offset - 8)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundImage img = support::one_bank_image({{0xFF}}, short_sample());
        if (c.change) c.change(img);
        support::ImageBuilder image = img.image();
        if (c.poke) c.poke(image);
        const SoundData data = load(image);
        // The instrument must survive and the load must succeed; only the sound loses its sample.
        // Checking the slot first also keeps the next line from reading an empty one.
        ASSERT_TRUE(data.banks[0].instruments[0]);
        EXPECT_FALSE(data.banks[0].instruments[0]->normal.sample);
    }
}

TEST(SoundData, SampleBaseFromAnotherEntry) {
    SoundImage img = support::one_bank_image({{0xFF}}, short_sample());
    // Bank 1 is a copy and names the same kit sample, so whether the two banks share decoded data
    // depends only on the sample base each is given.
    img.banks.push_back(img.banks[0]);
    support::ImageBuilder image = img.image();
    // With a size of 0 the first word of an entry is the number of another entry, not an offset.
    // Both banks then use the base of entry 0 and end up with the same decoded sample.
    image.u32(sample_table_offset + 4 + 8 * 1, 0);  // entry 1: size 0, names entry 0
    image.u32(sample_table_offset + 8 + 8 * 1, 0);
    SoundData data = load(image);
    EXPECT_EQ(data.banks[1].instruments[0]->normal.sample, data.banks[0].instruments[0]->normal.sample);
    image.u32(sample_table_offset + 4 + 8 * 1, 9);  // names an entry past the table: base at the table
    data = load(image);
    // Counted from the table itself, the sample offset reaches other bytes of the image. They
    // still decode to something, so a sample is present, but it is not the one bank 0 has.
    ASSERT_TRUE(data.banks[1].instruments[0]->normal.sample);
    EXPECT_NE(data.banks[1].instruments[0]->normal.sample, data.banks[0].instruments[0]->normal.sample);
}

TEST(SoundData, BrokenTablesFailTheLoad) {
    struct Case {
        const char* name;
        std::function<void(support::ImageBuilder&)> poke;
        const char* message;
    };
    // Messages give absolute addresses: the bank table starts at 0x966260, and 0x966260 +
    // 0x7FFFFFF0 = 0x80966250.
    const Case cases[] = {
        {"bank record outside",
         [](support::ImageBuilder& b) { b.u32(bank_table_offset + 4, 0x7FFFFFF0); },
         "reading bank 0: bank record at 0x80966250 lies outside the image"},
        {"envelope outside",
         [](support::ImageBuilder& b) {
             // Offsets within a bank count from 16 bytes past its record. The word at base + 4
             // leads to the first instrument, whose second word is the offset of its envelope.
             const std::uint32_t base = bank_record(b, 0) + 16;
             const std::uint32_t inst = base + *base::be_u32_at(b.data(), base + 4);
             b.u32(inst + 4, 0x7FFFFFF0);
         },
         "reading bank 0: envelope at 0x8"},
        {"more than 64 sequences",
         [](support::ImageBuilder& b) { b.u16(sequence_table_offset + 2, 65); },
         "the bank-set table holds lists for at most 64 sequences, not 65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::ImageBuilder image = support::one_bank_image({{0xFF}}, short_sample()).image();
        c.poke(image);
        auto data = load_mk64_sound_data(image.data());
        ASSERT_FALSE(data.ok());
        // The envelope's full address depends on where the kit placed the bank, so that case gives
        // only the first digit and the comparison covers the start of the text.
        EXPECT_THAT(data.error().short_form(), ::testing::StartsWith(c.message));
    }
    // A bare image ends before the sound tables. The sequence table is the one reported, so it is
    // checked before any bank is read.
    support::ImageBuilder small(support::Game::Mk64);
    auto data = load_mk64_sound_data(small.data());
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error().short_form(), "sequence table at 0xbc5f62 lies outside the image");
}

// Banks whose sample bases differ by a few bytes make every sample distinct
// data: each is decoded to its declared length, and all of them together
// only within decoded_sample_budget. The load that would pass it fails
// before decoding the sample that would.
TEST(SoundData, DecodedSamplesStayWithinTheBudget) {
    KitSample big;
    big.frames.assign(2'000'007, 0);  // 222,223 frames: 3,555,568 samples
    const std::uint64_t per_bank = 2'000'007 / 9 * 16;
    SoundImage img = support::one_bank_image({{0xFF}}, big);
    // 16,777,216 / 3,555,568 rounds down to 4. Four banks decode to 14,222,272 samples and fit; a
    // fifth would bring the total to 17,777,840.
    const std::size_t fitting = decoded_sample_budget / per_bank;  // 4 banks
    for (const std::size_t banks : {fitting, fitting + 1}) {
        SCOPED_TRACE(banks);
        // The added banks are copies of bank 0 and would share its one decoded sample, which
        // counts once. The loop below moves the base of bank i by 16 * i bytes so that each has to
        // be decoded.
        img.banks.resize(banks, img.banks[0]);
        support::ImageBuilder image = img.image();
        for (std::size_t i = 0; i < banks; ++i) {
            const std::uint32_t base = *base::be_u32_at(image.data(), sample_table_offset + 4 + 8 * i);
            image.u32(sample_table_offset + 4 + 8 * i, base + 16 * std::uint32_t(i));
        }
        auto data = load_mk64_sound_data(image.data());
        if (banks * per_bank <= decoded_sample_budget) {
            ASSERT_TRUE(data.ok()) << data.error().short_form();
            // The last sample has its full length: the budget refuses a load as a whole and does
            // not shorten samples to fit.
            EXPECT_EQ(data->banks.back().instruments[0]->normal.sample->samples.size(), per_bank);
        } else {
            ASSERT_FALSE(data.ok());
            // Banks are numbered from 0, so bank 4 is the fifth. The address depends on the image
            // layout and is matched by pattern.
            EXPECT_THAT(data.error().short_form(),
                        support::MatchesRegex("reading bank 4: sample data at 0x[0-9a-f]+ would decode past the "
                                                "budget of 16777216 samples"));
        }
    }
}

// Sequence entries may all name the same long run of bytes; the copies
// together stay within sequence_byte_budget.
TEST(SoundData, SequenceCopiesStayWithinTheBudget) {
    // 1,048,576 bytes. Four copies make 4,194,304, exactly the budget and still accepted; five
    // make 5,242,880.
    constexpr std::uint32_t run = 1 << 20;
    for (const std::uint32_t sequences : {4u, 5u}) {
        SCOPED_TRACE(sequences);
        SoundImage img = support::one_bank_image(std::vector<std::vector<std::uint8_t>>(sequences, {0xFF}), short_sample());
        support::ImageBuilder image = img.image();
        // The run has to lie inside the image, since an entry that points past the end gives an
        // empty sequence and would copy nothing.
        image.pad_to(sequence_table_offset + 0x10000 + run);
        for (std::uint32_t i = 0; i < sequences; ++i) image.u32s(sequence_table_offset + 4 + 8 * i, {0x10000, run});
        auto data = load_mk64_sound_data(image.data());
        if (std::uint64_t{sequences} * run <= sequence_byte_budget) {
            ASSERT_TRUE(data.ok()) << data.error().short_form();
            EXPECT_EQ(data->sequences.back().size(), run);
        } else {
            ASSERT_FALSE(data.ok());
            EXPECT_EQ(data.error().short_form(), "the sequences would copy 5242880 bytes, more than the budget of 4194304");
        }
    }
}

TEST(SoundData, CartridgeNotePlaysAtItsFrequency) {
    // A looped 64-sample sine from the cartridge tables, note 39 + 12: 1000 Hz.
    SoundImage img = support::one_bank_image({support::one_note_sequence(51, 300)}, support::looped_sine_sample(64, 4));
    auto data = std::make_shared<const SoundData>(load(img.image()));
    Sequencer seq = new_sequencer(data, 48000.0f);
    play_sequence(seq, 0, 0);
    std::vector<float> buf(2 * 24000);
    render_audio(seq, buf);
    // A 64-sample period heard at 1000 Hz means the sample is stepped through at 64,000 samples a
    // second while 48,000 are put out, so this covers resampling too. The result may be off by one
    // percent.
    EXPECT_NEAR(audio_test::measured_frequency(buf, 48000.0, 2400), 1000.0, 10.0);
}

}  // namespace
