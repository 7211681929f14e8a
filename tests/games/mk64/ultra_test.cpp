/*
 * Checks how 17 courses are placed around a circle and joined by skyways into one closed loop.
 * Most tests use small hand-made rings whose heights, colours, marks and tags differ so that each
 * piece can be found again after the merge. hand_courses() feeds them to join_ultra_courses(),
 * whose result joined() keeps for the tests that share it, while place_ultra_piece() run on equal
 * rings supplies the expected positions. The last tests go through a synthetic cartridge image
 * instead, covering the loader and build_mk64_course() as well. Much of the checking depends on
 * order: courses follow ULTRA_ORDER, and the start line and the sea come last among the meshes.
 */
#include "games/mk64/ultra.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "games/mk64/build.hpp"
#include "games/mk64/catalogue.hpp"
#include "games/mk64/course_dressing.hpp"
#include "games/mk64/track_pieces.hpp"
#include "games/mk64/ultra_finish.hpp"
#include "support/cartridge.hpp"
#include "support/course_digest.hpp"
#include "world/rotation.hpp"

namespace {

using namespace dunevar;
using mk64::UltraCourse;
using mk64::UltraPiece;
using world::Course;
using world::CourseMesh;

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// Marks on the test meshes and collision, to find them after the merge.
constexpr std::int16_t mark_road = 1;       // a plain quad in the middle of the ring
constexpr std::int16_t mark_departure = 2;  // lies where the road to the next course leaves
constexpr std::int16_t mark_flat = 3;       // three points on a line
constexpr std::int16_t mark_thin = 4;       // 100 long and 0.04 across: a sliver
constexpr std::int16_t mark_small = 5;      // 0.1 across, well shaped
constexpr std::int16_t mark_empty = 6;

// Index 20 gets its name here; the other indices used take theirs from the course table.
std::string name_of(std::size_t index) { return index == 20 ? "Zidar Eduz Raceway" : std::string(mk64::MK64_COURSES[index].name); }

// The mark travels in the scroll field, which the join leaves alone, so a merged mesh can still be
// recognised. Corners are listed three to a triangle. The default texture 0 is the course's own
// single texture, which the join has to renumber, and nullopt makes an untextured mesh.
CourseMesh mesh_of(std::vector<glm::vec3> corners, std::int16_t mark, std::optional<std::uint64_t> texture = 0) {
    CourseMesh m;
    m.texture = texture;
    m.scroll = mark;
    // A value the join has to replace: every merged mesh is expected to carry no_list_id.
    m.list_id = 9;
    for (const glm::vec3 p : corners) {
        world::CourseVertex v;
        v.g = 0.5f;
        v.pos = p;
        m.vertices.push_back(v);
    }
    return m;
}

// The tag identifies the triangle after the merge, while ground and floor are there to be checked
// as carried over unchanged.
world::CollisionTri tri_of(glm::vec3 a, glm::vec3 b, glm::vec3 c, std::uint16_t tag) {
    world::CollisionTri t;
    t.a = a;
    t.b = b;
    t.c = c;
    t.normal = glm::vec3{0.0f, 0.0f, 1.0f};  // carried and turned, not recomputed
    t.tag = tag;
    t.ground = 3;
    t.floor = true;
    return t;
}

// A small hand-made course: a ring of `nodes` path nodes of radius 800 at
// height 5 x index, anticlockwise, with test meshes and collision in its
// middle, a floor over it all, one prop, one item box, a texture and a model.
Course hand_course(std::size_t index, std::size_t nodes = 130) {
    Course c;
    c.name = name_of(index);
    // Different heights tell the courses apart: index 9 lies at 45, the y expected for Moo Moo
    // Farm's corners later on.
    const float y = 5.0f * static_cast<float>(index);
    for (std::size_t i = 0; i < nodes; ++i) {
        const float a = two_pi * static_cast<float>(i) / static_cast<float>(nodes);
        c.path.push_back(glm::vec3{800 * std::cos(a), y, 800 * std::sin(a)});
    }
    // Just ahead of node n - 12, where the road to the next course leaves.
    const glm::vec3 at = c.path[nodes - 12];
    // Node n - 12 is the last one that the inner path keeps, so the skyway takes over there and
    // cuts whatever lies just ahead of it.
    const glm::vec3 along = glm::normalize(c.path[nodes - 11] - at);
    // Turns the heading a quarter in the ground plane: a heading of +z gives a side of -x.
    const glm::vec3 side{-along.z, 0.0f, along.x};
    // The thin and the small triangle show that slivers are told by shape and not by size. The
    // thin one has an area of 100 * 0.04 / 2 = 2 and must go, while the small one has 0.1 * 0.1 /
    // 2 = 0.005 and must stay.
    c.meshes = {
        mesh_of({{-100, y, -100}, {-100, y, 100}, {100, y, 100}, {100, y, -100}, {-100, y, -100}, {100, y, 100}}, mark_road),
        mesh_of({at + along * 4.0f - side * 20.0f, at + along * 4.0f + side * 20.0f, at + along * 24.0f}, mark_departure),
        mesh_of({{0, y, 0}, {10, y, 0}, {20, y, 0}}, mark_flat),
        mesh_of({{0, y, 0}, {100, y, 0}, {50, y, 0.04f}}, mark_thin),
        mesh_of({{0, y, 0}, {0.1f, y, 0}, {0, y, 0.1f}}, mark_small),
        mesh_of({}, mark_empty),
        mesh_of({{-100000, -50, 0}, {-100000, -50, 10}, {-99990, -50, 0}}, 0, std::nullopt),
    };
    c.meshes.back().water = 1;  // far away, and no part of the course's bounds
    // The floor reaches 900 to each side, past the ring's 800, so in x and z the collision and not
    // the path sets the course's own bounds.
    world::push_quad_collision(c.collision, {glm::vec3{-900, y, -900}, glm::vec3{-900, y, 900}, glm::vec3{900, y, 900},
                                             glm::vec3{900, y, -900}});
    c.collision.push_back(tri_of(at + along * 4.0f - side * 20.0f, at + along * 4.0f + side * 20.0f, at + along * 24.0f, 0x0202));
    // Two triangles on the same base: the one 0.04 across is dropped by the join, the one 1 across
    // is kept.
    c.collision.push_back(tri_of({0, y, 0}, {100, y, 0}, {50, y, 0.04f}, 0x0404));
    c.collision.push_back(tri_of({0, y, 0}, {100, y, 0}, {50, y, 1}, 0x0606));
    world::DecodedTexture texture;
    texture.width = texture.height = 1;
    // The red byte holds the course index, which lets the Record test read the order of the merged
    // textures.
    texture.pixels = {static_cast<std::uint8_t>(index), 0, 0, 255};
    c.textures = {texture};
    c.models = {world::DecodedModel{}};
    world::PropPlacement prop;
    // Model 0 counts within this course; the join has to move it up past the models of the courses
    // before it.
    prop.models = {0};
    prop.position = {10, y, 20};
    prop.yaw = 0.25f;
    c.props = {prop};
    c.item_boxes = {{-10, y, 30}};
    // The + 1 gives index 0 a height of -10 instead of 0, so no two courses share a fall-out
    // height and none has zero.
    c.fall_out = world::FallOutRule::constant(-10.0f * static_cast<float>(index + 1));
    // Any count but 0 will do for the join, which refuses a course without laps as an arena.
    c.laps = index == 20 ? 1 : 3;
    // Index 7 alone gets a sky and colours of its own, so finding them in the joined course proves
    // which course they came from.
    if (index == 7) {
        c.sky = {world::SkyObject{0, 1.0f, 2.0f, 3.0f, 0}};
        c.sky_textures = {texture};
        c.clear_colour = {0.9f, 0.8f, 0.7f};
        c.sky_bottom = {0.1f, 0.1f, 0.2f};
    }
    return c;
}

std::vector<UltraCourse> hand_courses() {
    std::vector<UltraCourse> out;
    // The ring of 125 nodes is the shortest length accepted, as 124 is refused below. Here it goes
    // by course index but in placed_pieces() by position, so the two helpers agree only while
    // ULTRA_ORDER[3] is 3.
    for (const std::size_t index : mk64::ULTRA_ORDER) out.push_back({index, hand_course(index, index == 3 ? 125 : 130)});
    return out;
}

// The hand-made courses joined, built once for the tests that only look.
const Course& joined() {
    static const Course course = [] {
        auto built = mk64::join_ultra_courses(hand_courses());
        // EXPECT and not ASSERT, since a failing ASSERT returns without a value and this lambda
        // has to return a Course. After a failure the empty course is kept, and the tests that use
        // it fail on their own counts.
        EXPECT_TRUE(built.ok()) << built.error().long_form();
        return built.ok() ? std::move(*built) : Course{};
    }();
    return course;
}

// Places the same rings as hand_courses() one by one, without joining them, so that the joined
// course can be compared with separately computed placements.
std::vector<UltraPiece> placed_pieces() {
    std::vector<UltraPiece> pieces;
    for (std::size_t i = 0; i < mk64::ULTRA_ORDER.size(); ++i)
        pieces.push_back(mk64::place_ultra_piece(hand_course(mk64::ULTRA_ORDER[i], i == 3 ? 125 : 130), i));
    return pieces;
}

// Compares component by component; a tolerance of 0 demands equal values.
void expect_near(glm::vec3 a, glm::vec3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(Ultra, RefusesAnyOtherListOfCourses) {
    struct Case {
        const char* name;
        std::function<void(std::vector<UltraCourse>&)> edit;
        std::string error;
    };
    const std::string order = "Ultra requires all 16 race courses and Zidar Eduz, in order";
    const std::string arena = "Battle arenas cannot be used in Ultra";
    // The list of indices is judged before the courses themselves: the case with both a swap and a
    // course without laps expects the order message. With the order right, a lap count of 0 or
    // fewer than 125 path nodes marks a course as an arena.
    const Case cases[] = {
        {"without Zidar Eduz", [](auto& c) { c.pop_back(); }, order},
        {"two swapped", [](auto& c) { std::swap(c[3], c[4]); }, order},
        {"one more", [](auto& c) { c.push_back({20, hand_course(20)}); }, order},
        {"an arena in a race course's place", [](auto& c) { c[14] = {15, hand_course(15)}; }, order},
        {"none", [](auto& c) { c.clear(); }, order},
        {"out of order, and with an arena's laps", [](auto& c) { c[5].course.laps = 0; std::swap(c[0], c[1]); }, order},
        {"no laps", [](auto& c) { c[5].course.laps = 0; }, arena},
        {"124 path nodes", [](auto& c) { c[9].course = hand_course(9, 124); }, arena},
        {"Zidar Eduz without a path", [](auto& c) { c[16].course.path.clear(); }, arena},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh list, because the edit changes it and the join takes it
        // over.
        std::vector<UltraCourse> courses = hand_courses();
        c.edit(courses);
        const auto joined = mk64::join_ultra_courses(std::move(courses));
        ASSERT_FALSE(joined.ok());
        EXPECT_EQ(joined.error().short_form(), c.error);
    }
}

TEST(Ultra, PlacesEveryStartOnTheCircle) {
    const std::vector<UltraPiece> pieces = placed_pieces();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const UltraPiece& p = pieces[i];
        const Course original = hand_course(mk64::ULTRA_ORDER[i], i == 3 ? 125 : 130);
        const float a = static_cast<float>(i) * two_pi / 17.0f;
        const glm::vec3 start = p.placement().place_point(original.path[0]);
        // Every start is lifted to 600 whatever the ring's own height, at steps of a seventeenth
        // of a turn.
        expect_near(start, glm::vec3{56000 * std::cos(a), 600, 56000 * std::sin(a)}, 0.02f);
        // The start runs along the circle, and the course lies outside it.
        const glm::vec3 heading = p.placement().place_point(original.path[3]) - p.placement().place_point(original.path.end()[-3]);
        // The unit vector (cos a, 0, sin a) points straight out from the middle, so a heading
        // along the circle has a dot product of 0 with it. The test accepts either direction of
        // travel.
        EXPECT_NEAR(glm::dot(glm::normalize(glm::vec3{heading.x, 0, heading.z}), glm::vec3{std::cos(a), 0, std::sin(a)}), 0.0f, 1e-4f);
        const glm::vec3 centre = p.placement().place_point(glm::vec3{0, 0, 0});
        // The ring's radius is 800, so its centre should lie about 56800 out; with the course on
        // the inner side it would be near 55200.
        EXPECT_GT(std::hypot(centre.x, centre.z), 56000.0f + 700.0f);
        // Its own bounds, of collision and path; the inner path drops 12 nodes at the start and 11 at the end.
        expect_near(p.local_min, glm::vec3{-900, 5.0f * mk64::ULTRA_ORDER[i], -900}, 0.0f);
        // 12 + 11 = 23 nodes are dropped, which leaves 107 of 130 and 102 of 125.
        ASSERT_EQ(p.inner_path.size(), original.path.size() - 23);
        EXPECT_EQ(p.inner_path.front(), p.placement().place_point(original.path[12]));
        EXPECT_EQ(p.inner_path.back(), p.placement().place_point(original.path.end()[-12]));
        // A turn about the y axis alone, as a quaternion: the sine of half the angle in y and its
        // cosine in w.
        EXPECT_FLOAT_EQ(p.rotation.y, std::sin(p.yaw / 2));
        EXPECT_FLOAT_EQ(p.rotation.w, std::cos(p.yaw / 2));
    }
}

TEST(Ultra, PlacementEdgeCases) {
    // Out along x and back along the same line: the bounds' centre lies on
    // the start line (side 0), which turns the course as the far side would.
    Course line;
    // Nodes 0 to 64 take x from 0 to 640 and nodes 65 to 129 from -10 to -650. The start
    // direction, from node 127 at -630 to node 3 at 30, is therefore +x, and the bounds' centre at
    // (-5, 0, 0) falls on that same line.
    for (int i = 0; i < 130; ++i) line.path.push_back(glm::vec3{i <= 64 ? 10.0f * i : 10.0f * (129 - i) - 650.0f, 0, 0});
    const UltraPiece on_line = mk64::place_ultra_piece(line, 2);
    const float a = 2.0f * two_pi / 17.0f;
    // The yaw is the angle of the wanted heading minus that of the course's own, both taken as
    // atan2(x, z). At place 2, a is 0.739, so the yaw is -0.739 - 1.571 = -2.310.
    EXPECT_FLOAT_EQ(on_line.yaw, std::atan2(-std::sin(a), std::cos(a)) - std::atan2(1.0f, 0.0f));
    // Node 3 over node n - 3: no start direction, so -z stands in.
    Course still = line;
    // The 7 in height must not count as a direction: seen from above the two nodes coincide.
    still.path[3] = still.path.end()[-3] + glm::vec3{0, 7, 0};
    const UltraPiece no_heading = mk64::place_ultra_piece(still, 0);
    EXPECT_FLOAT_EQ(no_heading.yaw, std::atan2(-0.0f, 1.0f) - std::atan2(0.0f, -1.0f));
}

TEST(Ultra, WorldBoundsAndHoles) {
    UltraPiece piece = mk64::place_ultra_piece(hand_course(0), 0);
    const mk64::WorldBounds bounds = mk64::placed_world_bounds(piece);
    // Not the far water mesh; the top corners of the own bounds always.
    EXPECT_GT(bounds.min.x, 50000.0f);
    // The floor spans 900 to each side of a centre near x 56800, well inside these limits, while
    // the water mesh 100000 away would break one of them.
    EXPECT_LT(bounds.max.x, 60000.0f);
    for (const float x : {piece.local_min.x, piece.local_max.x}) {
        for (const float z : {piece.local_min.z, piece.local_max.z}) {
            const glm::vec3 corner = piece.placement().place_point(glm::vec3{x, piece.local_max.y, z});
            EXPECT_TRUE(glm::all(glm::lessThanEqual(bounds.min, corner)) && glm::all(glm::lessThanEqual(corner, bounds.max)));
        }
    }
    // With no meshes left, the corners of the course's own bounds are what remains to give the box
    // its top.
    piece.course.meshes.clear();
    const mk64::WorldBounds corners_only = mk64::placed_world_bounds(piece);
    EXPECT_EQ(corners_only.max.y, piece.placement().place_point(piece.local_max).y);

    // A box 10 wide with its top at 200, which the cases probe at its edge and above.
    const mk64::WorldBounds box{{0, 100, 0}, {10, 200, 10}};
    const auto quad = [](float x0, float x1, float y) {
        return world::CutQuad::from_corners({glm::vec3{x0, y, -5}, glm::vec3{x1, y, -5}, glm::vec3{x1, y, 5}, glm::vec3{x0, y, 5}});
    };
    struct Case {
        const char* name;
        world::CutQuad quad;
        bool kept;
    };
    // A quad is kept if it overlaps the box seen from above, where merely touching an edge does
    // not count, and is no more than 12 above its top. There is no limit below, as the quad at
    // -1000 shows.
    const Case cases[] = {
        {"over the course", quad(2, 4, 150), true},
        {"touching its edge", quad(10, 12, 150), false},
        {"overlapping its edge", quad(9.9f, 12, 150), true},
        {"12 above its top", quad(2, 4, 212), true},
        {"higher", quad(2, 4, 212.5f), false},
        {"far below", quad(2, 4, -1000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<world::CutQuad> holes = mk64::select_holes(std::span(&c.quad, 1), box);
        ASSERT_EQ(holes.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // The hole begins 12 below its quad: the one at 150 gets 138. This matches the limit
            // above, since a quad at 212 still reaches down to the top at 200 and one at 212.5
            // does not.
            EXPECT_EQ(holes[0].min_height, c.quad.bounds_min.y - 12.0f);
            EXPECT_EQ(holes[0].corners, c.quad.corners);
        }
    }
}

TEST(Ultra, SectionsAndPath) {
    const Course& c = joined();
    // Courses and skyways alternate, so the course at position k has section 2k and the skyway
    // leaving it 2k + 1.
    ASSERT_EQ(c.sections.size(), 34u);
    std::size_t path = 0;
    for (std::size_t k = 0; k < 17; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(c.sections[2 * k].label, name_of(mk64::ULTRA_ORDER[k]));
        // The % 17 leads the last skyway back to the first course, which closes the loop.
        EXPECT_EQ(c.sections[2 * k + 1].label, "Skyway to " + name_of(mk64::ULTRA_ORDER[(k + 1) % 17]));
        EXPECT_EQ(c.sections[2 * k].first_node, path);
        path += (k == 3 ? 125u : 130u) - 23u;
        EXPECT_EQ(c.sections[2 * k + 1].first_node, path);
        // A skyway's number of nodes is not fixed here, so the running count picks up again from
        // the next course's first node.
        if (k + 1 < 17) path = c.sections[2 * k + 2].first_node;
    }
    EXPECT_EQ(c.sections.back().label, "Skyway to Mario Raceway");
    // One closed loop from Mario Raceway's node 12, placed.
    const UltraPiece mario = mk64::place_ultra_piece(hand_course(0), 0);
    EXPECT_EQ(c.path[0], mario.inner_path[0]);
    EXPECT_LT(glm::length(c.path.back() - c.path[0]), 19.0f);
    // The hand-made rings set this limit: 125 nodes at radius 800 lie 2 * 800 * sin(pi / 125) =
    // 40.2 apart, more than the joint between the path's last and first node may measure.
    for (std::size_t i = 1; i < c.path.size(); ++i) ASSERT_LT(glm::length(c.path[i] - c.path[i - 1]), 60.0f) << i;
    // The courses' own nodes at height 0, for the roads' legs to keep off.
    const std::vector<glm::vec3> avoid = mk64::flatten_course_paths(c);
    // 16 * 107 + 102 = 1814 nodes, the inner paths alone; the skyways' nodes are left out.
    EXPECT_EQ(avoid.size(), 16u * 107u + 102u);
    EXPECT_EQ(avoid[0], glm::vec3(c.path[0].x, 0, c.path[0].z));
}

TEST(Ultra, Record) {
    const Course& c = joined();
    EXPECT_EQ(c.name, "Derod Uvez Ultra");
    EXPECT_EQ(c.laps, 1u);
    EXPECT_FALSE(c.point_to_point);
    EXPECT_TRUE(c.draw_lists.empty());
    // The sky of Royal Raceway.
    EXPECT_EQ(c.sky.size(), 1u);
    EXPECT_EQ(c.sky_textures.size(), 1u);
    EXPECT_EQ(c.clear_colour, glm::vec3(0.9f, 0.8f, 0.7f));
    EXPECT_EQ(c.sky_bottom, glm::vec3(0.1f, 0.1f, 0.2f));
    // The courses' textures, the four road textures, the checker.
    ASSERT_EQ(c.textures.size(), 17u + 5u);
    for (std::size_t k = 0; k < 17; ++k) EXPECT_EQ(c.textures[k].pixels[0], mk64::ULTRA_ORDER[k]);
    const std::vector<world::DecodedTexture> pieces = mk64::track_piece_textures();
    EXPECT_EQ(c.textures[17], mk64::ultra_road_texture());
    EXPECT_EQ(c.textures[18], mk64::ultra_blue_texture());
    EXPECT_EQ(c.textures[19], pieces[2]);
    EXPECT_EQ(c.textures[20], pieces[3]);
    EXPECT_EQ(c.textures[21], mk64::checker_texture());
    // Every course's model and prop, the props turned with their course.
    ASSERT_EQ(c.models.size(), 17u);
    ASSERT_EQ(c.props.size(), 17u);
    const UltraPiece luigi = mk64::place_ultra_piece(hand_course(8), 8);
    // Eight courses with one model each come before this one, so its model 0 becomes 8.
    EXPECT_EQ(c.props[8].models, std::vector<std::uint64_t>{8});
    EXPECT_EQ(c.props[8].position, luigi.placement().place_point({10, 40, 20}));
    // The course turns about y, so its yaw simply adds to the prop's own.
    EXPECT_FLOAT_EQ(c.props[8].yaw, 0.25f + luigi.yaw);
    // Finding this box at index 8 requires the courses' boxes to come first, in course order,
    // before those of the roads.
    EXPECT_EQ(c.item_boxes[8], luigi.placement().place_point({-10, 40, 30}));
    // The courses bring 17 boxes, so more than 68 in all leaves at least 52 for the skyways, over
    // three apiece on average.
    EXPECT_GT(c.item_boxes.size(), 17u * 4u);  // and rows along every road
}

TEST(Ultra, MergedMeshesAndCollision) {
    const Course& c = joined();
    const UltraPiece moo = mk64::place_ultra_piece(hand_course(9), 9);
    std::size_t road = 0, small = 0, water = 0;
    for (const CourseMesh& m : c.meshes) {
        EXPECT_NE(m.scroll, mark_departure);  // cut away by the road leaving there
        EXPECT_NE(m.scroll, mark_flat);
        EXPECT_NE(m.scroll, mark_thin);
        EXPECT_NE(m.scroll, mark_empty);
        EXPECT_EQ(m.list_id, world::no_list_id);
        small += m.scroll == mark_small;
        water += m.water;
        if (m.scroll != mark_road) continue;
        // Picks the tenth road mesh, the one from position 9, which works because the join keeps
        // the courses in order. The counter goes up before the continue, so the total still
        // reaches 17.
        if (road++ != 9) continue;
        // Moo Moo Farm's: its texture moved up past the nine before it, its corners placed.
        EXPECT_EQ(m.texture, 9u);
        ASSERT_EQ(m.vertices.size(), 6u);
        EXPECT_EQ(m.vertices[1].pos, moo.placement().place_point({-100, 45, 100}));
        EXPECT_EQ(m.vertices[1].g, 0.5f);
    }
    EXPECT_EQ(road, 17u);
    EXPECT_EQ(small, 17u);
    EXPECT_EQ(water, 17u + 1u);  // each course's, and the sea

    std::size_t floors = 0, wide = 0;
    for (const world::CollisionTri& t : c.collision) {
        EXPECT_NE(t.tag, 0x0202);  // cut away
        EXPECT_NE(t.tag, 0x0404);  // a sliver
        if (t.tag != 0x0606) continue;
        ++wide;
        if (wide != 10) continue;
        EXPECT_EQ(t.a, moo.placement().place_point({0, 45, 0}));
        // The triangle lies flat, so a normal worked out from its corners would point along y.
        // Finding z turned by the course's rotation shows that the given normal was used, and that
        // the translation was not added to it.
        EXPECT_EQ(t.normal, world::quat_rotate(moo.rotation, glm::vec3{0, 0, 1}));
        EXPECT_EQ(t.ground, 3);
        EXPECT_TRUE(t.floor);
        ++floors;
    }
    EXPECT_EQ(wide, 17u);
    // Makes sure the checks inside the loop really ran, once, for the tenth triangle.
    EXPECT_EQ(floors, 1u);
}

TEST(Ultra, StartLineSeaAndRule) {
    const Course& c = joined();
    // Found by position: the start line must be added after the other meshes and just before the
    // sea.
    const CourseMesh& line = c.meshes[c.meshes.size() - 2];
    EXPECT_EQ(line.texture, 21u);
    EXPECT_EQ(line.overlay, 1);
    ASSERT_EQ(line.vertices.size(), 6u);
    for (const world::CourseVertex& v : line.vertices) EXPECT_FLOAT_EQ(v.pos.y, c.path[0].y + 0.3f);
    // Corner 0 lies 75 to the right of the path and 8 back.
    const glm::vec3 d = glm::normalize(glm::vec3{c.path[3].x - c.path[0].x, 0, c.path[3].z - c.path[0].z});
    // (d.z, 0, -d.x) is the heading turned a quarter to the right: for a heading of +z the corner
    // lies 75 along +x and 8 along -z.
    expect_near(line.vertices[0].pos, c.path[0] + glm::vec3{d.z, 0, -d.x} * 75.0f - d * 8.0f + glm::vec3{0, 0.3f, 0}, 0.01f);

    const CourseMesh& sea = c.meshes.back();
    EXPECT_EQ(sea.water, 1);
    EXPECT_FALSE(sea.texture.has_value());
    // A fan of 128 triangles, each beginning at the centre. The last rim point has to meet the
    // first or the disc would have a gap; the tolerance allows for rounding at a radius of 85000.
    ASSERT_EQ(sea.vertices.size(), 128u * 3u);
    for (std::size_t t = 0; t < 128; ++t) ASSERT_EQ(sea.vertices[3 * t].pos, glm::vec3(0, -1300, 0));
    EXPECT_EQ(sea.vertices[1].pos, glm::vec3(85000, -1300, 0));
    expect_near(sea.vertices.back().pos, sea.vertices[1].pos, 0.05f);
    EXPECT_EQ(sea.vertices[0].b, 0.57f);

    // The composite rule: one record per course, in order.
    const auto pieces = c.fall_out.pieces();
    ASSERT_EQ(pieces.size(), 17u);
    const std::vector<UltraPiece> placed = placed_pieces();
    for (std::size_t k = 0; k < 17; ++k) {
        SCOPED_TRACE(k);
        const UltraPiece& p = placed[k];
        const world::PlacedRule& r = pieces[k];
        // Negating y while keeping w inverts the turn, so the rule can take a world point back
        // into the course's own frame, where its bounds are given.
        EXPECT_EQ(r.rotation.y, -p.rotation.y);
        EXPECT_EQ(r.rotation.w, p.rotation.w);
        EXPECT_EQ(r.offset, p.translation);
        EXPECT_EQ(r.bounds_min, p.local_min);
        EXPECT_EQ(r.bounds_max, p.local_max);
        EXPECT_EQ(r.rule.constant_height(), -10.0f * static_cast<float>(mk64::ULTRA_ORDER[k] + 1));
        // Over the course: its own height, raised by how far the course was lifted.
        const glm::vec3 over = p.placement().place_point({0, 0, 0});
        // For index 9 the start goes from 45 up to 600, a lift of 555, so its own -100 becomes 455
        // in the joined world.
        EXPECT_FLOAT_EQ(c.fall_out(over, 0), *r.rule.constant_height() + p.translation.y);
        // 99.9 beyond its box still the course's; 100.1 beyond, nobody's.
        EXPECT_FLOAT_EQ(c.fall_out(p.placement().place_point({p.local_max.x + 99.9f, 0, 0}), 0),
                        *r.rule.constant_height() + p.translation.y);
        EXPECT_EQ(c.fall_out(p.placement().place_point({p.local_max.x + 100.1f, 0, 0}), 0), -2000.0f);
    }
    // The middle of the circle belongs to no course, so the fallback of -2000 applies, 700 below
    // the sea's surface at -1300.
    EXPECT_EQ(c.fall_out({0, 0, 0}, 0), -2000.0f);
}

TEST(Ultra, GeneratedTextures) {
    const world::DecodedTexture road = mk64::ultra_road_texture();
    const world::DecodedTexture blue = mk64::ultra_blue_texture();
    const world::DecodedTexture checker = mk64::checker_texture();
    EXPECT_EQ(road.width, 128u);
    EXPECT_EQ(road.height, 64u);
    EXPECT_EQ(checker.width, 64u);
    EXPECT_EQ(checker.height, 16u);
    const auto pixel = [](const world::DecodedTexture& t, std::uint32_t x, std::uint32_t y) {
        const std::size_t at = 4 * (std::size_t{y} * t.width + x);
        return mk64::Rgba{t.pixels[at], t.pixels[at + 1], t.pixels[at + 2], t.pixels[at + 3]};
    };
    struct Case {
        const world::DecodedTexture* texture;
        std::uint32_t x, y;
        mk64::Rgba rgba;
    };
    // The checker has cells of 8 pixels, light where x / 8 + y / 8 is even: (63, 15) gives 7 + 1 =
    // 8 and is light, (7, 8) gives 0 + 1 and is dark. The road's orange varies slightly, with
    // greens of 114, 117 and 115 here, so the exact values matter.
    const Case cases[] = {
        {&road, 0, 10, {255, 221, 70, 255}},   {&road, 127, 10, {255, 221, 70, 255}}, {&road, 5, 0, {213, 71, 12, 255}},
        {&road, 32, 10, {213, 71, 12, 255}},   {&road, 97, 10, {213, 71, 12, 255}},   {&road, 6, 10, {255, 114, 22, 255}},
        {&road, 34, 10, {255, 117, 22, 255}},  {&road, 122, 63, {255, 115, 22, 255}}, {&blue, 7, 40, {25, 125, 239, 255}},
        {&blue, 4, 40, {232, 247, 255, 255}},  {&blue, 64, 2, {16, 62, 136, 255}},    {&checker, 0, 0, {247, 250, 255, 255}},
        {&checker, 8, 0, {21, 30, 43, 255}},   {&checker, 8, 8, {247, 250, 255, 255}}, {&checker, 63, 15, {247, 250, 255, 255}},
        {&checker, 7, 8, {21, 30, 43, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.x, c.y));
        EXPECT_EQ(pixel(*c.texture, c.x, c.y), c.rgba);
    }
}

// A start line on a path whose first nodes stand on one spot lies across z
// instead of turning to NaN corners.
TEST(CourseDressing, StartLineWithoutADirection) {
    // The first four nodes differ in height alone. Node 4 does move away, but the direction is
    // taken from nodes 0 to 3, so it cannot help.
    const std::vector<glm::vec3> path{{5, 1, 5}, {5, 2, 5}, {5, 3, 5}, {5, 4, 5}, {9, 0, 9}};
    const CourseMesh line = mk64::start_line_mesh(path, 4);
    ASSERT_EQ(line.vertices.size(), 6u);
    // With +z standing in as the heading, right is +x and back is -z, and the line floats 0.3
    // above the first node's height of 1.
    EXPECT_EQ(line.vertices[0].pos, glm::vec3(5 + 75, 1.3f, 5 - 8));
    EXPECT_EQ(line.vertices[2].pos, glm::vec3(5 - 75, 1.3f, 5 + 8));
    EXPECT_EQ(line.vertices[2].u, 1.0f);
    EXPECT_EQ(line.vertices[2].v, 1.0f);
    EXPECT_EQ(line.texture, 4u);
}

// The whole course from a synthetic image with every race course.
TEST(Ultra, FromTheImage) {
    const auto kits = support::kit_race_courses({.path_nodes = 130});
    const rom::RomImage image = support::kit_mk64_image(kits, false).image();
    auto loaded = mk64::load_ultra_courses(image);
    ASSERT_TRUE(loaded.ok()) << loaded.error().long_form();
    ASSERT_EQ(loaded->size(), 17u);
    for (std::size_t i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*loaded)[i].index, mk64::ULTRA_ORDER[i]);
        // The course as loaded is kept, so that its unplaced first node can be put through the
        // placement by hand.
        const world::Course original = (*loaded)[i].course;
        const UltraPiece p = mk64::place_ultra_piece((*loaded)[i].course, i);
        const float a = static_cast<float>(i) * two_pi / 17.0f;
        expect_near(p.placement().place_point(original.path[0]), glm::vec3{56000 * std::cos(a), 600, 56000 * std::sin(a)}, 0.02f);
    }
    // Number 21 selects the joined course. It is built twice from one image, so equal digests show
    // that nothing varies between runs of the builder.
    auto a = mk64::build_mk64_course(&image, 21);
    auto b = mk64::build_mk64_course(&image, 21);
    ASSERT_TRUE(a.ok() && b.ok()) << a.error().long_form();
    EXPECT_EQ(support::course_digest(*a), support::course_digest(*b));
    ASSERT_EQ(a->sections.size(), 34u);
    // By the 2k rule, Royal Raceway at position 7 has section 14 and Zidar Eduz at 16 has section
    // 32, with 33 the skyway home.
    EXPECT_EQ(a->sections[14].label, "Royal Raceway");
    EXPECT_EQ(a->sections[32].label, "Zidar Eduz Raceway");
    EXPECT_EQ(a->sections[33].label, "Skyway to Mario Raceway");
    // This moves the first course out of the loaded list, so it has to follow the last use of that
    // list.
    const UltraPiece mario = mk64::place_ultra_piece(std::move((*loaded)[0].course), 0);
    EXPECT_EQ(a->path[0], mario.inner_path[0]);
}

TEST(Ultra, FailuresFromTheImage) {
    struct Case {
        const char* name;
        std::size_t course;  // position in the race courses
        std::function<void(support::KitCourse&)> edit;
        std::string error;
    };
    // The loader's own message must come through unaltered. Royal Raceway is refused at 882 nodes,
    // far more than the 125 the join asks for, so a stricter length applies to that course. A path
    // of 124 nodes loads but is then refused by the join as an arena.
    const Case cases[] = {
        {"a loader failure, unchanged", 3, [](auto& k) { k.data.vertex_count = k.data.vertices.size() + 1; },
         "vertex data shorter than the course table says"},
        {"Royal Raceway too short for the raceway", 7, [](auto& k) { k = support::kit_course({.index = 7, .path_nodes = 882}); },
         "Royal Raceway path is incomplete"},
        {"a path of 124 nodes", 12, [](auto& k) { k = support::kit_course({.index = 12, .path_nodes = 124}); },
         "Battle arenas cannot be used in Ultra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kits are rebuilt for every case, so one edit cannot leak into the next.
        auto kits = support::kit_race_courses({.path_nodes = 130});
        c.edit(kits[c.course]);
        const rom::RomImage image = support::kit_mk64_image(kits, false).image();
        const auto built = mk64::build_mk64_course(&image, 21);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().short_form(), c.error);
    }
    // A null image has to come back as an error result; there is nothing to read from it.
    EXPECT_EQ(mk64::build_mk64_course(nullptr, 21).error().short_form(), "no Mario Kart 64 image");
}

}  // namespace
