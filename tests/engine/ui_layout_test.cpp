// The interface layout as a pure function: node styles in, boxes out, with
// a made-up text measure (10 px per character, 20 px per line).
#include "engine/ui_layout.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace engine;

// Many expected boxes below are plain pixel numbers built from these two sizes, such as 120 by 20
// for 12 characters. Changing either one means working those out again.
constexpr float char_width = 10.0f;
constexpr float line_height = 20.0f;

// A forest with measured leaves standing for text of n characters, broken
// anywhere to fit the width it is given.
class Forest {
public:
    // Both ways of adding a node push exactly one entry to chars_, which keeps chars_[i] in step
    // with the layout's node i. The -1 only fills the slot of a node that is added as not
    // measured.
    std::uint32_t add(const UiNode& style, std::uint32_t parent = UiLayout::no_parent) {
        chars_.push_back(-1);
        return layout_.add(style, parent, false);
    }
    // The style applies to the text node itself, so text can carry its own width, padding or
    // insets.
    std::uint32_t text(int chars, std::uint32_t parent, UiNode style = {}) {
        chars_.push_back(chars);
        return layout_.add(style, parent, true);
    }
    void run(std::uint32_t root, glm::vec2 viewport) {
        // The callback looks up the text length by node index and answers with the size the text
        // takes in the available width.
        layout_.compute(root, viewport, [this](std::uint32_t i, float available) {
            const float n = static_cast<float>(chars_[i]);
            // Unlimited width puts all the text on one line. Otherwise only whole characters
            // count, and at least one goes on a line, so a box narrower than a character can't
            // cause a division by zero. For example, 47 characters in 360 px give 36 a line and
            // two lines.
            const float per_line = std::isinf(available) ? n : std::max(1.0f, std::floor(available / char_width));
            // Empty text has no lines. Testing for it first also avoids 0 / 0 when the width is
            // unlimited.
            const float lines = n == 0.0f ? 0.0f : std::ceil(n / per_line);
            // Wrapped text reports the width of a full line, even if its last line is shorter.
            return glm::vec2(std::min(n, per_line) * char_width, lines * line_height);
        });
    }
    // x, y, width, height
    glm::vec4 rect(std::uint32_t i) const {
        // Positions are in window coordinates, not relative to the parent, so expected values
        // include the offsets of all ancestors.
        const UiLayoutBox& b = layout_.box(i);
        return {b.position, b.size};
    }
    bool laid_out(std::uint32_t i) const { return layout_.box(i).laid_out; }

private:
    UiLayout layout_;
    std::vector<int> chars_;
};

::testing::AssertionResult rect_is(const glm::vec4& got, const glm::vec4& want) {
    // Returning a result instead of asserting here makes a failure point at the calling line, with
    // the whole box in the message and room for the caller's own note.
    for (int k = 0; k < 4; ++k) {
        if (std::abs(got[k] - want[k]) > 1e-3f) {
            return ::testing::AssertionFailure() << "box (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                                                 << "), want (" << want.x << ", " << want.y << ", " << want.z << ", "
                                                 << want.w << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Padding lies inside the 100 %, so the box still covers the viewport and the children get the
// viewport less twice the padding.
UiNode full_window(float padding) {
    UiNode n;
    n.width = Val::percent(100);
    n.height = Val::percent(100);
    n.padding = UiRect::all(Val::px(padding));
    return n;
}

// The menu's two columns: a left one half the root wide (at most 620) and
// an absolutely placed right one held at 560 by its minimum and maximum.
TEST(UiLayout, MenuColumnsAcrossWindowWidths) {
    struct Case {
        float window;
        float left_width;
        float right_x;
    };
    // The left column is half of the window less 80 of padding: 1280 gives 1200 / 2 = 600. The
    // right column starts at the window width less 40 and 560, which is 680 for 1280 and goes
    // negative for 400.
    const Case cases[] = {
        {1600, 620, 1000},  // half of 1520 is 760: the maximum wins
        {1280, 600, 680},
        {800, 360, 200},
        {400, 160, -200},   // narrower than the right column: it keeps its width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        Forest f;
        UiNode root_style = full_window(40);
        root_style.justify_content = JustifyContent::SpaceBetween;
        const std::uint32_t root = f.add(root_style);
        UiNode left;
        left.width = Val::percent(50);
        left.min_width = Val::px(0);
        left.max_width = Val::px(620);
        left.flex_direction = FlexDirection::Column;
        left.row_gap = Val::px(18);
        const std::uint32_t left_column = f.add(left, root);
        const std::uint32_t title = f.text(7, left_column);
        const std::uint32_t subtitle = f.text(47, left_column);
        UiNode right;
        // Being absolute takes this column out of the root's row, so space-between has only the
        // left column to place and leaves it at the start.
        right.position_type = PositionType::Absolute;
        right.right = Val::px(40);
        right.top = Val::px(40);
        right.width = right.min_width = right.max_width = Val::px(560);
        right.flex_shrink = 0;
        right.flex_direction = FlexDirection::Column;
        right.row_gap = Val::px(8);
        right.align_items = AlignItems::Center;
        const std::uint32_t right_column = f.add(right, root);
        UiNode picture;
        picture.width = Val::px(560);
        picture.height = Val::px(360);
        picture.flex_shrink = 0;
        const std::uint32_t pic = f.add(picture, right_column);
        UiNode name;
        name.width = Val::percent(100);
        name.height = name.min_height = Val::px(96);
        name.flex_shrink = 0;
        const std::uint32_t car_name = f.text(12, right_column, name);
        UiNode button;
        // The button has no size of its own: 14 characters make 140 px, plus 48 of padding across
        // and 20 down, which gives 188 by 40.
        button.padding = UiRect::axes(Val::px(24), Val::px(10));
        const std::uint32_t settings = f.add(button, right_column);
        f.text(14, settings);
        f.run(root, {c.window, 900});

        EXPECT_TRUE(rect_is(f.rect(root), {0, 0, c.window, 900}));
        EXPECT_TRUE(rect_is(f.rect(left_column), {40, 40, c.left_width, 820})) << "stretched down the row";
        EXPECT_TRUE(rect_is(f.rect(title), {40, 40, c.left_width, 20}));
        // The same rule as the text measure: the widths 620, 600, 360 and 160 give 1, 1, 2 and 3
        // lines.
        const float subtitle_lines = std::ceil(47.0f / std::floor(c.left_width / char_width));
        EXPECT_TRUE(rect_is(f.rect(subtitle), {40, 78, c.left_width, subtitle_lines * line_height}))
            << "18 below the title, wrapped to the column";
        EXPECT_TRUE(rect_is(f.rect(right_column), {c.right_x, 40, 560, 360 + 8 + 96 + 8 + 40}));
        EXPECT_TRUE(rect_is(f.rect(pic), {c.right_x, 40, 560, 360}));
        EXPECT_TRUE(rect_is(f.rect(car_name), {c.right_x, 408, 560, 96}));
        // Its top is 40 + 360 + 8 + 96 + 8 = 512, below the picture, the name and two gaps.
        // Centring in the column also keeps the button from being stretched to 560.
        EXPECT_TRUE(rect_is(f.rect(settings), {c.right_x + (560 - 188) / 2.0f, 512, 188, 40}))
            << "centred across the column, sized by its label and padding";
    }
}

// The item window: 50 % from the left pulled back by a -60 px margin, with
// a 3 px border; the icon fills it inside the border and the count sits in
// its bottom right corner.
TEST(UiLayout, WindowCentredByNegativeMargin) {
    // The odd width puts the window at 333 / 2 - 60 = 106.5, so this also shows that positions
    // aren't rounded to whole pixels.
    for (float width : {1280.0f, 800.0f, 333.0f}) {
        SCOPED_TRACE(width);
        Forest f;
        UiNode window;
        window.position_type = PositionType::Absolute;
        window.left = Val::percent(50);
        window.margin.left = Val::px(-60);
        window.top = Val::px(14);
        window.width = Val::px(120);
        window.height = Val::px(96);
        window.border = UiRect::all(Val::px(3));
        const std::uint32_t root = f.add(window);
        UiNode icon;
        icon.width = icon.height = Val::percent(100);
        const std::uint32_t image = f.add(icon, root);
        UiNode count;
        count.position_type = PositionType::Absolute;
        count.right = Val::px(4);
        count.bottom = Val::px(0);
        const std::uint32_t text = f.text(2, root, count);
        f.run(root, {width, 720});

        const float x = width / 2 - 60;
        EXPECT_TRUE(rect_is(f.rect(root), {x, 14, 120, 96}));
        EXPECT_NEAR(f.rect(root).x + 60, width - (f.rect(root).x + 60), 1e-3f) << "centred";
        // The size of 120 by 96 includes the border. A child at 100 % gets what is left inside it,
        // 114 by 90, and starts 3 px in.
        EXPECT_TRUE(rect_is(f.rect(image), {x + 3, 17, 114, 90}));
        // The insets of an absolute child count from the inner edge of the border, not from the
        // outer box. Its right edge is therefore 4 px short of x + 117, and its bottom edge sits
        // at 107.
        EXPECT_TRUE(rect_is(f.rect(text), {x + 3 + 114 - 4 - 20, 17 + 90 - 20, 20, 20}));
    }
}

// The race HUD: two corner texts pushed apart by space-between, and strips
// placed absolutely that take no part in the row.
TEST(UiLayout, SpaceBetweenRowWithAbsoluteStrips) {
    Forest f;
    UiNode root_style = full_window(24);
    root_style.justify_content = JustifyContent::SpaceBetween;
    const std::uint32_t root = f.add(root_style);
    const std::uint32_t top_left = f.text(12, root);
    UiNode strip;
    strip.position_type = PositionType::Absolute;
    // Two opposite insets with no width set stretch the strip between them. They count from the
    // root's padding box, so the root's 24 px of padding doesn't narrow the strip.
    strip.left = strip.right = Val::px(0);
    strip.top = Val::percent(30);
    strip.justify_content = JustifyContent::Center;
    const std::uint32_t centre = f.add(strip, root);
    const std::uint32_t message = f.text(8, centre);
    UiNode below;
    // Without a left or right inset this text takes its sideways place from the strip's centring.
    // It is absolute, so it neither pushes the message aside nor adds to the strip's height.
    below.position_type = PositionType::Absolute;
    below.top = Val::px(190);
    const std::uint32_t sub = f.text(30, centre, below);
    const std::uint32_t top_right = f.text(9, root);
    UiNode bottom = strip;
    // The copy brings the 30 % top with it. Clearing that leaves the bottom inset alone to place
    // the strip, with its height taken from the text.
    bottom.top = Val::automatic();
    bottom.bottom = Val::px(36);
    const std::uint32_t bottom_strip = f.add(bottom, root);
    const std::uint32_t banner = f.text(15, bottom_strip);
    f.run(root, {1280, 720});

    // No height is set, so the text boxes stretch to the row's content height, 720 - 2 * 24 = 672.
    EXPECT_TRUE(rect_is(f.rect(top_left), {24, 24, 120, 672}));
    EXPECT_TRUE(rect_is(f.rect(top_right), {1280 - 24 - 90, 24, 90, 672})) << "pushed to the right edge";
    EXPECT_TRUE(rect_is(f.rect(centre), {0, 216, 1280, 20})) << "the whole padding box wide, 30 % down";
    EXPECT_TRUE(rect_is(f.rect(message), {600, 216, 80, 20})) << "centred along the strip";
    EXPECT_TRUE(rect_is(f.rect(sub), {490, 216 + 190, 300, 20})) << "without side insets: centred as a sole child";
    // The bottom inset puts the lower edge at 720 - 36 = 684, and the 20 px of text put the top at
    // 664.
    EXPECT_TRUE(rect_is(f.rect(bottom_strip), {0, 720 - 36 - 20, 1280, 20}));
    EXPECT_TRUE(rect_is(f.rect(banner), {565, 664, 150, 20}));
}

TEST(UiLayout, JustifyAndAlign) {
    struct Case {
        const char* name;
        JustifyContent justify;
        AlignItems align;
        float x[3];
        float y[3];  // of boxes 20, 40, 60 high in a 100 high row
    };
    // Three boxes of 50 leave 150 of the 300 free. Space between makes two gaps of 75, space
    // around gives each box 25 on both sides, and space evenly makes four gaps of 37.5. Across the
    // row, the 20 high box lands at 80 for end and at 40 for centre.
    const Case cases[] = {
        {"start", JustifyContent::Start, AlignItems::Start, {0, 50, 100}, {0, 0, 0}},
        {"end", JustifyContent::End, AlignItems::End, {150, 200, 250}, {80, 60, 40}},
        {"centre", JustifyContent::Center, AlignItems::Center, {75, 125, 175}, {40, 30, 20}},
        {"space between", JustifyContent::SpaceBetween, AlignItems::Start, {0, 125, 250}, {0, 0, 0}},
        {"space around", JustifyContent::SpaceAround, AlignItems::Start, {25, 125, 225}, {0, 0, 0}},
        {"space evenly", JustifyContent::SpaceEvenly, AlignItems::Start, {37.5f, 125, 212.5f}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forest f;
        UiNode row;
        row.width = Val::px(300);
        row.height = Val::px(100);
        row.justify_content = c.justify;
        row.align_items = c.align;
        const std::uint32_t root = f.add(row);
        std::uint32_t kids[3];
        for (int k = 0; k < 3; ++k) {
            UiNode box;
            box.width = Val::px(50);
            box.height = Val::px(20.0f * static_cast<float>(k + 1));
            kids[k] = f.add(box, root);
        }
        f.run(root, {800, 600});
        // The boxes keep their set heights in every case, so align moves them and never stretches
        // them.
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(rect_is(f.rect(kids[k]), {c.x[k], c.y[k], 50, 20.0f * (k + 1)})) << k;
    }
}

// Display none takes a node and its children out of the layout: the
// siblings close up and nothing of it is laid out.
TEST(UiLayout, DisplayNoneLeavesTheLayout) {
    Forest f;
    UiNode column;
    column.flex_direction = FlexDirection::Column;
    column.row_gap = Val::px(5);
    const std::uint32_t root = f.add(column);
    const std::uint32_t first = f.text(4, root);
    UiNode gone;
    gone.display = Display::None;
    gone.height = Val::px(100);
    const std::uint32_t hidden = f.add(gone, root);
    // Its 50 characters would widen the column to 500 if the hidden branch were still measured.
    const std::uint32_t inside = f.text(50, hidden);
    const std::uint32_t last = f.text(6, root);
    f.run(root, {800, 600});
    // The text needs only 40 px but is stretched to the column's width, which comes from the
    // widest visible child.
    EXPECT_TRUE(rect_is(f.rect(first), {0, 0, 60, 20}));
    EXPECT_TRUE(rect_is(f.rect(last), {0, 25, 60, 20})) << "right under the first, one gap apart";
    // The height is 20 + 5 + 20: a hidden node takes its gap away along with its own height.
    EXPECT_TRUE(rect_is(f.rect(root), {0, 0, 60, 45})) << "sized without the hidden node";
    EXPECT_FALSE(f.laid_out(hidden));
    EXPECT_FALSE(f.laid_out(inside));

    Forest g;
    UiNode none;
    none.display = Display::None;
    const std::uint32_t r = g.add(none);
    const std::uint32_t child = g.text(3, r);
    // A hidden root is a valid input too: the run goes through and leaves both nodes without a
    // layout.
    g.run(r, {800, 600});
    EXPECT_FALSE(g.laid_out(r));
    EXPECT_FALSE(g.laid_out(child));
}

// Growing and shrinking share the free space by factor (shrinking also by
// size), and a limit freezes an item so the others take the rest.
TEST(UiLayout, GrowAndShrinkWithinLimits) {
    // A max of NAN stands for no limit.
    struct Item {
        float basis, grow, shrink, max;
    };
    struct Case {
        const char* name;
        float width;
        std::vector<Item> items;
        std::vector<float> want;
    };
    // For the maximum case, 300 split three ways is 100 each. The first item freezes at 50 and the
    // other 250 is split again into 125 each. Shrinking weighs the factor by the basis: 100 px too
    // many over bases of 100 and 400 takes 20 and 80. In the last case 250 is too much, but the
    // only item that may shrink has 50 to give, so the row overflows.
    const Case cases[] = {
        {"grow evenly", 300, {{50, 1, 1, NAN}, {50, 1, 1, NAN}}, {150, 150}},
        {"grow by factor", 400, {{0, 1, 1, NAN}, {0, 3, 1, NAN}}, {100, 300}},
        {"grow until a maximum", 300, {{0, 1, 1, 50}, {0, 1, 1, NAN}, {0, 1, 1, NAN}}, {50, 125, 125}},
        {"no grow keeps the basis", 300, {{100, 0, 1, NAN}, {50, 1, 1, NAN}}, {100, 200}},
        {"shrink evenly", 400, {{300, 0, 1, NAN}, {300, 0, 1, NAN}}, {200, 200}},
        {"shrink by size", 400, {{100, 0, 1, NAN}, {400, 0, 1, NAN}}, {80, 320}},
        {"no shrink holds", 400, {{300, 0, 0, NAN}, {300, 0, 1, NAN}}, {300, 100}},
        {"shrink stops at zero", 100, {{300, 0, 0, NAN}, {50, 0, 1, NAN}}, {300, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forest f;
        UiNode row;
        row.width = Val::px(c.width);
        const std::uint32_t root = f.add(row);
        std::vector<std::uint32_t> kids;
        for (const Item& it : c.items) {
            UiNode n;
            n.flex_basis = Val::px(it.basis);
            n.flex_grow = it.grow;
            n.flex_shrink = it.shrink;
            // The limit is set only when there is one, so the other items keep the style's default
            // maximum.
            if (!std::isnan(it.max)) n.max_width = Val::px(it.max);
            kids.push_back(f.add(n, root));
        }
        f.run(root, {1000, 600});
        for (std::size_t k = 0; k < kids.size(); ++k) EXPECT_NEAR(f.rect(kids[k]).z, c.want[k], 1e-3f) << k;
    }
}

// A column that grows one child to take the height the others leave (the
// lobby panel: edges 3 % inside the window).
TEST(UiLayout, GrowingRowFillsAPanelInsetByPercent) {
    Forest f;
    UiNode panel;
    panel.position_type = PositionType::Absolute;
    // Left and right are percentages of the window's width, top and bottom of its height: 30 and
    // 24 px here. With no size set, the four insets decide the panel's size.
    panel.left = panel.right = panel.top = panel.bottom = Val::percent(3);
    panel.padding = UiRect::all(Val::px(24));
    panel.flex_direction = FlexDirection::Column;
    panel.row_gap = Val::px(20);
    const std::uint32_t root = f.add(panel);
    const std::uint32_t title = f.text(27, root);
    UiNode middle;
    // This is the only child with a grow factor, so it takes all the height that the title, the
    // buttons and the two gaps leave.
    middle.flex_grow = 1;
    middle.column_gap = Val::px(30);
    const std::uint32_t row = f.add(middle, root);
    UiNode rules;
    rules.width = Val::percent(55);
    const std::uint32_t left = f.text(10, row, rules);
    UiNode roster;
    roster.width = Val::percent(45);
    const std::uint32_t right = f.add(roster, row);
    const std::uint32_t buttons = f.text(20, root);
    f.run(root, {1000, 800});

    EXPECT_TRUE(rect_is(f.rect(root), {30, 24, 940, 752}));
    const float inner_w = 940 - 48, inner_h = 752 - 48;
    EXPECT_TRUE(rect_is(f.rect(title), {54, 48, inner_w, 20}));
    EXPECT_TRUE(rect_is(f.rect(row), {54, 88, inner_w, inner_h - 20 - 20 - 40})) << "the height left over";
    // The buttons end up flush with the bottom of the content box, which confirms that the middle
    // row took exactly the rest.
    EXPECT_TRUE(rect_is(f.rect(buttons), {54, 48 + inner_h - 20, inner_w, 20}));
    // 55 % + 45 % + the gap overflow the row: both shrink by their size.
    const float free = inner_w - 30 - inner_w;
    // The free space comes to -30, the width of the gap. Of that the left item gives up 55 %, its
    // share of the two widths: 490.6 - 16.5 = 474.1.
    EXPECT_NEAR(f.rect(left).z, inner_w * 0.55f + free * 0.55f, 1e-2f);
    EXPECT_NEAR(f.rect(right).x, 54 + f.rect(left).z + 30, 1e-2f);
}

// Panels sized by their content, their insets and their limits.
TEST(UiLayout, AbsolutePanelsFromTheirEdges) {
    struct Case {
        const char* name;
        UiNode style;
        int chars;
        glm::vec2 viewport;
        glm::vec4 want;
    };
    UiNode loading;  // right 20, bottom 75, 85 % wide but at most 520, 16 padding
    loading.position_type = PositionType::Absolute;
    loading.right = Val::px(20);
    loading.bottom = Val::px(75);
    loading.width = Val::percent(85);
    loading.max_width = Val::px(520);
    loading.padding = UiRect::all(Val::px(16));
    UiNode metrics;  // left 34 %, bottom 55, sized by its one line of text
    metrics.position_type = PositionType::Absolute;
    metrics.left = Val::percent(34);
    metrics.bottom = Val::px(55);
    metrics.padding = UiRect::axes(Val::px(10), Val::px(6));
    // Starts from a copy to keep the absolute position. Both insets and the padding are replaced,
    // so nothing else of metrics carries over.
    UiNode status = metrics;  // left 16, bottom 12, at most 90 % wide
    status.left = Val::px(16);
    status.bottom = Val::px(12);
    status.max_width = Val::percent(90);
    status.padding = UiRect::all(Val::px(8));
    UiNode settings;  // right 40, top 80, 560 wide, height from the text
    settings.position_type = PositionType::Absolute;
    settings.right = Val::px(40);
    settings.top = Val::px(80);
    settings.width = Val::px(560);
    settings.padding = UiRect::all(Val::px(18));
    // Each height is the wrapped lines plus the vertical padding. In the narrow loading case 85 %
    // of 400 is 340, below the maximum, and the 308 inside the padding holds the 20 characters on
    // one line. For settings, 560 - 36 = 524 holds 52 characters a line, so 120 take three lines
    // and the panel is 96 high.
    const Case cases[] = {
        {"loading, wide window", loading, 20, {1600, 900}, {1600 - 20 - 520, 900 - 75 - 52, 520, 52}},
        {"loading, narrow window", loading, 20, {400, 900}, {400 - 20 - 340, 900 - 75 - 52, 340, 52}},
        {"metrics", metrics, 40, {1000, 700}, {340, 700 - 55 - 32, 420, 32}},
        {"status, short", status, 10, {1000, 700}, {16, 700 - 12 - 36, 116, 36}},
        {"status wraps at 90 %", status, 100, {500, 700}, {16, 700 - 12 - 76, 450, 76}},  // 43 a line
        {"settings", settings, 120, {1280, 720}, {1280 - 40 - 560, 80, 560, 36 + 3 * 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forest f;
        const std::uint32_t root = f.add(c.style);
        // The text is a child of the panel, so a panel without a set width or height takes it from
        // this text and its padding.
        f.text(c.chars, root);
        f.run(root, c.viewport);
        EXPECT_TRUE(rect_is(f.rect(root), c.want));
    }
}

// A text node with a fixed width and padding wraps inside its content box;
// percentages of a height nobody knows count as automatic; relative insets
// shift a box without moving its siblings.
TEST(UiLayout, WrappingPercentagesAndShifts) {
    Forest f;
    UiNode column;
    column.flex_direction = FlexDirection::Column;
    // Start alignment keeps each box at its own width. Stretched boxes would all be as wide as the
    // column and hide what the text measured.
    column.align_items = AlignItems::Start;
    const std::uint32_t root = f.add(column);
    UiNode panel;
    panel.width = Val::px(260);
    panel.padding = UiRect::all(Val::px(10));
    const std::uint32_t standings = f.text(60, root, panel);
    UiNode half;
    half.height = Val::percent(50);
    const std::uint32_t auto_height = f.text(5, root, half);
    UiNode shifted;
    shifted.top = Val::px(7);
    shifted.left = Val::px(-3);
    const std::uint32_t moved = f.text(2, root, shifted);
    const std::uint32_t after = f.text(2, root);
    f.run(root, {800, 600});
    // The fixed 260 includes the padding, so the text wraps at 240. That gives three lines, 80 px
    // high with the padding.
    EXPECT_TRUE(rect_is(f.rect(standings), {0, 0, 260, 3 * 20 + 20})) << "24 characters a line";
    // The column's own height depends on its children, so 50 % of it can't be worked out and the
    // text's 20 px is used.
    EXPECT_TRUE(rect_is(f.rect(auto_height), {0, 80, 50, 20}));
    // Its place in the column is (0, 100), and the insets move it from there to (-3, 107).
    EXPECT_TRUE(rect_is(f.rect(moved), {-3, 107, 20, 20}));
    EXPECT_TRUE(rect_is(f.rect(after), {0, 120, 20, 20})) << "placed as if nothing moved";
}

// Broken lengths and limits never give negative or non-number boxes.
TEST(UiLayout, BadLengthsStayFinite) {
    // These cover a length that isn't a number, both infinities and a plain negative, in pixels
    // and as a percentage.
    const Val bad[] = {Val::px(NAN), Val::px(INFINITY), Val::percent(-INFINITY), Val::px(-50)};
    for (const Val& v : bad) {
        Forest f;
        UiNode n;
        n.width = n.height = n.min_width = n.max_height = v;
        n.padding = n.margin = n.border = UiRect::all(v);
        // The raw number goes into the flex factors as well, so growing and shrinking meet the
        // same bad values as the lengths.
        n.flex_grow = n.flex_shrink = v.value;
        const std::uint32_t root = f.add(n);
        // The same style on root and child sends the value through both the sizing of a root and
        // that of an item inside a parent.
        const std::uint32_t child = f.text(5, root, n);
        f.run(root, {800, 600});
        for (std::uint32_t i : {root, child}) {
            const glm::vec4 r = f.rect(i);
            // Positions need only be finite, since a negative one is valid. Width and height must
            // also not fall below zero.
            for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(r[k])) << v.value;
            EXPECT_GE(r.z, 0.0f);
            EXPECT_GE(r.w, 0.0f);
        }
    }
}

}  // namespace
