/*
 * Checks the state machine an App runs over an enum: a value put into NextState is applied by the
 * next update, which runs the old value's exit systems and then the new value's enter systems, all
 * before Update. The fixture logs these transitions in Trace, naming states by number, and frame
 * returns the log of one update. Other tests cover entities tied to a state value, requests made
 * from inside an enter system, and change detection.
 */
#include "engine/state.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app.hpp"

namespace {

using namespace engine;

// The logs show these as numbers: Menu is 0, Race 1, Loading 2 and Restart 3, so reordering them
// breaks the expected strings.
enum class Screen : std::uint8_t { Menu, Race, Loading, Restart };

struct Trace {
    std::vector<std::string> steps;
};
struct Marker {
    int id = 0;
};
// Never inserted by these tests, so an OptRes<Prepared> parameter comes up empty.
struct Prepared {
    bool ready = false;
};

// The string is copied into the returned system, which runs long after the caller's temporary is
// gone.
auto note(std::string s) {
    return [s](ResMut<Trace> t) { t->steps.push_back(s); };
}

Screen current(App& app) { return app.world().resource<State<Screen>>()->get(); }

// Only records the wish; current still gives the old value until an update has run.
void request(App& app, Screen s) { app.world().resource_mut<NextState<Screen>>()->set(s); }

class ScreenApp : public ::testing::Test {
protected:
    void SetUp() override {
        app.init_resource<Trace>();
        // Nothing is entered yet. Menu's enter systems run in the first update, so those added
        // below are in time for it.
        app.init_state(Screen::Menu);
        for (Screen s : {Screen::Menu, Screen::Race, Screen::Loading, Screen::Restart}) {
            std::string name = std::to_string(static_cast<int>(s));
            app.add_systems(OnEnter(s), note("enter " + name));
            app.add_systems(OnExit(s), note("exit " + name));
        }
    }
    std::vector<std::string> frame() {
        app.world().resource_mut<Trace>()->steps.clear();
        app.update();
        return app.world().resource<Trace>()->steps;
    }
    App app;
};

TEST_F(ScreenApp, NextStateAppliesBeforeTheNextFramesUpdate) {
    app.add_systems(Update, system(note("update menu")).run_if(in_state(Screen::Menu)),
                    system(note("update race")).run_if(in_state(Screen::Race)));
    // The initial value is entered without an exit, as there is no earlier state to leave.
    EXPECT_EQ(frame(), (std::vector<std::string>{"enter 0", "update menu"}));
    request(app, Screen::Race);
    EXPECT_EQ(frame(), (std::vector<std::string>{"exit 0", "enter 1", "update race"}));
    request(app, Screen::Race);  // already there: nothing runs
    EXPECT_EQ(frame(), (std::vector<std::string>{"update race"}));
    // A request for the current value is used up too; it does not stay behind for a later frame.
    EXPECT_FALSE(app.world().resource<NextState<Screen>>()->pending());
}

TEST_F(ScreenApp, ScopedEntitiesGoWhenTheirValueIsLeft) {
    World& w = app.world();
    app.update();
    Entity menu_root = w.spawn(Marker{1}, StateScoped<Screen>{Screen::Menu});
    // The child carries no StateScoped of its own and goes only because its parent does.
    Entity menu_child = w.spawn(Marker{2});
    w.set_parent(menu_child, menu_root);
    // Spawned while Menu is still current: entering Race leaves it alone, and only leaving Race
    // removes it.
    Entity race_thing = w.spawn(Marker{3}, StateScoped<Screen>{Screen::Race});
    Entity forever = w.spawn(Marker{4});
    bool saw_menu_root_on_exit = false;
    app.add_systems(OnExit(Screen::Menu), [&](Query<const Marker> q) {
        saw_menu_root_on_exit = q.contains(menu_root);
    });
    request(app, Screen::Race);
    app.update();
    EXPECT_TRUE(saw_menu_root_on_exit);  // exit systems still see the screen's entities
    EXPECT_FALSE(w.alive(menu_root));
    EXPECT_FALSE(w.alive(menu_child));
    EXPECT_TRUE(w.alive(race_thing));
    EXPECT_TRUE(w.alive(forever));
    request(app, Screen::Menu);
    app.update();
    EXPECT_FALSE(w.alive(race_thing));
    EXPECT_TRUE(w.alive(forever));
}

TEST_F(ScreenApp, RaceWithoutAPreparedCourseGoesBackToLoadingNextFrame) {
    // The race set-up finds nothing prepared: it asks for Loading from inside
    // OnEnter, after spawning some of the scene.
    Entity scene;
    // The request made here must outlast the transition it is made in. The first frame goes from 0
    // to 1 and stops with Race current and the scene alive; the second goes from 1 to 2 and
    // removes the scene. One frame thus makes one transition, even when an enter system asks for
    // another.
    app.add_systems(OnEnter(Screen::Race),
                    [&](Commands cmd, OptRes<Prepared> prepared, ResMut<NextState<Screen>> next) {
                        scene = cmd.spawn(Marker{9}, StateScoped<Screen>{Screen::Race}).id();
                        if (!prepared || !prepared->ready) next->set(Screen::Loading);
                    });
    app.update();
    request(app, Screen::Race);
    EXPECT_EQ(frame(), (std::vector<std::string>{"exit 0", "enter 1"}));
    EXPECT_EQ(current(app), Screen::Race);
    EXPECT_TRUE(app.world().alive(scene));
    EXPECT_EQ(frame(), (std::vector<std::string>{"exit 1", "enter 2"}));
    EXPECT_EQ(current(app), Screen::Loading);
    EXPECT_FALSE(app.world().alive(scene));
}

TEST_F(ScreenApp, RestartPassesOnToLoadingInTheNextFrame) {
    app.add_systems(OnEnter(Screen::Restart),
                    [](ResMut<NextState<Screen>> next) { next->set(Screen::Loading); });
    app.update();
    request(app, Screen::Restart);
    app.update();
    // Still Restart after a full update: the request from its enter system waits for the following
    // one.
    EXPECT_EQ(current(app), Screen::Restart);
    app.update();
    EXPECT_EQ(current(app), Screen::Loading);
}

TEST_F(ScreenApp, StateChangesAreVisibleToChangeDetection) {
    std::vector<bool> changed;
    app.add_systems(Update, [&](Res<State<Screen>> s) { changed.push_back(s.is_changed()); });
    app.update();
    app.update();
    request(app, Screen::Loading);
    app.update();
    app.update();
    // The new resource counts as changed in the first frame, then the switch to Loading in the
    // third. Quiet frames must not mark it.
    EXPECT_EQ(changed, (std::vector<bool>{true, false, true, false}));
}

TEST(StateInit, TheFirstValueCanBeChangedBeforeTheFirstFrame) {
    App app;
    app.init_resource<Trace>();
    app.init_state(Screen::Menu);
    // The second call replaces the starting value, so Menu is neither entered nor exited.
    app.init_state(Screen::Loading);
    app.add_systems(OnEnter(Screen::Loading), note("loading"));
    app.add_systems(OnEnter(Screen::Menu), note("menu"));
    app.update();
    EXPECT_EQ(app.world().resource<Trace>()->steps, (std::vector<std::string>{"loading"}));
}

}  // namespace
