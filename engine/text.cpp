/*
 * Turns a string into glyph quads in steps that feed one another: shape fills shaped_ and
 * metrics_, measure breaks those glyphs into lines_, and place calls measure and then walks the
 * lines with a pen. So shape has to come first. A new shape_count_ makes the next place redo its
 * work, as do a changed atlas generation, width or layout.
 */
#include "engine/text.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

void ComputedText::shape(GlyphCache& cache, std::uint32_t face, float pixel_size, std::string_view text) {
    if (face == face_ && pixel_size == pixel_size_ && text == text_) return;
    face_ = face;
    pixel_size_ = pixel_size;
    text_.assign(text);
    cache.shape(face, pixel_size, text, shaped_);
    metrics_ = cache.metrics(face, pixel_size);
    ++shape_count_;
}

glm::vec2 ComputedText::measure(float max_width, LineBreak mode) {
    break_lines(shaped_, max_width, mode, lines_);
    float widest = 0.0f;
    for (const TextLine& l : lines_) widest = std::max(widest, l.width);
    return {widest, static_cast<float>(lines_.size()) * metrics_.line_height};
}

void ComputedText::place(GlyphCache& cache, Assets<Image>& images, float width, const TextLayout& layout) {
    const PlacedFrom from{shape_count_, cache.generation(), width, layout};
    if (from == placed_) return;
    placed_ = from;
    size_ = measure(width, layout.linebreak);
    // Lines align within the box; a box of unknown width is the widest line.
    const float box = std::isfinite(width) ? width : size_.x;
    // Half of the spare line height goes above the ascender. With a line height of 24, an ascender
    // of 15 and a descender of 5, the first baseline is at (24 - 15 - 5) * 0.5 + 15 = 17.
    const float lead = (metrics_.line_height - metrics_.ascender - metrics_.descender) * 0.5f + metrics_.ascender;
    glyphs_.clear();
    for (std::size_t li = 0; li < lines_.size(); ++li) {
        const TextLine& line = lines_[li];
        float pen = 0.0f;
        switch (layout.justify) {
            case JustifyText::Left: break;
            case JustifyText::Center: pen = std::round((box - line.width) * 0.5f); break;
            case JustifyText::Right: pen = std::round(box - line.width); break;
        }
        const float baseline = std::round(static_cast<float>(li) * metrics_.line_height + lead);
        for (std::uint32_t k = line.begin; k < line.end; ++k) {
            const ShapedGlyph& g = shaped_[k];
            if (g.kind == GlyphClass::Visible) {
                if (std::optional<AtlasGlyph> a = cache.glyph(face_, pixel_size_, g.glyph, images))
                    glyphs_.push_back({glm::vec2(pen, baseline) + a->offset, a->size, a->uv, a->page});
            }
            // Spaces and glyphs without an atlas place advance the pen too, so what follows keeps
            // its position.
            pen += g.advance;
        }
    }
}

}  // namespace engine
