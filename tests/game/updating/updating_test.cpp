// The updater status line: when the check starts, what each worker message
// shows and for how long, and installing a staged update only in the menu
// while offline.

#include <gtest/gtest.h>

#include "engine/state.hpp"
#include "game/game_test_app.hpp"
#include "game/updating/updating.hpp"
#include "network/transport.hpp"
#include "platform/files.hpp"

namespace {

using namespace dunevar::game;
namespace update = dunevar::update;

// The option must match a whole argument: the longer "--no-update-once-more" does not stop the
// check. The first argument is compared like the others, so the option blocks the check even in
// the place of the program path.
TEST(UpdateCheck, StartsUnlessAScreenshotRunOrTheOptionForbidsIt) {
    struct Case {
        const char* name;
        bool shot;
        std::vector<std::string> args;
        bool starts;
    };
    const Case cases[] = {
        {"plain", false, {"dunevar"}, true},
        {"screenshot run", true, {"dunevar"}, false},
        {"option", false, {"dunevar", "--connect", "--no-update-once"}, false},
        {"option as the program path", false, {"--no-update-once"}, false},
        {"longer argument", false, {"dunevar", "--no-update-once-more"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int workers = 0;
        UpdateLauncher launcher;
        launcher.start_worker = [&workers](base::Sender<update::UpdateMessage>) { ++workers; };
        const UpdaterStatus status = begin_update_check(c.shot, c.args, launcher);
        EXPECT_EQ(workers, c.starts ? 1 : 0);
        EXPECT_EQ(status.receiver.has_value(), c.starts);
        EXPECT_EQ(status.text, c.starts ? "Checking for updates..." : "");
        EXPECT_EQ(status.sticky, c.starts);
        // The checking line has no end time; being sticky keeps it up until an answer replaces it.
        EXPECT_FALSE(status.hide_at);
    }
}

// A game app whose update worker is the test: it keeps the sending end and
// records the applier's launches.
struct UpdaterRig {
    // Declared first, so it already captures while the app is built. Members are destroyed in
    // reverse order: the clock goes before the app it refers to, and the app before the log.
    game_test::LogCapture log;
    // The launcher with its callbacks is moved into the app, so rig and callbacks share these
    // values through shared_ptr. The optional is empty until the worker is started.
    std::shared_ptr<std::optional<base::Sender<update::UpdateMessage>>> sender =
        std::make_shared<std::optional<base::Sender<update::UpdateMessage>>>();
    std::shared_ptr<std::vector<std::string>> launches = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<bool> applier_fails = std::make_shared<bool>(false);
    std::unique_ptr<engine::App> app;
    std::unique_ptr<game_test::ManualClock> clock;

    // The launcher has to be in the world before the first update, because that update begins the
    // check and fills the sender. After the constructor the status line is already up and send()
    // can be used.
    UpdaterRig() {
        GameSetup setup;
        setup.args = {"dunevar"};
        app = game_test::make_game_app(std::move(setup));
        UpdateLauncher launcher;
        launcher.start_worker = [s = sender](base::Sender<update::UpdateMessage> tx) { s->emplace(std::move(tx)); };
        launcher.start_applier = [l = launches, fails = applier_fails](const std::filesystem::path& job) -> base::Status {
            // The launch is recorded before the failure is returned, so failed attempts count as
            // well.
            l->push_back(platform::path_text(job));
            if (*fails) return base::fail("copying apply-update.exe: disk full");
            return {};
        };
        app->insert_resource(std::move(launcher));
        clock = std::make_unique<game_test::ManualClock>(*app);
        app->update();
    }
    // Returns false once the receiving end is gone. The sender must have been filled, which the
    // constructor's update does.
    bool send(update::UpdateMessage m) { return (*sender)->send(std::move(m)); }
    void frame(double seconds = 0.0) {
        clock->advance(seconds);
        app->update();
    }
    // A screen change is only requested by set(); the update that follows carries it out.
    void go_to(Screen screen) {
        app->world().resource_mut<engine::NextState<Screen>>()->set(screen);
        app->update();
    }
    const UpdaterStatus& status() { return *app->world().resource<UpdaterStatus>(); }
    // The overlay's text and whether it is visible.
    std::pair<std::string, bool> line() { return game_test::overlay_of<UpdateText>(app->world()); }
};

TEST(UpdaterStatusLine, ShowsTheCheckAndItsProgressUntilTheAnswer) {
    UpdaterRig rig;
    EXPECT_EQ(rig.line(), std::make_pair(std::string("Checking for updates..."), true));
    ASSERT_TRUE(rig.send(update::StatusMessage{"Downloading DUNEVAR 2026.11.01-r1: 40%"}));
    rig.frame(0.5);
    EXPECT_EQ(rig.line(), std::make_pair(std::string("Downloading DUNEVAR 2026.11.01-r1: 40%"), true));

    // This answer ends the check. The text is replaced but hidden, and the receiver is dropped,
    // which is why the late message below cannot be delivered.
    ASSERT_TRUE(rig.send(update::UpToDate{}));
    rig.frame(0.5);
    EXPECT_EQ(rig.line(), std::make_pair(std::string("Up to date"), false));  // set but never shown
    EXPECT_FALSE(rig.status().receiver);
    EXPECT_FALSE(rig.send(update::StatusMessage{"late"}));  // the game no longer listens
    EXPECT_EQ(rig.log.count_containing("dunevar::game::updating: Updater: build 2026.10.13-r27 is current."), 1u);
}

TEST(UpdaterStatusLine, AFailureShowsForFiveSeconds) {
    UpdaterRig rig;
    // Moving the time to 10 first shows that the five seconds count from the failure and not from
    // the start of the game.
    rig.frame(10.0);
    ASSERT_TRUE(rig.send(update::Failed{"fetching the manifest: timed out"}));
    rig.frame(0.0);
    EXPECT_EQ(rig.line(), std::make_pair(std::string("Update check unavailable. Playing the current version."), true));
    // The cause goes to the log, while the player sees a general sentence.
    EXPECT_EQ(rig.log.count_containing("Updater: keeping current build: fetching the manifest: timed out"), 1u);
    rig.frame(4.9);
    EXPECT_TRUE(rig.line().second);
    // The end is inclusive: the line is still up at 14.9 and gone at exactly 15.0.
    rig.frame(0.1);  // now 15.0
    EXPECT_FALSE(rig.line().second);
}

TEST(UpdaterStatusLine, AStagedUpdateInstallsInTheMenuWhenOffline) {
    UpdaterRig rig;
    ASSERT_TRUE(rig.send(update::Ready{"/settings/updates/9/job.json"}));
    // One frame takes the message, starts the applier with the job path and asks the app to exit
    // with code 0, since menu and offline already hold.
    rig.frame();
    EXPECT_EQ(*rig.launches, std::vector<std::string>{"/settings/updates/9/job.json"});
    EXPECT_EQ(rig.line(), std::make_pair(std::string("Installing update and restarting..."), true));
    EXPECT_EQ(rig.app->exit_code(), std::optional<int>(0));
    EXPECT_EQ(rig.log.count_containing("Updater: signed update verified; waiting for the menu."), 1u);
}

TEST(UpdaterStatusLine, AStagedUpdateWaitsForTheMenuAndForTheConnectionToEnd) {
    UpdaterRig rig;
    // Leaving the menu before the message arrives keeps the update staged.
    rig.go_to(Screen::Race);
    ASSERT_TRUE(rig.send(update::Ready{"job.json"}));
    rig.frame();
    EXPECT_EQ(rig.line(), std::make_pair(std::string("Update ready; it will install when you return to the menu."), true));
    EXPECT_TRUE(rig.launches->empty());

    {
        // The block ends the mutable access to the resource before the app is updated again. The
        // connection needs a session over a bound transport but no server.
        auto client = rig.app->world().resource_mut<NetworkClient>();
        auto transport = dunevar::network::ClientTransport::bind();
        ASSERT_TRUE(transport.ok());
        client->connection.emplace(dunevar::network::ClientSession(std::move(transport).value()));
    }
    rig.go_to(Screen::Menu);
    rig.frame();
    EXPECT_TRUE(rig.launches->empty());  // connected: still waiting
    // Nothing else changes here, so the connection alone was holding the installation back.
    rig.app->world().resource_mut<NetworkClient>()->connection.reset();
    rig.frame();
    EXPECT_EQ(rig.launches->size(), 1u);
    EXPECT_EQ(rig.app->exit_code(), std::optional<int>(0));
}

TEST(UpdaterStatusLine, AFailedLaunchIsReportedOnceAndTheGameGoesOn) {
    UpdaterRig rig;
    *rig.applier_fails = true;
    ASSERT_TRUE(rig.send(update::Ready{"job.json"}));
    rig.frame();
    EXPECT_EQ(rig.line(), std::make_pair(std::string("Update could not be installed. Playing the current version."), true));
    EXPECT_EQ(rig.log.count_containing("Updater helper failed: copying apply-update.exe: disk full"), 1u);
    EXPECT_FALSE(rig.app->exit_code());
    // Ten frames of 0.6 s make 6 s, longer than the message stays. The staged job must not be
    // tried again although menu and offline still hold.
    for (int i = 0; i < 10; ++i) rig.frame(0.6);
    EXPECT_EQ(rig.launches->size(), 1u);  // at most once per run
    EXPECT_FALSE(rig.line().second);
}

}  // namespace
