#pragma once
// Fonts and glyphs. A Font asset holds the bytes of a TrueType or OpenType
// file. The built-in font, DejaVu Sans Mono, is compiled into the program;
// it serves every text that names no font, and texts whose font is gone or
// cannot be read (said once in the log).
//
// GlyphCache (a resource) owns the font engine. It turns text into glyphs
// with their advances at a pixel size and draws each glyph, the first time
// it is asked for, into an atlas page: a one-channel image the interface
// samples as a mask. A code point the font lacks becomes glyph 0, which is
// drawn as a hollow box. The pages are bounded: when they are full, trim()
// drops them all and the interface draws its glyphs anew.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/text_layout.hpp"

namespace engine {

struct Font {
    std::shared_ptr<const std::vector<std::uint8_t>> data;

    static Font from_bytes(std::vector<std::uint8_t> bytes) {
        return {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
    }
};

// The built-in font file.
std::span<const std::uint8_t> default_font_data();

// Vertical measures at a pixel size, in pixels.
struct FontMetrics {
    float ascender = 0.0f;   // above the baseline
    float descender = 0.0f;  // below the baseline, as a positive distance
    float line_height = 0.0f;
};

// Where a drawn glyph lives in the atlas.
struct AtlasGlyph {
    AssetId<Image> page;
    glm::vec2 offset{0.0f};  // bitmap's top left from the pen on the baseline; y down
    glm::vec2 size{0.0f};    // pixels
    glm::vec4 uv{0.0f};      // u0, v0, u1, v1
};

class GlyphCache {
public:
    static constexpr std::uint32_t page_size = 1024;  // texels per side
    static constexpr std::size_t max_pages = 8;
    static constexpr float max_pixel_size = 512.0f;

    GlyphCache();
    ~GlyphCache();
    GlyphCache(GlyphCache&&) noexcept;
    GlyphCache& operator=(GlyphCache&&) noexcept;

    // The face a text with this font uses (a small number, 0 for the
    // built-in font): the font's own when it loads, else the built-in one.
    std::uint32_t face(AssetId<Font> font, const Assets<Font>* fonts);
    // One glyph per code point of UTF-8 text (a broken sequence counts as
    // U+FFFD): line feeds, spaces (a tab counts as one) and visible glyphs;
    // carriage returns are dropped. Sizes outside (0, max_pixel_size] are
    // clamped; a size that is not a number gives no glyphs.
    void shape(std::uint32_t face, float pixel_size, std::string_view text, std::vector<ShapedGlyph>& out);
    FontMetrics metrics(std::uint32_t face, float pixel_size);
    // The glyph in the atlas, drawn there on first use; nothing for a glyph
    // without pixels, or when the pages are full until the next trim().
    std::optional<AtlasGlyph> glyph(std::uint32_t face, float pixel_size, std::uint32_t glyph, Assets<Image>& images);

    // Drops every page when they ran full; counts up each time, so places
    // taken from glyph() before it are known to be void.
    void trim();
    std::uint64_t generation() const;
    std::size_t page_count() const;
    // False when the font engine could not start; every text is then empty.
    bool ready() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
