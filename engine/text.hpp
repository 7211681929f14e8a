#pragma once
// Text of the interface. An interface node with Text shows it in its
// content box: sized to it unless the node's style fixes a size, wrapped to
// the content box's width, in TextFont's font and size (interface pixels),
// TextColor's colour, aligned per line by TextLayout, and with TextShadow's
// copy drawn first, offset, when the node has one. "\n" starts a new line.
//
// ComputedText is what the interface made of it: the text shaped at the
// node's physical pixel size, then broken into lines and placed as glyph
// quads of the atlas. Each step is redone only when what it depends on
// changed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/asset.hpp"
#include "engine/color.hpp"
#include "engine/font.hpp"
#include "engine/text_layout.hpp"

namespace engine {

struct Text {
    std::string value;  // UTF-8

    Text() = default;
    explicit Text(std::string v) : value(std::move(v)) {}
    friend bool operator==(const Text&, const Text&) = default;
};

struct TextFont {
    Handle<Font> font;        // empty: the built-in font
    float font_size = 20.0f;  // interface pixels
};

struct TextColor {
    Color color = Color::white();
    friend bool operator==(const TextColor&, const TextColor&) = default;
};

enum class JustifyText : std::uint8_t { Left, Center, Right };

struct TextLayout {
    JustifyText justify = JustifyText::Left;
    LineBreak linebreak = LineBreak::WordBoundary;
    friend bool operator==(const TextLayout&, const TextLayout&) = default;
};

// A copy of the text drawn under it.
struct TextShadow {
    glm::vec2 offset{4.0f, 4.0f};  // interface pixels, right and down
    Color color = Color::linear_rgba(0.0f, 0.0f, 0.0f, 0.75f);
    friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

struct PositionedGlyph {
    glm::vec2 position{0.0f};  // top left, physical pixels from the content box's top left
    glm::vec2 size{0.0f};
    glm::vec4 uv{0.0f};
    AssetId<Image> page;
};

class ComputedText {
public:
    // Brings the shaped glyphs in step with the text, face and physical
    // pixel size.
    void shape(GlyphCache& cache, std::uint32_t face, float pixel_size, std::string_view text);
    // The extent of the text broken into lines at most max_width pixels
    // wide (infinity: at line feeds only).
    glm::vec2 measure(float max_width, LineBreak mode);
    // Breaks the text at `width` pixels, aligns each line in that width and
    // takes each glyph's place in the atlas.
    void place(GlyphCache& cache, Assets<Image>& images, float width, const TextLayout& layout);

    std::span<const PositionedGlyph> glyphs() const { return glyphs_; }
    glm::vec2 size() const { return size_; }        // of the placed lines, physical pixels
    std::size_t line_count() const { return lines_.size(); }

private:
    std::vector<ShapedGlyph> shaped_;
    std::vector<TextLine> lines_;
    std::vector<PositionedGlyph> glyphs_;
    FontMetrics metrics_;
    glm::vec2 size_{0.0f};
    // What the shaped glyphs and the placed ones were made from.
    std::string text_;
    std::uint32_t face_ = UINT32_MAX;
    float pixel_size_ = 0.0f;
    std::uint64_t shape_count_ = 0;  // counts reshapes, so placing knows its glyphs are stale
    struct PlacedFrom {
        std::uint64_t shape = UINT64_MAX;
        std::uint64_t atlas = UINT64_MAX;
        float width = 0.0f;
        TextLayout layout;
        friend bool operator==(const PlacedFrom&, const PlacedFrom&) = default;
    } placed_;
};

}  // namespace engine
