/*
 * Runs whole course builds on synthetic cartridge images, from the course record to a finished
 * world::Course, and ends by racing computer karts over the result. Small helpers compose a track
 * from pieces, layout rows and a texture block, write it into an image, and can then patch single
 * words to break one step. The tests check what the builder assembles, which tracks it refuses,
 * and that errors of the lower-level readers reach the caller. The patches rely on the offsets
 * returned by the track writer, so they must run after it.
 */
#include "games/cruisn/tracks.hpp"

#include <cmath>
#include <functional>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "games/cruisn/track_path.hpp"
#include "race/race.hpp"
#include "race/race_step.hpp"
#include "support/cartridge.hpp"
#include "support/race_roster.hpp"
#include "world/collision_world.hpp"

namespace {

using namespace dunevar;
using namespace dunevar::cruisn;
using support::ExoticaLayoutRow;
using support::ExoticaTrack;
using support::ExoticaTrackPiece;

using Patch = std::function<void(support::ImageBuilder&, const support::ExoticaTrackAt&)>;

std::vector<std::uint8_t> image_with(const ExoticaTrack& track, std::size_t course = 0, const Patch& patch = {}) {
    support::ImageBuilder b(support::Game::Cruisn);
    const auto at = support::write_exotica_track(b, course, track);
    // The patch runs on the finished track, so it overwrites what the writer stored. An empty
    // std::function tests false and is skipped.
    if (patch) patch(b, at);
    return b.data();
}

world::Course build(const std::vector<std::uint8_t>& image, std::size_t course = 0) {
    auto built = build_exotica_course(image, course);
    // A thrown error lets the helper return a plain Course; GoogleTest reports the exception as a
    // failure of the calling test, with the builder's message.
    if (!built.ok()) throw std::runtime_error(built.error().short_form());
    return std::move(built).value();
}

// No route parts: its route is the origin, halfway and the exit 400 ahead.
ExoticaTrackPiece bare_piece() {
    support::ExoticaPieceWriter w;
    w.triangle_part(support::exotica_plain_part,
                    {support::N64Vertex{-400, 0, 0}, support::N64Vertex{0, 0, 400}, support::N64Vertex{400, 0, 0}});
    // The exit lies 400 ahead with no turn, so repeated pieces line up straight along +z. The
    // first adds three route points and each later one two, since the joint is shared: ten pieces
    // give 3 + 9 * 2 = 21.
    return {w.bytes(), {0, 0, 400}, 0.0f};
}

// One texture state, which loads no texture.
std::vector<std::uint8_t> untextured() {
    const support::ExoticaTextureState state;
    return support::exotica_texture_block(std::span(&state, 1));
}

// `n` entries of the bare piece, the last flagged as finish.
ExoticaTrack bare_track(std::size_t n) {
    // The default rows all name piece 0. `n` must be at least 1, because the finish flag goes on
    // the last row.
    ExoticaTrack track{untextured(), {bare_piece()}, std::vector<ExoticaLayoutRow>(n)};
    track.layout.back().flags = support::exotica_finish;
    return track;
}

TEST(ExoticaTracks, NamesInCourseOrder) {
    const auto names = exotica_course_names();
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[0], "Exotica: Korea");
    EXPECT_EQ(names[3], "Exotica: Hong Kong");
    EXPECT_EQ(names[11], "Exotica: Mars");
}

TEST(ExoticaTracks, IndexBeyondTheTableFails) {
    // The index is checked before any byte is read; otherwise the empty image would produce a
    // different error. 12 is one past the last course.
    auto built = build_exotica_course({}, 12);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().short_form(), "no such Exotica course");
}

TEST(ExoticaTracks, SampleTrackBecomesACourse) {
    const ExoticaTrack track = support::exotica_sample_track();
    const world::Course course = build(image_with(track));

    EXPECT_EQ(course.name, "Exotica: Korea");
    EXPECT_EQ(course.sections, (std::vector<world::CourseSection>{{"Korea", 0}}));
    EXPECT_EQ(course.laps, 1u);
    EXPECT_TRUE(course.point_to_point);
    ASSERT_EQ(course.textures.size(), 1u);
    EXPECT_EQ(course.textures[0].width, 4u);
    EXPECT_TRUE(course.models.empty());
    EXPECT_TRUE(course.props.empty());
    EXPECT_TRUE(course.sky.empty());

    // One road mesh per entry, in entry order, all on the one texture.
    ASSERT_EQ(course.meshes.size(), track.layout.size());
    for (std::uint32_t k = 0; k < course.meshes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(course.meshes[k].list_id, k);
        EXPECT_EQ(course.meshes[k].texture, 0u);
    }
    // Each entry has four draw lists.
    ASSERT_EQ(course.draw_lists.size(), 4 * track.layout.size());
    // The last triangle's tag is the number of entries times 256, so a track of ten entries would
    // end on 2560.
    EXPECT_EQ(course.collision.back().tag, track.layout.size() * 256);

    // The path starts past the grid stretch and keeps its spacing.
    ASSERT_GT(course.path.size(), 250u);
    EXPECT_GT(glm::length(course.path.front()), 180.0f);
    for (std::size_t i = 1; i < course.path.size(); ++i) {
        // Only x and z are measured, because resampling leaves height out of the spacing; on a
        // slope the true distance may exceed 20.
        const glm::vec3 d = course.path[i] - course.path[i - 1];
        EXPECT_LE(std::sqrt(d.x * d.x + d.z * d.z), 20.0f + 1e-3f);
    }
    // The boxes belong to the final, trimmed path. Placing them before the trim would shift every
    // row.
    EXPECT_EQ(course.item_boxes, exotica_item_boxes(course.path, course.collision));
    EXPECT_EQ(course.item_boxes.size(), 3 * ((course.path.size() - 1) / 100));  // every row on the road

    EXPECT_EQ(course.fall_out.kind(), world::FallOutRule::Kind::Constant);
    // The limit lies 240 below the lowest road point and is constant, so neither the height of
    // 1000 nor the second argument changes it.
    EXPECT_EQ(course.fall_out({0, 1000, 0}, 0x0300), -240.0f);  // the road's lowest point is at 0
}

TEST(ExoticaTracks, BuildsAgainToTheSameCourse) {
    const auto image = image_with(support::exotica_sample_track());
    // Both calls start from the same bytes, so a difference would mean the build depends on
    // something else, such as uninitialised data or an unstable order.
    EXPECT_EQ(build(image), build(image));
}

TEST(ExoticaTracks, SkyColoursByCourse) {
    struct Case {
        std::size_t course;
        const char* name;
        glm::vec3 sky;
        glm::vec3 horizon;
    };
    // The horizon is the sky colour moved 30 percent towards white: for Korea's red, 0.4 * 0.7 +
    // 0.3 = 0.58. It is computed, hence the tolerance below, while the other three colours must
    // match exactly.
    const Case cases[] = {
        {0, "Exotica: Korea", {0.4f, 0.65f, 0.9f}, {0.58f, 0.755f, 0.93f}},
        {1, "Exotica: Atlantis", {0.05f, 0.16f, 0.32f}, {0.335f, 0.412f, 0.524f}},
        {6, "Exotica: India", {0.4f, 0.65f, 0.9f}, {0.58f, 0.755f, 0.93f}},
        {11, "Exotica: Mars", {0.3f, 0.12f, 0.08f}, {0.51f, 0.384f, 0.356f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eleven bare pieces give 23 route points, enough for the course to build.
        const world::Course course = build(image_with(bare_track(11), c.course), c.course);
        EXPECT_EQ(course.name, c.name);
        EXPECT_EQ(course.clear_colour, c.sky);
        EXPECT_EQ(course.sky_top, c.sky);
        EXPECT_EQ(course.sky_bottom, c.sky);
        EXPECT_NEAR(course.sky_horizon.x, c.horizon.x, 1e-6f);
        EXPECT_NEAR(course.sky_horizon.y, c.horizon.y, 1e-6f);
        EXPECT_NEAR(course.sky_horizon.z, c.horizon.z, 1e-6f);
    }
}

TEST(ExoticaTracks, NeedsAFinishAndMoreThanTwentyRoutePoints) {
    // A first piece with a route of four points, then bare pieces of two more each.
    ExoticaTrack twenty = bare_track(9);
    // The added piece gets index 1 and is used by the first row only, which makes 4 + 8 * 2 = 20
    // route points, one too few.
    twenty.pieces.push_back(support::exotica_road_piece({.segments = 3}));
    twenty.layout.front().piece = 1;
    // Twelve pieces give 25 route points, so the missing finish alone causes the refusal.
    ExoticaTrack unfinished = bare_track(12);
    unfinished.layout.back().flags = 0;

    struct Case {
        const char* name;
        ExoticaTrack track;
        bool builds;
    };
    const Case cases[] = {
        {"21 route points", bare_track(10), true},
        {"20 route points", twenty, false},
        {"no finish", unfinished, false},
        {"no entries", bare_track(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Patch empty = [](support::ImageBuilder& b, const support::ExoticaTrackAt& at) {
            // The word at recipe + 4 is the entry count. The row and its finish flag remain in the
            // image but are no longer reached.
            b.u32(at.recipe + 4, 0);
        };
        const bool no_entries = std::string_view(c.name) == "no entries";
        auto built = build_exotica_course(image_with(c.track, 0, no_entries ? empty : Patch{}), 0);
        ASSERT_EQ(built.ok(), c.builds);
        if (!c.builds) {
            EXPECT_EQ(built.error().short_form(), "Exotica recipe missing finish/racing route");
        }
    }
}

TEST(ExoticaTracks, ErrorsOfEveryStepPassUnchanged) {
    ExoticaTrack broken_piece = bare_track(11);
    broken_piece.pieces.push_back({std::vector<std::uint8_t>(30, 0xFF), {0, 0, 400}, 0.0f});
    // Row 4 uses the broken piece, yet the expected message says piece 1: the context names the
    // piece, not the layout entry.
    broken_piece.layout[4].piece = 1;
    ExoticaTrack no_states = bare_track(11);
    // A directory without entries scans successfully, so the failure appears later, when the first
    // draw record asks for a state that does not exist.
    no_states.textures = support::exotica_texture_block({});

    struct Case {
        const char* name;
        ExoticaTrack track;
        std::size_t course;
        Patch patch;
        const char* error;
    };
    const Case cases[] = {
        {"texture block range", bare_track(11), 0,
         [](support::ImageBuilder& b, const support::ExoticaTrackAt& at) {
             // The word at record + 12 is the end of the texture range. Four bytes past the start
             // leave room for the size word and no data.
             b.u32(at.record + 12, static_cast<std::uint32_t>(at.textures + 4));
         },
         "bad Exotica block range"},
        {"texture directory", bare_track(11), 0,
         [](support::ImageBuilder& b, const support::ExoticaTrackAt& at) {
             // The new block states a directory length of 12, which is not a multiple of 8. The
             // record keeps its old end, which works because bytes after the stream are ignored.
             b.deflate_block(at.textures, std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 12});
         },
         "bad Exotica texture directory"},
        {"empty texture directory: the first draw record", no_states, 0, nullptr,
         "Exotica Korea piece 0: Exotica texture index"},
        {"piece decoding, with its context", broken_piece, 5, nullptr, "Exotica Las Vegas piece 1: bad Exotica part table"},
        {"recipe outside the image", bare_track(11), 2,
         [](support::ImageBuilder& b, const support::ExoticaTrackAt& at) {
             // A 16-byte header at 0xFFFFFFF0 ends at exactly 2^32, which would wrap to 0 in 32
             // bits and pass a simple comparison with the image size.
             b.u32(at.record, 0xFFFFFFF0);
         },
         "Exotica recipe at 4294967280 lies outside the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = build_exotica_course(image_with(c.track, c.course, c.patch), c.course);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().short_form(), c.error);
    }

    // A course whose record was never written reads an empty texture range.
    auto blank = build_exotica_course(image_with(bare_track(11), 0), 7);
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error().short_form(), "bad Exotica block range");
}

TEST(ExoticaTracks, EachEntryDrawsTheNineAroundIt) {
    // Enough route points in one piece for a track of few entries.
    const ExoticaTrackPiece long_piece = support::exotica_road_piece({.segments = 24, .wall_height = 0});
    struct Case {
        std::size_t entries;
        std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> lists;  // entry, what it draws
    };
    // Entry k draws k - 4 to k + 4, cut off at both ends of the track without wrapping round: with
    // 12 entries, entry 6 draws 2 to 10 and entry 11 draws 7 to 11.
    const Case cases[] = {
        {1, {{0, {0}}}},
        {3, {{0, {0, 1, 2}}, {2, {0, 1, 2}}}},
        {12, {{0, {0, 1, 2, 3, 4}}, {4, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, {6, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
              {11, {7, 8, 9, 10, 11}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        ExoticaTrack track{untextured(), {long_piece}, std::vector<ExoticaLayoutRow>(c.entries)};
        // The finish is on the first entry, yet the entries after it still get meshes and draw
        // lists.
        track.layout.front().flags = support::exotica_finish;
        const world::Course course = build(image_with(track));
        ASSERT_EQ(course.draw_lists.size(), 4 * c.entries);
        for (const auto& [entry, drawn] : c.lists) {
            SCOPED_TRACE(entry);
            // All four lists of an entry are the same, so what is drawn does not depend on which
            // one is picked.
            for (std::uint32_t q = 0; q < 4; ++q) EXPECT_EQ(course.draw_lists[4 * entry + q], drawn);
        }
    }
}

TEST(ExoticaTracks, RecipesLongerThanAnyTrackAreRefused) {
    ExoticaTrack track{untextured(), {support::exotica_road_piece({.segments = 24, .wall_height = 0})},
                       std::vector<ExoticaLayoutRow>(4097)};
    // The flag goes on the first row because the patched count of 4096 cuts off the last one, and
    // a finish there would be lost.
    track.layout.front().flags = support::exotica_finish;
    struct Case {
        const char* name;
        std::uint32_t entries;
        const char* error;  // nullptr: builds
    };
    // The limit is checked before the rows are read: 16777216 entries reach far past the image,
    // and still the error is about the length.
    const Case cases[] = {
        {"the longest accepted", 4096, nullptr},
        {"one entry more", 4097, "Exotica recipe too long: 4097 layout entries, at most 4096"},
        {"more entries than the image holds", 0x01000000,
         "Exotica recipe too long: 16777216 layout entries, at most 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Patch entries = [&](support::ImageBuilder& b, const support::ExoticaTrackAt& at) {
            b.u32(at.recipe + 4, c.entries);
        };
        auto built = build_exotica_course(image_with(track, 0, entries), 0);
        if (c.error) {
            ASSERT_FALSE(built.ok());
            EXPECT_EQ(built.error().short_form(), c.error);
        } else {
            ASSERT_TRUE(built.ok()) << built.error().short_form();
            EXPECT_EQ(built->draw_lists.size(), 4u * c.entries);
        }
    }
}

// Eight computer drivers of slightly different speeds over the whole track.
TEST(ExoticaTracks, EightComputerKartsFinishTheSampleTrack) {
    world::Course course = build(image_with(support::exotica_sample_track()));
    world::CollisionWorld world = world::build_collision_world(course);
    const auto roster = support::eight_computer_roster();
    race::Race race = std::move(*race::new_test_race(std::move(world), roster, race::Class::Cc150, 3.0f));
    // The loop below passes a default KartInput, which drives nobody, so kart 7 is handed to the
    // computer to get it to the finish.
    race::hand_kart_to_computer(race, 7);
    ASSERT_EQ(race.lap_target, 1u);
    // The clock limit ends the loop even if a kart gets stuck; the missing finish then fails the
    // test instead of hanging it.
    while (race.clock < 120.0f && !race::all_finished(race)) {
        race::advance_race(race, 1.0f / 60.0f, race::KartInput{}, true);
        // Nothing here reads the events, so they are dropped after each step rather than piling up
        // over thousands of steps.
        race.events.clear();
    }
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(race.karts[i].finish.has_value());
        // Finishing is not enough: a kart that had to be put back on the track would point to a
        // gap in the road or a wrong fall-out height.
        EXPECT_EQ(race.karts[i].respawns, 0u);
    }
}

}  // namespace
