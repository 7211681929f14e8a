#include "engine/text_layout.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Lines measured at one width must come out the same when broken again at
// that width after a round trip through other units.
bool fits(float width, float limit) { return width <= limit + std::max(0.01f, limit * 1e-5f); }

// Breaks one paragraph (no line feeds inside) into lines.
void break_paragraph(std::span<const ShapedGlyph> g, std::uint32_t begin, std::uint32_t end, float limit,
                     LineBreak mode, std::vector<TextLine>& out) {
    std::uint32_t line_begin = begin;
    std::uint32_t content_end = begin;  // just past the line's last drawn glyph
    float pen = 0.0f;                   // advance so far, spaces included
    float width = 0.0f;                 // advance up to content_end
    bool has_content = false;
    auto finish_line = [&](std::uint32_t next_begin) {
        out.push_back({line_begin, has_content ? content_end : line_begin, width});
        line_begin = content_end = next_begin;
        pen = width = 0.0f;
        has_content = false;
    };

    std::uint32_t k = begin;
    while (k < end) {
        if (g[k].kind == GlyphClass::Space) {
            pen += g[k].advance;
            ++k;
            continue;
        }
        std::uint32_t word_end = k + 1;
        if (mode == LineBreak::WordBoundary)
            while (word_end < end && g[word_end].kind != GlyphClass::Space) ++word_end;
        float word = 0.0f;
        for (std::uint32_t j = k; j < word_end; ++j) word += g[j].advance;
        if (mode == LineBreak::NoWrap || fits(pen + word, limit)) {
            pen += word;
            width = pen;
            content_end = word_end;
            has_content = true;
            k = word_end;
            continue;
        }
        if (has_content) {
            finish_line(k);  // the spaces before the word hang
            continue;
        }
        // The word fits no line: as many of its characters as fit, at
        // least one so every line moves on.
        while (k < word_end && (!has_content || fits(pen + g[k].advance, limit))) {
            pen += g[k].advance;
            width = pen;
            content_end = ++k;
            has_content = true;
        }
        if (k < word_end) finish_line(k);
    }
    finish_line(end);
}

}  // namespace

void break_lines(std::span<const ShapedGlyph> glyphs, float max_width, LineBreak mode, std::vector<TextLine>& out) {
    out.clear();
    if (glyphs.empty()) return;
    const float limit = std::isnan(max_width) ? INFINITY : std::max(max_width, 0.0f);
    const auto count = static_cast<std::uint32_t>(glyphs.size());
    std::uint32_t begin = 0;
    for (std::uint32_t k = 0; k <= count; ++k) {
        if (k < count && glyphs[k].kind != GlyphClass::LineFeed) continue;
        break_paragraph(glyphs, begin, k, limit, mode, out);
        begin = k + 1;
    }
}

}  // namespace engine
