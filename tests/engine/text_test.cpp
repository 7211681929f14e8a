// Line breaking with made-up advances, then shaping and glyph drawing with
// the built-in font.
#include "engine/text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace engine;

// One glyph per character, 10 px each; ' ' is a space, '\n' a line feed.
std::vector<ShapedGlyph> shaped(const std::string& text) {
    std::vector<ShapedGlyph> out;
    for (char c : text) {
        ShapedGlyph g;
        // The cast keeps a negative char from turning into a huge glyph number.
        g.glyph = static_cast<unsigned char>(c);
        // A line feed takes no room, so it never adds to a line's width.
        g.advance = c == '\n' ? 0.0f : 10.0f;
        g.kind = c == ' ' ? GlyphClass::Space : c == '\n' ? GlyphClass::LineFeed : GlyphClass::Visible;
        out.push_back(g);
    }
    return out;
}

// A laid-out line in readable form. Widths are sums of tens, so comparing the floats exactly is
// sound.
struct Line {
    std::string text;
    float width;
    friend bool operator==(const Line&, const Line&) = default;
};

// Runs the breaker and turns its glyph ranges back into text. That works because shaped makes one
// glyph per byte, so a glyph index is also an index into the string.
std::vector<Line> lines_of(const std::string& text, float width, LineBreak mode = LineBreak::WordBoundary) {
    const std::vector<ShapedGlyph> g = shaped(text);
    std::vector<TextLine> lines;
    break_lines(g, width, mode, lines);
    std::vector<Line> out;
    for (const TextLine& l : lines) out.push_back({text.substr(l.begin, l.end - l.begin), l.width});
    return out;
}

TEST(TextLayout, BreaksLines) {
    struct Case {
        const char* name;
        std::string text;
        float width;
        LineBreak mode;
        std::vector<Line> want;
    };
    // An infinite width leaves line feeds as the only reason to break.
    const float inf = INFINITY;
    // At 10 px a glyph, "hello world" needs 110, so 109 forces a break. Spaces at the end of a
    // line count neither in its text nor in its width, while leading ones do: two spaces and
    // "indented" fill 100 exactly. A word too long for a line is cut where it must be, three
    // glyphs at a width of 35. Even at width 0 a line takes one glyph, so the layout moves on.
    // Text ending in a line feed gets an empty last line, but empty text gets no lines.
    const Case cases[] = {
        {"empty", "", inf, LineBreak::WordBoundary, {}},
        {"one line", "abc", inf, LineBreak::WordBoundary, {{"abc", 30}}},
        {"fits exactly", "hello world", 110, LineBreak::WordBoundary, {{"hello world", 110}}},
        {"one short", "hello world", 109, LineBreak::WordBoundary, {{"hello", 50}, {"world", 50}}},
        {"line feeds", "a\nbb", inf, LineBreak::WordBoundary, {{"a", 10}, {"bb", 20}}},
        {"ends in a line feed", "a\n", inf, LineBreak::WordBoundary, {{"a", 10}, {"", 0}}},
        {"only a line feed", "\n", inf, LineBreak::WordBoundary, {{"", 0}, {"", 0}}},
        {"columns of spaces", "Speed   400\n        [2]", inf, LineBreak::WordBoundary,
         {{"Speed   400", 110}, {"        [2]", 110}}},
        {"trailing spaces hang", "ab   \ncd", inf, LineBreak::WordBoundary, {{"ab", 20}, {"cd", 20}}},
        {"wrap spaces hang", "ab   cd", 40, LineBreak::WordBoundary, {{"ab", 20}, {"cd", 20}}},
        {"indent kept", "  indented word", 100, LineBreak::WordBoundary, {{"  indented", 100}, {"word", 40}}},
        {"long word broken", "abcdefghij", 35, LineBreak::WordBoundary,
         {{"abc", 30}, {"def", 30}, {"ghi", 30}, {"j", 10}}},
        {"long word after a short one", "ab abcdefg", 35, LineBreak::WordBoundary,
         {{"ab", 20}, {"abc", 30}, {"def", 30}, {"g", 10}}},
        {"no room: one character a line", "ab", 0, LineBreak::WordBoundary, {{"a", 10}, {"b", 10}}},
        {"any character", "hello world", 30, LineBreak::AnyCharacter,
         {{"hel", 30}, {"lo", 20}, {"wor", 30}, {"ld", 20}}},
        {"no wrap", "hello world", 30, LineBreak::NoWrap, {{"hello world", 110}}},
        {"no wrap still breaks at line feeds", "ab\ncd", 5, LineBreak::NoWrap, {{"ab", 20}, {"cd", 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_of(c.text, c.width, c.mode), c.want);
    }
}

// Gives each test a new glyph cache and empty asset stores, so page counts, face numbers and
// generations start afresh.
class Glyphs : public ::testing::Test {
protected:
    GlyphCache cache;
    // Holds the atlas pages as images; coverage looks a glyph's page up here.
    Assets<Image> images;
    Assets<Font> fonts;

    // Shapes with face 0, the built-in font.
    std::vector<ShapedGlyph> shape(std::string_view text, float size = 20.0f) {
        std::vector<ShapedGlyph> out;
        cache.shape(0, size, text, out);
        return out;
    }
    // The atlas texel under a glyph's pixel.
    std::uint8_t coverage(const AtlasGlyph& g, std::uint32_t x, std::uint32_t y) {
        const Image* page = images.get(g.page);
        // uv is a fraction of the page, so multiplying by the page size gives the texel of the
        // glyph's top-left corner.
        const auto u = static_cast<std::uint32_t>(g.uv.x * GlyphCache::page_size) + x;
        const auto v = static_cast<std::uint32_t>(g.uv.y * GlyphCache::page_size) + y;
        // One byte per texel, in rows of the page's width.
        return page->data[std::size_t{v} * page->width + u];
    }
};

TEST_F(Glyphs, ShapesEveryCodePoint) {
    ASSERT_TRUE(cache.ready());
    const std::vector<ShapedGlyph> ascii = shape("Ab1 ~");
    ASSERT_EQ(ascii.size(), 5u);
    for (const ShapedGlyph& g : ascii) EXPECT_EQ(g.advance, 12.0f) << "monospaced: 0.6 em, rounded";
    EXPECT_EQ(ascii[3].kind, GlyphClass::Space);
    // Index 3 is the space, checked above.
    for (int k : {0, 1, 2, 4}) {
        EXPECT_EQ(ascii[k].kind, GlyphClass::Visible);
        EXPECT_NE(ascii[k].glyph, 0u);
    }
    struct Case {
        const char* name;
        std::string text;
        std::vector<GlyphClass> kinds;
        bool missing;  // glyph 0, drawn as a box
    };
    // The first case is four bytes but two code points, so it must give two glyphs. The byte 0xFF
    // cannot occur in UTF-8 and becomes U+FFFD, which the font does have, hence not missing.
    // Characters the font lacks still produce a visible glyph with the usual advance.
    const Case cases[] = {
        {"accented and Greek", "\xC3\xA9\xCE\xA9", {GlyphClass::Visible, GlyphClass::Visible}, false},
        {"box drawing", "\xE2\x94\x80", {GlyphClass::Visible}, false},
        {"CJK the font lacks", "\xE4\xB8\x80", {GlyphClass::Visible}, true},
        {"emoji the font lacks", "\xF0\x9F\x98\x80", {GlyphClass::Visible}, true},
        {"broken UTF-8 is U+FFFD", "\xFF", {GlyphClass::Visible}, false},
        {"control character", "\x01", {GlyphClass::Visible}, true},
        {"CR LF is one line feed", "\r\n", {GlyphClass::LineFeed}, false},
        {"tab is a space", "\t", {GlyphClass::Space}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ShapedGlyph> g = shape(c.text);
        ASSERT_EQ(g.size(), c.kinds.size());
        for (std::size_t k = 0; k < g.size(); ++k) {
            EXPECT_EQ(g[k].kind, c.kinds[k]);
            // Spaces and line feeds are checked by kind alone.
            if (g[k].kind == GlyphClass::Visible) {
                EXPECT_EQ(g[k].glyph == 0, c.missing);
                EXPECT_EQ(g[k].advance, 12.0f);
            }
        }
    }
    EXPECT_TRUE(shape("abc", NAN).empty()) << "no size, no glyphs";
    EXPECT_EQ(shape("a", 1e9f)[0].advance, shape("a", GlyphCache::max_pixel_size)[0].advance) << "clamped size";
}

TEST_F(Glyphs, FontsFallBackToTheBuiltInOne) {
    EXPECT_EQ(cache.face(AssetId<Font>::null(), &fonts), 0u);
    // Bytes that are no font must fall back to face 0, just like a null id, an empty font or an
    // unknown id.
    Handle<Font> broken = fonts.add(Font::from_bytes({1, 2, 3, 4}));
    EXPECT_EQ(cache.face(broken.id(), &fonts), 0u);
    Handle<Font> empty = fonts.add(Font{});
    EXPECT_EQ(cache.face(empty.id(), &fonts), 0u);
    EXPECT_EQ(cache.face(AssetId<Font>{77, 0}, &fonts), 0u) << "no such font";
    const std::span<const std::uint8_t> builtin = default_font_data();
    Handle<Font> copy = fonts.add(Font::from_bytes({builtin.begin(), builtin.end()}));
    const std::uint32_t face = cache.face(copy.id(), &fonts);
    // The first number after the built-in face: the failed fonts above used none up.
    EXPECT_EQ(face, 1u) << "a font of its own";
    // Asking again for the same id finds the face already loaded instead of adding another.
    EXPECT_EQ(cache.face(copy.id(), &fonts), face);
    std::vector<ShapedGlyph> g;
    cache.shape(face, 20.0f, "x", g);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].advance, 12.0f);
}

TEST_F(Glyphs, DrawsGlyphsIntoTheAtlas) {
    const std::vector<ShapedGlyph> h = shape("H", 32.0f);
    const std::optional<AtlasGlyph> g = cache.glyph(0, 32.0f, h[0].glyph, images);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(cache.page_count(), 1u);
    // An H stands on the baseline, about 0.73 em high, with a full-height
    // stem at its left edge.
    EXPECT_EQ(g->offset.y, -g->size.y);
    // 0.73 * 32 is 23.36; the tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(g->size.y, 0.73f * 32.0f, 1.5f);
    EXPECT_GT(g->size.x, 10.0f);
    // The stem's edge may be spread over two columns by antialiasing, so their coverage is added.
    // The first and last rows are left out because they may be only partly covered.
    for (std::uint32_t y = 1; y + 1 < g->size.y; ++y) EXPECT_GT(coverage(*g, 0, y) + coverage(*g, 1, y), 200) << y;
    EXPECT_EQ(coverage(*g, static_cast<std::uint32_t>(g->size.x / 2), 1), 0) << "open at the top between the stems";
    EXPECT_EQ(cache.glyph(0, 32.0f, h[0].glyph, images)->uv, g->uv) << "drawn once";

    const std::vector<ShapedGlyph> space = shape(" ", 32.0f);
    EXPECT_FALSE(cache.glyph(0, 32.0f, space[0].glyph, images).has_value()) << "no pixels";

    // Glyph 0 stands for a missing character. With an advance of 12, a box 10 wide leaves one
    // pixel on each side, hence the x offset of 1.
    const std::optional<AtlasGlyph> box = cache.glyph(0, 20.0f, 0, images);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->size, glm::vec2(10, 14));
    EXPECT_EQ(box->offset, glm::vec2(1, -14)) << "centred in its advance, on the baseline";
    for (std::uint32_t x = 0; x < 10; ++x) {
        EXPECT_EQ(coverage(*box, x, 0), 255);
        EXPECT_EQ(coverage(*box, x, 13), 255);
    }
    EXPECT_EQ(coverage(*box, 0, 7), 255);
    EXPECT_EQ(coverage(*box, 9, 7), 255);
    EXPECT_EQ(coverage(*box, 5, 7), 0) << "hollow";
}

TEST_F(Glyphs, FullPagesAreDroppedAndRedrawn) {
    // Glyphs near the largest size fill a page with a handful each.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // At the largest size the 62 characters are meant to need more room than all pages together
    // offer.
    const std::vector<ShapedGlyph> g = shape(letters, GlyphCache::max_pixel_size);
    std::size_t drawn = 0;
    bool refused = false;
    for (const ShapedGlyph& s : g) {
        // With every page full the cache refuses a glyph instead of throwing out an old one, since
        // positions already handed out would then point at other pixels.
        if (cache.glyph(0, GlyphCache::max_pixel_size, s.glyph, images)) {
            ++drawn;
        } else {
            refused = true;
            break;
        }
    }
    ASSERT_TRUE(refused) << "every glyph fitted; the test needs more of them";
    EXPECT_EQ(cache.page_count(), GlyphCache::max_pages);
    // More glyphs than pages, so pages are shared rather than given to one glyph each.
    EXPECT_GT(drawn, GlyphCache::max_pages);
    // The number changes when pages are dropped, which tells a holder of older atlas positions
    // that they no longer apply.
    const std::uint64_t before = cache.generation();
    cache.trim();
    EXPECT_EQ(cache.generation(), before + 1);
    EXPECT_EQ(cache.page_count(), 0u);
    // Drawn again on a new page, since the old pages went with the trim.
    EXPECT_TRUE(cache.glyph(0, GlyphCache::max_pixel_size, g[0].glyph, images).has_value());
    // That one page still has room, so this trim keeps it and the generation stays put.
    cache.trim();
    EXPECT_EQ(cache.generation(), before + 1) << "nothing to drop";
    // Dropped pages leave the asset store at the flush, which leaves just the page made after the
    // first trim.
    images.flush();
    EXPECT_EQ(images.size(), 1u) << "the dropped pages are gone";
}

// Measuring and placing: lines aligned in the box, baselines a line apart,
// glyphs on whole pixels.
TEST_F(Glyphs, PlacesAlignedLines) {
    struct Case {
        JustifyText justify;
        float first_x, second_x;  // where "ab" and "abcd" start in a 100 px box
    };
    // At 12 px a glyph the lines are 24 and 48 wide. Centred, they start at (100 - 24) / 2 = 38
    // and (100 - 48) / 2 = 26; to the right, at 76 and 52.
    const Case cases[] = {{JustifyText::Left, 0, 0}, {JustifyText::Center, 38, 26}, {JustifyText::Right, 76, 52}};
    const std::vector<ShapedGlyph> a = shape("a");
    // A placed glyph's position includes its own offset from the pen, so the expected positions
    // below need the offset of "a".
    const std::optional<AtlasGlyph> ga = cache.glyph(0, 20.0f, a[0].glyph, images);
    ASSERT_TRUE(ga.has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.justify));
        ComputedText t;
        t.shape(cache, 0, 20.0f, "ab\nabcd");
        // Two lines of 24 px, the wider one with four glyphs.
        EXPECT_EQ(t.measure(INFINITY, LineBreak::WordBoundary), glm::vec2(48, 48));
        // Two glyphs of 12 fit into 30, so the text breaks into ab, ab and cd: 24 wide and three
        // lines high.
        EXPECT_EQ(t.measure(30.0f, LineBreak::AnyCharacter), glm::vec2(24, 72));
        TextLayout layout;
        layout.justify = c.justify;
        // Breaks the lines again for 100 px, so the narrow measurement just made leaves no trace
        // in the result.
        t.place(cache, images, 100.0f, layout);
        EXPECT_EQ(t.line_count(), 2u);
        EXPECT_EQ(t.size(), glm::vec2(48, 48));
        // The line feed places no glyph, so index 2 is the first glyph of the second line, again
        // an "a" with the same offset.
        ASSERT_EQ(t.glyphs().size(), 6u);
        EXPECT_EQ(t.glyphs()[0].position.x, c.first_x + ga->offset.x);
        EXPECT_EQ(t.glyphs()[2].position.x, c.second_x + ga->offset.x);
        EXPECT_EQ(t.glyphs()[2].position.y - t.glyphs()[0].position.y, 24.0f) << "1.2 em apart";
        for (const PositionedGlyph& g : t.glyphs()) EXPECT_EQ(g.position, glm::round(g.position));
    }
}

}  // namespace
