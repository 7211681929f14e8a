// Online race texts: the player labels, the standings, where a name tag
// goes, and the three kinds of node in a race screen of the game app.
#include "game/online/player_tags.hpp"

#include <gtest/gtest.h>

#include "engine/state.hpp"
#include "engine/transform.hpp"
#include "game/common/screen.hpp"
#include "menu_rig.hpp"
#include "race/race.hpp"

namespace {

using namespace dunevar;
using game_test::lobby_of;
using game_test::MenuRig;

// The text that follows the local player's label while that player is the lobby's host. The
// leading separator belongs to it, so a label without the hint ends right after the name.
constexpr const char* host_hint = "  |  HOST: F6 returns everyone to lobby";

// A race of `karts` karts whose `humans` slots are human; `finished` have finished.
race::Race race_of(std::size_t karts, std::vector<std::size_t> humans, std::vector<std::size_t> finished = {}) {
    race::Race r;
    r.karts.resize(karts);
    for (std::size_t s : humans) r.humans[s] = {};
    for (std::size_t s : finished) r.karts[s].finished = true;
    return r;
}

TEST(PlayerTags, LabelsNameThePlayerAndMarkTheLocalOne) {
    MenuRig rig;
    game::ServerConnection& c = rig.join_lobby(2, lobby_of({0, 2}, {}, 2));
    c.identities = {{2, "Ana"}, {4, "Bob"}};
    struct Case {
        std::uint64_t slot;
        const char* label;
    };
    // Names come from the identities, not from the lobby's members: slot 4 is no member and still
    // reads "Bob". A slot without an identity falls back to its number counted from one, so 0
    // gives "PLAYER 1" and 7 gives "PLAYER 8", with or without membership.
    const Case cases[] = {{2, "Ana | YOU"}, {4, "Bob"}, {0, "PLAYER 1"}, {7, "PLAYER 8"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.slot);
        EXPECT_EQ(game::format_player_label(rig.client(), k.slot), k.label);
    }
    EXPECT_EQ(game::online_label_text(rig.client()), std::string("Ana | YOU") + host_hint);

    // The host is now slot 0 while the local slot stays 2, so the hint goes and the name stays.
    c.session.lobby->host = 0;
    EXPECT_EQ(game::online_label_text(rig.client()), "Ana | YOU");
    // Two empty optionals compare equal, which keeps the hint, and the missing slot is labelled as
    // slot 0.
    c.session.slot.reset();  // no slot and no host count as the same
    c.session.lobby->host.reset();
    EXPECT_EQ(game::online_label_text(rig.client()), std::string("PLAYER 1") + host_hint);
    c.session.lobby.reset();
    EXPECT_EQ(game::online_label_text(rig.client()), "PLAYER 1");
    // `c` refers into this connection and must not be used past this point. The online label turns
    // empty, while a label asked for by slot still falls back to the number.
    rig.client().connection.reset();
    EXPECT_EQ(game::online_label_text(rig.client()), "");
    EXPECT_EQ(game::format_player_label(rig.client(), 3), "PLAYER 4");
}

TEST(PlayerTags, StandingsListTheHumanMembersOfTheRace) {
    MenuRig rig;
    // Slot 1 is local and slot 0 hosts. Member 9 lies beyond both races below, so it must never
    // show up in the text.
    game::ServerConnection& c = rig.join_lobby(1, lobby_of({0, 1, 2, 3, 9}, {}, 0));
    c.identities = {{1, "Ana"}};
    struct Case {
        const char* name;
        std::optional<race::Race> race;
        std::string text;
    };
    // A member is listed only if its slot has a kart and is human. In the first case slot 2 has a
    // kart but no human, which leaves 0, 1 and 3; in the second, slot 3 is human but the race has
    // just two karts, which leaves 0 and 1. The count before "/8" is that of the listed players.
    const Case cases[] = {
        {"three humans of four members", race_of(4, {0, 1, 3}, {1}),
         "ONLINE 3/8\nP1 PLAYER 1 [HOST]\n  Racing\nP2 Ana | YOU\n  Finished\nP4 PLAYER 4\n  Racing"},
        {"a human slot beyond the race", race_of(2, {0, 1, 3}),
         "ONLINE 2/8\nP1 PLAYER 1 [HOST]\n  Racing\nP2 Ana | YOU\n  Racing"},
        {"no race", std::nullopt, "ONLINE 0/8"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(game::standings_text(rig.client(), k.race ? &*k.race : nullptr), k.text);
    }
    const race::Race r = race_of(4, {0});
    // The race is still valid here, so it is the missing lobby alone that gives an empty text
    // instead of "ONLINE 0/8".
    c.session.lobby.reset();
    EXPECT_EQ(game::standings_text(rig.client(), &r), "");
}

// A camera at (0, 15, 0) looking down -z with a 1600 x 800 target.
struct View {
    engine::Camera camera;
    engine::GlobalTransform at;
    engine::Projection projection;

    View() {
        camera.computed.target_size = {1600, 800};
        // No schedule runs on this camera, so its global matrix, target size and aspect ratio are
        // filled in by hand. The aspect ratio has to match the target: 1600 / 800 = 2.
        at = engine::GlobalTransform(engine::Transform::from_xyz(0.0f, 15.0f, 0.0f).compute_matrix());
        engine::PerspectiveProjection p;
        p.aspect_ratio = 2.0f;
        projection = p;
    }
};

TEST(PlayerTags, NameTagsSitOverKartsInRangeAndInView) {
    const View v;
    struct Case {
        const char* name;
        glm::vec3 car;
        float ui_scale;
        std::optional<glm::vec2> at;
    };
    // The tag's anchor is 15 units above the kart, level with the camera, so a kart straight ahead
    // projects to the target's centre (800, 400). Dividing by the UI scale and then subtracting
    // 120 and 28 gives the node's corner: at scale 2, 400 - 120 = 280 and 200 - 28 = 172. The
    // range is inclusive and fits the raised anchor, since the kart itself at 2400 is about
    // 2400.05 from the camera. At depth 100 the view is about 82.84 wide to each side, between
    // 82.5 and 83.
    const Case cases[] = {
        {"straight ahead at UI scale 2", {0.0f, 0.0f, -100.0f}, 2.0f, glm::vec2(280.0f, 172.0f)},
        {"straight ahead at UI scale 1", {0.0f, 0.0f, -100.0f}, 1.0f, glm::vec2(680.0f, 372.0f)},
        {"a broken UI scale counts 1", {0.0f, 0.0f, -100.0f}, 0.0f, glm::vec2(680.0f, 372.0f)},
        {"at 2400 units", {0.0f, 0.0f, -2400.0f}, 1.0f, glm::vec2(680.0f, 372.0f)},
        {"at 2401 units", {0.0f, 0.0f, -2401.0f}, 1.0f, std::nullopt},
        {"behind the camera", {0.0f, 0.0f, 100.0f}, 1.0f, std::nullopt},
        {"just inside the view", {82.5f, 0.0f, -100.0f}, 1.0f, glm::vec2(1476.69f, 372.0f)},
        {"just outside the view", {83.0f, 0.0f, -100.0f}, 1.0f, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::optional<glm::vec2> at = game::name_tag_position(v.camera, v.at, v.projection, k.car, k.ui_scale);
        // An assertion, not an expectation, because the block below reads `k.at` whenever `at` has
        // a value.
        ASSERT_EQ(at.has_value(), k.at.has_value());
        if (at) {
            EXPECT_NEAR(at->x, k.at->x, 0.05f);
            EXPECT_NEAR(at->y, k.at->y, 0.01f);
        }
    }
}

TEST(PlayerTags, RaceScreenShowsTagsStandingsAndLabel) {
    MenuRig rig;  // a window of 1280 x 720
    game::ServerConnection& c = rig.join_lobby(2, lobby_of({0, 2, 5}, {}, 2));
    c.session.lobby->launched = true;
    c.identities = {{2, "Ana"}};
    rig.client().launched = true;
    game_test::cache_race_course(rig.app());
    rig.world().resource_mut<engine::NextState<game::Screen>>()->set(game::Screen::Race);
    rig.frame();
    // The test places its own race, cars and camera instead of the set-up's.
    std::vector<engine::Entity> scene;
    for (auto [e, car] : engine::Query<engine::Entity, const game::Car>(rig.world())) scene.push_back(e);
    for (auto [e, cam] : engine::Query<engine::Entity, const game::ChaseCam>(rig.world())) scene.push_back(e);
    // The entities are collected first and despawned afterwards, so that no query is being walked
    // while the world changes.
    for (engine::Entity e : scene) rig.world().despawn_recursive(e);
    // Slot 5 is a lobby member with a kart but not a human, so the standings count two players and
    // its tag has to stay hidden.
    rig.world().insert_resource(game_test::active_race_of(race_of(6, {0, 2})));
    rig.frame();

    ASSERT_EQ(rig.world().resource<engine::State<game::Screen>>()->get(), game::Screen::Race);
    // One tag for each of the eight slots, although the lobby has three members.
    ASSERT_EQ(rig.all<game::PlayerTag>().size(), 8u);
    const engine::Entity label = rig.all<game::OnlineHud>().at(0);
    const engine::Entity roster = rig.all<game::RaceRoster>().at(0);
    EXPECT_EQ(rig.world().get<engine::TextColor>(label)->color, game::slot_colour(2));
    EXPECT_EQ(rig.text(label), std::string("Ana | YOU") + host_hint);
    EXPECT_EQ(rig.text(roster), "ONLINE 2/8\nP1 PLAYER 1\n  Racing\nP3 Ana | YOU [HOST]\n  Racing");
    auto tag = [&](std::uint64_t s) {
        return rig.find<game::PlayerTag>([s](const game::PlayerTag& t) { return t.slot == s; });
    };
    // Shown once over the set-up's own car and camera; a hidden tag keeps that text.
    EXPECT_EQ(rig.text(tag(2)), "Ana | YOU");
    for (std::uint64_t s = 0; s < 8; ++s) EXPECT_FALSE(rig.displayed(tag(s))) << s;  // no camera now

    // The same pose as in `View`, so the kart of slot 0 again projects to the centre, here (640,
    // 360) in the 1280 x 720 window.
    rig.world().spawn(engine::Camera3d{}, engine::Transform::from_xyz(0.0f, 15.0f, 0.0f), game::ChaseCam{});
    rig.world().spawn(game::Car{0}, engine::Transform::from_xyz(0.0f, 0.0f, -100.0f));
    rig.world().spawn(game::Car{2}, engine::Transform::from_xyz(0.0f, 0.0f, 100.0f));  // behind
    // The same place as the kart of slot 0, so being in view cannot be what hides this tag.
    rig.world().spawn(game::Car{5}, engine::Transform::from_xyz(0.0f, 0.0f, -100.0f));  // not human
    rig.frame();
    EXPECT_TRUE(rig.displayed(tag(0)));
    EXPECT_EQ(rig.text(tag(0)), "PLAYER 1");
    const engine::UiNode& node = *rig.world().get<engine::UiNode>(tag(0));
    EXPECT_EQ(node.left, engine::Val::px(640.0f - 120.0f));
    EXPECT_EQ(node.top, engine::Val::px(360.0f - 28.0f));
    EXPECT_FALSE(rig.displayed(tag(2)));
    EXPECT_FALSE(rig.displayed(tag(5)));

    // A lost connection empties the texts and hides the tags.
    rig.client().connection.reset();
    rig.client().launched = false;
    rig.frame();
    EXPECT_EQ(rig.text(label), "");
    EXPECT_EQ(rig.text(roster), "");
    EXPECT_FALSE(rig.displayed(tag(0)));
    EXPECT_EQ(rig.text(tag(0)), "PLAYER 1");  // hidden tags keep their text
}

// Without a connection the nodes are not spawned at all, unlike a connection lost during the race,
// which leaves them in place with empty texts or hidden.
TEST(PlayerTags, OfflineRaceHasNone) {
    MenuRig rig;
    game_test::cache_race_course(rig.app());
    rig.world().resource_mut<engine::NextState<game::Screen>>()->set(game::Screen::Race);
    rig.frame();
    EXPECT_TRUE(rig.all<game::PlayerTag>().empty());
    EXPECT_TRUE(rig.all<game::RaceRoster>().empty());
    EXPECT_TRUE(rig.all<game::OnlineHud>().empty());
}

}  // namespace
