// The menu's multiplayer status panel: when the panels own the menu keys,
// join and disconnect by key and button, the settings panel's precedence,
// and leaving the room when an online race is quit.
#include "game/online/network_panel.hpp"

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/schedule.hpp"
#include "engine/state.hpp"
#include "game/common/settings.hpp"
#include "game/online/lobby.hpp"
#include "game/online/rooms.hpp"
#include "menu_rig.hpp"

namespace {

using namespace dunevar;
using engine::KeyCode;
using game_test::lobby_of;
using game_test::MenuRig;
namespace client = network::client;
using Messages = std::vector<network::ClientMessage>;

engine::Entity button(MenuRig& rig, game::NetworkButton kind) {
    return rig.find<game::NetworkButton>([kind](game::NetworkButton b) { return b == kind; });
}

TEST(NetworkPanel, PanelsOwnTheMenuKeysWhileConnectingBrowsingOrInALobby) {
    struct Case {
        const char* name;
        void (*prepare)(MenuRig&);
        bool active;
    };
    const Case cases[] = {
        {"idle", [](MenuRig&) {}, false},
        {"connecting",
         [](MenuRig& r) { r.client().connect_result.emplace(base::channel<network::ConnectOutcome>().second); },
         true},
        {"connected outside a room", [](MenuRig& r) { r.connect(); }, true},
        {"in a lobby", [](MenuRig& r) { r.join_lobby(0, lobby_of({0}, {}, 0)); }, true},
        {"in a room without a lobby",
         [](MenuRig& r) {
             r.join_lobby(0, lobby_of({0}, {}, 0)).session.lobby.reset();
         },
         false},
        {"in a room whose race runs",
         [](MenuRig& r) { r.join_lobby(0, lobby_of({0}, {}, 0)).session.lobby->launched = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRig rig;
        c.prepare(rig);
        EXPECT_EQ(game::network_panel_active(rig.client()), c.active);
    }
}

TEST(NetworkPanel, JoinConnectsOnceAndDisconnectEndsEveryState) {
    MenuRig rig;
    const engine::Entity status = rig.all<game::NetworkText>().at(0);
    EXPECT_EQ(rig.text(status), "Server: " + rig.server_address() + "\nChoose your car, then join multiplayer.");

    rig.press(KeyCode::KeyJ);
    EXPECT_TRUE(rig.client().connect_result);
    EXPECT_TRUE(rig.client().panel_active);
    EXPECT_EQ(rig.client().status, "Connecting to " + rig.server_address() + "\u2026");

    // Esc while connecting abandons the attempt. The connect thread answers as
    // soon as its socket is open, which may be before the next frame takes the
    // answer; an attempt whose answer the test holds back is still under way
    // in the Esc frame, and the answer that comes after Esc goes nowhere.
    auto [answer, attempt] = base::channel<network::ConnectOutcome>();
    rig.client().connect_result.emplace(std::move(attempt));
    rig.press(KeyCode::Escape);
    EXPECT_FALSE(rig.client().connect_result);
    EXPECT_EQ(rig.client().status, "Disconnected.");
    EXPECT_TRUE(rig.client().panel_active);
    EXPECT_FALSE(answer.send(network::connect_failure("too late")));
    rig.frame();
    EXPECT_FALSE(rig.client().panel_active);

    // The join button connects to the server; pressing it again does nothing.
    rig.click(button(rig, game::NetworkButton::Join));
    rig.wait_for_connect();
    ASSERT_TRUE(rig.client().connected());
    const std::string connected_status = rig.client().status;
    rig.press(KeyCode::KeyJ);
    EXPECT_FALSE(rig.client().connect_result);
    EXPECT_EQ(rig.client().status, connected_status);

    // The disconnect button in a room forgets the room to resume.
    rig.client().resume = game::ResumeTarget{4, "Ana"};
    rig.client().reconnecting = true;
    rig.client().launched = true;
    rig.click(button(rig, game::NetworkButton::Disconnect));
    EXPECT_FALSE(rig.client().connected());
    EXPECT_FALSE(rig.client().resume);
    EXPECT_FALSE(rig.client().reconnecting);
    EXPECT_FALSE(rig.client().launched);
    EXPECT_EQ(rig.client().status, "Disconnected.");

    // With nothing to end it still says so.
    rig.client().status = "x";
    rig.click(button(rig, game::NetworkButton::Disconnect));
    EXPECT_EQ(rig.client().status, "Disconnected.");
}

TEST(NetworkPanel, OpenSettingsPanelStopsJoinAndButtons) {
    MenuRig rig;
    rig.world().resource_mut<game::GameSettings>()->panel_open = true;
    rig.press(KeyCode::KeyJ);
    rig.click(button(rig, game::NetworkButton::Join));
    EXPECT_FALSE(rig.client().connect_result);
    EXPECT_FALSE(rig.client().panel_active);

    // An attempt under way is not abandoned while the panel is open. (Online
    // the settings panel closes before the buttons are read.)
    auto [answer, attempt] = base::channel<network::ConnectOutcome>();
    rig.client().connect_result.emplace(std::move(attempt));
    rig.client().status = "kept";
    rig.click(button(rig, game::NetworkButton::Disconnect));
    EXPECT_TRUE(rig.client().connect_result);
    EXPECT_EQ(rig.client().status, "kept");
    EXPECT_TRUE(rig.client().panel_active);  // still worked out every frame
}

TEST(NetworkPanel, TheFrameThatOpensTheSettingsPanelDoesNotJoin) {
    MenuRig rig;
    rig.keys().press(KeyCode::F1);
    rig.keys().press(KeyCode::KeyJ);
    rig.frame();
    EXPECT_TRUE(rig.world().resource<game::GameSettings>()->panel_open);
    EXPECT_FALSE(rig.client().connect_result) << "J in the same frame as F1";
}

// Which of Enter, Esc and Space are still unhandled after the status
// panel's system, in an app of that system alone.
struct KeysLeft {
    bool enter = false, escape = false, space = false;
};
void read_keys_left(engine::Res<engine::ButtonInput<KeyCode>> keys, engine::ResMut<KeysLeft> left) {
    left->enter = keys->just_pressed(KeyCode::Enter);
    left->escape = keys->just_pressed(KeyCode::Escape);
    left->space = keys->just_pressed(KeyCode::Space);
}

TEST(NetworkPanel, ActivePanelsMarkEnterEscAndSpaceHandled) {
    for (bool connecting : {false, true}) {
        SCOPED_TRACE(connecting);
        engine::App app;
        game::GameContent content = game_test::menu_content();
        app.insert_resource(std::move(content));
        app.insert_resource(game::RaceRequest{});
        app.insert_resource(game::ServerEndpoint{});  // no address: an attempt fails at once, off the network
        game::NetworkClient client;
        std::optional<base::Sender<network::ConnectOutcome>> sender;
        if (connecting) {
            auto [tx, rx] = base::channel<network::ConnectOutcome>();
            sender.emplace(std::move(tx));
            client.connect_result.emplace(std::move(rx));
        }
        app.insert_resource(std::move(client));
        app.insert_resource(KeysLeft{});
        engine::ButtonInput<KeyCode> keys;
        keys.press(KeyCode::Enter);
        keys.press(KeyCode::Space);
        keys.press(KeyCode::KeyJ);
        if (!connecting) keys.press(KeyCode::Escape);
        app.insert_resource(std::move(keys));
        app.add_systems(engine::Update, engine::chain(ENGINE_SYSTEM(game::handle_network_buttons),
                                                      ENGINE_SYSTEM(read_keys_left)));
        app.update();
        const KeysLeft& left = *app.world().resource<KeysLeft>();
        // Idle, Esc is the menu's; J starts a connection, which makes the panel take the keys.
        EXPECT_FALSE(left.enter);
        EXPECT_FALSE(left.space);
        EXPECT_FALSE(left.escape);
        EXPECT_TRUE(app.world().resource<game::NetworkClient>()->panel_active);
        app.world().resource_mut<game::NetworkClient>()->connect_result.reset();
    }

    // Idle, without J: nothing is taken.
    engine::App app;
    app.insert_resource(game_test::menu_content());
    app.insert_resource(game::RaceRequest{});
    app.insert_resource(game::ServerEndpoint{});
    app.insert_resource(game::NetworkClient{});
    app.insert_resource(KeysLeft{});
    engine::ButtonInput<KeyCode> keys;
    keys.press(KeyCode::Escape);
    keys.press(KeyCode::Enter);
    app.insert_resource(std::move(keys));
    app.add_systems(engine::Update,
                    engine::chain(ENGINE_SYSTEM(game::handle_network_buttons), ENGINE_SYSTEM(read_keys_left)));
    app.update();
    EXPECT_TRUE(app.world().resource<KeysLeft>()->escape);
    EXPECT_TRUE(app.world().resource<KeysLeft>()->enter);
    EXPECT_FALSE(app.world().resource<game::NetworkClient>()->panel_active);
    EXPECT_EQ(app.world().resource<game::NetworkClient>()->status, game::initial_network_status);
}

// Leaving the race screen: quitting a running online race asks for the room
// browser; a race the server ended, or a reconnect, sends nothing.
TEST(NetworkPanel, QuittingAnOnlineRaceGoesBackToTheRoomBrowser) {
    struct Case {
        const char* name;
        bool lobby_launched;
        bool reconnecting;
        Messages expected;
    };
    const Case cases[] = {
        {"quit a running race", true, false, {client::BrowseRooms{}}},
        {"the server returned the room to its lobby", false, false, {}},
        {"reconnecting", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRig rig;
        game::ServerConnection& conn = rig.join_lobby(0, lobby_of({0}, {true}, 0));
        conn.session.lobby->launched = true;
        rig.client().launched = true;
        auto& next = *rig.world().resource_mut<engine::NextState<game::Screen>>();
        next.set(game::Screen::Race);
        rig.frame();
        conn.session.lobby->launched = c.lobby_launched;
        rig.client().reconnecting = c.reconnecting;
        rig.client().launched = true;
        rig.world().resource_mut<engine::NextState<game::Screen>>()->set(game::Screen::Menu);
        rig.frame();
        EXPECT_FALSE(rig.client().launched);
        EXPECT_EQ(conn.browsing, !c.expected.empty());
        EXPECT_EQ(rig.sent(), c.expected);
    }
}

TEST(NetworkPanel, SpawnsTheThreePanelsForTheMenu) {
    MenuRig rig;
    EXPECT_EQ(rig.all<game::LobbyPanel>().size(), 1u);
    EXPECT_EQ(rig.all<game::rooms::Panel>().size(), 1u);
    EXPECT_EQ(rig.all<game::NetworkText>().size(), 1u);
    EXPECT_EQ(rig.all<game::NetworkButton>().size(), 2u);
    EXPECT_EQ(rig.all<game::LobbyButton>().size(), 4u);
    EXPECT_EQ(rig.all<game::rooms::Action>().size(), 11u);
    rig.world().resource_mut<engine::NextState<game::Screen>>()->set(game::Screen::Race);
    rig.frame();
    EXPECT_TRUE(rig.all<game::LobbyPanel>().empty());
    EXPECT_TRUE(rig.all<game::NetworkText>().empty());
    rig.world().resource_mut<engine::NextState<game::Screen>>()->set(game::Screen::Menu);
    rig.frame();
    EXPECT_EQ(rig.all<game::LobbyPanel>().size(), 1u);
    EXPECT_EQ(rig.all<game::NetworkText>().size(), 1u);
}

}  // namespace
