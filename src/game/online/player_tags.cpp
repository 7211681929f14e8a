/*
 * Draws the texts of an online race from the NetworkClient and the active race. spawn_player_tags
 * creates the standings, the local label and one hidden tag per slot, and does so only if a
 * connection exists at that moment. update_online_hud then refreshes them, taking its strings from
 * the text functions and its tag places from name_tag_position. The slot number ties it all
 * together: it selects the kart, the lobby member, the server's name for the player and the
 * colour.
 */
#include "game/online/player_tags.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "engine/state.hpp"
#include "game/common/screen.hpp"
#include "race/race.hpp"

namespace dunevar::game {

namespace {

// The order fixes which slot gets which colour. slot_colour indexes with slot % 8, so the table
// must keep eight entries; slot 9 would share the colour of slot 1.
constexpr std::array<engine::Color, 8> slot_colours = {
    engine::Color::srgb(1.0f, 0.42f, 0.38f), engine::Color::srgb(0.35f, 0.72f, 1.0f),
    engine::Color::srgb(0.42f, 1.0f, 0.55f), engine::Color::srgb(1.0f, 0.85f, 0.3f),
    engine::Color::srgb(0.85f, 0.5f, 1.0f),  engine::Color::srgb(0.35f, 1.0f, 0.95f),
    engine::Color::srgb(1.0f, 0.55f, 0.85f), engine::Color::srgb(1.0f, 0.7f, 0.38f),
};

constexpr engine::Color panel_background = engine::Color::srgba(0.01f, 0.02f, 0.05f, 0.78f);
constexpr engine::Color tag_background = engine::Color::srgba(0.01f, 0.02f, 0.05f, 0.85f);
constexpr float tag_range = 2400.0f;     // course units from the chase camera
constexpr float tag_lift = 15.0f;        // course units above the car
// Half of the width that spawn_player_tags gives a tag; the two must change together or the tags
// sit off centre.
constexpr float tag_half_width = 120.0f;  // interface pixels; the tag is 240 wide
constexpr float tag_raise = 28.0f;       // interface pixels above the anchor

// A session that has no slot yet matches no slot, so nobody is marked as the local player until
// the server assigns one.
bool is_local_slot(const NetworkClient& client, std::uint64_t slot) {
    return client.connection && client.connection->session.slot == slot;
}

// True only for a kart of the race that a human drives. A null race gives false and the slot is
// checked against the kart count, so callers may index race->karts after a true answer.
bool human_slot(const race::Race* race, std::uint64_t slot) {
    return race && slot < race->karts.size() && race->humans.contains(static_cast<std::size_t>(slot));
}

// Compares through the read access and takes the write access only on a difference, so a text that
// stays the same from frame to frame is not written.
template <class Item>
void set_text(Item& text, std::string value) {
    if (text.get().value != value) text->value = std::move(value);
}

engine::UiNode absolute_node() {
    engine::UiNode n;
    n.position_type = engine::PositionType::Absolute;
    return n;
}

}  // namespace

engine::Color slot_colour(std::uint64_t slot) { return slot_colours[static_cast<std::size_t>(slot % 8)]; }

std::string format_player_label(const NetworkClient& client, std::uint64_t slot) {
    const char* you = is_local_slot(client, slot) ? " | YOU" : "";
    if (client.connection) {
        // The first identity with the slot wins. Without one the label counts from one: slot 2
        // becomes "PLAYER 3".
        for (const network::server::Identity& id : client.connection->identities) {
            if (id.slot == slot) return fmt::format("{}{}", id.name, you);
        }
    }
    return fmt::format("PLAYER {}{}", slot + 1, you);
}

std::string online_label_text(const NetworkClient& client) {
    if (!client.connection) return {};
    const network::ClientSession& s = client.connection->session;
    const bool host = s.lobby && s.lobby->host == s.slot;
    // Before a slot is assigned the label falls back to slot 0, but without the " | YOU" mark,
    // since is_local_slot still says no.
    return format_player_label(client, s.slot.value_or(0)) + (host ? "  |  HOST: F6 returns everyone to lobby" : "");
}

// Lists members in the lobby's order, not by race position, and the number after P is the slot
// plus one. The header is put together last because it needs the count of listed members. With one
// human in slot 0 who hosts and is the local player, and has no name from the server, the text is
// "ONLINE 1/8", "P1 PLAYER 1 | YOU [HOST]" and "  Racing" on three lines.
std::string standings_text(const NetworkClient& client, const race::Race* race) {
    if (!client.connection || !client.connection->session.lobby) return {};
    const network::LobbyState& lobby = *client.connection->session.lobby;
    std::vector<std::string> lines;
    std::size_t listed = 0;
    for (const network::LobbyMember& m : lobby.members) {
        // Also guards the kart access below: past this line race is not null and the slot is a
        // valid index.
        if (!human_slot(race, m.slot)) continue;
        ++listed;
        const bool finished = race->karts[static_cast<std::size_t>(m.slot)].finished;
        lines.push_back(fmt::format("P{} {}{}", m.slot + 1, format_player_label(client, m.slot),
                                    lobby.host == m.slot ? " [HOST]" : ""));
        lines.push_back(fmt::format("  {}", finished ? "Finished" : "Racing"));
    }
    std::string text = fmt::format("ONLINE {}/8", listed);
    for (const std::string& line : lines) text += "\n" + line;
    return text;
}

std::optional<glm::vec2> name_tag_position(const engine::Camera& camera, const engine::GlobalTransform& camera_at,
                                           const engine::Projection& projection, glm::vec3 car_position,
                                           float ui_scale) {
    const glm::vec3 anchor = car_position + glm::vec3(0.0f, tag_lift, 0.0f);
    // The distance is taken to the raised anchor, not to the car itself. Written as a negated
    // comparison so that a NaN distance is rejected too; the viewport test below does the same.
    if (!(glm::distance(camera_at.translation(), anchor) <= tag_range)) return std::nullopt;
    const std::optional<glm::vec2> at = engine::world_to_viewport(camera, camera_at, projection, anchor);
    if (!at) return std::nullopt;
    // The camera draws its whole target, so its viewport starts at the origin.
    const glm::vec2 size = camera.logical_target_size();
    if (!(at->x >= 0.0f && at->y >= 0.0f && at->x <= size.x && at->y <= size.y)) return std::nullopt;
    // A zero, negative or non-finite scale counts as 1, which keeps the division below defined.
    const float scale = ui_scale > 0.0f && std::isfinite(ui_scale) ? ui_scale : 1.0f;
    // The projected point is divided by the interface scale before the pixel offsets apply. At
    // scale 2 a point at (800, 400) becomes (400, 200) and the tag's corner (280, 172). Near the
    // left or top edge the result can be negative, leaving the tag partly off screen.
    return glm::vec2(at->x / scale - tag_half_width, at->y / scale - tag_raise);
}

void spawn_player_tags(engine::Commands commands, engine::Res<NetworkClient> client) {
    if (!client->connection) return;
    const engine::StateScoped<Screen> scope{Screen::Race};

    engine::UiNode roster = absolute_node();
    roster.right = engine::Val::px(16.0f);
    roster.top = engine::Val::px(165.0f);
    roster.width = engine::Val::px(260.0f);
    roster.padding = engine::UiRect::all(engine::Val::px(10.0f));
    commands.spawn(roster, engine::BackgroundColor{panel_background}, engine::Text(),
                   engine::TextFont{{}, 16.0f}, engine::TextColor{engine::Color::white()}, RaceRoster{}, scope);

    engine::UiNode label = absolute_node();
    label.left = engine::Val::px(24.0f);
    label.bottom = engine::Val::px(16.0f);
    // The label's colour is fixed here from the slot known on entry; later updates change only its
    // text.
    const std::uint64_t local = client->connection->session.slot.value_or(0);
    commands.spawn(label, engine::Text(), engine::TextFont{{}, 20.0f}, engine::TextColor{slot_colour(local)},
                   engine::TextShadow{}, OnlineHud{}, scope);

    for (std::uint64_t s = 0; s < 8; ++s) {
        engine::UiNode tag = absolute_node();
        tag.width = engine::Val::px(240.0f);
        tag.padding = engine::UiRect::px(6.0f, 6.0f, 3.0f, 3.0f);
        // Tags start out of the layout and appear once update_online_hud has found a place for
        // them.
        tag.display = engine::Display::None;
        const char* you = is_local_slot(*client, s) ? " | YOU" : "";
        commands.spawn(tag, PlayerTag{s}, engine::Text(fmt::format("PLAYER {}{}", s + 1, you)),
                       engine::TextFont{{}, 17.0f}, engine::TextColor{slot_colour(s)}, engine::TextShadow{},
                       engine::BackgroundColor{tag_background}, engine::TextLayout{engine::JustifyText::Center, {}},
                       scope);
    }
}

void update_online_hud(
    engine::Res<NetworkClient> client, engine::OptRes<ActiveRace> active_race, engine::OptRes<engine::UiScale> ui_scale,
    engine::Query<const engine::Camera, const engine::GlobalTransform, const engine::Projection, engine::With<ChaseCam>>
        cameras,
    engine::Query<const Car, const engine::GlobalTransform> cars,
    engine::Query<engine::Text, engine::With<OnlineHud>> labels,
    engine::Query<engine::Text, engine::With<RaceRoster>, engine::Without<OnlineHud>> rosters,
    engine::Query<const PlayerTag, engine::UiNode, engine::Text> tags) {
    const race::Race* race = active_race ? &active_race->race : nullptr;
    const NetworkClient& c = *client;
    const race::Race* r = race ? &*race : nullptr;
    for (auto text : labels) set_text(text, online_label_text(c));
    for (auto text : rosters) set_text(text, standings_text(c, r));

    const network::LobbyState* lobby =
        c.connection && c.connection->session.lobby ? &*c.connection->session.lobby : nullptr;
    auto camera = cameras.single();
    const float scale = ui_scale ? ui_scale->scale : 1.0f;
    for (auto [tag, node, text] : tags) {
        std::optional<glm::vec2> at;
        const auto member = [&](const network::LobbyMember& m) { return m.slot == tag.slot; };
        // A tag needs a slot that is both a lobby member and a human kart in the race, and exactly
        // one chase camera to project with. If any of this fails, `at` stays empty and the tag is
        // hidden.
        if (lobby && std::any_of(lobby->members.begin(), lobby->members.end(), member) &&
            human_slot(r, tag.slot) && camera.has_value()) {
            for (auto [car, car_at] : cars) {
                if (car.kart != tag.slot) continue;
                const auto& [cam, cam_at, projection] = *camera;
                at = name_tag_position(cam, cam_at, projection, car_at.translation(), scale);
                break;
            }
        }
        const engine::Display display = at ? engine::Display::Flex : engine::Display::None;
        if (node.get().display != display) node->display = display;
        // A hidden tag keeps its old position and text; both are brought up to date in the frame
        // that shows it again.
        if (!at) continue;
        if (node.get().left != engine::Val::px(at->x) || node.get().top != engine::Val::px(at->y)) {
            node->left = engine::Val::px(at->x);
            node->top = engine::Val::px(at->y);
        }
        set_text(text, format_player_label(c, tag.slot));
    }
}

}  // namespace dunevar::game
