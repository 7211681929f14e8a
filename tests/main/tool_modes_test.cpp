// The tool modes run end to end, as a player runs them: the real dispatch
// and modes through the test-only entry over synthetic ROM sets, checked by
// their output lines, exit status and the files they leave.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "games/mk64/build.hpp"
#include "main/fixture_entry_run.hpp"
#include "main/fixture_roms.hpp"
#include "main/tool_mode_fixture.hpp"
#include "support/export_checks.hpp"
#include "support/png_reader.hpp"
#include "support/scratch_settings.hpp"
#include "support/text_lines.hpp"
#include "support/regex_matcher.hpp"

namespace {

namespace fs = std::filesystem;
using support::text_lines;
using support::MatchesRegex;

// Course indexes run from 0 to 36; the last one exports to the folder 36-Exotica__Mars.
constexpr std::size_t course_count = 37;

// Courses whose builders have not joined this build yet fail with this text;
// once every builder is in, the set is empty and the full runs below apply.
// Only Zidar Eduz Raceway and Derod Uvez Ultra (20, 21) can still lack one;
// without an image they fail at once either way.
std::set<std::size_t> courses_without_builder() {
    std::set<std::size_t> out;
    for (std::size_t i : {20, 21}) {
        const auto built = dunevar::mk64::build_mk64_course(nullptr, i);
        // Any other error means that a builder exists and only lacked its image, so the index
        // stays out of the set. The tests use the result either to skip or to widen the list of
        // expected failures.
        if (!built.ok() && built.error().short_form().find("cannot be built yet") != std::string::npos) out.insert(i);
    }
    return out;
}

using fixture::ToolModes;

// Lines of a --check run by course index; the other lines stay out.
std::vector<std::string> course_lines(const std::vector<std::string>& lines) {
    // A course line starts with its right-aligned index, such as " 7 " or "16 ", so none of these
    // prefixes can drop one. Order is kept, which lets callers read entry i as course i.
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (!l.starts_with("item box:") && !l.starts_with("karts:") && !l.starts_with("car ")) out.push_back(l);
    return out;
}

TEST_F(ToolModes, CheckOnASetWhereEveryCourseBuilds) {
    // A single missing builder makes --check exit with 1, so none of the expectations below could
    // hold.
    if (!courses_without_builder().empty()) GTEST_SKIP() << "courses 20 and 21 have no builder in this build yet";
    const auto r = run("full", {"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = text_lines(r.out);
    const auto courses = course_lines(lines);
    // A fatal check, because the loop below would pass without testing anything if no course line
    // had been printed.
    ASSERT_EQ(courses.size(), course_count);
    for (const std::string& line : courses) EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
    // The settings folder is new for each test, so a log found here could only come from this run.
    EXPECT_FALSE(settings.read("last-error.log").has_value());
}

TEST_F(ToolModes, CheckPrintsEveryItemAndCountsFailedCourses) {
    const auto r = run("broken", {"--check"});
    std::set<std::size_t> failing = courses_without_builder();
    // The two damaged courses are 16 and 30. With every builder in, the set has 2 entries; with 20
    // and 21 still lacking theirs, it has 4, and the expected text becomes "4 course(s) failed".
    failing.insert({fixture::broken_mk64_course, fixture::broken_exotica_course});
    const std::string count = fmt::format("{} course(s) failed", failing.size());
    EXPECT_EQ(r.exit_code, 1);
    // The same count text must arrive three ways: as the error on stderr, as the message box text,
    // and at the start of last-error.log.
    EXPECT_THAT(r.err, testing::HasSubstr("Error: " + count + "\n"));
    EXPECT_THAT(r.err, testing::HasSubstr("message box: DUNEVAR: " + count + "\n"));
    EXPECT_THAT(settings.read("last-error.log").value_or(""), testing::StartsWith(count + "\n"));

    const auto lines = text_lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "item box: cube 2 tris (bounds [9.0, 0.0, 3.0]..[18.0, 15.0, 6.0]), mark 1 tris (0 textures), 5 pieces");
    EXPECT_EQ(lines[1], "karts: Mario (35 views), Luigi (35 views), Yoshi (35 views), Toad (35 views), Donkey Kong "
                        "(35 views), Wario (35 views), Peach (35 views), Bowser (35 views)");
    EXPECT_EQ(lines[2], "car CAR1      \"Kit Roadster\"              12 tris  1 textures  bounds x -20..20 y 0..20 z -40..40");
    EXPECT_EQ(lines[3], "car CAR2      \"Kit Coupe\"                 12 tris  0 textures  bounds x -20..20 y 0..20 z -40..40");
    // A car without a model gets its own line but does not raise the failure count, which covers
    // courses only.
    EXPECT_EQ(lines[4], "car CAR3      NO MODEL");
    EXPECT_EQ(lines[5], "car           NO MODEL");  // the table's unused rows

    const auto courses = course_lines(lines);
    ASSERT_EQ(courses.size(), course_count);
    // A course failure prints its whole error chain on one line, outermost context first, joined
    // by ": ". The run then goes on to the next course, which is why 30 can fail in the same run.
    EXPECT_EQ(courses[16], "16 Skyscraper               FAILED: extracting Skyscraper: segment 6: missing MIO0 header");
    EXPECT_EQ(courses[30], "30 Exotica: Las Vegas       FAILED: bad Exotica block range");
    // The floor count is twice the path count, 2 * 883 = 1766, and the drawn total has 8 triangles
    // more.
    EXPECT_EQ(courses[7], " 7 Royal Raceway              1774 tris  18 materials   4 textures | collision  1766 (1766 "
                          "floor) | path  883 |  8 item boxes |   5 props (11 models) |  5 sky");
    for (std::size_t i = 0; i < course_count; ++i) {
        SCOPED_TRACE(courses[i]);
        EXPECT_TRUE(courses[i].starts_with(fmt::format("{:2} ", i)));
        // This compares both ways: an expected failure that builds is caught as well as an
        // unexpected one.
        EXPECT_EQ(courses[i].find("FAILED") != std::string::npos, failing.contains(i));
        // The two damaged courses fail with error texts of their own, pinned above; what is left
        // in the set can only be a course without a builder.
        if (failing.contains(i) && i != fixture::broken_mk64_course && i != fixture::broken_exotica_course) {
            EXPECT_THAT(courses[i], testing::HasSubstr("cannot be built yet"));
        }
    }
}

TEST_F(ToolModes, CheckOnEmptyImages) {
    const auto r = run("bare", {"--check"});
    EXPECT_EQ(r.exit_code, 1);
    const auto lines = text_lines(r.out);
    ASSERT_GE(lines.size(), 2u + 28u);
    EXPECT_EQ(lines[0], "item box: NOT FOUND");
    // With no drivers found the label is still printed, including the space after the colon.
    // Neither this nor the lost item box stops the run.
    EXPECT_EQ(lines[1], "karts: ");
    // Only the courses built from code build without cartridge data.
    EXPECT_THAT(lines[2 + 28 + 24], MatchesRegex("24 Test                      13704 tris .*"));
    // Course i stands at lines[2 + 28 + i], after the item box line, the karts line and 28 car
    // lines. Course 0 is therefore lines[30], and course 24 above is lines[54].
    EXPECT_EQ(lines[2 + 28 + 0], " 0 Mario Raceway            FAILED: extracting Mario Raceway: course table record 0 "
                                 "lies outside the image");
}

TEST_F(ToolModes, ExportOfASetWhereEveryCourseBuilds) {
    // Export stops at the first course that fails, so a missing builder would end it at course 20
    // or 21, before any car, kart or music file.
    if (!courses_without_builder().empty()) GTEST_SKIP() << "courses 20 and 21 have no builder in this build yet";
    const auto r = run("full", {"--export", "out"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = text_lines(r.out);
    // Only courses print a line. Cars, karts and music are written silently, so the files below
    // are the only sign of them.
    ASSERT_EQ(lines.size(), course_count);
    EXPECT_EQ(lines[0], "track 00 Mario Raceway");
    EXPECT_EQ(lines[18], "track 18 D.K.'s Jungle Parkway");
    EXPECT_EQ(lines[28], "track 28 Exotica: Hong Kong");

    const fs::path out = work.path() / "out";
    EXPECT_EQ(support::export_tree_problems(out), std::vector<std::string>{});
    // A folder name is the two-digit index, a dash and the course name, in which each dot,
    // apostrophe, colon or space becomes one underscore. Neighbours are not merged: "D.K.'s" turns
    // into "D_K__s".
    EXPECT_TRUE(fs::exists(out / "tracks" / "18-D_K__s_Jungle_Parkway" / "track.obj"));
    EXPECT_TRUE(fs::exists(out / "tracks" / "28-Exotica__Hong_Kong" / "track.obj"));
    EXPECT_TRUE(fs::exists(out / "tracks" / "36-Exotica__Mars" / "tex00.png"));
    EXPECT_TRUE(fs::exists(out / "cars" / "CAR1" / "tex00.png"));
    EXPECT_TRUE(fs::exists(out / "cars" / "CAR2" / "model.obj"));
    // CAR3 has no model in the table, and export then leaves no folder for it, not even an empty
    // one.
    EXPECT_FALSE(fs::exists(out / "cars" / "CAR3"));
    for (const char* driver : {"Mario", "Donkey_Kong", "Bowser"}) {
        // Each driver has 35 views, numbered from 0, so frame34 is the last file and frame35 must
        // not exist.
        EXPECT_TRUE(fs::exists(out / "karts" / driver / "frame34.png")) << driver;
        EXPECT_FALSE(fs::exists(out / "karts" / driver / "frame35.png")) << driver;
    }
    // The size is a 44-byte header plus 3,840,000 samples of two bytes. At four bytes a frame and
    // 32,000 frames a second, the figures used by the --music tests, 7,680,000 bytes are 60
    // seconds.
    for (std::size_t s = 0; s < 4; ++s)
        EXPECT_EQ(fs::file_size(out / "music" / fmt::format("seq{:02}.wav", s)), 44u + 2 * 3'840'000) << s;
    EXPECT_FALSE(fs::exists(out / "music" / "seq04.wav"));
}

TEST_F(ToolModes, ExportEndsWithTheFirstCourseThatFails) {
    const auto r = run("broken", {"--export", "out"});
    EXPECT_EQ(r.exit_code, 1);
    const auto lines = text_lines(r.out);
    // A course prints its line only once it has been exported. With course 16 failing, the lines
    // for 0 to 15 remain, so their number equals the failing index.
    ASSERT_EQ(lines.size(), fixture::broken_mk64_course);
    EXPECT_EQ(lines.front(), "track 00 Mario Raceway");
    EXPECT_EQ(lines.back(), "track 15 Block Fort");
    // The same error chain appears in two layouts: numbered causes on stderr, and a single line
    // joined by ": " in the log.
    EXPECT_THAT(r.err, testing::HasSubstr("Error: extracting Skyscraper\n\nCaused by:\n    0: segment 6\n"
                                          "    1: missing MIO0 header\n"));
    EXPECT_THAT(settings.read("last-error.log").value_or(""),
                testing::StartsWith("extracting Skyscraper: segment 6: missing MIO0 header\n"));

    const fs::path out = work.path() / "out";
    const fs::path mario = out / "tracks" / "00-Mario_Raceway";
    EXPECT_TRUE(fs::exists(mario / "track.obj"));
    EXPECT_TRUE(fs::exists(mario / "prop00" / "model.obj"));
    // Even a run that ended early must leave a tree without problems, so the courses finished
    // before the failure stay usable.
    EXPECT_EQ(support::export_tree_problems(out), std::vector<std::string>{});
    // Written textures decode; nothing after the failing course was written.
    const auto tex = support::read_text_file(mario / "tex00.png");
    ASSERT_TRUE(tex.has_value());
    const auto png = support::read_png_rgba8(std::vector<std::uint8_t>(tex->begin(), tex->end()));
    ASSERT_TRUE(png.has_value());
    // Four bytes per pixel. The braces turn the width into a size_t first, so the whole product is
    // computed in that type.
    EXPECT_EQ(png->rgba.size(), std::size_t{png->width} * png->height * 4);
    EXPECT_TRUE(fs::exists(out / "tracks" / "15-Block_Fort" / "track.obj"));
    EXPECT_FALSE(fs::exists(out / "tracks" / "16-Skyscraper"));
    // Course 17 builds in this set, yet it must be absent: export goes in index order and does not
    // skip past a failure. Cars, karts and music come after all the courses, so they are missing
    // too.
    EXPECT_FALSE(fs::exists(out / "tracks" / "17-Double_Deck"));
    EXPECT_FALSE(fs::exists(out / "cars"));
    EXPECT_FALSE(fs::exists(out / "karts"));
    EXPECT_FALSE(fs::exists(out / "music"));
}

TEST_F(ToolModes, SfxWritesOneFilePerId) {
    // Relative names given to the program resolve against `work`, its working folder.
    // create_directory returns true only for a folder it has just made, so the listing below
    // starts from nothing.
    ASSERT_TRUE(fs::create_directory(work.path() / "out"));
    const auto r = run("full", {"--sfx", "10", "20", "--sfx-out", "out"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = text_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    // The id is padded to eight digits, and the same text names the file. Peak and rms are matched
    // by shape only, so changes in the mix do not break the test.
    EXPECT_THAT(lines[0], MatchesRegex("sfx 00000010: peak [0-9]\\.[0-9]{3} rms [0-9]\\.[0-9]{4} voices \\([0-9]+, [0-9]+\\)"));
    EXPECT_THAT(lines[1], MatchesRegex("sfx 00000020: peak [0-9]\\.[0-9]{3} rms [0-9]\\.[0-9]{4} voices \\([0-9]+, [0-9]+\\)"));
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(work.path() / "out")) files.insert(e.path().filename().string());
    // Comparing the whole set also catches extra files, and a set is needed because directory
    // iteration has no defined order.
    EXPECT_EQ(files, (std::set<std::string>{"00000010.wav", "00000020.wav"}));
    EXPECT_EQ(fs::file_size(work.path() / "out" / "00000010.wav"), 44u + 2 * 192'000);  // three seconds
}

TEST_F(ToolModes, MusicDefaultsAndPositions) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* line;  // a pattern
        const char* file;
        std::uintmax_t frames;
    };
    // Arguments are taken by position: sequence, file, seconds. Left out, they become 3,
    // seq<n>.wav and 30. A sequence that is not a number, such as "x" or even "--sound", also
    // gives 3, so the second option is consumed as a value and its mode does not run. Sequence 5
    // does not exist in this set of four, yet the run succeeds and writes 30 seconds of silence.
    // Frames follow from the length: 30 * 32,000 = 960,000 and 2.5 * 32,000 = 80,000.
    const Case cases[] = {
        {"defaults", {"--music"}, "seq 3: 30 s -> seq3\\.wav \\(peak 0\\.[0-9]{2}, rms 0\\.[0-9]{3}, still playing: true\\)",
         "seq3.wav", 960'000},
        {"sequence only", {"--music", "5"},
         "seq 5: 30 s -> seq5\\.wav \\(peak 0\\.00, rms 0\\.000, still playing: false\\)", "seq5.wav", 960'000},
        {"by position", {"--music", "x", "y.wav", "2.5"},
         "seq 3: 2\\.5 s -> y\\.wav \\(peak 0\\.[0-9]{2}, rms 0\\.[0-9]{3}, still playing: true\\)", "y.wav", 80'000},
        {"the next option is a value", {"--music", "--sound"}, "seq 3: 30 s -> seq3\\.wav .*", "seq3.wav", 960'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases write seq3.wav in the same folder. Without the removal, the file of the first
        // could hide that the last wrote nothing.
        fs::remove(work.path() / c.file);
        const auto r = run("full", c.args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_THAT(r.out, MatchesRegex(std::string(c.line) + "\n"));
        // Four bytes per frame after the 44-byte header, so the 2.5 second case gives 44 + 320,000
        // = 320,044 bytes.
        EXPECT_EQ(fs::file_size(work.path() / c.file), 44 + 4 * c.frames);
    }
}

TEST_F(ToolModes, MusicOfNoLengthWritesAnEmptyWavFile) {
    // Lengths past what a WAV file holds are cut to it; the length table of
    // the audio tools covers them without rendering hours of sound here.
    for (const char* seconds : {"-1", "NaN", "-inf"}) {
        SCOPED_TRACE(seconds);
        const auto r = run("full", {"--music", "3", "z.wav", seconds});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Sequence 3 counts as playing although no frame was rendered, unlike the absent sequence
        // 5 above. The printed form of the length is left open.
        EXPECT_THAT(r.out, MatchesRegex("seq 3: .* s -> z\\.wav \\(peak 0\\.00, rms 0\\.000, still playing: true\\)\n"));
        EXPECT_EQ(fs::file_size(work.path() / "z.wav"), 44u);
    }
}

TEST_F(ToolModes, MusicSoloAndProgressLines) {
    // Both switches are environment variables, not options. The other --music tests pass neither
    // and expect the summary line alone; here a 2 second run adds one progress line for each
    // second, counted from 0.
    const auto r = run("full", {"--music", "3", "solo.wav", "2"}, {{"DUNEVAR_SOLO", "1"}, {"DUNEVAR_DEBUG", ""}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, MatchesRegex("  t= 0s voices \\([0-9]+, [0-9]+\\)\n  t= 1s voices \\([0-9]+, [0-9]+\\)\n"
                                    "seq 3: 2 s -> solo\\.wav .*\n"));
}

TEST_F(ToolModes, AudioProbeRunsTheOutputStream) {
    // SDL's dummy driver accepts audio without a device, so the test also runs on machines that
    // have no sound hardware.
    const auto r = run("full", {"--audio-probe"}, {{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Rate and callbacks must start with a nonzero digit, so a stream that opened but never asked
    // for audio fails. Their exact values depend on the machine and on timing.
    EXPECT_THAT(r.out, MatchesRegex("rate [1-9][0-9]*, callbacks [1-9][0-9]*, peak [0-9]+\\.[0-9]{3}, menu music playing "
                                    "true, voices \\([0-9]+, [0-9]+\\)\n"));
}

TEST_F(ToolModes, SoundSummary) {
    const auto r = run("full", {"--sound", "--seqs"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = text_lines(r.out);
    // Two summary lines come first, then one line per sequence, so sequence n is lines[2 + n].
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_THAT(lines[0], MatchesRegex("4 sequences, 1 banks, 1 instruments, 1 drums, 2 samples \\(0\\.0 s of audio, peak "
                                       "0\\.61\\) in [0-9.]+(s|ms|µs|ns)"));
    EXPECT_THAT(lines[1], MatchesRegex("sample roughness \\(step/level; noise ~1\\.4, smooth audio < 0\\.5\\): median "
                                       "[0-9.]+, 90th pct [0-9.]+, max [0-9.]+"));
    EXPECT_EQ(lines[2], "  seq  0:     30 bytes, banks Some([0])");
    EXPECT_EQ(lines[5], "  seq  3:     50 bytes, banks Some([0])");
}

TEST_F(ToolModes, AudioModesWithoutSoundData) {
    // All four modes must stop on the same error before printing anything. That differs from
    // --check, which on this same set reports what is missing and carries on.
    const std::vector<std::vector<std::string>> modes = {
        {"--sound"}, {"--sfx", "1"}, {"--music"}, {"--audio-probe"}};
    for (const auto& args : modes) {
        SCOPED_TRACE(args[0]);
        const auto r = run("bare", args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, testing::HasSubstr("Error: no sound data\n"));
    }
}

TEST(ShippedProgram, KeepsItsDigestCheckOnTheSyntheticImages) {
    support::ScratchSettings settings;
    support::TempDir dir;
    // These images are made from the same options as the "full" set that the test-only entry
    // accepts, so the refusal below comes from the digest check and not from damaged data.
    const support::KitRomImages images = support::kit_rom_images(*fixture::rom_set_options("full"));
    const fs::path mk64 = dir.write("mk64.z64", images.mk64.data());
    const fs::path cruisn = dir.write("cruisn.z64", images.cruisn.data());
    const auto r = support::run_program(DUNEVAR_PATH, {"--check", "--mk64", mk64.string(), "--cruisn", cruisn.string()},
                                        {.env = settings.child_env(), .working_dir = dir.path()});
    EXPECT_EQ(r.exit_code, 1);
    // Empty output shows that the program refuses the image before it checks a single item.
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, testing::HasSubstr("Mario Kart 64 ROM not recognised (SHA-1 "));
}

}  // namespace
