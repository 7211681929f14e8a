// The lobby panel: its texts, the host's rule edits with what they send,
// ready, start, rooms and leave, through the game app's systems and a
// connection to a probe server.
#include "game/online/lobby.hpp"

#include <gtest/gtest.h>

#include "engine/input.hpp"
#include "menu_rig.hpp"

namespace {

using namespace dunevar;
using engine::KeyCode;
using game_test::lobby_of;
using game_test::MenuRig;
namespace client = network::client;
namespace lap_rule = network::lap_rule;
using Messages = std::vector<network::ClientMessage>;

// The values are matched by position, so their order must follow the fields of LobbyOptions.
// Swapping drift and stunt, for example, would still compile.
network::LobbyOptions options_of(const network::RaceConfig& c) {
    return {c.course, c.speed, c.ai, c.road_lock, c.drift, c.stunt};
}

// Changes one connection step by step and rebuilds the lines after each change, which shows that
// they are made from the current state and not kept.
TEST(Lobby, RuleLinesShowTheRoomsConfigurationAndTheConnectionsRules) {
    MenuRig rig;
    game::ServerConnection& c = rig.join_lobby(0, lobby_of({0}, {false}, 0));
    // A reference into the lobby, so edits through it are seen by the next call that builds the
    // lines.
    network::RaceConfig& cfg = c.session.lobby->config;
    cfg.speed = 12345.0f;
    cfg.drift = 0.25f;
    cfg.stunt = 2.0f;
    cfg.road_lock = true;
    // The nine lines stand in the order of the selectable rows. Speed is printed as it is, 12345,
    // and strengths as percentages, so 0.25 becomes 25%.
    const std::vector<std::string> plain = {
        "Track: C2",          "Speed cap: 12345 MPH",  "AI racers: ON",
        "Racing line: ON",    "Drift strength: 25%",   "Stunt boost: 200%",
        "Laps: Track default", "Permanent Star: Infinite laps only", "AI difficulty: Normal",
    };
    EXPECT_EQ(game::lobby_rule_lines(c, game_test::menu_content()), plain);

    struct Case {
        network::LapRule laps;
        network::StarTarget target;
        network::AiDifficulty ai;
        std::uint64_t course;
        const char* laps_line;
        const char* star_line;
        const char* ai_line;
        const char* track_line;
    };
    // The Star target is named only under infinite laps; in the first case Everyone is set but 7
    // laps hide it. Course 25 lies past the last one in the test content, 24, so its line asks for
    // an update in place of a name.
    const Case cases[] = {
        {lap_rule::Count{7}, network::StarTarget::Everyone, network::AiDifficulty::Easy, 24, "Laps: 7",
         "Permanent Star: Infinite laps only", "AI difficulty: Easy", "Track: C24"},
        {lap_rule::Infinite{}, network::StarTarget::Off, network::AiDifficulty::Hard, 0,
         "Laps: Infinite (no finish)", "Permanent Star: Off", "AI difficulty: Hard", "Track: C0"},
        {lap_rule::Infinite{}, network::StarTarget::Humans, network::AiDifficulty::Expert, 25,
         "Laps: Infinite (no finish)", "Permanent Star: Only humans", "AI difficulty: Expert",
         "Track: Update required"},
        {lap_rule::Infinite{}, network::StarTarget::Ai, network::AiDifficulty::Normal, 3,
         "Laps: Infinite (no finish)", "Permanent Star: Only AI", "AI difficulty: Normal", "Track: C3"},
        {lap_rule::Infinite{}, network::StarTarget::Host, network::AiDifficulty::Normal, 3,
         "Laps: Infinite (no finish)", "Permanent Star: Only host", "AI difficulty: Normal", "Track: C3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.laps_line);
        c.session.laps = k.laps;
        c.star_target = k.target;
        c.session.ai_difficulty = k.ai;
        cfg.course = k.course;
        const std::vector<std::string> lines = game::lobby_rule_lines(c, game_test::menu_content());
        // Only the lines these cases change are compared: track, laps, Star and difficulty.
        EXPECT_EQ(lines[0], k.track_line);
        EXPECT_EQ(lines[6], k.laps_line);
        EXPECT_EQ(lines[7], k.star_line);
        EXPECT_EQ(lines[8], k.ai_line);
    }
}

// Unmarked lines are indented by two spaces so the text does not shift when the mark moves. An
// index past the end, such as 9 of 3, marks nothing and is no error.
TEST(Lobby, OnlyTheHostSeesTheSelectionMark) {
    const std::vector<std::string> lines = {"a", "b", "c"};
    EXPECT_EQ(game::mark_selected_lines(lines, 1, true), (std::vector<std::string>{"  a", "> b", "  c"}));
    EXPECT_EQ(game::mark_selected_lines(lines, 1, false), (std::vector<std::string>{"  a", "  b", "  c"}));
    EXPECT_EQ(game::mark_selected_lines(lines, 9, true), (std::vector<std::string>{"  a", "  b", "  c"}));
}

TEST(Lobby, PanelShowsRulesAndRosterWhileInTheLobby) {
    MenuRig rig;
    const engine::Entity panel = rig.all<game::LobbyPanel>().at(0);
    const engine::Entity rules = rig.all<game::LobbyOptionsText>().at(0);
    EXPECT_EQ(rig.visibility(panel), engine::Visibility::Hidden);

    // The local player has slot 2 and is also the host. Slots 0, 2 and 5 are taken, which leaves
    // gaps that the roster has to hide.
    game::ServerConnection& c = rig.join_lobby(2, lobby_of({0, 2, 5}, {true, false, true}, 2));
    // Slot 0 is left without a name on purpose, so its roster line falls back to the slot number
    // plus one, "PLAYER 1".
    c.identities = {{2, "Ana"}, {5, "Bob"}};
    c.session.lobby->members[2].car = "CAR_Z";  // no such car here: the id stands in
    // Row 1 is the speed cap, so the mark is expected there in the text below.
    rig.client().lobby_row = 1;
    rig.frame();
    EXPECT_EQ(rig.visibility(panel), engine::Visibility::Visible);
    EXPECT_EQ(rig.text(rules),
              rig.server_address() + " | Ana's room (#4 )\n\n"
              "  Track: C2\n> Speed cap: 400 MPH\n  AI racers: ON\n  Racing line: OFF\n  Drift strength: 100%\n"
              "  Stunt boost: 100%\n  Laps: Track default\n  Permanent Star: Infinite laps only\n"
              "  AI difficulty: Normal\n\n"
              "You host this room\nUp/Down select | Left/Right change\nHold arrows to adjust faster\n\n"
              "Mark ready, then the host starts.\nInfinite: players replace AI seats. Host F6 ends race.\n"
              "Music volume stays local.");

    struct Row {
        std::uint64_t slot;
        bool shown;
        const char* text;
    };
    // Covers a player without a name, two empty slots, the local host and a car id that has no
    // name. YOU and HOST appear together only because slot 2 is both.
    const Row rows[] = {
        {0, true, "PLAYER 1 | READY\nAlpha"},
        {1, false, ""},
        {2, true, "Ana | YOU | HOST | Not ready\nBravo"},
        {5, true, "Bob | READY\nCAR_Z"},
        {7, false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slot);
        // Looks the node up by its slot number, since the order in which the nodes were spawned is
        // not something to rely on.
        const engine::Entity e = rig.find<game::LobbyRosterText>([&](const auto& t) { return t.slot == r.slot; });
        EXPECT_EQ(rig.displayed(e), r.shown);
        // The text of a hidden slot is not checked, because only its display state matters.
        if (r.shown) {
            EXPECT_EQ(rig.text(e), r.text);
        }
    }

    // A guest sees no mark and the guest's help; once the race launches the panel goes.
    c.session.lobby->host = 0;
    rig.frame();
    // Two leading spaces mean no mark, although the selected row is still 1: losing the host role
    // is enough to remove it.
    EXPECT_NE(rig.text(rules).find("  Speed cap: 400 MPH"), std::string::npos);
    EXPECT_NE(rig.text(rules).find("The host sets the race rules\nSettings changes clear everyone's ready state"),
              std::string::npos);
    // The connection and its lobby remain in place, so the launch alone has to hide the panel.
    c.session.lobby->launched = true;
    rig.frame();
    EXPECT_EQ(rig.visibility(panel), engine::Visibility::Hidden);
}

// One rule step of the host on a row, from the rig's lobby (course 2, 400
// MPH, AI on, drift and stunt 1) and the connection's rules.
struct Edit {
    const char* name;
    std::uint64_t row;
    KeyCode key;
    // Runs after the lobby has been joined and may be null, which keeps the starting state
    // described above.
    void (*prepare)(game::ServerConnection&);
    // The complete list of messages for one key press. An empty list means that nothing at all may
    // be sent.
    Messages expected;
};

// Uses the same arguments as the lobby that the table test joins, so expected messages start from
// the same rules as the real ones.
network::RaceConfig base_config() { return lobby_of({0}, {true}, 0).config; }

// Builds the expected message for one changed rule. The message carries all options plus laps and
// Star target, so a step that disturbed another rule would not match. A null change leaves the
// options alone, for cases that touch only laps or the target.
network::ClientMessage stars(void (*change)(network::LobbyOptions&), network::LapRule laps = lap_rule::TrackDefault{},
                             network::StarTarget target = network::StarTarget::Off) {
    network::LobbyOptions o = options_of(base_config());
    if (change) change(o);
    return client::ConfigureStars{o, laps, target};
}

TEST(Lobby, HostRuleStepsSendTheWholeRuleSet) {
    // Courses 16 to 19 are skipped, so 15 goes to 20 and back. A value already at its limit is
    // still sent: drift 1.5 stays 1.5. Leaving infinite laps switches the Star off, while going to
    // infinite keeps the chosen target. Difficulty has its own message and does not travel with
    // the rule set.
    const Edit edits[] = {
        {"next track", 0, KeyCode::ArrowRight, nullptr, {stars([](auto& o) { o.course = 3; })}},
        {"track skips the arenas going up", 0, KeyCode::ArrowRight,
         [](auto& c) { c.session.lobby->config.course = 15; }, {stars([](auto& o) { o.course = 20; })}},
        {"track skips the arenas going down", 0, KeyCode::ArrowLeft,
         [](auto& c) { c.session.lobby->config.course = 20; }, {stars([](auto& o) { o.course = 15; })}},
        {"track wraps from the last", 0, KeyCode::ArrowRight, [](auto& c) { c.session.lobby->config.course = 24; },
         {stars([](auto& o) { o.course = 0; })}},
        {"track wraps from the first", 0, KeyCode::ArrowLeft, [](auto& c) { c.session.lobby->config.course = 0; },
         {stars([](auto& o) { o.course = 24; })}},
        {"speed up", 1, KeyCode::ArrowRight, nullptr, {stars([](auto& o) { o.speed = 500.0f; })}},
        {"speed held at the floor", 1, KeyCode::ArrowLeft, [](auto& c) { c.session.lobby->config.speed = 250.0f; },
         {stars([](auto& o) { o.speed = 200.0f; })}},
        {"speed held at the ceiling", 1, KeyCode::ArrowRight,
         [](auto& c) { c.session.lobby->config.speed = 19950.0f; }, {stars([](auto& o) { o.speed = 20000.0f; })}},
        {"AI racers toggle", 2, KeyCode::ArrowLeft, nullptr, {stars([](auto& o) { o.ai = false; })}},
        {"racing line toggles", 3, KeyCode::ArrowRight, nullptr, {stars([](auto& o) { o.road_lock = true; })}},
        {"drift down", 4, KeyCode::ArrowLeft, nullptr, {stars([](auto& o) { o.drift = 0.75f; })}},
        {"drift held at 1.5", 4, KeyCode::ArrowRight, [](auto& c) { c.session.lobby->config.drift = 1.5f; },
         {stars([](auto& o) { o.drift = 1.5f; })}},
        {"stunt held at 2", 5, KeyCode::ArrowRight, [](auto& c) { c.session.lobby->config.stunt = 2.0f; },
         {stars([](auto& o) { o.stunt = 2.0f; })}},
        {"stunt held at 0", 5, KeyCode::ArrowLeft, [](auto& c) { c.session.lobby->config.stunt = 0.0f; },
         {stars([](auto& o) { o.stunt = 0.0f; })}},
        {"laps left from track default are infinite", 6, KeyCode::ArrowLeft,
         [](auto& c) { c.star_target = network::StarTarget::Humans; },
         {stars(nullptr, lap_rule::Infinite{}, network::StarTarget::Humans)}},
        {"laps right from 99 are infinite", 6, KeyCode::ArrowRight,
         [](auto& c) { c.session.laps = lap_rule::Count{99}; },
         {stars(nullptr, lap_rule::Infinite{}, network::StarTarget::Off)}},
        {"laps right from infinite are track default with the Star off", 6, KeyCode::ArrowRight,
         [](auto& c) {
             // Both values are needed: from infinite laps with a target set, the expected Off can
             // only come from the step itself.
             c.session.laps = lap_rule::Infinite{};
             c.star_target = network::StarTarget::Everyone;
         },
         {stars(nullptr, lap_rule::TrackDefault{}, network::StarTarget::Off)}},
        {"laps right from track default count 1", 6, KeyCode::ArrowRight, nullptr,
         {stars(nullptr, lap_rule::Count{1})}},
        {"Star target steps with the host in the order", 7, KeyCode::ArrowRight,
         [](auto& c) { c.session.laps = lap_rule::Infinite{}; },
         {stars(nullptr, lap_rule::Infinite{}, network::StarTarget::Everyone)}},
        {"Star target wraps to host", 7, KeyCode::ArrowLeft, [](auto& c) { c.session.laps = lap_rule::Infinite{}; },
         {stars(nullptr, lap_rule::Infinite{}, network::StarTarget::Host)}},
        {"Star row without infinite laps sends nothing", 7, KeyCode::ArrowRight,
         [](auto& c) { c.session.laps = lap_rule::Count{3}; }, {}},
        {"difficulty up", 8, KeyCode::ArrowRight, nullptr, {client::ConfigureAi{network::AiDifficulty::Hard}}},
        {"difficulty wraps down", 8, KeyCode::ArrowLeft,
         [](auto& c) { c.session.ai_difficulty = network::AiDifficulty::Easy; },
         {client::ConfigureAi{network::AiDifficulty::Expert}}},
        {"a guest's keys send nothing", 1, KeyCode::ArrowRight, [](auto& c) { c.session.lobby->host = 3; }, {}},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        // A new rig per case, so neither messages nor selection carry over.
        MenuRig rig;
        game::ServerConnection& c = rig.join_lobby(0, lobby_of({0}, {true}, 0));
        if (e.prepare) e.prepare(c);
        // Set directly, so no selection keys are pressed and the one key below is the only input.
        rig.client().lobby_row = e.row;
        rig.press(e.key);
        EXPECT_EQ(rig.sent(), e.expected);
        // Holds for the guest and for the Star row that sends nothing, so an ignored key does not
        // give up the panel.
        EXPECT_TRUE(rig.client().panel_active);
    }
}

// Right held on the speed row: one step at once, none until 0.35 s, then
// every 0.065 s; each step starts from the lobby the server last showed.
TEST(Lobby, HeldRightRepeatsOnTheSpeedRowButNotOnTheTrackRow) {
    MenuRig rig;
    game::ServerConnection& c = rig.join_lobby(0, lobby_of({0}, {true}, 0));
    const game::GameContent content = game_test::menu_content();
    // Carries the hold time from one call to the next, so the same object must be passed
    // throughout.
    game::HoldRepeat hold;
    // Describes a key that is down but not newly pressed. The copy made next adds the press and is
    // used for the first call only.
    game::LobbyActions held;
    held.right = true;
    game::LobbyActions first = held;
    first.right_pressed = true;

    rig.client().lobby_row = 1;
    game::step_lobby_input(rig.client(), content, hold, first, 0.016f);
    // Adds up to 0.3 s, still short of the first repeat, so the first step remains the only
    // message.
    for (int i = 0; i < 3; ++i) game::step_lobby_input(rig.client(), content, hold, held, 0.1f);
    EXPECT_EQ(rig.sent(), (Messages{stars([](auto& o) { o.speed = 500.0f; })}));
    // Brings the hold to 0.36 s after the first call, enough for one repeat but not for a second,
    // which would need 0.415 s.
    game::step_lobby_input(rig.client(), content, hold, held, 0.06f);  // past 0.35 s
    // The list holds only what was sent since the last look. The value is 500 again and not 600,
    // because no server reply has changed the lobby from 400.
    EXPECT_EQ(rig.sent(), (Messages{stars([](auto& o) { o.speed = 500.0f; })}));

    rig.client().lobby_row = 0;  // held, but the track row steps only on a new press
    game::step_lobby_input(rig.client(), content, hold, held, 0.1f);
    EXPECT_EQ(rig.sent(), Messages{});
    // A row that does not repeat also drops the hold, so its time does not go on counting.
    EXPECT_EQ(hold.direction, 0);
    (void)c;
}

// The first part calls the step function directly; the last part goes through the app to show that
// the pad reaches the same code.
TEST(Lobby, UpAndDownMoveTheSelectionRoundTheNineRows) {
    struct Case {
        std::uint64_t from;
        bool up, down;
        std::uint64_t to;
    };
    // Nine rows, 0 to 8, wrap at both ends. Up and down together cancel, so row 4 stays 4.
    const Case cases[] = {{0, true, false, 8}, {8, false, true, 0}, {4, false, true, 5}, {4, true, true, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from * 10 + k.up);
        MenuRig rig;
        // Slot 1 with host 0 is a guest: moving the selection is allowed to guests although
        // changing a rule is not.
        rig.join_lobby(1, lobby_of({1}, {false}, 0));
        rig.client().lobby_row = k.from;
        game::HoldRepeat hold;
        game::LobbyActions a;
        a.up = k.up;
        a.down = k.down;
        game::step_lobby_input(rig.client(), game_test::menu_content(), hold, a, 0.016f);
        EXPECT_EQ(rig.client().lobby_row, k.to);
    }
    MenuRig rig;
    rig.join_lobby(1, lobby_of({1}, {false}, 0));
    rig.press_pad(engine::GamepadButton::DPadDown);
    EXPECT_EQ(rig.client().lobby_row, 1u);
}

// Ready sends the opposite of the player's own entry, and a player without an entry counts as not
// ready. A start needs both the host role and a full set of ready marks; if either is missing, no
// message leaves.
TEST(Lobby, ReadyStartAndRooms) {
    struct Case {
        const char* name;
        std::uint64_t slot;
        network::LobbyState lobby;
        KeyCode key;
        Messages expected;
    };
    const Case cases[] = {
        {"ready when not ready", 1, lobby_of({0, 1}, {true, false}, 0), KeyCode::KeyG, {client::LobbyReady{true}}},
        {"unready when ready", 1, lobby_of({0, 1}, {true, true}, 0), KeyCode::KeyG, {client::LobbyReady{false}}},
        {"ready without a member entry", 3, lobby_of({0, 1}, {true, true}, 0), KeyCode::KeyG,
         {client::LobbyReady{true}}},
        {"host starts when all are ready", 0, lobby_of({0, 1}, {true, true}, 0), KeyCode::Enter, {client::Launch{}}},
        {"no start with one not ready", 0, lobby_of({0, 1}, {true, false}, 0), KeyCode::Enter, {}},
        {"a guest cannot start", 1, lobby_of({0, 1}, {true, true}, 0), KeyCode::Enter, {}},
        {"rooms asks for the browser", 1, lobby_of({0, 1}, {true, true}, 0), KeyCode::KeyR,
         {client::BrowseRooms{}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MenuRig rig;
        game::ServerConnection& c = rig.join_lobby(k.slot, k.lobby);
        rig.press(k.key);
        EXPECT_EQ(rig.sent(), k.expected);
        // Asking for rooms also sets the local browsing mark at once, and none of the other keys
        // may set it.
        EXPECT_EQ(c.browsing, k.key == KeyCode::KeyR);
    }
}

TEST(Lobby, ButtonsActLikeTheirKeys) {
    struct Case {
        game::LobbyButton button;
        Messages expected;
    };
    // One lobby serves the three buttons: a lone host who is ready can take the mark back, start
    // the race or ask for rooms. Ready therefore sends false.
    const Case cases[] = {
        {game::LobbyButton::ToggleReady, {client::LobbyReady{false}}},
        {game::LobbyButton::StartRace, {client::Launch{}}},
        {game::LobbyButton::Rooms, {client::BrowseRooms{}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.button));
        MenuRig rig;
        rig.join_lobby(0, lobby_of({0}, {true}, 0));
        // The button is found by its value, because the buttons share one component type.
        rig.click(rig.find<game::LobbyButton>([&](game::LobbyButton b) { return b == k.button; }));
        EXPECT_EQ(rig.sent(), k.expected);
    }
}

// The key and the button must end in the same state, so both go through the same checks.
TEST(Lobby, LeavingDropsTheConnection) {
    for (bool by_button : {false, true}) {
        SCOPED_TRACE(by_button);
        MenuRig rig;
        rig.join_lobby(0, lobby_of({0}, {true}, 0));
        // Set beforehand so that the check below proves a reset and does not just see the starting
        // value.
        rig.client().launched = true;
        if (by_button) {
            rig.click(
                rig.find<game::LobbyButton>([](game::LobbyButton b) { return b == game::LobbyButton::Disconnect; }));
        } else {
            rig.press(KeyCode::Escape);
        }
        EXPECT_FALSE(rig.client().connected());
        EXPECT_FALSE(rig.client().launched);
        EXPECT_EQ(rig.client().status, "Left the lobby.");
        // Asks the server's side too: dropping the connection locally is not enough, the server
        // has to learn that the player left.
        EXPECT_TRUE(rig.probe.client_left(nullptr));
    }
}

}  // namespace
