/*
 * Checks the command-line audio modes in two layers. The first tests call the helpers alone:
 * reading ids and options from the arguments, turning seconds into frames, and measuring buffers
 * and voices. The AudioModes tests then run whole renders against a fake course source that holds
 * the kit's sound data, and compare the printed lines, the file sizes and the file contents.
 * Printing goes through a callback, which the tests use to collect text and, in one case, to stop
 * a render midway.
 */
#include "main/audio_tools.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/sound_data.hpp"
#include "support/fake_sources.hpp"
#include "support/fnv.hpp"
#include "support/rom_set_images.hpp"
#include "support/scratch_settings.hpp"
#include "support/system.hpp"
#include "support/regex_matcher.hpp"

namespace {

using namespace dunevar;
using main::Arguments;

TEST(AudioTools, SoundIds) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> id;
    };
    // A lower-case 0x may stand in front more than once, then one plus sign, then one to eight hex
    // digits. 0x+1a loses its prefix, then its sign, and reads as 1 * 16 + 10 = 26. In +0x1a the
    // sign is taken first, and the x left behind is no digit.
    const Case cases[] = {
        {"0x1A", 26},        {"1a", 26},          {"0x0x1A", 26},        {"+1a", 26},
        {"0x+1a", 26},       {"00000001", 1},     {"FFFFFFFF", 0xFFFFFFFFu},
        {"+0x1a", std::nullopt},  // the sign comes after the prefixes
        {"-5", std::nullopt},     {"", std::nullopt},     {"0x", std::nullopt},  {"+", std::nullopt},
        {"123456789", std::nullopt},  // nine digits
        {"1g", std::nullopt},     {"0X1A", std::nullopt}, {" 1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(main::parse_sound_id(c.text), c.id);
    }
}

TEST(AudioTools, SfxIdsStopAtTheNextOption) {
    struct Case {
        const char* name;
        Arguments args;
        std::vector<std::uint32_t> ids;
    };
    // Ids are hex with or without a prefix, so 10 and 20 become 16 and 32. Only a double dash ends
    // the list: -5 counts as an unreadable id and is skipped, and the 7 after it is still read.
    const Case cases[] = {
        {"hex both ways", {"dunevar", "--sfx", "0x1A", "1a"}, {26, 26}},
        {"up to --sfx-out", {"dunevar", "--sfx", "10", "20", "--sfx-out", "out", "30"}, {16, 32}},
        {"unreadable skipped", {"dunevar", "--sfx", "-5", "zz", "7"}, {7}},
        {"nothing after", {"dunevar", "--sfx"}, {}},
        {"directly another option", {"dunevar", "--sfx", "--mk64", "a.z64"}, {}},
        {"a bare -- stops too", {"dunevar", "--sfx", "1", "--", "2"}, {1}},
        {"first --sfx only", {"dunevar", "--sfx", "1", "--x", "--sfx", "2"}, {1}},
        {"absent", {"dunevar", "1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(main::sfx_ids(c.args), c.ids);
    }
}

TEST(AudioTools, MusicOptionsByPosition) {
    struct Case {
        const char* name;
        Arguments args;
        std::uint64_t sequence;
        std::string output;
        float seconds;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The three values after --music are read by place, and each falls back on its own: an
    // unreadable sequence becomes 3 without disturbing the file or the seconds. The default file
    // name follows the sequence finally used, so 5 gives seq5.wav and -1 gives seq3.wav.
    const Case cases[] = {
        {"defaults", {"dunevar", "--music"}, 3, "seq3.wav", 30.0f},
        {"sequence", {"dunevar", "--music", "5"}, 5, "seq5.wav", 30.0f},
        {"bad sequence, file, seconds", {"dunevar", "--music", "x", "y.wav", "2.5"}, 3, "y.wav", 2.5f},
        {"options are values", {"dunevar", "--music", "--sound"}, 3, "seq3.wav", 30.0f},
        {"plus sign, bad seconds", {"dunevar", "--music", "+7", "a.wav", "abc"}, 7, "a.wav", 30.0f},
        {"infinite seconds read", {"dunevar", "--music", "1", "a.wav", "inf"}, 1, "a.wav", inf},
        {"negative sequence", {"dunevar", "--music", "-1"}, 3, "seq3.wav", 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const main::MusicOptions o = main::music_options(c.args);
        EXPECT_EQ(o.sequence, c.sequence);
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.seconds, c.seconds);
    }
    // NaN compares unequal to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(main::music_options({"dunevar", "--music", "1", "a", "NaN"}).seconds));
}

TEST(AudioTools, MusicLengthsAreClampedToWhatAWavFileHolds) {
    struct Case {
        float seconds;
        std::uint64_t frames;
        bool capped;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The 36 is the part of the 44-byte header that the 32-bit RIFF size counts besides the
    // samples. The division leaves a remainder, and the part frame is dropped.
    const std::uint64_t most = 1073741814;  // (2^32 - 1 - 36) / 4 frames of two 16-bit values
    // At 32000 frames a second, 33554 s gives 1073728000 frames and still fits, while 33555 s
    // would give 1073760000 and is cut to the limit. Negative and NaN lengths become 0 but do not
    // count as capped; only a length cut from above does.
    const Case cases[] = {
        {30.0f, 960000, false},   {2.5f, 80000, false}, {0.0f, 0, false},       {-0.0f, 0, false},
        {33554.0f, 1073728000, false}, {-1.0f, 0, false}, {-inf, 0, false},     {std::numeric_limits<float>::quiet_NaN(), 0, false},
        {33555.0f, most, true},   {1e30f, most, true},  {inf, most, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const main::MusicLength length = main::music_length(c.seconds);
        EXPECT_EQ(length.frames, c.frames);
        EXPECT_EQ(length.capped, c.capped);
    }
}

TEST(AudioTools, PeakAndRms) {
    // An empty buffer has to give 0 for both, although a mean over no samples would divide by
    // zero.
    EXPECT_EQ(main::buffer_peak({}), 0.0f);
    EXPECT_EQ(main::buffer_rms({}), 0.0f);
    const std::vector<float> b{0.5f, -1.0f, 0.0f, 0.0f};
    EXPECT_EQ(main::buffer_peak(b), 1.0f);
    // The squares are 0.25 and 1, and the two zeros still count in the mean, hence 1.25 / 4.
    EXPECT_FLOAT_EQ(main::buffer_rms(b), std::sqrt(1.25f / 4.0f));
}

TEST(AudioTools, VoiceCounts) {
    audio::Sequencer seq;
    EXPECT_EQ(main::voice_counts(seq), "(0, 0)");
    seq.voices.resize(4);
    seq.voices[1].state = audio::VoiceState::Ramp;
    seq.voices[1].attached = true;
    seq.voices[2].state = audio::VoiceState::Release;  // let go by its layer
    seq.voices[3].attached = true;                      // free: not counted
    // The first number counts the voices that are not free, the second those among them that are
    // still attached. Voices 1 and 2 are in use and only voice 1 is attached, which gives (2, 1).
    EXPECT_EQ(main::voice_counts(seq), "(2, 1)");
}

// Each test gets its own source and its own empty text. The callback appends, so a test that runs
// a second render clears the text first.
struct AudioModes : testing::Test {
    support::FakeCourseSource courses;
    std::string printed;
    main::Print print = [this](std::string_view s) { printed += s; };

    void SetUp() override {
        auto data = audio::load_mk64_sound_data(support::kit_music_sound().image().data());
        // A failed assertion here also keeps the test body from running, so no test goes on
        // without sound data.
        ASSERT_TRUE(data.ok()) << data.error().short_form();
        courses.sound = std::make_shared<const audio::SoundData>(std::move(data).value());
    }
};

TEST_F(AudioModes, SfxWithoutAFolderMeasuresOneSecond) {
    // The unreadable zz leaves no line and does not fail the run. The id 10 is read as hex and
    // printed as hex again, padded to eight digits.
    ASSERT_TRUE(main::run_sfx_render({"dunevar", "--sfx", "10", "zz", "0x1A"}, courses, print).ok());
    // The kit's effect sequence holds a note, so every effect is heard.
    EXPECT_THAT(printed, support::MatchesRegex("sfx 00000010: peak 0\\.[1-9][0-9]{2} rms 0\\.[0-9]{4} voices \\([0-9]+, [0-9]+\\)\n"
                                               "sfx 0000001A: peak 0\\.[1-9][0-9]{2} rms 0\\.[0-9]{4} voices \\([0-9]+, [0-9]+\\)\n"));
    printed.clear();
    ASSERT_TRUE(main::run_sfx_render({"dunevar", "--sfx"}, courses, print).ok());
    EXPECT_EQ(printed, "");
}

TEST_F(AudioModes, SfxIntoAMissingFolderFails) {
    support::TempDir dir;
    // The folder is named but never created, and the error of the system has to come through
    // unchanged.
    const auto result =
        main::run_sfx_render({"dunevar", "--sfx", "1", "--sfx-out", (dir.path() / "none").string()}, courses, print);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().short_form(), support::os_error_text(support::missing_folder_code));
}

TEST_F(AudioModes, MusicIntoAGivenFile) {
    support::TempDir dir;
    const std::string out = (dir.path() / "one.wav").string();
    ASSERT_TRUE(main::run_music_render({"dunevar", "--music", "1", out, "0.5"}, courses, print).ok());
    EXPECT_THAT(printed, support::MatchesRegex("seq 1: 0\\.5 s -> " + support::regex_escape(out) +
                                               " \\(peak 0\\.[1-9][0-9], rms 0\\.[0-9]{3}, still playing: true\\)\n"));
    // The header takes 44 bytes; half a second is 16000 frames of two 16-bit values, 4 bytes each.
    EXPECT_EQ(std::filesystem::file_size(out), 44u + 4 * 16000);

    // A sequence the data does not hold renders silence.
    printed.clear();
    ASSERT_TRUE(main::run_music_render({"dunevar", "--music", "9", out, "0.25"}, courses, print).ok());
    EXPECT_EQ(printed, "seq 9: 0.25 s -> " + out + " (peak 0.00, rms 0.000, still playing: false)\n");
}

TEST_F(AudioModes, MusicOfNoLengthIsAnEmptyWavFile) {
    support::TempDir dir;
    const std::string out = (dir.path() / "none.wav").string();
    // These lengths are valid input: the run succeeds and leaves a header with no samples, not an
    // error or a missing file.
    for (const char* seconds : {"-3", "-inf", "nan"}) {
        SCOPED_TRACE(seconds);
        printed.clear();
        ASSERT_TRUE(main::run_music_render({"dunevar", "--music", "9", out, seconds}, courses, print).ok());
        EXPECT_EQ(std::filesystem::file_size(out), 44u);
        EXPECT_THAT(printed, support::MatchesRegex("seq 9: .* s -> " + support::regex_escape(out) +
                                                   " \\(peak 0\\.00, rms 0\\.000, still playing: false\\)\n"));
    }
}

TEST_F(AudioModes, MusicProgressLinesGoWithTheFindings) {
    support::TempDir dir;
    const std::string out = (dir.path() / "two.wav").string();
    // The variable turns the progress lines on. One comes at the start of each second begun, so
    // 1.5 s prints t=0 and t=1.
    const support::EnvOverride debug("DUNEVAR_DEBUG", "1");
    ASSERT_TRUE(main::run_music_render({"dunevar", "--music", "9", out, "1.5"}, courses, print).ok());
    EXPECT_EQ(printed, "  t= 0s voices (0, 0)\n  t= 1s voices (0, 0)\nseq 9: 1.5 s -> " + out +
                           " (peak 0.00, rms 0.000, still playing: false)\n");
}

// The rendered file and the printed lines, progress included, byte for byte:
// no frames, less than one render chunk, whole chunks and a part chunk.
TEST_F(AudioModes, MusicFilesAndFindingsArePinned) {
    struct Case {
        const char* seconds;
        std::uint64_t frames;
        std::uint64_t file_digest;
        std::string progress;
        std::string findings;
    };
    // With no frames the sequence has been started but not advanced, so it still counts as
    // playing. A chunk is 32000 frames: 2.3 s makes two whole chunks and one of 9600 frames, with
    // a progress line before each.
    const Case cases[] = {
        {"0", 0, 8007255476065320765u, "", "(peak 0.00, rms 0.000, still playing: true)"},
        {"0.5", 16000, 17518555689917983908u, "  t= 0s voices (1, 1)\n",
         "(peak 0.58, rms 0.416, still playing: true)"},
        {"2", 64000, 1280339051954306776u, "  t= 0s voices (1, 1)\n  t= 1s voices (1, 1)\n",
         "(peak 0.58, rms 0.420, still playing: true)"},
        {"2.3", 73600, 11450371508092325334u,
         "  t= 0s voices (1, 1)\n  t= 1s voices (1, 1)\n  t= 2s voices (1, 0)\n",
         "(peak 0.58, rms 0.407, still playing: true)"},
    };
    support::TempDir dir;
    const std::string out = (dir.path() / "pinned.wav").string();
    const support::EnvOverride debug("DUNEVAR_DEBUG", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        printed.clear();
        ASSERT_TRUE(main::run_music_render({"dunevar", "--music", "1", out, c.seconds}, courses, print).ok());
        // Binary mode keeps Windows from translating line ends, which would change both the size
        // and the digest.
        std::ifstream file(out, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(bytes.size(), 44 + 4 * c.frames);
        support::Fnv digest;
        digest.bytes(bytes);
        EXPECT_EQ(digest.value(), c.file_digest);
        EXPECT_EQ(printed, c.progress + "seq 1: " + c.seconds + " s -> " + out + " " + c.findings + "\n");
        // The part file must be gone once the render has ended.
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    }
}

// The render goes to the part file a chunk at a time, so the longest one a
// WAV file holds (over nine hours) needs no more memory than a short one:
// the header is written first, and each chunk before the next is rendered.
// The file takes its final name only when it is whole.
TEST_F(AudioModes, MusicStreamsIntoItsPartFile) {
    // Thrown from the print callback, this ends a render that would otherwise run for hours. Its
    // own type keeps it apart from errors of the render itself.
    struct Stop {};
    support::TempDir dir;
    const std::string out = (dir.path() / "long.wav").string();
    const std::string part = out + ".part";
    const support::EnvOverride debug("DUNEVAR_DEBUG", "1");
    for (const char* seconds : {"3", "1e9"}) {
        SCOPED_TRACE(seconds);
        std::vector<std::uintmax_t> sizes;
        const main::Print stop_after_two_chunks = [&](std::string_view line) {
            if (!line.starts_with("  t=")) return;
            EXPECT_FALSE(std::filesystem::exists(out));
            // The size on disk shows only what has left the program's buffers, so the render has
            // to flush before it prints a progress line. A missing part file is recorded as 0 and
            // fails the comparison below.
            sizes.push_back(std::filesystem::exists(part) ? std::filesystem::file_size(part) : 0);
            if (sizes.size() == 2) throw Stop{};
        };
        EXPECT_THROW((void)main::run_music_render({"dunevar", "--music", "1", out, seconds}, courses,
                                                  stop_after_two_chunks),
                     Stop);
        // The first line comes after the header alone, the second after one chunk of 32000 * 4 =
        // 128000 bytes. The second length must start at 44 again, even if the first run left a
        // part file behind.
        EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{44, 44 + 128000}));
    }
}

TEST_F(AudioModes, NoSoundDataEndsEveryMode) {
    support::FakeCourseSource none;
    const main::Print quiet = [](std::string_view) {};
    // All three modes run while this list is built, before the first check. The music length of 0
    // shows that missing data is an error even when there is nothing to render.
    for (const auto& result : {main::run_sfx_render({"dunevar", "--sfx", "1"}, none, quiet),
                               main::run_music_render({"dunevar", "--music", "1", "x.wav", "0"}, none, quiet),
                               main::run_audio_probe(none, quiet)}) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().short_form(), "no sound data");
    }
}

}  // namespace
