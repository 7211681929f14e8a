#pragma once
// Breaking shaped text into lines. Shaping (code points to glyphs with
// their advances) is the font's business; this part only decides where
// lines end and how wide they are, so it is tested with made-up advances.
//
// Rules: a line feed always ends a line. Spaces are kept as they are, so
// columns made of spaces line up; the spaces where a line is wrapped hang
// past its end (they take no width and are not drawn). Word wrapping ends a
// line before the word that would make it wider than the limit; a word
// wider than the whole limit is broken between two of its characters.

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

enum class GlyphClass : std::uint8_t {
    Visible,   // drawn (a missing glyph too: it is drawn as a box)
    Space,     // a place to wrap; advances, draws nothing
    LineFeed,  // ends the line
};

struct ShapedGlyph {
    std::uint32_t glyph = 0;  // the font's glyph index; 0 for a missing glyph
    float advance = 0.0f;     // pixels
    GlyphClass kind = GlyphClass::Visible;
};

enum class LineBreak : std::uint8_t {
    WordBoundary,  // at spaces; inside a word only when it fits no line alone
    AnyCharacter,  // between any two characters
    NoWrap,        // at line feeds only
};

struct TextLine {
    std::uint32_t begin = 0;  // glyph range drawn on the line
    std::uint32_t end = 0;
    float width = 0.0f;       // without the hanging spaces
};

// The lines of `glyphs` in a box `max_width` wide (infinity: no limit).
// Every glyph but line feeds and hanging spaces lands in exactly one line;
// an empty text has no lines, a text ending in a line feed ends with an
// empty line.
void break_lines(std::span<const ShapedGlyph> glyphs, float max_width, LineBreak mode, std::vector<TextLine>& out);

}  // namespace engine
