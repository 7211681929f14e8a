/*
 * Turns text into glyphs with whole-pixel advances and renders glyphs with FreeType into shared
 * atlas pages. A caller gets a face index from face(), then passes it with a pixel size to
 * shape(), metrics() and glyph(). Advances and atlas places are cached under one key made of face,
 * size and glyph. FreeType keeps the current size and the last loaded glyph inside the face, so
 * each method sets the size first and reads the result before loading another glyph. When the
 * pages run full, glyph() still serves what is already placed, and new glyphs wait for trim().
 */
#include "engine/font.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/utf8.hpp"
#include "engine/log.hpp"

namespace engine {

namespace detail {
// Written by the build from the font file (see engine/CMakeLists.txt).
std::span<const std::uint8_t> embedded_default_font();
}  // namespace detail

std::span<const std::uint8_t> default_font_data() { return detail::embedded_default_font(); }

namespace {

constexpr std::string_view log_target = "engine::ui";
constexpr std::uint32_t padding = 1;  // empty texels around every glyph, so filtering never bleeds

// Pixel sizes in 26.6 fixed point, as the font engine takes them.
std::uint32_t size_26_6(float pixel_size) {
    // The limits give 1 to 32768 in 26.6 units; 13.3 pixels become 851, or about 13.297. Clamping
    // does not remove NaN, so callers must refuse it first.
    const float px = std::clamp(pixel_size, 1.0f / 64.0f, GlyphCache::max_pixel_size);
    return static_cast<std::uint32_t>(std::lround(px * 64.0f));
}

std::uint64_t glyph_key(std::uint32_t face, std::uint32_t size, std::uint32_t glyph) {
    // Face in the top 8 bits, size in 20 bits from bit 36, glyph in the low 28. Nothing may
    // outgrow its field or two glyphs would share a key: face() stops at index 255, sizes end at
    // 32768, and shape() turns larger glyph indices into 0.
    return (std::uint64_t{face & 0xFFu} << 56) | (std::uint64_t{size & 0xFFFFFu} << 36) | (glyph & 0xFFFFFFFu);
}

// A horizontal strip of a page. Its height is fixed by the first glyph put in it, and x is the
// next free column.
struct Shelf {
    std::uint32_t y = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
};

// Shelves are stacked downwards; next_y is the first row that no shelf has claimed.
struct Page {
    Handle<Image> image;
    std::vector<Shelf> shelves;
    std::uint32_t next_y = 0;
};

}  // namespace

struct GlyphCache::Impl {
    struct Face {
        FT_Face face = nullptr;
        std::shared_ptr<const std::vector<std::uint8_t>> data;  // kept alive for the font engine
        std::uint32_t size = 0;                                 // the size set on the face, 26.6
    };
    // Glyphs without pixels are recorded as well, so they are not rendered again on each request.
    struct Placed {
        bool drawn = false;  // false: no pixels
        AtlasGlyph atlas;
    };

    FT_Library library = nullptr;
    std::vector<Face> faces;                                    // 0: the built-in font
    std::unordered_map<std::uint64_t, std::uint32_t> font_faces;  // asset id bits -> face
    std::unordered_map<std::uint64_t, float> advances;
    std::unordered_map<std::uint64_t, Placed> placed;
    std::vector<Page> pages;
    std::vector<std::uint8_t> bitmap;  // scratch for one glyph
    std::uint64_t generation = 0;
    bool full = false;

    // Faces go before the library, which would otherwise destroy them itself and leave these
    // pointers dangling. The font bytes are members, released only after this body has run.
    ~Impl() {
        for (Face& f : faces)
            if (f.face) FT_Done_Face(f.face);
        if (library) FT_Done_FreeType(library);
    }

    // FreeType reads from the caller's bytes without copying them, so they must outlive the face.
    // A font without a character map cannot turn code points into glyphs, and one that is not
    // scalable cannot serve arbitrary sizes; both are refused.
    FT_Face open(std::span<const std::uint8_t> bytes) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) return nullptr;
        if (!face->charmap || !FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            return nullptr;
        }
        return face;
    }

    FT_Face sized(std::uint32_t face, std::uint32_t size) {
        Face& f = faces[face];
        if (f.size != size) {
            // At 72 dots per inch one point is one pixel, so the 26.6 pixel size passes unchanged;
            // width 0 means the same as the height. f.size changes only on success, so a failed
            // size is tried again.
            if (FT_Set_Char_Size(f.face, 0, static_cast<FT_F26Dot6>(size), 72, 72) != 0) return nullptr;
            f.size = size;
        }
        return f.face;
    }

    // Rounds to whole pixels: 493 / 64 = 7.7 becomes 8. A glyph that fails to load is cached with
    // advance 0, except glyph 0, which at 16 pixels gets 9.6 rounded to 10.
    float advance(std::uint32_t face, std::uint32_t size, std::uint32_t glyph) {
        const std::uint64_t key = glyph_key(face, size, glyph);
        if (auto it = advances.find(key); it != advances.end()) return it->second;
        float a = 0.0f;
        if (FT_Face f = sized(face, size); f && FT_Load_Glyph(f, glyph, FT_LOAD_DEFAULT) == 0)
            a = std::round(static_cast<float>(f->glyph->advance.x) / 64.0f);
        // A missing glyph's box needs room even where the font gives none.
        if (glyph == 0 && !(a > 0.0f)) a = std::round(static_cast<float>(size) / 64.0f * 0.6f);
        advances.emplace(key, a);
        return a;
    }

    // Finds room for a w x h bitmap; false when every page is full.
    bool allocate(std::uint32_t w, std::uint32_t h, Assets<Image>& images, std::size_t& page, glm::uvec2& at) {
        // The gap lies to the right of and below the bitmap: a 10 x 12 glyph takes 11 x 13 texels.
        const std::uint32_t need_w = w + padding, need_h = h + padding;
        // Fails without setting full, which is how glyph() tells a bitmap too large for any page
        // from a lack of room.
        if (need_w > page_size || need_h > page_size) return false;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            Page& pg = pages[p];
            // For need_h 13, shelves from 13 to 21 texels high qualify, as 13 + 13 / 2 + 2 = 21.
            for (Shelf& s : pg.shelves) {
                // A shelf much taller than the glyph would waste its height.
                if (s.height < need_h || s.height > need_h + need_h / 2 + 2 || s.x + need_w > page_size) continue;
                page = p;
                at = {s.x, s.y};
                s.x += need_w;
                return true;
            }
            // No shelf on this page fits, so a new one is opened before later pages are tried.
            if (pg.next_y + need_h <= page_size) {
                pg.shelves.push_back({pg.next_y, need_h, need_w});
                page = p;
                at = {0, pg.next_y};
                pg.next_y += need_h;
                return true;
            }
        }
        if (pages.size() >= max_pages) {
            full = true;
            return false;
        }
        // The bytes start at zero, so gaps and unused texels have no coverage.
        Image img = Image::from_rgba8(page_size, page_size, std::vector<std::uint8_t>(std::size_t{page_size} * page_size),
                                      TextureFormat::R8Unorm);
        img.sampler.mag_filter = img.sampler.min_filter = img.sampler.mip_filter = FilterMode::Nearest;
        Page& pg = pages.emplace_back();
        pg.image = images.add(std::move(img));
        pg.shelves.push_back({0, need_h, need_w});
        pg.next_y = need_h;
        page = pages.size() - 1;
        at = {0, 0};
        return true;
    }

    // The hollow box that stands for a glyph the font lacks.
    void draw_box(float pixel_size, float advance, std::uint32_t& w, std::uint32_t& h, glm::vec2& offset) {
        // At 16 pixels with advance 10 the box is 8 wide, 11 high and 1 thick, and starts 1 pixel
        // right of the pen. The minimum of 3 x 4 keeps a hole inside at tiny sizes.
        w = static_cast<std::uint32_t>(std::max(3.0f, std::round(std::min(pixel_size * 0.5f, advance * 0.85f))));
        h = static_cast<std::uint32_t>(std::max(4.0f, std::round(pixel_size * 0.7f)));
        const std::uint32_t t = static_cast<std::uint32_t>(std::max(1.0f, std::round(pixel_size / 16.0f)));
        bitmap.assign(std::size_t{w} * h, 0);
        // The far edges are tested as x + t >= w because w - t could wrap around in unsigned
        // arithmetic.
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                if (x < t || y < t || x + t >= w || y + t >= h) bitmap[std::size_t{y} * w + x] = 255;
        offset = {std::round((advance - static_cast<float>(w)) * 0.5f), -static_cast<float>(h)};
    }
};

// On either failure faces stays empty, which is what ready() tests. On success the built-in font
// takes index 0, the fallback face() returns.
GlyphCache::GlyphCache() : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->library) != 0) {
        impl_->library = nullptr;
        log_error(log_target, "the font engine did not start: texts stay empty");
        return;
    }
    FT_Face builtin = impl_->open(default_font_data());
    if (!builtin) {
        log_error(log_target, "the built-in font does not load: texts stay empty");
        return;
    }
    impl_->faces.push_back({builtin, nullptr, 0});
}

// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
GlyphCache::~GlyphCache() = default;
GlyphCache::GlyphCache(GlyphCache&&) noexcept = default;
GlyphCache& GlyphCache::operator=(GlyphCache&&) noexcept = default;

// impl_ is null in a cache that has been moved from.
bool GlyphCache::ready() const { return impl_ && !impl_->faces.empty(); }
std::uint64_t GlyphCache::generation() const { return impl_->generation; }
std::size_t GlyphCache::page_count() const { return impl_->pages.size(); }

std::uint32_t GlyphCache::face(AssetId<Font> font, const Assets<Font>* fonts) {
    if (font.is_null() || !ready()) return 0;
    Impl& m = *impl_;
    if (auto it = m.font_faces.find(font.bits()); it != m.font_faces.end()) return it->second;
    const Font* f = fonts ? fonts->get(font) : nullptr;
    std::uint32_t index = 0;
    if (!f || !f->data) {
        log_warn(log_target, "font {} is missing: its texts use the built-in font", font.index);
    } else if (m.faces.size() > 0xFF) {
        log_warn(log_target, "too many fonts: font {} falls back to the built-in font", font.index);
    } else if (FT_Face face = m.open(*f->data)) {
        index = static_cast<std::uint32_t>(m.faces.size());
        m.faces.push_back({face, f->data, 0});
    } else {
        log_warn(log_target, "font {} is no font the font engine reads: its texts use the built-in font", font.index);
    }
    // Fallbacks to 0 are stored too, so a failing font is opened and logged once per id.
    m.font_faces.emplace(font.bits(), index);
    return index;
}

void GlyphCache::shape(std::uint32_t face, float pixel_size, std::string_view text, std::vector<ShapedGlyph>& out) {
    // Cleared before the checks, so an early return leaves no glyphs from an earlier call.
    out.clear();
    if (!ready() || std::isnan(pixel_size) || face >= impl_->faces.size()) return;
    Impl& m = *impl_;
    const std::uint32_t size = size_26_6(pixel_size);
    const FT_Face f = m.faces[face].face;
    for (std::size_t at = 0; at < text.size();) {
        const base::CodePoint cp = base::decode_utf8_at(text, at);
        // Must come before the switch: its continue for a carriage return would otherwise decode
        // the same bytes forever.
        at = cp.next;
        ShapedGlyph g;
        switch (cp.value) {
            case U'\r': continue;
            case U'\n': g.kind = GlyphClass::LineFeed; break;
            case U'\t':
            case U' ':
                g.kind = GlyphClass::Space;
                g.glyph = FT_Get_Char_Index(f, U' ');
                g.advance = m.advance(face, size, g.glyph);
                break;
            default:
                g.glyph = FT_Get_Char_Index(f, cp.value);
                if (g.glyph > 0xFFFFFFFu) g.glyph = 0;
                g.advance = m.advance(face, size, g.glyph);
                break;
        }
        out.push_back(g);
    }
}

FontMetrics GlyphCache::metrics(std::uint32_t face, float pixel_size) {
    FontMetrics out;
    if (!ready() || std::isnan(pixel_size) || face >= impl_->faces.size()) return out;
    const std::uint32_t size = size_26_6(pixel_size);
    const float px = static_cast<float>(size) / 64.0f;
    // Taken from the size alone, not from the font: 16 pixels give 19.2.
    out.line_height = px * 1.2f;
    if (FT_Face f = impl_->sized(face, size)) {
        out.ascender = static_cast<float>(f->size->metrics.ascender) / 64.0f;
        // FreeType gives the descender as negative below the baseline, so -240 becomes 3.75.
        out.descender = -static_cast<float>(f->size->metrics.descender) / 64.0f;
    } else {
        out.ascender = px * 0.8f;
        out.descender = px * 0.2f;
    }
    return out;
}

std::optional<AtlasGlyph> GlyphCache::glyph(std::uint32_t face, float pixel_size, std::uint32_t glyph,
                                            Assets<Image>& images) {
    if (!ready() || std::isnan(pixel_size) || face >= impl_->faces.size()) return std::nullopt;
    Impl& m = *impl_;
    const std::uint32_t size = size_26_6(pixel_size);
    const std::uint64_t key = glyph_key(face, size, glyph);
    if (auto it = m.placed.find(key); it != m.placed.end()) {
        if (!it->second.drawn) return std::nullopt;
        return it->second.atlas;
    }
    if (m.full) return std::nullopt;  // nothing new until the pages are dropped

    std::uint32_t w = 0, h = 0;
    glm::vec2 offset{0.0f};
    if (glyph == 0) {
        m.draw_box(static_cast<float>(size) / 64.0f, m.advance(face, size, 0), w, h, offset);
    } else {
        FT_Face f = m.sized(face, size);
        // The copy below takes one byte per pixel, so any bitmap that is not 8-bit grey is
        // recorded as having no pixels.
        if (!f || FT_Load_Glyph(f, glyph, FT_LOAD_DEFAULT | FT_LOAD_RENDER) != 0 ||
            f->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            m.placed.emplace(key, Impl::Placed{});
            return std::nullopt;
        }
        const FT_Bitmap& bm = f->glyph->bitmap;
        w = bm.width;
        h = bm.rows;
        // Pitch is the byte distance between rows and may exceed w, so rows are copied one by one
        // into a tightly packed bitmap.
        const auto pitch = static_cast<std::size_t>(std::abs(bm.pitch));
        m.bitmap.resize(std::size_t{w} * h);
        for (std::uint32_t y = 0; y < h; ++y) {
            // A negative pitch stores the rows from the bottom up.
            const std::size_t row = bm.pitch >= 0 ? y : h - 1 - y;
            std::copy_n(bm.buffer + row * pitch, w, m.bitmap.begin() + std::ptrdiff_t{y} * w);
        }
        // bitmap_top counts upwards from the baseline while offsets run downwards, hence the sign.
        offset = {static_cast<float>(f->glyph->bitmap_left), -static_cast<float>(f->glyph->bitmap_top)};
    }
    if (w == 0 || h == 0) {
        m.placed.emplace(key, Impl::Placed{});
        return std::nullopt;
    }
    std::size_t page = 0;
    glm::uvec2 at{0};
    if (!m.allocate(w, h, images, page, at)) {
        if (!m.full) m.placed.emplace(key, Impl::Placed{});  // larger than a page: never drawn
        return std::nullopt;
    }
    Image* img = images.get_mut(m.pages[page].image);
    if (!img || img->data.size() != std::size_t{page_size} * page_size) return std::nullopt;
    // A glyph at (11, 13) starts at byte 13 * 1024 + 11 = 13323 of the page.
    for (std::uint32_t y = 0; y < h; ++y)
        std::copy_n(m.bitmap.begin() + std::ptrdiff_t{y} * w, w,
                    img->data.begin() + static_cast<std::ptrdiff_t>((std::size_t{at.y} + y) * page_size + at.x));
    const float s = 1.0f / static_cast<float>(page_size);
    Impl::Placed p;
    p.drawn = true;
    p.atlas.page = m.pages[page].image.id();
    p.atlas.offset = offset;
    p.atlas.size = {static_cast<float>(w), static_cast<float>(h)};
    // Covers the bitmap without its gap: x 11 and width 10 give u from 11/1024 to 21/1024.
    p.atlas.uv = {static_cast<float>(at.x) * s, static_cast<float>(at.y) * s, static_cast<float>(at.x + w) * s,
                  static_cast<float>(at.y + h) * s};
    m.placed.emplace(key, p);
    return p.atlas;
}

void GlyphCache::trim() {
    Impl& m = *impl_;
    if (!m.full) return;
    log_info(log_target, "glyph atlas full ({} pages): drawing the glyphs anew", m.pages.size());
    m.pages.clear();  // their images go with their last handles
    // Places name page images, so they must go together with the pages. Faces and advances do not
    // depend on the atlas and stay.
    m.placed.clear();
    m.full = false;
    ++m.generation;
}

}  // namespace engine
