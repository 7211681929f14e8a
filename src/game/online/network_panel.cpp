/*
 * Builds the menu's multiplayer status panel and turns its keys and clicks into changes of the
 * connection. handle_network_buttons gathers one frame's input into a NetworkPanelInput and hands
 * it to step_network_buttons, which changes the shared NetworkClient and answers whether the
 * panels own the menu keys. On a yes the handler consumes Enter, Escape and Space, so a later
 * reader of the same keys does not act on them again. leave_room_on_race_exit covers the other
 * direction, from a race back to the room list.
 */
#include "game/online/network_panel.hpp"

#include "engine/state.hpp"
#include "engine/text.hpp"
#include "engine/ui_node.hpp"
#include "game/online/lobby.hpp"
#include "game/online/rooms.hpp"
#include "game/widgets/menu_button.hpp"
#include "game/widgets/menu_keys.hpp"
#include "network/client_step.hpp"

namespace dunevar::game {

namespace {

constexpr engine::Color panel_background = engine::Color::srgba(0.03f, 0.05f, 0.10f, 0.92f);
const MenuButtonStyle button_style{engine::UiRect::px(14.0f, 14.0f, 8.0f, 8.0f),
                                   engine::Color::srgb(0.13f, 0.20f, 0.33f), 18.0f};

// The transport is told to disconnect while the session still exists, because the reset destroys
// both. Without a connection this does nothing, so callers need not check first.
void end_connection(NetworkClient& client) {
    if (!client.connection) return;
    client.connection->session.transport.disconnect("disconnected by the player");
    client.connection.reset();
}

}  // namespace

void spawn_network_panel(engine::Commands& commands, Screen scope) {
    spawn_lobby_contents(commands);
    spawn_room_browser_panel(commands);

    engine::UiNode root;
    root.position_type = engine::PositionType::Absolute;
    root.right = engine::Val::px(40.0f);
    root.top = engine::Val::px(580.0f);
    root.width = engine::Val::px(560.0f);
    root.padding = engine::UiRect::all(engine::Val::px(10.0f));
    root.flex_direction = engine::FlexDirection::Column;
    root.row_gap = engine::Val::px(8.0f);
    commands
        .spawn(root, engine::BackgroundColor{panel_background}, engine::StateScoped<Screen>{scope})
        .with_children([](engine::ChildBuilder& panel) {
            // The text starts empty; NetworkText is the marker by which run_multiplayer_client
            // finds it to write the status line.
            panel.spawn(engine::UiNode{}, engine::Text(), engine::TextFont{{}, 18.0f}, engine::TextColor{engine::Color::white()},
                        NetworkText{});
            engine::UiNode row;
            row.column_gap = engine::Val::px(18.0f);
            panel.spawn(row).with_children([](engine::ChildBuilder& buttons) {
                spawn_menu_button(buttons, "Join multiplayer  [J]", button_style, NetworkButton::Join);
                spawn_menu_button(buttons, "Disconnect", button_style, NetworkButton::Disconnect);
            });
        });
}

// The order of the tests matters: a pending connect attempt counts even while there is no
// connection yet. A connected client without a room owns the keys, whereas one that has a room but
// no lobby state does not.
bool network_panel_active(const NetworkClient& client) {
    if (client.connect_result) return true;
    if (!client.connection) return false;
    const network::ClientSession& s = client.connection->session;
    if (!s.room) return true;
    return s.lobby && !s.lobby->launched;
}

bool step_network_buttons(NetworkClient& client, const NetworkPanelInput& input, bool settings_open,
                          const world::CarEntry* car, const ServerEndpoint& endpoint) {
    // The flag is stored before the settings check, so it stays current even while open settings
    // keep the buttons from acting.
    client.panel_active = network_panel_active(client);
    if (settings_open) return false;
    // Escape disconnects here only while an attempt is running; with an established connection it
    // has no effect in this function.
    const bool disconnect = input.disconnect || (input.escape && client.connect_result.has_value());
    if (disconnect) {
        // Dropping the resume room and the reconnecting flag as well makes the disconnect final,
        // since a leftover of either would still describe a room to rejoin.
        client.resume.reset();
        client.reconnecting = false;
        // A running connect thread's answer is abandoned with its channel.
        client.connect_result.reset();
        end_connection(client);
        client.status = "Disconnected.";
        client.launched = false;
        // After the reset network_panel_active would already say false, but the key that caused
        // the disconnect must still be consumed this frame. The next step computes the flag
        // afresh.
        client.panel_active = true;
    } else if (input.join) {
        // The menu keeps the car index inside the catalogue; without a car there is nothing to join with.
        if (car) spawn_connect_thread(client, *car, endpoint);
        client.panel_active = true;
    }
    return client.panel_active;
}

void handle_network_buttons(engine::ResMut<NetworkClient> client, engine::Res<GameContent> content,
                            engine::Res<RaceRequest> request, engine::OptRes<GameSettings> settings,
                            engine::OptRes<ServerEndpoint> endpoint,
                            engine::OptResMut<engine::ButtonInput<engine::KeyCode>> keys,
                            engine::OptResMut<engine::Gamepads> pads,
                            engine::Query<engine::Ref<engine::Interaction>, const NetworkButton> buttons) {
    MenuKeys k{keys ? &keys.bypass_change_detection() : nullptr, pads ? &pads.bypass_change_detection() : nullptr};
    NetworkPanelInput input;
    input.join = k.just_pressed(engine::KeyCode::KeyJ);
    input.escape = k.just_pressed(engine::KeyCode::Escape, engine::GamepadButton::Select);
    for (auto [interaction, kind] : buttons) {
        if (!clicked(interaction)) continue;
        (kind == NetworkButton::Join ? input.join : input.disconnect) = true;
    }
    // An index past the catalogue gives a null car, with which a join starts no attempt.
    const world::CarEntry* car = request->car < content->cars.size() ? &content->cars[request->car] : nullptr;
    // Built once, on the first call, and kept for the rest of the run; a ServerEndpoint resource
    // takes precedence over it.
    static const ServerEndpoint builtin = builtin_server_endpoint();
    const bool settings_open = settings && settings->panel_open;
    if (!step_network_buttons(*client, input, settings_open, car, endpoint ? *endpoint : builtin)) return;
    for (engine::KeyCode key : {engine::KeyCode::Enter, engine::KeyCode::Escape, engine::KeyCode::Space}) {
        k.consume(key);
    }
}

void leave_room_on_race_exit(engine::ResMut<NetworkClient> client) {
    NetworkClient& c = *client;
    // Only a launched lobby is left. During a reconnect the room is kept, because leaving the race
    // screen is then not the player's choice to quit the room.
    if (!c.reconnecting && c.connection && c.connection->session.lobby && c.connection->session.lobby->launched) {
        c.connection->browsing = true;
        (void)network::send_browse_rooms(c.connection->session);
    }
    // Cleared on each exit from the race, also when no room was left.
    c.launched = false;
}

}  // namespace dunevar::game
