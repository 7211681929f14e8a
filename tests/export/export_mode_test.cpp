/*
 * Runs export_models on fake course and car sources into a temporary folder, then reads the files
 * back and compares them with content built a second time. The helpers texture, triangle, model
 * and kit_course depend on their arguments alone, so a test can recompute what a source handed out
 * instead of storing it. Export ties one folder to the text printed during the run and returns the
 * status for the test to judge. Music is compared with direct_render, which plays the same
 * sequence outside the export. File name cleaning has a table of its own, since the expected
 * folder names rely on it.
 */
#include "export/export_mode.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sequencer.hpp"
#include "audio/sound_data.hpp"
#include "export/obj_writer.hpp"
#include "export/offline_render.hpp"
#include "export/wav_writer.hpp"
#include "platform/files.hpp"
#include "support/export_checks.hpp"
#include "support/fake_sources.hpp"
#include "support/noise.hpp"
#include "support/png_reader.hpp"
#include "support/scratch_settings.hpp"
#include "support/rom_set_images.hpp"
#include "support/sound_image.hpp"
#include "support/text_lines.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dunevar;
using exports::export_models;
using exports::sanitize_file_name;
using world::Course;
using world::CourseMesh;
using world::DecodedModel;
using world::DecodedTexture;

TEST(SanitizeFileName, OneCharacterPerCharacter) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Dots and slashes become underscores too, so a name cannot lead out of its folder. The
    // accented case yields four underscores, for é, the space and two ideographs; counting bytes
    // would give nine (2 + 1 + 6). The broken-byte literal is split in two because b is a hex
    // digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"Donkey Kong", "Donkey_Kong"},
        {"Cruis'n", "Cruis_n"},
        {"D.K.'s Jungle Parkway", "D_K__s_Jungle_Parkway"},
        {"Exotica: Hong Kong", "Exotica__Hong_Kong"},
        {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "Caf____"},  // é and two ideographs: one each
        {"a\xFF" "b", "a_b"},                                   // a broken byte counts as one
        {"../x/y", "___x_y"},
        {"AZaz09", "AZaz09"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(sanitize_file_name(c.in), c.out);
    }
}

// Four bytes a pixel, with the product widened before multiplying so that it is not computed in 32
// bits. The same seed has to give the same bytes again, because tests rebuild a texture to compare
// it with the file.
DecodedTexture texture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    return {support::noise(std::size_t{w} * h * 4, seed), w, h};
}

CourseMesh triangle(std::optional<std::uint64_t> tex) {
    CourseMesh m;
    m.texture = tex;
    m.vertices.resize(3);
    m.vertices[1].pos = {1, 0, 0};
    m.vertices[2].pos = {0, 0, 1};
    return m;
}

// Texture t is seeded from t alone, so models of different sizes begin with the same pixels. What
// differs is the number of meshes, textures + 1, and with it the OBJ text.
DecodedModel model(std::size_t textures) {
    DecodedModel m;
    for (std::uint32_t t = 0; t < textures; ++t) {
        m.textures.push_back(texture(2, 3, 100 + t));
        m.meshes.push_back(triangle(t));
    }
    m.meshes.push_back(triangle(std::nullopt));
    return m;
}

// Course k: k % 3 textures with a mesh each, an untextured mesh, and k % 2
// placed models of one texture.
Course kit_course(std::size_t k) {
    // The pattern repeats every six courses and covers each mix of 0 to 2 textures with 0 or 1
    // models. Course 7 has one texture and one model, course 8 two textures and no model. Seeds 10
    // * k + t stay distinct between courses because t is below 3.
    Course c;
    for (std::uint32_t t = 0; t < k % 3; ++t) {
        c.textures.push_back(texture(4, 2, static_cast<std::uint32_t>(10 * k + t)));
        c.meshes.push_back(triangle(t));
    }
    c.meshes.push_back(triangle(std::nullopt));
    for (std::size_t m = 0; m < k % 2; ++m) c.models.push_back(model(1));
    return c;
}

struct Export {
    support::TempDir dir;
    std::string printed;
    base::Status run(const world::CourseSource& courses, const cruisn::CarSource& cars) {
        return export_models(courses, cars, dir.path(), [this](std::string_view s) { printed += s; });
    }
};

// An unreadable file gives an empty vector, the same as an empty file, so callers notice it
// through a size check or a failed decode.
std::vector<std::uint8_t> file_bytes(const fs::path& p) {
    const auto text = support::read_text_file(p);
    return text ? std::vector<std::uint8_t>(text->begin(), text->end()) : std::vector<std::uint8_t>{};
}

TEST(ExportMode, TracksByIndexAndName) {
    support::FakeCourseSource courses;
    for (std::size_t k = 0; k < 29; ++k) courses.names.push_back("Course " + std::to_string(k));
    courses.names[7] = "Mario Raceway";
    courses.names[28] = "Hong Kong";
    courses.build = [](std::size_t k) -> base::Result<Course> { return kit_course(k); };
    support::FakeCarSource cars;
    Export e;
    ASSERT_TRUE(e.run(courses, cars).ok());

    const auto lines = support::text_lines(e.printed);
    ASSERT_EQ(lines.size(), 29u);
    EXPECT_EQ(lines[0], "track 00 Course 0");
    EXPECT_EQ(lines[7], "track 07 Mario Raceway");
    EXPECT_EQ(lines[28], "track 28 Hong Kong");
    EXPECT_EQ(courses.built.size(), 29u);

    const fs::path tracks = e.dir.path() / "tracks";
    for (std::size_t k = 0; k < 29; ++k) {
        SCOPED_TRACE(k);
        const fs::path folder = tracks / fmt::format("{:02}-{}", k, sanitize_file_name(courses.names[k]));
        const Course c = kit_course(k);
        EXPECT_EQ(support::read_text_file(folder / "track.obj"), exports::obj_text(c.meshes, "track.mtl"));
        // A course has at most two textures, so going up to index 2 also proves that no surplus
        // file is written.
        for (std::size_t t = 0; t < 3; ++t) {
            const fs::path png = folder / fmt::format("tex{:02}.png", t);
            ASSERT_EQ(fs::exists(png), t < c.textures.size());
            if (t < c.textures.size()) {
                EXPECT_EQ(support::read_png_rgba8(file_bytes(png))->rgba, c.textures[t].pixels);
            }
        }
        EXPECT_EQ(fs::exists(folder / "prop00" / "model.obj"), k % 2 == 1);
        EXPECT_EQ(fs::exists(folder / "prop00" / "tex00.png"), k % 2 == 1);
        EXPECT_FALSE(fs::exists(folder / "prop01"));
    }
    EXPECT_TRUE(fs::exists(tracks / "28-Hong_Kong" / "track.obj"));
    EXPECT_TRUE(fs::exists(tracks / "07-Mario_Raceway" / "prop00" / "model.obj"));
    // Course 8 has three meshes but two materials: the untextured mesh must not bring in a
    // material of its own.
    EXPECT_EQ(support::obj_materials(*support::read_text_file(tracks / "08-Course_8" / "track.obj")),
              (std::vector<std::string>{"tex00", "tex01"}));
    EXPECT_EQ(support::export_tree_problems(e.dir.path()), std::vector<std::string>{});
    // No cars, karts or sound data: those folders are never made.
    EXPECT_FALSE(fs::exists(e.dir.path() / "cars"));
    EXPECT_FALSE(fs::exists(e.dir.path() / "karts"));
    EXPECT_FALSE(fs::exists(e.dir.path() / "music"));
}

TEST(ExportMode, FirstCourseThatFailsEndsTheMode) {
    support::FakeCourseSource courses;
    courses.names = {"A", "B", "C", "D"};
    courses.build = [](std::size_t k) -> base::Result<Course> {
        if (k == 2) return base::Result<Course>(base::fail("no course table")).context("extracting C");
        return kit_course(k);
    };
    // A kart with sprites and a car with a model are on offer, so the missing karts and cars
    // folders below show that the mode stopped, not that there was nothing to write.
    courses.karts.push_back(support::catalogue_entry("Mario", "Mario", nullptr, std::make_shared<world::KartSprites>()));
    support::FakeCarSource cars;
    cars.cars.push_back(support::catalogue_entry("CAR1", "Car", std::make_shared<DecodedModel>(model(1))));
    Export e;
    const base::Status result = e.run(courses, cars);
    ASSERT_FALSE(result.ok());
    // Returned as the builder gave it, with nothing added.
    EXPECT_EQ(result.error().chain(), (std::vector<std::string>{"extracting C", "no course table"}));
    // The failing course has no line, so a track is announced only once its course has been built.
    // D is absent from the built list as well: the loop does not go on past the failure.
    EXPECT_EQ(e.printed, "track 00 A\ntrack 01 B\n");
    EXPECT_EQ(courses.built, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(fs::exists(e.dir.path() / "tracks" / "01-B" / "track.obj"));
    EXPECT_FALSE(fs::exists(e.dir.path() / "tracks" / "02-C"));
    EXPECT_FALSE(fs::exists(e.dir.path() / "cars"));
    EXPECT_FALSE(fs::exists(e.dir.path() / "karts"));
}

TEST(ExportMode, CarsAndKartsBySanitizedId) {
    support::FakeCourseSource courses;
    world::KartSprites sprites;
    for (std::uint32_t f = 0; f < 35; ++f) sprites.frames.push_back(texture(64, 63, f));
    const auto shared_sprites = std::make_shared<const world::KartSprites>(sprites);
    courses.karts = {support::catalogue_entry("Donkey Kong", "Donkey Kong", nullptr, shared_sprites), support::catalogue_entry("No Sprites")};
    support::FakeCarSource cars;
    DecodedModel two = model(2);
    DecodedModel later = model(1);
    cars.cars = {support::catalogue_entry("CAR 1", "One", std::make_shared<DecodedModel>(two)),
                 support::catalogue_entry("CAR2"),  // no model: skipped
                 support::catalogue_entry("CAR-1", "Also one", std::make_shared<DecodedModel>(later))};
    Export e;
    ASSERT_TRUE(e.run(courses, cars).ok());
    // There are no courses in this run, so the empty text means that cars and karts are exported
    // without a progress line.
    EXPECT_EQ(e.printed, "");

    // Both ids sanitize to CAR_1: the later car's files replace the earlier's.
    const fs::path car = e.dir.path() / "cars" / "CAR_1";
    EXPECT_EQ(support::read_text_file(car / "model.obj"), exports::obj_text(later.meshes, "model.mtl"));
    EXPECT_EQ(support::read_png_rgba8(file_bytes(car / "tex00.png"))->rgba, later.textures[0].pixels);
    // The later car has one texture and writes only tex00.png. The first car's tex01.png therefore
    // stays: files are replaced one by one, and the shared folder is not emptied in between.
    EXPECT_EQ(support::read_png_rgba8(file_bytes(car / "tex01.png"))->rgba, two.textures[1].pixels);
    EXPECT_FALSE(fs::exists(e.dir.path() / "cars" / "CAR2"));

    const fs::path kart = e.dir.path() / "karts" / "Donkey_Kong";
    for (std::size_t f = 0; f < 35; ++f) {
        const auto frame = support::read_png_rgba8(file_bytes(kart / fmt::format("frame{:02}.png", f)));
        ASSERT_TRUE(frame.has_value()) << f;
        EXPECT_EQ(frame->rgba, sprites.frames[f].pixels);
    }
    EXPECT_FALSE(fs::exists(kart / "frame35.png"));
    EXPECT_FALSE(fs::exists(e.dir.path() / "karts" / "No_Sprites"));
    EXPECT_EQ(support::export_tree_problems(e.dir.path()), std::vector<std::string>{});
}

// The sequencer's own render of sequence s for the export's length.
std::vector<std::uint8_t> direct_render(const audio::SoundDataRef& data, std::size_t s) {
    // A new sequencer for each call is the point of the comparison: if the export kept one running
    // from sequence to sequence, leftover state could make its later files differ from these.
    audio::Sequencer seq = audio::new_sequencer(data, exports::offline_rate);
    audio::play_sequence(seq, 0, s);
    std::vector<float> buffer(3'840'000);
    exports::render_in_chunks(seq, buffer);
    return *exports::wav_bytes(buffer);
}

TEST(ExportMode, MusicAMinuteASequenceFromAFreshSequencer) {
    const support::SoundImage tables = support::kit_music_sound();
    auto loaded = audio::load_mk64_sound_data(tables.image().data());
    ASSERT_TRUE(loaded.ok()) << loaded.error().short_form();
    support::FakeCourseSource courses;
    courses.sound = std::make_shared<const audio::SoundData>(std::move(loaded).value());
    support::FakeCarSource cars;
    Export e;
    ASSERT_TRUE(e.run(courses, cars).ok());

    const fs::path music = e.dir.path() / "music";
    for (std::size_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const auto file = file_bytes(music / fmt::format("seq{:02}.wav", s));
        // A 44-byte WAV header, then two bytes a sample. 3,840,000 samples over 60 seconds are
        // 64,000 a second, so the last 128,000 bytes examined below are the final second of the
        // file.
        ASSERT_EQ(file.size(), 44u + 2 * 3'840'000);
        EXPECT_EQ(file, direct_render(courses.sound, s));
    }
    EXPECT_FALSE(fs::exists(music / "seq04.wav"));
    // Sequence 1 ends within seconds: the rest of its minute is silence.
    const auto short_one = file_bytes(music / "seq01.wav");
    EXPECT_TRUE(std::all_of(short_one.end() - 128000, short_one.end(), [](std::uint8_t b) { return b == 0; }));
    const auto long_one = file_bytes(music / "seq00.wav");
    // The counterpart to the silent ending: sequence 0 still sounds in its last second, so a
    // render that simply stopped early would be caught here.
    EXPECT_FALSE(std::all_of(long_one.end() - 128000, long_one.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(ExportMode, RunsAgainOverAnEarlierExport) {
    support::FakeCourseSource courses;
    courses.names = {"A"};
    courses.build = [](std::size_t) -> base::Result<Course> { return kit_course(2); };
    support::FakeCarSource cars;
    Export e;
    ASSERT_TRUE(platform::write_file(e.dir.path() / "notes.txt", "mine").ok());
    ASSERT_TRUE(fs::create_directories(e.dir.path() / "tracks" / "00-A"));
    ASSERT_TRUE(platform::write_file(e.dir.path() / "tracks" / "00-A" / "track.obj", "stale").ok());
    // kit_course(2) has two textures, so the run writes tex00.png and tex01.png and has no reason
    // to touch this name. It stands for a leftover in a folder the export reuses, while track.obj
    // beside it must be replaced.
    ASSERT_TRUE(platform::write_file(e.dir.path() / "tracks" / "00-A" / "tex09.png", "other").ok());
    ASSERT_TRUE(e.run(courses, cars).ok());
    EXPECT_EQ(support::read_text_file(e.dir.path() / "tracks" / "00-A" / "track.obj"),
              exports::obj_text(kit_course(2).meshes, "track.mtl"));
    EXPECT_EQ(support::read_text_file(e.dir.path() / "notes.txt"), "mine");
    EXPECT_EQ(support::read_text_file(e.dir.path() / "tracks" / "00-A" / "tex09.png"), "other");
    // No part file is left behind.
    for (const auto& entry : fs::recursive_directory_iterator(e.dir.path()))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST(ExportMode, FolderThatCannotBeMade) {
    support::FakeCourseSource courses;
    courses.names = {"A"};
    courses.build = [](std::size_t) -> base::Result<Course> { return kit_course(1); };
    support::FakeCarSource cars;
    support::TempDir dir;
    // A plain file takes the name the export needs for its folder, so creating anything beneath it
    // fails. Error 20 is ENOTDIR on Linux and macOS, which ties the expected text to such systems.
    ASSERT_TRUE(platform::write_file(dir.path() / "tracks", "a file, not a folder").ok());
    const auto result = export_models(courses, cars, dir.path(), [](std::string_view) {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().short_form(), "Not a directory (os error 20)");
}

}  // namespace
