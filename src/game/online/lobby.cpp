/*
 * Runs the multiplayer lobby panel: it reads keys, gamepad and buttons, sends requests to the
 * server and redraws the text from the client's session. handle_lobby_input folds one frame's
 * input into LobbyActions, and step_lobby_input turns those into rule changes, ready, launch,
 * browse or disconnect. Rule edits are made on copies and sent, while update_lobby_text draws what
 * the session holds. The selected row number ties the two halves together, so change_rule's cases
 * and the order of lobby_rule_lines must agree on it. in_lobby decides both whether input is taken
 * and whether the panel shows.
 */
#include "game/online/lobby.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "base/arith.hpp"
#include "base/text.hpp"
#include "engine/ui_node.hpp"
#include "engine/state.hpp"
#include "game/widgets/menu_button.hpp"
#include "game/widgets/menu_keys.hpp"
#include "game/online/player_tags.hpp"
#include "game/common/screen.hpp"
#include "network/client_step.hpp"
#include "race/race_config.hpp"

namespace dunevar::game {

namespace {

using engine::KeyCode;
using engine::GamepadButton;
namespace lap_rule = network::lap_rule;

constexpr engine::Color panel_background = engine::Color::srgb(0.015f, 0.025f, 0.065f);
constexpr engine::Color title_colour = engine::Color::srgb(1.0f, 0.82f, 0.3f);
const MenuButtonStyle button_style{engine::UiRect::px(18.0f, 18.0f, 12.0f, 12.0f),
                                   engine::Color::srgb(0.13f, 0.22f, 0.38f), 20.0f};

// Courses 16 to 19 are arenas, which a room cannot race.
bool arena_course(std::uint64_t course) { return course >= 16 && course <= 19; }

// The rows whose value keeps stepping while Left or Right is held.
bool repeating_row(std::uint64_t row) { return row == 1 || row == 4 || row == 5 || row == 6; }

// The lobby is tested first because a session may not have one yet; until it does, everyone counts
// as a guest.
bool is_host(const network::ClientSession& s) { return s.lobby && s.lobby->host == s.slot; }

bool infinite(const network::LapRule& laps) { return std::holds_alternative<lap_rule::Infinite>(laps); }

const char* on_off(bool v) { return v ? "ON" : "OFF"; }

const char* star_target_label(network::StarTarget t) {
    switch (t) {
        case network::StarTarget::Off: return "Off";
        case network::StarTarget::Everyone: return "Everyone";
        case network::StarTarget::Humans: return "Only humans";
        case network::StarTarget::Ai: return "Only AI";
        case network::StarTarget::Host: return "Only host";
    }
    // Reached by a value that no case names, so the caller still gets printable text.
    return "Off";
}

const char* difficulty_label(network::AiDifficulty d) {
    switch (d) {
        case network::AiDifficulty::Easy: return "Easy";
        case network::AiDifficulty::Normal: return "Normal";
        case network::AiDifficulty::Hard: return "Hard";
        case network::AiDifficulty::Expert: return "Expert";
    }
    // As with the star target, a value without a case still yields a label.
    return "Normal";
}

// Track default is 0, a count its laps, infinite 100.
network::LapRule step_laps(const network::LapRule& laps, std::int32_t steps) {
    std::int64_t n = 0;
    if (const auto* count = std::get_if<lap_rule::Count>(&laps)) n = count->laps;
    if (infinite(laps)) n = 100;
    // The Euclidean remainder keeps negative sums in 0 to 100 too, so the values form a ring: one
    // step left from the track default is -1, which becomes 100, infinite; two steps right from 99
    // laps is 101, which becomes 0, the track default.
    n = base::rem_euclid<std::int64_t>(n + steps, 101);
    if (n == 0) return lap_rule::TrackDefault{};
    if (n == 100) return lap_rule::Infinite{};
    return lap_rule::Count{static_cast<std::uint32_t>(n)};
}

// course_count must not be zero, since the remainder divides by it; change_rule returns early in
// that case. The first remainder also brings a course from beyond the end of the list back into
// range before stepping.
std::uint64_t step_course(std::uint64_t course, std::int32_t steps, std::size_t course_count) {
    const auto n = static_cast<std::int64_t>(course_count);
    auto next = [&](std::uint64_t c) {
        const auto from = static_cast<std::int64_t>(c % course_count);
        return static_cast<std::uint64_t>(base::rem_euclid<std::int64_t>(from + steps, n));
    };
    // With 24 courses, a step of 1 from 15 gives 16 and the loop walks on through 17, 18 and 19 to
    // 20; a step of 5 from 12 gives 17, then 22.
    std::uint64_t c = next(course);
    // A step that lands on the arenas steps on past them; bounded, since a
    // step of a whole lap of the list would land there again for ever.
    for (std::size_t guard = 0; arena_course(c) && guard < course_count; ++guard) c = next(c);
    return c;
}

// The host's change of the selected row; sends the new rules.
void change_rule(network::ClientSession& s, const ServerConnection& c, std::uint64_t row, std::int32_t steps,
                 std::size_t course_count) {
    // The caller must know that the lobby exists. One message carries the whole rule set, so every
    // value is gathered first, a case alters its own, and the others go out as the session and
    // connection hold them.
    const network::RaceConfig& config = s.lobby->config;
    network::LobbyOptions options{config.course, config.speed, config.ai, config.road_lock, config.drift, config.stunt};
    network::LapRule laps = s.laps;
    network::StarTarget target = c.star_target;
    switch (row) {
        case 0:
            if (course_count == 0) return;
            options.course = step_course(options.course, steps, course_count);
            break;
        // Clamped rows stop at their ends instead of wrapping: at 19950 a step right gives 20000,
        // and another leaves it there.
        case 1: options.speed = std::clamp(options.speed + 100.0f * static_cast<float>(steps), 200.0f, 20000.0f); break;
        // A toggle flips for either direction, which works because the caller never passes zero
        // steps.
        case 2: options.ai = !options.ai; break;
        case 3: options.road_lock = !options.road_lock; break;
        case 4: options.drift = std::clamp(options.drift + 0.25f * static_cast<float>(steps), 0.0f, 1.5f); break;
        case 5: options.stunt = std::clamp(options.stunt + 0.25f * static_cast<float>(steps), 0.0f, 2.0f); break;
        case 6: laps = step_laps(laps, steps); break;
        case 7:
            // The star target can change only under infinite laps. The send at the end forces it
            // to Off for any other lap rule, so leaving infinite laps through row 6 drops the star
            // as well.
            if (!infinite(laps)) return;
            target = race::cycle_star_target(target, steps, true);
            break;
        // Difficulty travels in a message of its own, so this case returns without sending the
        // rule set. The remainder keeps the level in 0 to 3: a step left from 0 gives 3.
        case 8: {
            const auto level = base::rem_euclid<std::int32_t>(static_cast<std::int32_t>(s.ai_difficulty) + steps, 4);
            (void)network::send_configure_ai(s, static_cast<network::AiDifficulty>(level));
            return;
        }
        default: return;
    }
    (void)network::send_configure_stars(s, options, laps, infinite(laps) ? target : network::StarTarget::Off);
}

engine::UiNode column(float gap) {
    engine::UiNode n;
    n.flex_direction = engine::FlexDirection::Column;
    n.row_gap = engine::Val::px(gap);
    return n;
}

}  // namespace

// Each test guards the dereference after it. Once the lobby is marked launched this turns false,
// which stops handle_lobby_input and makes update_lobby_text hide the panel.
bool in_lobby(const NetworkClient& client) {
    return client.connection && client.connection->session.lobby && !client.connection->session.lobby->launched;
}

void step_lobby_input(NetworkClient& client, const GameContent& content, HoldRepeat& hold,
                      const LobbyActions& actions, float frame_time) {
    if (!in_lobby(client)) return;
    client.panel_active = true;
    network::ClientSession& s = client.connection->session;
    // A copy, so the member list read below stays the one this frame began with, whatever the
    // sends do to the session.
    const network::LobbyState lobby = *s.lobby;

    // Adding 8 is a step of minus one in a ring of nine, without taking the unsigned row below
    // zero: row 0 gives 8, and row 3 gives 11, which is 2. The 8 is lobby_rule_rows less one and
    // has to follow it.
    if (actions.up) client.lobby_row = (client.lobby_row + 8) % lobby_rule_rows;
    if (actions.down) client.lobby_row = (client.lobby_row + 1) % lobby_rule_rows;

    std::int32_t steps = 0;
    if (repeating_row(client.lobby_row)) {
        // Both arrows held together cancel out, just like neither, and give direction 0.
        const std::int8_t direction = actions.right == actions.left ? 0 : actions.right ? 1 : -1;
        steps = hold.step(client.lobby_row, direction, frame_time);
    } else {
        // The remaining rows take one step per press; the hold is dropped so that its timing does
        // not carry over to a repeating row selected later.
        hold.clear();
        steps = (actions.right_pressed ? 1 : 0) - (actions.left_pressed ? 1 : 0);
    }
    // Guests can move the selected row too, but their steps end here.
    if (is_host(s) && steps != 0) {
        change_rule(s, *client.connection, client.lobby_row, steps, content.track_names.size());
    }

    if (actions.ready) {
        // The request is the opposite of the player's own flag in the copied list; when no member
        // has this slot, it asks for ready.
        const auto own = std::find_if(lobby.members.begin(), lobby.members.end(),
                                      [&](const network::LobbyMember& m) { return m.slot == s.slot; });
        (void)network::send_lobby_ready(s, own == lobby.members.end() || !own->ready);
    }
    // Judged by the list from the start of the frame, so pressing ready and start together does
    // not launch while that list still shows the host as not ready.
    const bool all_ready = std::all_of(lobby.members.begin(), lobby.members.end(),
                                       [](const network::LobbyMember& m) { return m.ready; });
    if (actions.start && is_host(s) && all_ready) (void)network::send_launch(s);
    if (actions.rooms) {
        // While browsing is set, check_build_and_launch does not take the player into a race.
        client.connection->browsing = true;
        (void)network::send_browse_rooms(s);
    }
    // Leaving has to come last: the reset destroys the session that s refers to, and the steps
    // above still use it. launched is cleared because check_build_and_launch starts nothing while
    // it is set.
    if (actions.leave) {
        s.transport.disconnect("left the lobby");
        client.connection.reset();
        client.launched = false;
        client.status = "Left the lobby.";
    }
}

std::vector<std::string> lobby_rule_lines(const ServerConnection& connection, const GameContent& content) {
    const network::ClientSession& s = connection.session;
    const network::RaceConfig config = s.lobby ? s.lobby->config : network::RaceConfig{};
    // A course this build lacks ends the connection in the same frame; until then it reads as the rooms list does.
    const std::string track =
        config.course < content.track_names.size() ? content.track_names[config.course] : "Update required";
    return {
        fmt::format("Track: {}", track),
        fmt::format("Speed cap: {} MPH", base::fixed(config.speed, 0)),
        fmt::format("AI racers: {}", on_off(config.ai)),
        fmt::format("Racing line: {}", on_off(config.road_lock)),
        fmt::format("Drift strength: {}%", base::fixed(config.drift * 100.0f, 0)),
        fmt::format("Stunt boost: {}%", base::fixed(config.stunt * 100.0f, 0)),
        fmt::format("Laps: {}", race::lap_rule_label(s.laps)),
        fmt::format("Permanent Star: {}",
                    infinite(s.laps) ? star_target_label(connection.star_target) : "Infinite laps only"),
        fmt::format("AI difficulty: {}", difficulty_label(s.ai_difficulty)),
    };
}

// A guest gets no mark, although the selected row moves for guests as well. An index past the last
// line marks nothing.
std::vector<std::string> mark_selected_lines(std::span<const std::string> lines, std::uint64_t selected, bool host) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out.push_back(fmt::format("{} {}", host && i == selected ? ">" : " ", lines[i]));
    }
    return out;
}

std::string lobby_options_text(const NetworkClient& client, const GameContent& content,
                               std::string_view server_address) {
    // Only the connection is required. Without a lobby, is_host is false and lobby_rule_lines uses
    // a default config, so the text can still be built; a session without a room number shows 1.
    if (!client.connection) return {};
    const ServerConnection& c = *client.connection;
    const bool host = is_host(c.session);
    const std::string header = fmt::format("{} | {} (#{} )", server_address, c.room_name, c.session.room.value_or(1));
    const std::vector<std::string> lines = lobby_rule_lines(c, content);
    // fmt::join only refers to the marked lines, so they must outlive the formatting; the
    // temporary vector lasts until the end of this whole expression.
    const std::string rules = fmt::format("{}", fmt::join(mark_selected_lines(lines, client.lobby_row, host), "\n"));
    const char* help = host ? "You host this room\nUp/Down select | Left/Right change\nHold arrows to adjust faster"
                            : "The host sets the race rules\nSettings changes clear everyone's ready state";
    return fmt::format(
        "{}\n\n{}\n\n{}\n\nMark ready, then the host starts.\nInfinite: players replace AI seats. Host F6 ends "
        "race.\nMusic volume stays local.",
        header, rules, help);
}

std::optional<std::string> lobby_roster_line(const NetworkClient& client, const GameContent& content,
                                             std::uint64_t slot) {
    if (!client.connection || !client.connection->session.lobby) return std::nullopt;
    const network::LobbyState& lobby = *client.connection->session.lobby;
    const auto member = std::find_if(lobby.members.begin(), lobby.members.end(),
                                     [&](const network::LobbyMember& m) { return m.slot == slot; });
    // update_lobby_text hides the row on an empty result, which is how a vacated slot disappears.
    if (member == lobby.members.end()) return std::nullopt;
    // Members carry a car id. One that the catalogue lacks is shown as the bare id, so the player
    // keeps a row.
    const auto car = std::find_if(content.cars.begin(), content.cars.end(),
                                  [&](const world::CarEntry& e) { return e.id == member->car; });
    return fmt::format("{}{} | {}\n{}", format_player_label(client, slot), lobby.host == slot ? " | HOST" : "",
                       member->ready ? "READY" : "Not ready",
                       car != content.cars.end() ? car->display_name : member->car);
}

void spawn_lobby_contents(engine::Commands& commands) {
    // The tree is spawned once, hidden and with empty rule and roster texts; update_lobby_text
    // later finds its parts by their marker types. Equal insets on all four sides stretch the
    // absolute node across its parent with a 3 percent margin.
    engine::UiNode root = column(20.0f);
    root.position_type = engine::PositionType::Absolute;
    root.left = root.right = root.top = root.bottom = engine::Val::percent(3.0f);
    root.padding = engine::UiRect::all(engine::Val::px(24.0f));
    commands
        .spawn(root, engine::BackgroundColor{panel_background}, engine::ZIndex{30}, engine::Visibility::Hidden,
               LobbyPanel{}, engine::StateScoped<Screen>{Screen::Menu})
        .with_children([](engine::ChildBuilder& panel) {
            panel.spawn(engine::UiNode{}, engine::Text("DUNEVAR | MULTIPLAYER LOBBY"), engine::TextFont{{}, 34.0f},
                        engine::TextColor{title_colour});

            engine::UiNode body;
            body.flex_grow = 1.0f;
            body.column_gap = engine::Val::px(30.0f);
            panel.spawn(body).with_children([](engine::ChildBuilder& row) {
                engine::UiNode rules;
                rules.width = engine::Val::percent(55.0f);
                row.spawn(rules, engine::Text(), engine::TextFont{{}, 21.0f}, LobbyOptionsText{});

                engine::UiNode players = column(8.0f);
                players.width = engine::Val::percent(45.0f);
                row.spawn(players).with_children([](engine::ChildBuilder& list) {
                    list.spawn(engine::UiNode{}, engine::Text("HUMAN PLAYERS / 8"), engine::TextFont{{}, 22.0f});
                    // One row per slot is built in advance and kept out of the layout until a
                    // member holds that slot. The stored number links the row to its player and
                    // its colour.
                    for (std::uint64_t s = 0; s < 8; ++s) {
                        engine::UiNode line;
                        line.display = engine::Display::None;
                        list.spawn(line, engine::Text(), engine::TextFont{{}, 18.0f},
                                   engine::TextColor{slot_colour(s)}, LobbyRosterText{s});
                    }
                });
            });

            engine::UiNode buttons;
            buttons.column_gap = engine::Val::px(18.0f);
            panel.spawn(buttons).with_children([](engine::ChildBuilder& row) {
                spawn_menu_button(row, "Ready / unready [G]", button_style, LobbyButton::ToggleReady);
                spawn_menu_button(row, "Start race [Enter]", button_style, LobbyButton::StartRace);
                spawn_menu_button(row, "Rooms [R]", button_style, LobbyButton::Rooms);
                spawn_menu_button(row, "Disconnect [Esc]", button_style, LobbyButton::Disconnect);
            });
        });
}

void handle_lobby_input(engine::ResMut<NetworkClient> client, engine::Res<GameContent> content,
                        engine::OptRes<engine::Time> time,
                        engine::OptResMut<engine::ButtonInput<engine::KeyCode>> keys,
                        engine::OptResMut<engine::Gamepads> pads,
                        engine::Query<engine::Ref<engine::Interaction>, const LobbyButton> buttons,
                        engine::Local<LobbyInputState> state) {
    // Returning before any key is consumed leaves the keys to other systems while no lobby is
    // open.
    if (!in_lobby(client.get())) return;
    MenuKeys k{keys ? &keys.bypass_change_detection() : nullptr, pads ? &pads.bypass_change_detection() : nullptr};
    LobbyActions a;
    a.up = k.just_pressed(KeyCode::ArrowUp, GamepadButton::DPadUp);
    a.down = k.just_pressed(KeyCode::ArrowDown, GamepadButton::DPadDown);
    // Held and just-pressed states are both collected, since step_lobby_input chooses between them
    // by the selected row.
    a.left = k.pressed(KeyCode::ArrowLeft, GamepadButton::DPadLeft);
    a.right = k.pressed(KeyCode::ArrowRight, GamepadButton::DPadRight);
    a.left_pressed = k.just_pressed(KeyCode::ArrowLeft, GamepadButton::DPadLeft);
    a.right_pressed = k.just_pressed(KeyCode::ArrowRight, GamepadButton::DPadRight);
    a.ready = k.just_pressed(KeyCode::KeyG, GamepadButton::South);
    a.start = k.just_pressed(KeyCode::Enter, GamepadButton::Start);
    a.leave = k.just_pressed(KeyCode::Escape, GamepadButton::Select);
    a.rooms = k.just_pressed(KeyCode::KeyR);
    // A click sets the same flag as the matching key, so both in one frame act once.
    for (auto [interaction, kind] : buttons) {
        if (!clicked(interaction)) continue;
        switch (kind) {
            case LobbyButton::Rooms: a.rooms = true; break;
            case LobbyButton::ToggleReady: a.ready = true; break;
            case LobbyButton::StartRace: a.start = true; break;
            case LobbyButton::Disconnect: a.leave = true; break;
        }
    }
    step_lobby_input(*client, *content, state->hold, a, time ? time->delta_secs() : 0.0f);
    // Consumed only after the actions were read, and also on the frame that leaves the lobby, so
    // that the same Escape or Enter does not act again in a menu system that runs later.
    for (KeyCode key : {KeyCode::Enter, KeyCode::Escape, KeyCode::F1, KeyCode::KeyG, KeyCode::KeyR}) k.consume(key);
}

void update_lobby_text(engine::Res<NetworkClient> client, engine::Res<GameContent> content,
                       engine::OptRes<ServerEndpoint> endpoint,
                       engine::Query<engine::Visibility, engine::With<LobbyPanel>> panels,
                       engine::Query<engine::Text, engine::With<LobbyOptionsText>> options,
                       engine::Query<const LobbyRosterText, engine::Text, engine::UiNode> roster) {
    const bool shown = in_lobby(*client);
    const engine::Visibility visibility = shown ? engine::Visibility::Visible : engine::Visibility::Hidden;
    // Values are compared first and written only when they differ, so an unchanged panel is not
    // written to each frame; the texts and rows below do the same.
    for (auto v : panels) {
        if (v.get() != visibility) *v = visibility;
    }
    // Hidden texts keep their last content and are brought up to date in the frame the panel shows
    // again.
    if (!shown) return;
    const std::string address = endpoint ? endpoint->address : builtin_server_endpoint().address;
    const std::string text = lobby_options_text(*client, *content, address);
    for (auto t : options) {
        if (t.get().value != text) t->value = text;
    }
    // A vacated row leaves the layout but keeps its old text, which is replaced once another
    // member takes the slot.
    for (auto [row, t, node] : roster) {
        const std::optional<std::string> line = lobby_roster_line(*client, *content, row.slot);
        const engine::Display display = line ? engine::Display::Flex : engine::Display::None;
        if (node.get().display != display) node->display = display;
        if (line && t.get().value != *line) t->value = *line;
    }
}

}  // namespace dunevar::game
