/*
 * Checks how systems are ordered and gated inside a schedule, and how an App runs frames, delivers
 * events and ends. Most ordering tests register small systems that append a letter to a shared
 * Trace resource, run a frame through one_frame and compare the letters with the expected order.
 * The runs_before test questions a Schedule directly, without running any system. The later tests
 * cover event readers, the value returned by run, and the messages printed when a bad setup stops
 * the program.
 */
#include "engine/schedule.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/events.hpp"

namespace {

using namespace engine;

// Log that the systems of a test share. A system taking ResMut<Trace> stops the program if the
// resource is absent, so tests call init_resource before the first update.
struct Trace {
    std::vector<std::string> steps;
};

void sys_a(ResMut<Trace> t) { t->steps.push_back("a"); }
void sys_b(ResMut<Trace> t) { t->steps.push_back("b"); }
void sys_c(ResMut<Trace> t) { t->steps.push_back("c"); }
void sys_d(ResMut<Trace> t) { t->steps.push_back("d"); }
void sys_e(ResMut<Trace> t) { t->steps.push_back("e"); }

// A set can be an ordering target even with no members: the chain test puts sys_a before it while
// nothing has joined it.
const SystemSet late_set{"late"};

// Clearing first keeps earlier frames, and Startup systems that already ran, out of the result.
// The steps are returned by value, so the next call's clear does not touch them.
std::vector<std::string> one_frame(App& app) {
    app.world().resource_mut<Trace>()->steps.clear();
    app.update();
    return app.world().resource<Trace>()->steps;
}

TEST(Schedule, RegistrationOrderBentOnlyByConstraints) {
    App app;
    app.init_resource<Trace>();
    // Registered as a, b, e, c, d. At the start a and b wait for c, e waits for d through
    // late_set, and d waits for a, so c goes first. After that the earliest registered system that
    // is free runs: a, b, then d, which releases e.
    app.add_systems(Update, system(sys_a).after(sys_c), sys_b,
                    system(sys_e).in_set(late_set), system(sys_c).before(sys_b),
                    system(sys_d).before(late_set).after(sys_a));
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"c", "a", "b", "d", "e"}));
}

TEST(Schedule, ChainsRunInTheOrderWritten) {
    App app;
    app.init_resource<Trace>();
    // sys_d heads the chain but waits for sys_e, which is added in a later call, so constraints
    // reach across add_systems calls. sys_a and sys_e are the free ones, and sys_a was registered
    // first.
    app.add_systems(Update, chain(sys_d, sys_c, sys_b), sys_a);
    app.add_systems(Update, system(sys_e).before(sys_d));
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"a", "e", "d", "c", "b"}));
    // The constraints named lambdas cannot take part in, but chains can.
    App other;
    other.init_resource<Trace>();
    other.add_systems(Update, chain([](ResMut<Trace> t) { t->steps.push_back("x"); },
                                    [](ResMut<Trace> t) { t->steps.push_back("y"); }),
                      system(sys_a).before(late_set));
    EXPECT_EQ(one_frame(other), (std::vector<std::string>{"x", "y", "a"}));
}

TEST(Schedule, ConstraintsAgainstARepeatedSystemBindEveryCopy) {
    App app;
    app.init_resource<Trace>();
    // Captured by reference in both conditions, so flipping it between frames swaps which copy of
    // sys_b runs.
    bool first_on = true;
    // Each copy of sys_b keeps its own place and its own condition. With first_on true the copy
    // before sys_c runs, giving b, c, a; with it false the copy after sys_c runs, giving c, b, a.
    // A skipped copy does not hold sys_a back.
    app.add_systems(Update, system(sys_b).run_if([&](World&) { return first_on; }), sys_c,
                    system(sys_b).run_if([&](World&) { return !first_on; }),
                    system(sys_a).after(sys_b));
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"b", "c", "a"}));
    first_on = false;
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(Schedule, RunsBeforeFollowsConstraintsNotRegistration) {
    Schedule s;
    // ENGINE_SYSTEM makes the function's identifier the system's name, which is what runs_before
    // and order_names work with below.
    s.add(chain(ENGINE_SYSTEM(sys_a), ENGINE_SYSTEM(sys_b)));
    s.add(ENGINE_SYSTEM(sys_c).after(sys_b).in_set(late_set));
    s.add(ENGINE_SYSTEM(sys_d).after(late_set));
    s.add(ENGINE_SYSTEM(sys_e));
    struct Case {
        const char* first;
        const char* then;
        bool ordered;
    };
    // Only a path of constraints counts as ordered, not the position in the final order. An
    // unknown name answers false rather than failing.
    const Case cases[] = {
        {"sys_a", "sys_b", true},  {"sys_b", "sys_c", true},  {"sys_a", "sys_d", true},  // through b, c and the set
        {"sys_b", "sys_a", false}, {"sys_d", "sys_a", false}, {"sys_a", "sys_e", false},  // e only comes later
        {"sys_a", "missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " before " + c.then);
        EXPECT_EQ(s.runs_before(c.first, c.then), c.ordered);
    }
    EXPECT_EQ(s.order_names(), (std::vector<std::string>{"sys_a", "sys_b", "sys_c", "sys_d", "sys_e"}));
}

TEST(Schedule, RunConditionsOnGroups) {
    App app;
    app.init_resource<Trace>();
    bool on = false;
    // The condition covers both systems of the chain, while sys_c stands outside it and runs
    // either way.
    app.add_systems(Update, chain(sys_a, sys_b).run_if([&](World&) { return on; }), sys_c);
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"c"}));
    on = true;
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"a", "b", "c"}));
    // Systems may be added after frames have run; the next update picks them up. No int resource
    // is ever inserted, so sys_d is skipped and the negated condition lets sys_e run.
    app.add_systems(Update, system(sys_d).run_if(resource_exists<int>()),
                    system(sys_e).run_if(not_(resource_exists<int>())));
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"a", "b", "c", "e"}));
}

// The counter starts at zero and is kept between frames, so the step pushed is the number of runs
// so far of this one registration.
void count_runs(Local<int> runs, ResMut<Trace> t) {
    ++*runs;
    t->steps.push_back(std::to_string(*runs));
}

TEST(Schedule, LocalStateBelongsToOneRegistration) {
    App app;
    app.init_resource<Trace>();
    app.add_systems(Update, count_runs);
    app.add_systems(PostUpdate, count_runs);
    // This frame brings both counters to 1 and the next to 2. One counter shared by both
    // registrations would give "3" and "4" instead.
    app.update();
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"2", "2"}));
}

TEST(Schedule, FrameOrderAndStartupOnce) {
    App app;
    app.init_resource<Trace>();
    auto mark = [](const char* s) {
        return [s](ResMut<Trace> t) { t->steps.push_back(s); };
    };
    // Registered in an order unlike the expected one, so the result can come only from the frame's
    // own sequence.
    app.add_systems(Last, mark("last"));
    app.add_systems(PostRender, mark("post-render"));
    app.add_systems(PostUpdate, mark("post-update"));
    app.add_systems(Update, mark("update"));
    app.add_systems(PreUpdate, mark("pre-update"));
    app.add_systems(First, mark("first"));
    app.add_systems(Startup, mark("startup"));
    // Writes to the same trace as the systems, which places rendering between Last and PostRender.
    struct Backend final : RenderBackend {
        void render(World& w) override { w.resource_mut<Trace>()->steps.push_back("render"); }
    };
    app.set_render_backend(std::make_unique<Backend>());
    app.update();
    EXPECT_EQ(app.world().resource<Trace>()->steps,
              (std::vector<std::string>{"startup", "first", "pre-update", "update", "post-update",
                                        "last", "render", "post-render"}));
    // Startup ran in the first update, so a second frame opens with First.
    EXPECT_EQ(one_frame(app).front(), "first");
}

struct Ping {
    int n;
};

TEST(Events, EveryReaderSeesEachEventOnceWhicheverSideItRuns) {
    App app;
    app.add_event<Ping>();
    std::vector<int> early, late;
    int frame = 0;
    auto read_into = [](std::vector<int>& out) {
        return [&out](EventReader<Ping> r) {
            for (const Ping& p : r.read()) out.push_back(p.n);
        };
    };
    // The early reader runs before the writer, so it gets 10 in frame 2 and 20, 21 in frame 3,
    // while the late reader gets them in the frame they are sent. The frames after that would
    // expose an event delivered twice.
    app.add_systems(Update, chain(read_into(early),
                                  [&frame](EventWriter<Ping> w) {
                                      ++frame;
                                      if (frame <= 2) w.send({frame * 10});
                                      if (frame == 2) w.send({21});
                                  },
                                  read_into(late)));
    for (int i = 0; i < 5; ++i) app.update();
    EXPECT_EQ(early, (std::vector<int>{10, 20, 21}));
    EXPECT_EQ(late, (std::vector<int>{10, 20, 21}));
}

TEST(App, ExitEventEndsTheRunWithItsCode) {
    App app;
    int frames = 0;
    app.add_systems(Update, [&frames](EventWriter<AppExit> exit) {
        ++frames;
        if (frames == 3) {
            // Two exit events in one frame: run returns 4, not 0, and no fourth frame starts.
            exit.send({0});
            exit.send({4});
        }
    });
    EXPECT_EQ(app.run(), 4);
    EXPECT_EQ(frames, 3);

    // A custom runner takes over the loop, and its return value becomes the result of run.
    App custom;
    custom.set_runner([](App& a) {
        a.update();
        return 9;
    });
    EXPECT_EQ(custom.run(), 9);
}

using ScheduleDeathTest = ::testing::Test;

TEST_F(ScheduleDeathTest, ACycleOrAMissingResourceStopsTheProgram) {
    // The threadsafe style runs the test binary anew for the child process instead of carrying on
    // from a bare fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            App app;
            app.init_resource<Trace>();
            app.add_systems(Update, ENGINE_SYSTEM(sys_a).after(sys_b),
                            ENGINE_SYSTEM(sys_b).after(sys_a));
            app.update();
        },
        "cycle among: sys_a, sys_b");
    // Trace is left out on purpose here. The .* in the pattern leaves room for whatever qualifies
    // the type's name.
    EXPECT_DEATH(
        {
            App app;
            app.add_systems(Update, ENGINE_SYSTEM(sys_a));
            app.update();
        },
        "sys_a needs resource .*Trace");
}

}  // namespace
