/*
 * Checks the race HUD in two layers. The first tests call the text functions on hand-built races
 * and compare whole strings or cut-out lines, so wording, rounding and the priority between
 * messages are fixed without any UI. The later ones build the node tree in an app, then run the
 * system that takes the active race, produces a text per HUD kind and stores it in the matching
 * node. That system must leave unchanged texts untouched and hold back the centre message until
 * the course has settled.
 */
#include "game/race/race_hud_text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "engine/hierarchy.hpp"
#include "engine/state.hpp"
#include "engine/ui_node.hpp"
#include "game/race/race_hud.hpp"
#include "kart/progress.hpp"
#include "game/game_test_app.hpp"
#include "game/race_fixture.hpp"

namespace {

using namespace dunevar;
using game::HudKind;
using game::HudScene;
using race_fixture::catalogue;
using race_fixture::race_of;

// Renders one HUD text with a fixed course label, which the expected panels repeat. The car list
// is static, so it is built on the first call and outlives the scene passed on.
std::string text_of(HudKind kind, const race::Race& race, bool road_lock = true, bool settling = false) {
    static const std::vector<world::CarEntry> cars = catalogue();
    return game::race_hud_text(kind, HudScene{race, cars, "Alpha  (Test game)", road_lock, settling});
}

TEST(RaceTimeText, MinutesAndPaddedSeconds) {
    // Minutes are not padded and seconds are, so 9.25 reads 0:09.25. Negative times, as in a
    // countdown, and NaN show as zero. 59.996 rounds to 60.00 seconds, which has to become 1:00.00
    // and not 0:60.00.
    const struct {
        float seconds;
        const char* text;
    } cases[] = {
        {65.3f, "1:05.30"},   {65.5f, "1:05.50"},  {9.25f, "0:09.25"},    {0.0f, "0:00.00"},
        {-2.5f, "0:00.00"},   {600.0f, "10:00.00"}, {3599.99f, "59:59.99"},
        // Rounding up to the next minute carries into the minutes.
        {59.996f, "1:00.00"}, {119.999f, "2:00.00"},
        {std::numeric_limits<float>::quiet_NaN(), "0:00.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(game::race_time_text(c.seconds), c.text);
    }
}

TEST(OrdinalSuffix, TeensTakeTh) {
    // The last digit picks the suffix unless the last two digits are 11, 12 or 13: 101 takes st,
    // but 111 and 1013 take th.
    const std::map<std::uint64_t, std::string_view> cases = {
        {0, "th"},  {1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},   {8, "th"},   {11, "th"},  {12, "th"},
        {13, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {101, "st"}, {111, "th"}, {112, "th"}, {1013, "th"},
    };
    for (const auto& [n, suffix] : cases) {
        SCOPED_TRACE(n);
        EXPECT_EQ(game::ordinal_suffix(n), suffix);
    }
}

TEST(RaceHudStatus, WholePanelOfALocalRace) {
    race::Race race = race_of(2);
    race.clock = 65.3f;
    EXPECT_EQ(text_of(HudKind::Status, race), "LAP 1/3\n1:05.30\nROAD LOCK ON (F8)\n\n150cc  Alpha  (Test game)\n"
                                              "CAR 0 (Test garage)");
    // A countdown clock is below zero, and the panel holds the time at 0:00.00 until the start.
    race.clock = -2.0f;
    race.class_ = network::Class::Cc50;
    EXPECT_EQ(text_of(HudKind::Status, race, false), "LAP 1/3\n0:00.00\nROAD LOCK OFF (F8)\n\n50cc  Alpha  (Test game)\n"
                                                     "CAR 0 (Test garage)");
}

// The first line of the panel.
std::string lap_line(const race::Race& race) {
    const std::string panel = text_of(HudKind::Status, race);
    // With no line break in the panel, find returns npos and substr yields the whole text.
    return panel.substr(0, panel.find('\n'));
}

TEST(RaceHudStatus, LapLine) {
    // The lap field counts completed laps, so the line shows one more, held at the target: 2 done
    // of 3 reads LAP 3/3, and so does 3 done. A target of 0 means free drive, whatever the lap
    // count.
    const struct {
        const char* name;
        std::uint32_t target;
        std::uint32_t lap;
        const char* line;
    } cases[] = {
        {"first lap", 3, 0, "LAP 1/3"},
        {"last lap", 3, 2, "LAP 3/3"},
        {"finished", 3, 3, "LAP 3/3"},
        {"endless, four laps done", kart::endless_laps, 4, "LAP 5 / INFINITE"},
        {"free drive", 0, 7, "FREE DRIVE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = race_of(1);
        race.lap_target = c.target;
        race.karts[0].lap = c.lap;
        EXPECT_EQ(lap_line(race), c.line);
    }
}

// The third line of the panel.
std::string mode_line(const race::Race& race, bool road_lock) {
    const std::string panel = text_of(HudKind::Status, race, road_lock);
    // Steps past two line breaks to the start of the third line. In a panel opening with LAP 1/3
    // and 0:00.00 the breaks are at 7 and 15, so the line starts at 16. A blank third line gives
    // an empty result.
    const std::size_t a = panel.find('\n', panel.find('\n') + 1) + 1;
    return panel.substr(a, panel.find('\n', a) - a);
}

TEST(RaceHudStatus, ModeLine) {
    world::CollisionWorld guided = support::flat_loop_world();
    // One track frame per node is what makes this world a guided track for the HUD.
    guided.frames.assign(guided.nodes.size(), world::TrackFrame{});
    world::CollisionWorld pathless = support::wall_box_world();

    race::Race local = race_of(2);
    race::Race online = race_of(2);
    // Setting a kart's input from outside makes the race count as online, so the road lock is
    // shown as the host's rule.
    race::set_kart_input(online, 0, {}, true);
    race::Race flying = race_of(2);
    flying.karts[0].flying = true;
    race::Race on_test_track = race_of(2, 0, 3, guided);
    on_test_track.karts[0].flying = true;
    race::Race arena = race_of(1, 0, 0, pathless);

    // Rows refer to the races above rather than copying them, so those must outlive the table.
    // Guidance takes priority over flight: the same flying kart reads FLIGHT LOCK ON on the plain
    // loop but gets the guidance line on the guided one.
    const struct {
        const char* name;
        const race::Race& race;
        bool road_lock;
        const char* line;
    } cases[] = {
        {"local, locked", local, true, "ROAD LOCK ON (F8)"},
        {"local, free", local, false, "ROAD LOCK OFF (F8)"},
        {"online, locked", online, true, "RACING LINE ON (HOST RULE)"},
        {"online, free", online, false, "RACING LINE OFF (HOST RULE)"},
        {"flying", flying, true, "FLIGHT LOCK ON"},
        {"guided track, even when flying", on_test_track, true, "TEST: MAGNETIC TRACK GUIDANCE"},
        {"no path", arena, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mode_line(c.race, c.road_lock), c.line);
    }
}

// What follows the car line of the panel.
std::string panel_tail(const race::Race& race) {
    const std::string panel = text_of(HudKind::Status, race);
    // The course label also has a bracketed part, so the search uses the garage text, which
    // belongs to the car line.
    const std::size_t car = panel.find("(Test garage)");
    return panel.substr(car + std::string("(Test garage)").size());
}

TEST(RaceHudStatus, RecentLapsNewestFirstAtMostThree) {
    race::Race race = race_of(1);
    race.karts[0].lap = 4;
    // The last time belongs to the latest completed lap, here lap 4, and numbers count down from
    // there; the 30.0 of lap 1 is dropped.
    race.karts[0].lap_times = {30.0f, 31.5f, 29.25f, 28.0f};
    EXPECT_EQ(panel_tail(race), "\nLap 4  0:28.00\nLap 3  0:29.25\nLap 2  0:31.50");

    // Laps whose times were not kept still count in the numbering.
    race.karts[0].lap = 5;
    // Five laps done but two times kept: 65.5 is lap 5 and 40.0 is lap 4, so numbering starts from
    // the lap count and not from the list's length.
    race.karts[0].lap_times = {40.0f, 65.5f};
    EXPECT_EQ(panel_tail(race), "\nLap 5  1:05.50\nLap 4  0:40.00");

    race.karts[0].lap_times.clear();
    EXPECT_EQ(panel_tail(race), "");
}

TEST(RaceHudStatus, JourneyThroughTheNamedRegions) {
    world::CollisionWorld regions = support::flat_loop_world();  // 120 nodes
    regions.sections = {{"Start line", 0}, {"Crystal cave", 60}};
    world::CollisionWorld late_regions = support::flat_loop_world();
    late_regions.sections = {{"Bridge", 10}};

    // The region is the last one starting at or before the kart's node, and the percentage is node
    // / 120 rounded: 70 / 120 gives 58%. On the first lap with no checkpoint passed, node 100
    // means the kart is still behind the start line, so it shows the first region at 0%; a
    // checkpoint or a completed lap makes the same node read 83%. The world member is a reference,
    // and brace initialisation keeps a temporary bound to it alive as long as the table.
    const struct {
        const char* name;
        const world::CollisionWorld& world;
        std::uint64_t node;
        std::uint8_t checks;
        std::uint32_t lap;
        const char* tail;
    } cases[] = {
        {"first region", regions, 30, 1, 0, "\n\nSTART LINE\nJOURNEY 25%"},
        {"second region", regions, 70, 1, 0, "\n\nCRYSTAL CAVE\nJOURNEY 58%"},
        {"behind the line before the first checkpoint", regions, 100, 0, 0, "\n\nSTART LINE\nJOURNEY 0%"},
        {"past half-way after a checkpoint", regions, 100, 1, 0, "\n\nCRYSTAL CAVE\nJOURNEY 83%"},
        {"second lap", regions, 100, 0, 1, "\n\nCRYSTAL CAVE\nJOURNEY 83%"},
        {"before every region", late_regions, 5, 1, 0, ""},
        {"no regions", support::flat_loop_world(), 70, 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = race_of(1, 0, 3, c.world);
        race.karts[0].node = c.node;
        race.karts[0].checks = c.checks;
        race.karts[0].lap = c.lap;
        EXPECT_EQ(panel_tail(race), c.tail);
    }
}

TEST(RaceHudPlaceSpeed, PlaceOnlyAmongSeveralActiveKarts) {
    race::Race alone = race_of(1);
    alone.karts[0].vel = {0.0f, 0.0f, -100.0f};
    EXPECT_EQ(text_of(HudKind::PlaceSpeed, alone), "35 MPH");

    // Karts 5 and 6 finished ahead of the player, who finished third.
    race::Race field = race_of(8, 2);
    field.karts[5].finish = 10.0f;
    field.karts[6].finish = 11.0f;
    field.karts[2].finish = 12.0f;
    // Speed is the length of the velocity, here 50 from sides of 30 and 40.
    field.karts[2].vel = {30.0f, 0.0f, 40.0f};
    EXPECT_EQ(text_of(HudKind::PlaceSpeed, field), "3rd/8\n18 MPH");

    // Inactive karts neither count nor rank.
    field.active[5] = false;
    field.active[6] = false;
    EXPECT_EQ(text_of(HudKind::PlaceSpeed, field), "1st/6\n18 MPH");
    std::fill(field.active.begin(), field.active.end(), false);
    field.active[2] = true;
    EXPECT_EQ(text_of(HudKind::PlaceSpeed, field), "18 MPH");
}

TEST(RaceHudCentre, CountdownGoAndStunts) {
    // The countdown rounds the remaining time up: -2.5 shows 3, and exactly -2.0 shows 2. GO!
    // lasts from 0 until just before 1. A course still appearing suppresses both. Poses are plain
    // function pointers, so their lambdas capture nothing, and a null pose leaves the new race
    // unchanged apart from its clock.
    const struct {
        const char* name;
        float clock;
        void (*pose)(race::Race&);
        bool settling;
        const char* text;
    } cases[] = {
        {"start of the countdown", -3.0f, nullptr, false, "3"},
        {"countdown", -2.5f, nullptr, false, "3"},
        {"countdown at two", -2.0f, nullptr, false, "2"},
        {"last second", -0.2f, nullptr, false, "1"},
        {"start", 0.0f, nullptr, false, "GO!"},
        {"first second", 0.99f, nullptr, false, "GO!"},
        {"one second in", 1.0f, nullptr, false, ""},
        {"course still appearing", -2.0f, nullptr, true, ""},
        {"course still appearing after the start", 0.5f, nullptr, true, ""},
        {"finished second", 80.0f,
         [](race::Race& r) {
             // Kart 1 finished 9 seconds earlier, which makes the player second.
             r.karts[1].finish = 70.0f;
             r.karts[0].finish = 79.0f;
             r.karts[0].finished = true;
         },
         false, "FINISH!  2nd place"},
        {"respawning", 20.0f, [](race::Race& r) { r.karts[0].respawning = 0.5f; }, false, "LAKITU!"},
        {"ball", 20.0f,
         [](race::Race& r) {
             r.karts[0].flip = 0.4f;
             // The ball row shares flip and backflip with the next row; the value in flips alone
             // sets it apart, so the ball has to be tested before the backflip.
             r.karts[0].flips = 0x80000001u;
             r.karts[0].backflip = true;
         },
         false, "SPIN BALL!"},
        {"backflip", 20.0f,
         [](race::Race& r) {
             r.karts[0].flip = 0.4f;
             r.karts[0].backflip = true;
         },
         false, "SUPER FLIP!"},
        {"roll", 20.0f, [](race::Race& r) { r.karts[0].flip = 0.4f; }, false, "SUPER ROLL!"},
        {"final lap begun", 50.0f,
         [](race::Race& r) {
             r.karts[0].lap = 2;
             // The lap began 1.5 s ago, so the message still shows. The next row starts it at
             // 48.0, and at exactly 2 s it is gone.
             r.karts[0].lap_start = 48.5f;
         },
         false, "FINAL LAP"},
        {"final lap after two seconds", 50.0f,
         [](race::Race& r) {
             r.karts[0].lap = 2;
             r.karts[0].lap_start = 48.0f;
         },
         false, ""},
        {"second lap", 50.0f,
         [](race::Race& r) {
             r.karts[0].lap = 1;
             r.karts[0].lap_start = 49.5f;
         },
         false, ""},
        {"endless race", 50.0f,
         [](race::Race& r) {
             // An endless race has no last lap, so a lap begun half a second ago brings no
             // message.
             r.lap_target = kart::endless_laps;
             r.karts[0].lap = 4;
             r.karts[0].lap_start = 49.5f;
         },
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = race_of(2);
        race.clock = c.clock;
        if (c.pose) c.pose(race);
        EXPECT_EQ(text_of(HudKind::Centre, race, true, c.settling), c.text);
    }

    race::Race one_lap = race_of(1, 0, 1);
    one_lap.clock = 30.0f;
    one_lap.karts[0].finished = true;
    // With a single kart there is no place to announce.
    EXPECT_EQ(text_of(HudKind::Centre, one_lap), "FINISH!");
    one_lap.karts[0].finished = false;
    // The one lap of this race is also its last and began 0.5 s ago, yet FINAL LAP is not shown.
    one_lap.karts[0].lap_start = 29.5f;
    EXPECT_EQ(text_of(HudKind::Centre, one_lap), "");
}

TEST(RaceHudResult, StandingsAfterTheFinish) {
    race::Race race = race_of(3, 2);
    race.clock = 90.0f;
    // The two laps add up to 65.5, the same as the finish time set below, so the panel's own time
    // and the standings agree.
    race.karts[2].lap_times = {30.0f, 35.5f};
    EXPECT_EQ(text_of(HudKind::Result, race), "");

    race.karts[2].finished = true;
    race.karts[2].finish = 65.5f;
    race.karts[0].finish = 60.0f;
    race.karts[0].finished = true;
    // Finishers are sorted by finish time, not by index, and karts without one come last as
    // racing.
    EXPECT_EQ(text_of(HudKind::Result, race), "\nYour time 1:05.50\n"
                                              "\n 1. CAR 0          1:00.00"
                                              "\n 2. CAR 2          1:05.50   < YOU"
                                              "\n 3. CAR 1          racing..."
                                              "\n\nEnter: race again    Esc: menu");

    // Once the race is online, the closing lines point to the lobby instead of offering a restart.
    // The check looks at the ending alone and prints the full text on failure.
    race::set_kart_input(race, 2, {}, false);
    race.focus = 2;
    const std::string online = text_of(HudKind::Result, race);
    EXPECT_TRUE(online.ends_with("racing...\n\nNext race: lobby after all finish\nEsc: leave room")) << online;

    race::Race alone = race_of(1);
    alone.karts[0].finished = true;
    // No finish time is set here, and the player's time follows from the lap times. A lone kart
    // gets no standings list.
    alone.karts[0].lap_times = {9.25f};
    EXPECT_EQ(text_of(HudKind::Result, alone), "\nYour time 0:09.25\n\n\nEnter: race again    Esc: menu");
}

TEST(RaceHudBanner, NitroAndDrift) {
    // The eight rows cover every combination of the three flags. Drift needs the kart on the
    // ground, nitro does not, and the joint banner needs both plus ground contact; a nitro drift
    // in the air falls back to the nitro text.
    const struct {
        bool drifting, nitro, grounded;
        const char* text;
    } cases[] = {
        {true, false, true, "~~ DRIFT ~~"},
        {true, false, false, ""},
        {true, true, true, ">>> NITRO DRIFT <<<"},
        {true, true, false, ">>> N I T R O <<<"},
        {false, true, true, ">>> N I T R O <<<"},
        {false, true, false, ">>> N I T R O <<<"},
        {false, false, true, ""},
        {false, false, false, ""},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the three flags run together as the label of a failing one.
        SCOPED_TRACE(::testing::Message() << c.drifting << c.nitro << c.grounded);
        race::Race race = race_of(1);
        race.karts[0].drifting = c.drifting;
        race.karts[0].nitro = c.nitro;
        race.karts[0].grounded = c.grounded;
        EXPECT_EQ(text_of(HudKind::Banner, race), c.text);
    }
}

// ---- the node tree and the text system in a game app

struct HudApp {
    std::unique_ptr<engine::App> app;
    engine::Entity root;

    // Starts from the app's race screen, clears its HUD and race, then spawns a HUD under a root
    // of its own. Tests can therefore count HUD nodes exactly and decide when a race appears.
    HudApp() {
        app = race_fixture::race_screen_app();
        engine::World& w = app->world();
        // The race set-up's own HUD and race give way to the ones the tests build.
        std::vector<engine::Entity> roots;
        // Climbs from each HUD text to its topmost ancestor and records that once, since several
        // texts share a tree and a root must be despawned a single time. Despawning waits until
        // the loop is over, so entities do not vanish while the query walks them.
        for (auto [e, hud] : engine::Query<engine::Entity, const game::Hud>(w)) {
            (void)hud;
            engine::Entity top = e;
            while (const engine::Parent* p = w.get<engine::Parent>(top)) top = p->get();
            if (std::find(roots.begin(), roots.end(), top) == roots.end()) roots.push_back(top);
        }
        for (engine::Entity r : roots) w.despawn_recursive(r);
        w.remove_resource<game::ActiveRace>();
        engine::UiNode node;
        node.width = engine::Val::percent(100.0f);
        node.height = engine::Val::percent(100.0f);
        node.padding = engine::UiRect::all(engine::Val::px(24.0f));
        node.justify_content = engine::JustifyContent::SpaceBetween;
        // Tying the root to the race screen lets a change of screen remove the tree, which a later
        // test relies on.
        root = w.spawn(node, engine::StateScoped<game::Screen>{game::Screen::Race});
        engine::CommandQueue queue;
        engine::Commands commands(w, queue);
        commands.entity(root).with_children([](engine::ChildBuilder& b) {
            game::spawn_race_hud(b, engine::TextShadow{{4.0f, 4.0f}, engine::Color::linear_rgba(0, 0, 0, 0.75f)});
        });
        // The children exist only after the queue is applied; until then the root stands alone.
        queue.apply(w);
    }

    // Maps a kind to its entity by a new query per call. Two texts of one kind would collapse into
    // one entry, so a test for duplicates must count separately.
    std::map<HudKind, engine::Entity> nodes() {
        std::map<HudKind, engine::Entity> out;
        for (auto [e, hud] : engine::Query<engine::Entity, const game::Hud>(app->world())) out[hud.kind] = e;
        return out;
    }
    // A kind with no node makes at() throw, which fails the test.
    std::string text(HudKind kind) { return app->world().get<engine::Text>(nodes().at(kind))->value; }
    engine::Entity parent(engine::Entity e) { return app->world().get<engine::Parent>(e)->get(); }
};

TEST(RaceHudTree, FiveEmptyTextsInTheirPlaces) {
    HudApp h;
    engine::World& w = h.app->world();
    const std::map<HudKind, engine::Entity> nodes = h.nodes();
    ASSERT_EQ(nodes.size(), 5u);
    // Counts texts directly, because the map would hide a duplicate kind.
    std::size_t count = 0;
    for (auto hud : engine::Query<const game::Hud>(w)) {
        (void)hud;
        ++count;
    }
    EXPECT_EQ(count, 5u);

    // The two corner texts flow in the root's row, left then right; the
    // strips stand outside it.
    const auto& root_children = *w.get<engine::Children>(h.root);
    // Order matters: Status, centre strip, PlaceSpeed, bottom strip. Absolute strips take no room
    // in the row, so the root's SpaceBetween pushes the two corner texts to opposite sides.
    ASSERT_EQ(root_children.size(), 4u);
    EXPECT_EQ(root_children.get()[0], nodes.at(HudKind::Status));
    EXPECT_EQ(root_children.get()[2], nodes.at(HudKind::PlaceSpeed));
    const engine::Entity centre_strip = root_children.get()[1];
    const engine::Entity bottom_strip = root_children.get()[3];
    EXPECT_EQ(h.parent(nodes.at(HudKind::Centre)), centre_strip);
    EXPECT_EQ(h.parent(nodes.at(HudKind::Result)), centre_strip);
    EXPECT_EQ(h.parent(nodes.at(HudKind::Banner)), bottom_strip);
    EXPECT_EQ(w.get<engine::UiNode>(centre_strip)->position_type, engine::PositionType::Absolute);
    EXPECT_EQ(w.get<engine::UiNode>(centre_strip)->top, engine::Val::percent(30.0f));
    EXPECT_EQ(w.get<engine::UiNode>(bottom_strip)->bottom, engine::Val::px(36.0f));
    EXPECT_EQ(w.get<engine::UiNode>(nodes.at(HudKind::Result))->top, engine::Val::px(190.0f));

    const struct {
        HudKind kind;
        float size;
        engine::Color color;
        engine::JustifyText justify;
    } styles[] = {
        {HudKind::Status, 28.0f, engine::Color::white(), engine::JustifyText::Left},
        {HudKind::PlaceSpeed, 40.0f, engine::Color::white(), engine::JustifyText::Right},
        {HudKind::Centre, 72.0f, engine::Color::srgb(1.0f, 0.85f, 0.2f), engine::JustifyText::Center},
        {HudKind::Result, 26.0f, engine::Color::srgb(1.0f, 0.95f, 0.8f), engine::JustifyText::Left},
        {HudKind::Banner, 54.0f, engine::Color::srgb(1.0f, 0.5f, 0.08f), engine::JustifyText::Left},
    };
    for (const auto& s : styles) {
        SCOPED_TRACE(static_cast<int>(s.kind));
        const engine::Entity e = nodes.at(s.kind);
        EXPECT_EQ(w.get<engine::Text>(e)->value, "");
        EXPECT_EQ(w.get<engine::TextFont>(e)->font_size, s.size);
        EXPECT_EQ(w.get<engine::TextColor>(e)->color, s.color);
        EXPECT_EQ(w.get<engine::TextLayout>(e)->justify, s.justify);
        EXPECT_EQ(w.get<engine::TextLayout>(e)->linebreak, engine::LineBreak::WordBoundary);
        // The shadow is the one HudApp handed to spawn_race_hud, so this shows it reaches all five
        // texts.
        EXPECT_EQ(w.get<engine::TextShadow>(e)->offset, glm::vec2(4.0f, 4.0f));
        EXPECT_EQ(w.get<engine::TextShadow>(e)->color, engine::Color::linear_rgba(0, 0, 0, 0.75f));
    }
}

TEST(RaceHudTree, LeavingTheRaceRemovesTheWholeTree) {
    HudApp h;
    // This just requests the screen; the switch and the removal happen in the update that follows.
    h.app->world().resource_mut<engine::NextState<game::Screen>>()->set(game::Screen::Menu);
    h.app->update();
    // The root going is not enough: the empty node map shows that the texts below it went too.
    EXPECT_FALSE(h.app->world().alive(h.root));
    EXPECT_TRUE(h.nodes().empty());
}

// Counts the HUD texts the frame changed.
struct ChangedTexts {
    std::size_t count = 0;
};

TEST(RaceHudSystem, WritesEveryKindAndOnlyChangedTexts) {
    HudApp h;
    engine::World& w = h.app->world();
    w.insert_resource(ChangedTexts{});
    // Runs after the HUD system so that it sees writes of the same frame; otherwise the counts
    // would lag behind the texts being checked. The counter restarts at zero on each run, so it
    // describes one frame.
    h.app->add_systems(engine::Update,
                       engine::system([](engine::ResMut<ChangedTexts> changed,
                                         engine::Query<const game::Hud, engine::Changed<engine::Text>> texts) {
                           changed->count = 0;
                           for (auto hud : texts) {
                               (void)hud;
                               ++changed->count;
                           }
                       }).after(engine::Label(&game::update_race_hud)));
    // Before there is a race the texts stay empty.
    h.app->update();
    EXPECT_EQ(h.text(HudKind::Status), "");

    game::ActiveRace active;
    active.race = race_of(2);
    active.race.clock = -3.0f;
    active.course_label = "Alpha  (Test game)";
    active.road_lock = true;
    w.insert_resource(std::move(active));
    h.app->update();
    EXPECT_EQ(h.text(HudKind::Status), "LAP 1/3\n0:00.00\nROAD LOCK ON (F8)\n\n150cc  Alpha  (Test game)\n"
                                       "CAR 0 (Test garage)");
    EXPECT_EQ(h.text(HudKind::Centre), "3");
    // Which of the two karts leads is left open; the check covers the field size and the speed.
    EXPECT_TRUE(h.text(HudKind::PlaceSpeed).ends_with("/2\n0 MPH")) << h.text(HudKind::PlaceSpeed);
    EXPECT_EQ(h.text(HudKind::Result), "");
    EXPECT_EQ(h.text(HudKind::Banner), "");
    // Status, Centre and PlaceSpeed were written.
    EXPECT_EQ(w.resource<ChangedTexts>()->count, 3u);  // the empty ones were left alone

    // Nothing in the race changed, so a second frame must not write texts again, even with equal
    // content.
    h.app->update();
    EXPECT_EQ(w.resource<ChangedTexts>()->count, 0u);

    // 1.5 s remain, which rounds up to 2, so the centre text is the one that differs.
    w.resource_mut<game::ActiveRace>()->race.clock = -1.5f;
    h.app->update();
    EXPECT_EQ(h.text(HudKind::Centre), "2");
    EXPECT_EQ(w.resource<ChangedTexts>()->count, 1u);  // the clock shows 0:00.00 all the same
}

TEST(RaceHudSystem, TheCentreMessageWaitsForTheCourseToSettle) {
    for (const race_fixture::SettlingCase& c : race_fixture::settling_cases) {
        SCOPED_TRACE(c.name);
        // A new app per case with a single centre text is enough here, because the system finds
        // its nodes by their Hud component and not by their place in a tree.
        engine::App app;
        app.insert_resource(game_test::small_content());
        // Replaces the small content's cars with the catalogue that the other HUD tests use for
        // their races.
        app.world().resource_mut<game::GameContent>()->cars = catalogue();
        game::ActiveRace active;
        active.race = race_of(2);
        active.race.clock = -3.0f;
        app.insert_resource(std::move(active));
        race_fixture::insert_settling(app, c);
        const engine::Entity centre = app.world().spawn(game::Hud{HudKind::Centre}, engine::Text{});
        app.add_systems(engine::Update, ENGINE_SYSTEM(game::update_race_hud));
        app.update();
        // The clock is at -3 in each case, so whether the 3 appears depends on the settling state
        // alone.
        EXPECT_EQ(app.world().get<engine::Text>(centre)->value, c.settled ? "3" : "");
    }
}

}  // namespace
