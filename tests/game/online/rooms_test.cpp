// The room browser: rows per page from the window, the page arithmetic,
// its keys and buttons with what they send, and its texts.
#include "game/online/rooms.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/window.hpp"
#include "game/online/multiplayer_client.hpp"
#include "menu_rig.hpp"

namespace {

using namespace dunevar;
using engine::KeyCode;
using game::rooms::Action;
using game::rooms::ActionKind;
using game_test::MenuRig;
namespace client = network::client;
using Messages = std::vector<network::ClientMessage>;

// Rooms 101, 102, ... on courses 0, 1, ... named "Room n".
std::vector<network::RoomInfo> directory(std::size_t n) {
    std::vector<network::RoomInfo> rooms;
    for (std::size_t i = 0; i < n; ++i) {
        // In order: id, name, course, humans, racing, endless laps. `PanelTexts` below shows how
        // the last two read on a row.
        rooms.push_back({101 + i, fmt::format("Room {}", i + 1), i, 1, false, false});
    }
    return rooms;
}

// Writes the directory straight into the connection, with no server message involved. The returned
// reference lets a test change the connection between frames.
game::ServerConnection& browse(MenuRig& rig, std::size_t rooms) {
    game::ServerConnection& c = rig.connect();
    c.directory = directory(rooms);
    return c;
}

TEST(RoomBrowser, RowsPerPageFollowTheWindow) {
    struct Case {
        float width, height;
        std::uint64_t rows;
    };
    // At height 700 the width decides: 999 gives 4 rows and 1000 gives 5. At width 1200 the height
    // decides, held between 1 and 6: even a height of -5 leaves one row, and 5000 gives no more
    // than 722 does.
    const Case cases[] = {
        {800, 700, 4},    {1200, 700, 5},  {999, 700, 4},  {1000, 700, 5},
        {1200, 100, 1},   {1200, -5, 1},   {1200, 5000, 6}, {1200, 722, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{}", c.width, c.height));
        EXPECT_EQ(game::room_rows_per_page(c.width, c.height), c.rows);
    }
}

TEST(RoomBrowser, LayoutMeasuresTheWindowInInterfacePixelsAndLogsChanges) {
    MenuRig rig;
    // The rig's first layout has already been logged, which counts as one line in the total
    // checked below.
    EXPECT_EQ(rig.log.count_containing("dunevar::game::rooms: Room browser layout: 5 rows per page at 1280x720"), 1u);
    struct Case {
        std::uint32_t physical_w, physical_h;
        float scale_factor, ui_scale;
        std::uint64_t rows;
        const char* line;
    };
    // The measured size is the physical size divided by both scales: 1600x1400 at scale factor 2
    // is 800x700, and 2400x1400 at interface scale 2 is 1200x700. The cases share one rig, so
    // their order matters: the third repeats the second to show that an unchanged layout stays
    // silent.
    const Case cases[] = {
        {1600, 1400, 2.0f, 1.0f, 4, "Room browser layout: 4 rows per page at 800x700"},
        {2400, 1400, 1.0f, 2.0f, 5, "Room browser layout: 5 rows per page at 1200x700"},
        {2400, 1400, 1.0f, 2.0f, 5, nullptr},  // unchanged: no new line
        {1200, 4000, 1.0f, 1.0f, 6, "Room browser layout: 6 rows per page at 1200x4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        // Room 11 stays selected while the row count changes, so the page has to be worked out
        // again: 11 / 4 and 11 / 5 give page 2, 11 / 6 gives page 1.
        rig.world().resource_mut<game::RoomBrowserState>()->selected = 11;
        for (auto w : engine::Query<engine::Window, engine::With<engine::PrimaryWindow>>(rig.world())) {
            w->resolution.set_scale_factor_override(c.scale_factor);
            w->resolution.set_physical(c.physical_w, c.physical_h);
        }
        rig.world().insert_resource(engine::UiScale{c.ui_scale});
        rig.frame();
        const game::RoomBrowserState& state = *rig.world().resource<game::RoomBrowserState>();
        EXPECT_EQ(state.rows_per_page, c.rows);
        EXPECT_EQ(state.page, 11 / c.rows);
        if (c.line) {
            EXPECT_EQ(rig.log.count_containing(c.line), 1u);
        } else {
            // Three lines so far: the one from the rig's start and one for each of the first two
            // cases.
            EXPECT_EQ(rig.log.count_containing("Room browser layout"), 3u);
        }
    }
}

// 13 rooms (ids 101 to 113) at 5 rows per page: pages of rooms 0-4, 5-9
// and 10-12. Where the selection goes and what is sent.
TEST(RoomBrowser, PagesSelectionAndRequests) {
    // One step of the browser: the selection before, the keys and the click of that frame, then
    // the selection and the messages expected after it.
    struct Case {
        const char* name;
        std::uint64_t selected;
        game::RoomBrowserKeys keys;
        std::optional<Action> click;
        std::uint64_t now_selected;
        Messages expected;
    };
    game::RoomBrowserKeys none, up, down, join, quick, create, both;
    up.up = true;
    down.down = true;
    join.join = true;
    quick.quick_join = true;
    create.create = true;
    both.quick_join = both.create = true;
    const Action next{ActionKind::NextPage, 0}, previous{ActionKind::PreviousPage, 0};
    // Page buttons move the selection to the first room of the page: from 7 on page 1, next goes
    // to 10. With no further page, next goes to the last room instead. A row button counts from
    // the start of the page: row 3 on page 1 is room 5 + 3 = 8, id 109, and the selection stays at
    // 7. Row 4 on the last page would be room 14 of 13, so nothing is sent.
    const Case cases[] = {
        {"next on the second page", 7, none, next, 10, {}},
        {"next on the last page selects the last room", 10, none, next, 12, {}},
        {"next from the last room stays", 12, none, next, 12, {}},
        {"previous on the first page", 3, none, previous, 0, {}},
        {"previous on the third page", 11, none, previous, 5, {}},
        {"down from the last wraps", 12, down, std::nullopt, 0, {}},
        {"up from the first wraps", 0, up, std::nullopt, 12, {}},
        {"a selection past the list comes back to the last room", 40, none, std::nullopt, 12, {}},
        {"enter joins the selected room", 7, join, std::nullopt, 7, {client::JoinRoom{108}}},
        {"a row button joins the room in that row of the page", 7, none, Action{ActionKind::JoinRow, 3}, 7,
         {client::JoinRoom{109}}},
        {"a row past the list joins nothing", 12, none, Action{ActionKind::JoinRow, 4}, 12, {}},
        {"Q quick-joins", 0, quick, std::nullopt, 0, {client::QuickJoin{}}},
        {"N creates a room", 0, create, std::nullopt, 0, {client::CreateRoom{}}},
        {"N wins over Q", 0, both, std::nullopt, 0, {client::CreateRoom{}}},
        {"a click wins over the keys", 0, join, Action{ActionKind::QuickJoin, 0}, 0, {client::QuickJoin{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so no message or selection carries over from the one before.
        MenuRig rig;
        browse(rig, 13);
        // Selection, page and rows per page. The page is derived from the selection as the browser
        // would have it; for selection 40 that is page 8, far past the three that exist, so the
        // step has to bring it back.
        game::RoomBrowserState state{c.selected, c.selected / 5, 5};
        // Called directly, without a frame or key events, so a case can combine keys and a click
        // that would be hard to time through the window.
        game::step_room_browser_input(rig.client(), state, c.keys, c.click);
        EXPECT_EQ(state.selected, c.now_selected);
        EXPECT_EQ(rig.sent(), c.expected);
        EXPECT_TRUE(rig.client().panel_active);
    }
}

TEST(RoomBrowser, KeysAndButtonsInTheGame) {
    MenuRig rig;  // 1280 x 720: 5 rows per page
    browse(rig, 13);
    // Two steps down from room 0 select room 2, id 103. One step up then selects id 102, which the
    // gamepad's South button joins just as Enter does.
    rig.press(KeyCode::ArrowDown);
    rig.press(KeyCode::ArrowDown);
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.sent(), (Messages{client::JoinRoom{103}}));
    rig.press(KeyCode::ArrowUp);
    rig.press_pad(engine::GamepadButton::South);
    // `sent` returns what was sent since its last call, so the earlier join of 103 doesn't appear
    // again.
    EXPECT_EQ(rig.sent(), (Messages{client::JoinRoom{102}}));
    rig.press(KeyCode::KeyQ);
    rig.press(KeyCode::KeyN);
    EXPECT_EQ(rig.sent(), (Messages{client::QuickJoin{}, client::CreateRoom{}}));

    // The selection is at room 1 on the first page, so the next page starts at room 5. Row 1 of
    // that page is room 6, id 107.
    rig.click(rig.find<Action>([](const Action& a) { return a.kind == ActionKind::NextPage; }));
    EXPECT_EQ(rig.world().resource<game::RoomBrowserState>()->selected, 5u);
    rig.click(rig.find<Action>([](const Action& a) { return a == Action{ActionKind::JoinRow, 1}; }));
    EXPECT_EQ(rig.sent(), (Messages{client::JoinRoom{107}}));

    // Escape in the browser drops the whole connection, not just the panel, and leaves a status
    // text for the menu.
    rig.press(KeyCode::Escape);
    EXPECT_FALSE(rig.client().connected());
    EXPECT_EQ(rig.client().status, "Disconnected.");
    EXPECT_FALSE(rig.client().panel_active);
}

TEST(RoomBrowser, PanelTexts) {
    MenuRig rig;
    // The panel's entities exist before any connection, so they can be looked up once here and
    // read again after each change.
    const engine::Entity panel = rig.all<game::rooms::Panel>().at(0);
    const engine::Entity heading = rig.all<game::rooms::Heading>().at(0);
    const engine::Entity footer = rig.all<game::rooms::Notice>().at(0);
    // Rows are numbered by their place on the page, not by room: with page 2 shown, row 0 holds
    // directory entry 5.
    auto row = [&](std::uint64_t r) {
        return rig.find<game::rooms::Row>([r](const game::rooms::Row& x) { return x.index == r; });
    };
    auto row_button = [&](std::uint64_t r) {
        return rig.find<Action>([r](const Action& a) { return a == Action{ActionKind::JoinRow, r}; });
    };
    EXPECT_EQ(rig.visibility(panel), engine::Visibility::Hidden);

    game::ServerConnection& c = browse(rig, 13);
    c.max_rooms = 16;
    (*c.directory)[5] = {7, "Ana's room", 30, 3, true, true};
    (*c.directory)[6] = {8, "Bob", 23, 8, false, true};
    // Selection 6 at 5 rows per page gives page 6 / 5 = 1, shown as page 2, with the selected room
    // in row 1.
    rig.world().resource_mut<game::RoomBrowserState>()->selected = 6;
    rig.frame();
    // Read again at each comparison, because the measured round trip can change from frame to
    // frame.
    const auto ping = [&] { return game::ping_ms(c.session.transport.rtt()); };
    EXPECT_EQ(rig.visibility(panel), engine::Visibility::Visible);
    EXPECT_EQ(rig.text(heading), "DUNEVAR | ROOMS 13/16 | Ana");
    // A room that is racing can still be joined while it has free places, here 3 of 8. Its course
    // number 30 gives the update text where the other rows show a course name.
    EXPECT_EQ(rig.text(row(0)),
              "  #7  Ana's room  |  3/8 humans  |  Racing | join in progress | Infinite\n    Update required");
    // The `>` marks the selected room. A full room is still listed and can still be selected.
    EXPECT_EQ(rig.text(row(1)), "> #8  Bob  |  8/8 humans  |  Lobby | Infinite\n    C23");
    EXPECT_EQ(rig.text(row(2)), "  #108  Room 8  |  1/8 humans  |  Lobby\n    C7");
    EXPECT_EQ(rig.text(footer), fmt::format("Up/Down selects | Enter joins | Page 2/3 | Ping {} ms", ping()));
    // Six row buttons exist, as many as the tallest layout needs, but at 5 rows per page the last
    // one stays hidden.
    for (std::uint64_t r = 0; r < 6; ++r) EXPECT_EQ(rig.displayed(row_button(r)), r < 5) << r;

    // The last page holds three rooms.
    rig.world().resource_mut<game::RoomBrowserState>()->selected = 12;
    rig.frame();
    // 13 rooms less the 10 on the earlier pages leave three rows. The others must lose their text
    // as well as their buttons, or rooms of the previous page would stay readable.
    for (std::uint64_t r = 0; r < 6; ++r) EXPECT_EQ(rig.displayed(row_button(r)), r < 3) << r;
    EXPECT_EQ(rig.text(row(2)), "> #113  Room 13  |  1/8 humans  |  Lobby\n    C12");
    EXPECT_EQ(rig.text(row(3)), "");

    c.notice = "Room 7 is full.";
    rig.frame();
    // A notice takes the place of the whole footer, key help and ping included.
    EXPECT_EQ(rig.text(footer), "Room 7 is full.");

    // In a room the browser goes.
    c.session.room = 7;
    rig.frame();
    EXPECT_EQ(rig.visibility(panel), engine::Visibility::Hidden);
}

TEST(RoomBrowser, EmptyDirectory) {
    MenuRig rig;
    game::ServerConnection& c = browse(rig, 0);
    // With no room to select, Enter must send nothing and must not read from the empty list.
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.sent(), Messages{});
    // The 8 is the room limit a connection holds before a directory message brings another.
    EXPECT_EQ(rig.text(rig.all<game::rooms::Heading>().at(0)), "DUNEVAR | ROOMS 0/8 | Ana");
    // An empty list still counts as one page, so the footer doesn't read 1/0.
    EXPECT_EQ(rig.text(rig.all<game::rooms::Notice>().at(0)),
              fmt::format("Up/Down selects | Enter joins | Page 1/1 | Ping {} ms",
                          game::ping_ms(c.session.transport.rtt())));
    // Buttons for other actions are found here as well, so the kind is checked first; just the row
    // buttons have to be hidden.
    for (engine::Entity e : rig.all<Action>()) {
        if (rig.world().get<Action>(e)->kind == ActionKind::JoinRow) {
            EXPECT_FALSE(rig.displayed(e));
        }
    }
    // Bringing the selection back to the last room must not compute 0 - 1 here: the index is
    // unsigned and would wrap to a huge number.
    EXPECT_EQ(rig.world().resource<game::RoomBrowserState>()->selected, 0u);
}

}  // namespace
