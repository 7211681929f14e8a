// The start options from the environment: course, sky, vehicle, screenshot
// frames and the screenshot switches.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "game/app/game_app.hpp"
#include "game/common/start_options.hpp"

namespace {

using namespace dunevar::game;
using dunevar::world::CarEntry;

// Builds a lookup that owns its map, so it stays valid after the argument is gone. A missing name
// gives nullopt but a name set to "" gives an empty string, and the screenshot switches depend on
// that difference.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// With 30 courses the last index is 29, so 999999 is cut to 29. A number too large for 64 bits,
// such as the twenty nines, is not capped but counts as no course at all, just like text with a
// space, a letter or a minus sign.
TEST(StartOptions, CourseIsADecimalNumberCappedAtTheLastCourse) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> course;
    };
    const Case cases[] = {
        {"7", 7},      {"+7", 7},          {"-1", std::nullopt}, {"+", std::nullopt},
        {"-", std::nullopt}, {"7a", std::nullopt}, {" 7", std::nullopt}, {"", std::nullopt},
        {"999999", 29}, {"29", 29},       {"0", 0},           {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(course_option(c.text, 30), c.course);
    }
    // With no courses there is no last index to cap at, so even a well-formed number gives
    // nothing.
    EXPECT_EQ(course_option("3", 0), std::nullopt) << "no courses at all";
}

// A recognised name wins over the switch: "cosmic" with the switch on is still 2. An unknown or
// unset name falls to the switch, so "Day" gives 3 with it on and 0 with it off.
TEST(StartOptions, SkyNamesAreExactAndTheClassicSwitchIsTheFallback) {
    struct Case {
        std::optional<std::string> sky;
        bool classic;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"day", false, 1},     {"cosmic", false, 2}, {"classic", false, 3}, {"Day", true, 3},
        {"Day", false, 0},     {std::nullopt, false, 0}, {std::nullopt, true, 3}, {"cosmic", true, 2},
        {"day ", false, 0},
    };
    for (const Case& c : cases) {
        // The trace shows the name but not the switch, so the two "Day" rows look alike here; the
        // expected value tells them apart.
        SCOPED_TRACE(c.sky.value_or("(unset)"));
        EXPECT_EQ(sky_option(c.sky, c.classic), c.expected);
    }
}

TEST(StartOptions, CarMatchesIdOrDisplayNameWithLettersFolded) {
    // "SESTO" is the id of car 1 and also the display name of car 2, so the "sesto" row pins which
    // car wins when both match. No match gives index 0, the same answer as a real match on the
    // first car.
    std::vector<CarEntry> cars(3);
    cars[0].id = "CAR_A";
    cars[0].display_name = "First car";
    cars[1].id = "SESTO";
    cars[1].display_name = "Lamborghini Sesto Elemento";
    cars[2].id = "sesto2";
    cars[2].display_name = "SESTO";
    struct Case {
        const char* text;
        std::uint64_t index;
    };
    const Case cases[] = {
        {"sesto", 1}, {"lamborghini sesto elemento", 1}, {"LAMBORGHINI SESTO ELEMENTO", 1}, {"SESTO2", 2},
        {"sest", 0},  {"sesto ", 0}, {"nothing", 0}, {"first CAR", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(car_option(c.text, cars), c.index);
    }
}

// Pieces are split at commas, trimmed of blanks, tabs and line feeds, and dropped if they are not
// unsigned 32-bit numbers. 4294967295 is the largest that fits; 4294967296 is left out, not
// lowered to the maximum.
TEST(StartOptions, ShotFramesKeepTheUnsignedPiecesInOrder) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> frames;
    };
    const Case cases[] = {
        {" 30 , x , 90", {30, 90}},
        {"120", {120}},
        {"", {}},
        {",,", {}},
        {"60,240", {60, 240}},
        {"+5,-5,4294967295,4294967296", {5, 4294967295u}},
        {"\t7\n,8", {7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shot_frames_option(c.text), c.frames);
    }
}

TEST(StartOptions, ReadFromTheEnvironment) {
    StartOptions none = read_start_options(env_of({}));
    EXPECT_FALSE(none.shot);
    EXPECT_FALSE(none.settings_panel);

    // The menu and settings switches are set to empty strings yet must count as on: being present
    // is enough. Course and menu cycle stay as raw text here, signs included, and course is
    // interpreted later by initial_race_request.
    StartOptions shot = read_start_options(env_of({{"DUNEVAR_SHOT", "pic"},
                                                   {"DUNEVAR_SHOT_MENU", ""},
                                                   {"DUNEVAR_SHOT_SETTINGS", ""},
                                                   {"DUNEVAR_SHOT_MENU_CYCLE", "+3"},
                                                   {"DUNEVAR_COURSE", "+7"},
                                                   {"DUNEVAR_CAR", "bad\xff"}}));
    // Stops the test if there is no screenshot run, since the following lines dereference it.
    ASSERT_TRUE(shot.shot);
    EXPECT_EQ(shot.shot->prefix, "pic");
    EXPECT_EQ(shot.shot->frames, std::vector<std::uint32_t>{120}) << "the default frame list";
    EXPECT_TRUE(shot.shot->menu);
    EXPECT_FALSE(shot.shot->window);
    EXPECT_FALSE(shot.shot->resize);
    EXPECT_EQ(shot.shot->menu_cycle, "+3");
    EXPECT_TRUE(shot.settings_panel);
    EXPECT_EQ(shot.course, "+7");
    EXPECT_FALSE(shot.car) << "a value that is not UTF-8 counts as unset";

    // 0xc3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the value counts as
    // unset.
    EXPECT_FALSE(read_start_options(env_of({{"DUNEVAR_SHOT", "\xc3("}})).shot) << "not UTF-8: no screenshot run";
}

TEST(StartOptions, TheFirstRaceRequest) {
    GameContent content;
    // 25 courses make 24 the last index, which is where "999999" must land below.
    content.track_names.assign(25, "course");
    content.cars.resize(4);
    // The wanted car sits at index 2, so finding it can't be confused with the fallback to 0.
    content.cars[2].id = "SESTO";
    content.cars[2].display_name = "Lamborghini Sesto Elemento";

    StartOptions o;
    // With no option set, the course, car and sky are all 0, but the engine class starts at 2.
    RaceRequest r = initial_race_request(o, content);
    EXPECT_EQ(r.course, 0u);
    EXPECT_EQ(r.car, 0u);
    EXPECT_EQ(r.sky, 0);
    EXPECT_EQ(r.engine_class, 2);
    EXPECT_FALSE(r.target);

    o.course = "999999";
    o.car = "lamborghini sesto elemento";
    // The capital letter makes this an unknown sky name, so the classic switch decides and the sky
    // becomes 3.
    o.sky = "Day";
    o.classic_sky = true;
    r = initial_race_request(o, content);
    EXPECT_EQ(r.course, 24u);
    EXPECT_EQ(r.car, 2u);
    EXPECT_EQ(r.sky, 3);
}

}  // namespace
