/*
 * Turns a tree of styled nodes into boxes, in the manner of CSS flexbox with one line per
 * container. Nodes are added parents first, then compute runs once per root: it resets the boxes
 * of that tree and hands the root to a solver. The solver works by two recursions: size asks how
 * large a node would be without recording a box, and place records a box and lays out the children
 * inside it. Both go through flex, which sizes the in-flow children and positions them only when
 * placing. They share a per-node size cache and one stack of items.
 */
#include "engine/ui_layout.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace engine {

namespace {

// Unknown lengths are NaN while a layout runs.
constexpr float undefined = std::numeric_limits<float>::quiet_NaN();
// One node is asked for its size under different constraints in a single run: a row first wants
// its width with nothing fixed, then its height at the flexed width. The slots of node i lie
// together from i * cache_slots.
constexpr std::uint32_t cache_slots = 4;

// Only NaN counts as unknown. Arithmetic keeps it so: an unknown width minus a margin is still
// unknown, which lets callers subtract first and test later.
bool known(float v) { return !std::isnan(v); }

float resolve(Val v, float reference) {
    if (!std::isfinite(v.value)) return undefined;  // a broken length counts as automatic
    switch (v.kind) {
        case Val::Kind::Px: return v.value;
        // A percentage of an unknown length is itself unknown, so it behaves as automatic until
        // the reference is settled: 50 percent of 200 gives 100, of NaN gives NaN.
        case Val::Kind::Percent: return known(reference) ? reference * v.value / 100.0f : undefined;
        case Val::Kind::Auto: break;
    }
    return undefined;
}

float resolve_or_zero(Val v, float reference) {
    const float r = resolve(v, reference);
    return known(r) ? r : 0.0f;
}

// Percentages of every edge refer to the width, as in CSS.
glm::vec4 resolve_edges(const UiRect& r, float reference_width) {
    // The edges are packed as x left, y top, z right, w bottom; horizontal and vertical below and
    // the margin code in flex depend on that order.
    return {resolve_or_zero(r.left, reference_width), resolve_or_zero(r.top, reference_width),
            resolve_or_zero(r.right, reference_width), resolve_or_zero(r.bottom, reference_width)};
}

// Applied to padding and border only. Margins keep their sign, so a negative margin pulls a box
// outward or over its neighbour.
glm::vec4 non_negative(glm::vec4 e) { return glm::max(e, glm::vec4(0.0f)); }

float horizontal(const glm::vec4& e) { return e.x + e.z; }
float vertical(const glm::vec4& e) { return e.y + e.w; }

// The minimum wins over the maximum; nothing is negative.
float clamp_size(float v, float lo, float hi) {
    // Checking the maximum first is what lets the minimum win: 100 with a minimum of 50 and a
    // maximum of 30 becomes 30, then 50. Unknown limits are skipped, and the last line also turns
    // a NaN size into 0.
    if (known(hi) && v > hi) v = hi;
    if (known(lo) && v < lo) v = lo;
    return v > 0.0f ? v : 0.0f;
}

// NaN differs from itself under ==, so without the second test a cache key holding an unknown
// length would never match.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

AlignSelf effective_align(const UiNode& item, const UiNode& container) {
    if (item.align_self != AlignSelf::Auto) return item.align_self;
    switch (container.align_items) {
        case AlignItems::Stretch: return AlignSelf::Stretch;
        case AlignItems::Start: return AlignSelf::Start;
        case AlignItems::End: return AlignSelf::End;
        case AlignItems::Center: return AlignSelf::Center;
    }
    return AlignSelf::Stretch;
}

enum class Place : std::uint8_t { Start, End, Center };

// Offset of a box of `size` with margins `lead` and `trail` in an area.
float place_in(Place p, float area, float size, float lead, float trail) {
    switch (p) {
        case Place::Start: return lead;
        case Place::End: return area - size - trail;
        // Centres the box together with its margins: size 30 with a lead of 10 and no trail in an
        // area of 100 leaves 60, so the box starts at 30 + 10 = 40. A box larger than the area
        // gets a negative offset and sticks out on both sides.
        case Place::Center: return (area - size - lead - trail) * 0.5f + lead;
    }
    return lead;
}

Place place_of(AlignSelf a) {
    switch (a) {
        case AlignSelf::End: return Place::End;
        case AlignSelf::Center: return Place::Center;
        // Stretch lands here too: a stretched box that its maximum keeps smaller than the line
        // sits at the start.
        default: return Place::Start;
    }
}

// Where an absolutely placed box without insets sits along its parent's
// main axis: as the parent would justify a sole child.
Place place_of(JustifyContent j) {
    switch (j) {
        case JustifyContent::End: return Place::End;
        case JustifyContent::Center:
        case JustifyContent::SpaceAround:
        // A sole child with 60 free gets a lead of 30 from either spacing mode in flex, the same
        // as centring. SpaceBetween has no gap to fill with one child and falls to the start.
        case JustifyContent::SpaceEvenly: return Place::Center;
        default: return Place::Start;
    }
}

}  // namespace

// Lives for one compute call and works directly on the UiLayout's arrays. It holds the measure
// callback by reference, so it must not outlive the call that passed it.
class UiLayoutSolver {
public:
    UiLayoutSolver(UiLayout& layout, const UiMeasure& measure) : l_(layout), measure_(measure) {}

    void layout_root(std::uint32_t root, glm::vec2 viewport) {
        place_out_of_flow(root, nullptr, glm::vec2(0.0f), viewport, glm::vec4(0.0f));
    }

private:
    using Item = UiLayout::Item;

    const UiNode& style(std::uint32_t i) const { return l_.nodes_[i].style; }

    float measure_width(std::uint32_t i, float available) {
        // An unknown width goes to the callback as UiLayout::unlimited, so the callback never sees
        // the NaN used in here. A negative or non-finite answer counts as 0 and cannot spread into
        // the sums.
        const float w = measure_(i, known(available) ? std::max(available, 0.0f) : UiLayout::unlimited).x;
        return std::isfinite(w) && w > 0.0f ? w : 0.0f;
    }
    float measure_height(std::uint32_t i, float width) {
        const float h = measure_(i, std::max(width, 0.0f)).y;
        return std::isfinite(h) && h > 0.0f ? h : 0.0f;
    }

    // The border-box size of node i. w and h: sizes its parent fixed (NaN:
    // free, so from the content); avail_w: the width it may take when it
    // sizes to its content (NaN: no limit); cb_w and cb_h: what its
    // percentages refer to.
    glm::vec2 size(std::uint32_t i, float w, float h, float avail_w, float cb_w, float cb_h) {
        // The key holds every argument besides the node, since each can change the result. Entries
        // from another pass are skipped because styles, content or the tree may have changed
        // since. The slots pointer stays valid through the recursion below, as the cache is
        // resized only in compute, before solving starts.
        const float key[5] = {w, h, avail_w, cb_w, cb_h};
        UiLayout::CachedSize* slots = &l_.cache_[std::size_t{i} * cache_slots];
        for (std::uint32_t s = 0; s < cache_slots; ++s) {
            if (slots[s].pass != l_.pass_) continue;
            if (std::equal(key, key + 5, slots[s].key, same)) return slots[s].size;
        }

        const UiNode& st = style(i);
        const glm::vec4 pad = non_negative(resolve_edges(st.padding, cb_w));
        const glm::vec4 bor = non_negative(resolve_edges(st.border, cb_w));
        const float px = horizontal(pad) + horizontal(bor), py = vertical(pad) + vertical(bor);
        const bool measured = l_.nodes_[i].measured;
        // Width is settled before height because the height of wrapped content depends on it. A
        // size passed in is not held to the minimum and maximum here; callers clamp it beforehand.
        if (!known(w)) {
            const float inner_avail = known(avail_w) ? std::max(avail_w - px, 0.0f) : undefined;
            float content;
            if (measured) {
                content = measure_width(i, inner_avail);
            } else {
                const float inner_h = known(h) ? std::max(h - py, 0.0f) : undefined;
                // With inner_w unknown, percentage widths of the children count as automatic
                // during this query; they are resolved once the container has a width.
                content = flex(i, undefined, inner_h, inner_h, inner_avail, false, glm::vec2(0.0f)).x;
            }
            w = clamp_size(content + px, resolve(st.min_width, cb_w), resolve(st.max_width, cb_w));
        }
        // Padding and border always fit, even against a smaller fixed size or maximum: with 10 of
        // padding and 1 of border on each side, a width of 15 becomes 22.
        w = std::max(w, px);
        if (!known(h)) {
            const float inner_w = w - px;
            const float content = measured ? measure_height(i, inner_w)
                                           : flex(i, inner_w, undefined, undefined, inner_w, false, glm::vec2(0.0f)).y;
            h = clamp_size(content + py, resolve(st.min_height, cb_h), resolve(st.max_height, cb_h));
        }
        h = std::max(h, py);

        UiLayout::CachedSize* slot = &slots[0];
        for (std::uint32_t s = 0; s < cache_slots; ++s) {
            if (slots[s].pass != l_.pass_) {
                slot = &slots[s];
                break;
            }
            // Reached only when all four slots belong to this pass. Overwriting one costs at most
            // a repeated computation, never a wrong size, because the whole key is compared on
            // lookup.
            if (s == cache_slots - 1) slot = &slots[l_.pass_ % cache_slots];  // full: overwrite one
        }
        std::copy(key, key + 5, slot->key);
        slot->size = {w, h};
        slot->pass = l_.pass_;
        return {w, h};
    }

    // Records node i's box (its size now fixed) and lays out its children.
    // A height that came from the content is no reference for percentages
    // of the children (it would depend on them); one the style or the
    // parent set is.
    void place(std::uint32_t i, glm::vec2 origin, float w, float h, float cb_w, bool definite_h) {
        const UiNode& st = style(i);
        const glm::vec4 pad = non_negative(resolve_edges(st.padding, cb_w));
        const glm::vec4 bor = non_negative(resolve_edges(st.border, cb_w));
        // Repeats the lower bound from size, since flexing or stretching may hand over a box
        // smaller than its own padding and border; the inner sizes below would otherwise go
        // negative.
        w = std::max(w, horizontal(pad) + horizontal(bor));
        h = std::max(h, vertical(pad) + vertical(bor));
        l_.boxes_[i] = UiLayoutBox{origin, {w, h}, bor, pad, true};
        const float inner_w = w - horizontal(pad) - horizontal(bor);
        const float inner_h = h - vertical(pad) - vertical(bor);
        flex(i, inner_w, inner_h, definite_h ? inner_h : undefined, inner_w, true,
             origin + glm::vec2(bor.x + pad.x, bor.y + pad.y));

        // Absolutely placed children, in the padding box.
        const glm::vec2 padding_origin = origin + glm::vec2(bor.x, bor.y);
        // The containing block here includes the padding, unlike the content box given to flex.
        // The padding is passed along so that a child without insets still starts inside it.
        const glm::vec2 padding_size(w - horizontal(bor), h - vertical(bor));
        for (std::uint32_t c = l_.nodes_[i].first_child; c != UiLayout::no_parent; c = l_.nodes_[c].next_sibling) {
            const UiNode& cs = style(c);
            if (cs.display == Display::None || cs.position_type != PositionType::Absolute) continue;
            place_out_of_flow(c, &st, padding_origin, padding_size, pad);
        }
    }

    // An absolutely placed node (parent: its container's style) or a root
    // (parent null) in a containing block at `origin` of `cb`; `pad` is the
    // container's padding, which bounds where a node without insets sits.
    void place_out_of_flow(std::uint32_t i, const UiNode* parent, glm::vec2 origin, glm::vec2 cb, glm::vec4 pad) {
        // Works in three steps: fix what the style and insets determine, let size fill in the rest
        // from the content, then derive the position, which needs the final size when anchored to
        // the right or bottom.
        const UiNode& st = style(i);
        const glm::vec4 m = resolve_edges(st.margin, cb.x);
        const float left = resolve(st.left, cb.x), right = resolve(st.right, cb.x);
        const float top = resolve(st.top, cb.y), bottom = resolve(st.bottom, cb.y);
        // A relative root is placed where it would sit, then shifted.
        const bool shifted = parent == nullptr && st.position_type == PositionType::Relative;
        float w = resolve(st.width, cb.x), h = resolve(st.height, cb.y);
        // Opposite insets without a width stretch the box between them: in a block 800 wide, left
        // 10 and right 20 with no margins give 770. An explicit width takes precedence, and left
        // then decides the position.
        if (!shifted && !known(w) && known(left) && known(right)) w = cb.x - left - right - horizontal(m);
        if (!shifted && !known(h) && known(top) && known(bottom)) h = cb.y - top - bottom - vertical(m);
        if (known(w)) w = clamp_size(w, resolve(st.min_width, cb.x), resolve(st.max_width, cb.x));
        if (known(h)) h = clamp_size(h, resolve(st.min_height, cb.y), resolve(st.max_height, cb.y));
        float avail = cb.x - horizontal(m);
        if (!shifted) avail -= (known(left) ? left : 0.0f) + (known(right) ? right : 0.0f);
        // Taken before size fills in h, so that only a height from the style or from both insets
        // can serve as a reference for the children's percentages.
        const bool definite_h = known(h);
        const glm::vec2 s = size(i, w, h, std::max(avail, 0.0f), cb.x, cb.y);

        // Without insets: where the container's alignment puts a sole child.
        Place along_x = Place::Start, along_y = Place::Start;
        // A root has no container to align it and stays at the start on both axes.
        if (parent) {
            const Place main = place_of(parent->justify_content);
            const Place cross = place_of(effective_align(st, *parent));
            const bool row = parent->flex_direction == FlexDirection::Row;
            along_x = row ? main : cross;
            along_y = row ? cross : main;
        }
        const float static_x = pad.x + place_in(along_x, cb.x - horizontal(pad), s.x, m.x, m.z);
        const float static_y = pad.y + place_in(along_y, cb.y - vertical(pad), s.y, m.y, m.w);
        float x, y;
        if (shifted) {
            // When both are set, left beats right and top beats bottom. Right moves the box
            // leftwards: right 10 shifts it by -10.
            x = static_x + (known(left) ? left : known(right) ? -right : 0.0f);
            y = static_y + (known(top) ? top : known(bottom) ? -bottom : 0.0f);
        } else {
            // Anchored to the right edge, the margin and the box's own width are taken off: in a
            // block 800 wide, right 20 and a width of 100 without margins give x = 680.
            x = known(left) ? left + m.x : known(right) ? cb.x - right - m.z - s.x : static_x;
            y = known(top) ? top + m.y : known(bottom) ? cb.y - bottom - m.w - s.y : static_y;
        }
        place(i, origin + glm::vec2(x, y), s.x, s.y, cb.x, definite_h);
    }

    // Sizes (and, when placing, places) the in-flow children of node i in
    // a content box of inner_w x inner_h (NaN: sized by the children);
    // percentages of heights refer to ref_h. Returns the size the children
    // take.
    glm::vec2 flex(std::uint32_t i, float inner_w, float inner_h, float ref_h, float avail_w, bool placing,
                   glm::vec2 content_origin) {
        const UiNode& st = style(i);
        const bool row = st.flex_direction == FlexDirection::Row;
        std::vector<Item>& items = l_.items_;
        // The item vector is a stack shared by nested flex calls. This call owns the entries from
        // first onwards, and deeper calls push above them and pop before returning. A push may
        // reallocate, so items are reached by index, and no reference may be kept across size or
        // place.
        const std::size_t first = items.size();
        for (std::uint32_t c = l_.nodes_[i].first_child; c != UiLayout::no_parent; c = l_.nodes_[c].next_sibling) {
            const UiNode& cs = style(c);
            if (cs.display == Display::None || cs.position_type != PositionType::Relative) continue;
            Item it{};
            it.node = c;
            it.margin = resolve_edges(cs.margin, inner_w);
            const float min_w = resolve(cs.min_width, inner_w), max_w = resolve(cs.max_width, inner_w);
            const float min_h = resolve(cs.min_height, ref_h), max_h = resolve(cs.max_height, ref_h);
            const float w = resolve(cs.width, inner_w), h = resolve(cs.height, ref_h);
            it.min_main = row ? min_w : min_h;
            it.max_main = row ? max_w : max_h;
            it.min_cross = row ? min_h : min_w;
            it.max_cross = row ? max_h : max_w;
            it.main_size = row ? w : h;
            it.cross_size = row ? h : w;
            // A negative or non-finite factor counts as 0, which leaves the item rigid in that
            // direction.
            it.grow = std::isfinite(cs.flex_grow) ? std::max(cs.flex_grow, 0.0f) : 0.0f;
            it.shrink = std::isfinite(cs.flex_shrink) ? std::max(cs.flex_shrink, 0.0f) : 0.0f;
            it.align = effective_align(cs, st);
            items.push_back(it);
        }
        const std::size_t n = items.size() - first;
        if (n == 0) return glm::vec2(0.0f);
        auto item = [&](std::size_t k) -> Item& { return items[first + k]; };
        auto margin_main = [&](const Item& it) { return row ? horizontal(it.margin) : vertical(it.margin); };
        auto margin_cross = [&](const Item& it) { return row ? vertical(it.margin) : horizontal(it.margin); };
        // Only an item without a cross size of its own stretches; an explicit width or height is
        // kept.
        auto stretches = [](const Item& it) { return it.align == AlignSelf::Stretch && !known(it.cross_size); };
        const float main_inner = row ? inner_w : inner_h;
        float cross_inner = row ? inner_h : inner_w;

        if (!row) {
            // A column settles widths first: heights of wrapped text follow them.
            const float room = known(inner_w) ? inner_w : avail_w;
            float widest = 0.0f;
            for (std::size_t k = 0; k < n; ++k) {
                const Item it = item(k);  // a copy: sizing a child grows the item stack
                float cw = it.cross_size;
                if (!known(cw) && stretches(it) && known(inner_w)) cw = inner_w - horizontal(it.margin);
                if (!known(cw)) cw = size(it.node, undefined, undefined, room - horizontal(it.margin), inner_w, ref_h).x;
                item(k).cross = clamp_size(cw, it.min_cross, it.max_cross);
                widest = std::max(widest, item(k).cross + horizontal(it.margin));
            }
            // With no width given, the widest child with its margins sets it, and the stretching
            // ones then follow: texts 80 and 120 wide both end up 120.
            if (!known(cross_inner)) {
                cross_inner = widest;
                for (std::size_t k = 0; k < n; ++k) {
                    Item& it = item(k);
                    if (stretches(it))
                        it.cross = clamp_size(cross_inner - horizontal(it.margin), it.min_cross, it.max_cross);
                }
            }
        }

        for (std::size_t k = 0; k < n; ++k) {
            const Item it = item(k);
            const UiNode& cs = style(it.node);
            // The starting size comes from flex_basis, else from the width or height along the
            // main axis, else from the content.
            float basis = resolve(cs.flex_basis, row ? inner_w : ref_h);
            if (!known(basis)) basis = it.main_size;
            if (!known(basis)) {
                if (row) {
                    float h = it.cross_size;
                    // A row of known height fixes the height of its stretched items already, so
                    // their content width is asked with that height.
                    if (!known(h) && stretches(it) && known(inner_h)) h = inner_h - vertical(it.margin);
                    if (known(h)) h = clamp_size(h, it.min_cross, it.max_cross);
                    const float room = (known(inner_w) ? inner_w : avail_w) - horizontal(it.margin);
                    basis = size(it.node, undefined, h, room, inner_w, ref_h).x;
                } else {
                    basis = size(it.node, it.cross, undefined, it.cross, inner_w, ref_h).y;
                }
            }
            Item& settled = item(k);
            settled.basis = std::max(basis, 0.0f);
            // The basis is kept beside its clamped form because flexing distributes space from the
            // unclamped one and compares the two to see which items are already at a limit.
            settled.hypothetical = clamp_size(settled.basis, it.min_main, it.max_main);
            settled.target = settled.hypothetical;
        }

        const float gap = resolve_or_zero(row ? st.column_gap : st.row_gap, row ? inner_w : ref_h);
        const float gaps = gap * static_cast<float>(n - 1);
        // While the main size is still being found from the content there is nothing to fill, and
        // the items keep their clamped starting sizes.
        if (known(main_inner)) resolve_flexible_lengths(first, n, main_inner, gaps, row);

        // Cross sizes, then stretching to the line.
        float line = 0.0f;
        for (std::size_t k = 0; k < n; ++k) {
            const Item it = item(k);
            if (row) {
                float h = it.cross_size;
                // Asked only after the widths are flexed, since a narrower item may wrap to more
                // lines and grow taller.
                if (!known(h)) h = size(it.node, it.target, undefined, it.target, inner_w, ref_h).y;
                item(k).cross = clamp_size(h, it.min_cross, it.max_cross);
            }
            line = std::max(line, item(k).cross + margin_cross(it));
        }
        // A known cross size overrides the tallest or widest item, so larger items overflow the
        // line instead of enlarging it.
        if (known(cross_inner)) line = cross_inner;
        for (std::size_t k = 0; k < n; ++k) {
            Item& it = item(k);
            if (stretches(it)) it.cross = clamp_size(line - margin_cross(it), it.min_cross, it.max_cross);
        }

        float used = gaps;
        for (std::size_t k = 0; k < n; ++k) used += item(k).target + margin_main(item(k));
        if (placing) {
            // Negative when the items overflow. End then pushes them out past the start, Center
            // and the two outer spacing modes overflow evenly on both sides, and SpaceBetween
            // behaves as Start.
            const float free = known(main_inner) ? main_inner - used : 0.0f;
            float lead = 0.0f, between = 0.0f;
            const float count = static_cast<float>(n);
            // With three items and 60 free, SpaceBetween puts 30 between them, SpaceAround 20
            // between and 10 at the ends, and SpaceEvenly 15 everywhere. This comes on top of the
            // style's gap.
            switch (st.justify_content) {
                case JustifyContent::Start: break;
                case JustifyContent::End: lead = free; break;
                case JustifyContent::Center: lead = free * 0.5f; break;
                case JustifyContent::SpaceBetween:
                    if (free > 0.0f && n > 1) between = free / (count - 1.0f);
                    break;
                case JustifyContent::SpaceAround:
                    if (free > 0.0f) {
                        between = free / count;
                        lead = between * 0.5f;
                    } else {
                        lead = free * 0.5f;
                    }
                    break;
                case JustifyContent::SpaceEvenly:
                    if (free > 0.0f) {
                        between = free / (count + 1.0f);
                        lead = between;
                    } else {
                        lead = free * 0.5f;
                    }
                    break;
            }
            float pos = lead;
            for (std::size_t k = 0; k < n; ++k) {
                const Item it = item(k);  // a copy: placing the child grows the item stack
                const UiNode& cs = style(it.node);
                const float lead_main = row ? it.margin.x : it.margin.y;
                const float lead_cross = row ? it.margin.y : it.margin.x;
                const float trail_cross = row ? it.margin.w : it.margin.z;
                const float main_pos = pos + lead_main;
                const float cross_pos = place_in(place_of(it.align), line, it.cross, lead_cross, trail_cross);
                glm::vec2 at = row ? glm::vec2(main_pos, cross_pos) : glm::vec2(cross_pos, main_pos);
                // Relative insets shift the box without moving its siblings.
                const float left = resolve(cs.left, inner_w), right = resolve(cs.right, inner_w);
                const float top = resolve(cs.top, ref_h), bottom = resolve(cs.bottom, ref_h);
                at.x += known(left) ? left : known(right) ? -right : 0.0f;
                at.y += known(top) ? top : known(bottom) ? -bottom : 0.0f;
                const glm::vec2 s = row ? glm::vec2(it.target, it.cross) : glm::vec2(it.cross, it.target);
                // A height set by the style, by stretching to a definite
                // row or by flexing in a definite column is definite.
                const bool definite_h = known(row ? it.cross_size : it.main_size) ||
                                        (known(ref_h) && (row ? stretches(it) : true));
                place(it.node, content_origin + at, s.x, s.y, inner_w, definite_h);
                // Advances by the flexed size and margins, not by the shifted position in at,
                // which is why insets leave the siblings where they were.
                pos += it.target + margin_main(it) + gap + between;
            }
        }
        // Pops this call's items so that the caller finds the stack as it left it.
        items.resize(first);
        return row ? glm::vec2(used, line) : glm::vec2(line, used);
    }

    // Grows or shrinks the items' main sizes to fill `main` exactly where
    // their factors and limits allow.
    void resolve_flexible_lengths(std::size_t first, std::size_t n, float main, float gaps, bool row) {
        auto item = [&](std::size_t k) -> Item& { return l_.items_[first + k]; };
        auto margin_main = [&](const Item& it) { return row ? horizontal(it.margin) : vertical(it.margin); };
        float hypothetical = gaps;
        for (std::size_t k = 0; k < n; ++k) hypothetical += item(k).hypothetical + margin_main(item(k));
        // The direction is decided once, from the clamped sizes, and holds for all rounds; an item
        // never grows in one round and shrinks in another.
        const bool growing = hypothetical < main;
        for (std::size_t k = 0; k < n; ++k) {
            Item& it = item(k);
            const float factor = growing ? it.grow : it.shrink;
            // An item already past the limit that flexing would push it towards is fixed at its
            // clamped size from the outset.
            it.frozen = factor == 0.0f || (growing && it.basis > it.hypothetical) ||
                        (!growing && it.basis < it.hypothetical);
            it.target = it.hypothetical;
        }
        auto free_space = [&] {
            float taken = gaps;
            for (std::size_t k = 0; k < n; ++k) {
                const Item& it = item(k);
                taken += (it.frozen ? it.target : it.basis) + margin_main(it);
            }
            return main - taken;
        };
        const float initial_free = free_space();
        // A round that does not finish freezes at least one item, so n + 1 rounds suffice. With
        // 300 to fill, two items of basis 0 and grow 1, the first with a maximum of 100: round one
        // gives 150 each, the first is cut to 100 and frozen, and round two gives the second the
        // remaining 200.
        for (std::size_t round = 0; round <= n; ++round) {
            float factors = 0.0f, scaled = 0.0f;
            for (std::size_t k = 0; k < n; ++k) {
                const Item& it = item(k);
                if (it.frozen) continue;
                factors += growing ? it.grow : it.shrink;
                scaled += it.shrink * it.basis;
            }
            if (factors == 0.0f) break;  // everything frozen
            float free = free_space();
            // Factors that sum to less than 1 take only that share of the space: a lone item with
            // grow 0.5 and 100 free grows by 50.
            if (factors < 1.0f && std::abs(initial_free * factors) < std::abs(free)) free = initial_free * factors;
            float violation = 0.0f;
            for (std::size_t k = 0; k < n; ++k) {
                Item& it = item(k);
                if (it.frozen) continue;
                float t = it.basis;
                if (growing) {
                    t += free * it.grow / factors;
                } else if (scaled > 0.0f) {
                    // Shrinking is weighted by the basis, so large items give up more: bases 100
                    // and 300 with shrink 1 in a space of 300 lose 25 and 75, ending at 75 and
                    // 225.
                    t += free * it.shrink * it.basis / scaled;
                }
                it.target = t;
                const float clamped = clamp_size(t, it.min_main, it.max_main);
                violation += clamped - t;
            }
            for (std::size_t k = 0; k < n; ++k) {
                Item& it = item(k);
                if (it.frozen) continue;
                const float clamped = clamp_size(it.target, it.min_main, it.max_main);
                // Only items clamped in the direction of the total violation are frozen. The
                // others restart from their basis next round, because the space they share has
                // changed.
                if (violation == 0.0f || (violation > 0.0f && clamped > it.target) ||
                    (violation < 0.0f && clamped < it.target))
                    it.frozen = true;
                it.target = clamped;
            }
        }
    }

    UiLayout& l_;
    const UiMeasure& measure_;
};

// The size cache stays allocated. Its entries cannot be mistaken for those of new nodes with the
// same indices, as compute starts a new pass each time.
void UiLayout::clear() {
    nodes_.clear();
    boxes_.clear();
}

// Returns the index that the measure callback and compute use for the node. Children are linked in
// the order they are added, which is the order flex lays them out; last_child makes appending
// possible without walking the siblings.
std::uint32_t UiLayout::add(const UiNode& style, std::uint32_t parent, bool measured) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    assert((parent == no_parent || parent < index) && "a parent is added before its children");
    Entry& e = nodes_.emplace_back();
    e.style = style;
    e.parent = parent;
    e.measured = measured;
    if (parent != no_parent) {
        Entry& p = nodes_[parent];
        if (p.last_child == no_parent) {
            p.first_child = index;
        } else {
            nodes_[p.last_child].next_sibling = index;
        }
        p.last_child = index;
    }
    boxes_.emplace_back();
    return index;
}

void UiLayout::compute(std::uint32_t root, glm::vec2 viewport, const UiMeasure& measure) {
    assert(root < nodes_.size() && nodes_[root].parent == no_parent && "compute takes a root");
    if (cache_.size() < nodes_.size() * cache_slots) cache_.resize(nodes_.size() * cache_slots);
    // Advancing the pass invalidates the cached sizes without touching them. After a wrap, old
    // entries could carry a number that comes up again, so they are set to 0, which the counter
    // then skips.
    if (++pass_ == 0) {  // the pass counter wrapped: forget every entry
        for (CachedSize& c : cache_) c.pass = 0;
        pass_ = 1;
    }
    // Nodes of this tree that a display none hides stay not laid out.
    std::vector<std::uint32_t>& stack = stack_;
    stack.assign(1, root);
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        // The reset comes before the display check below, so a hidden root or subtree does not
        // keep boxes from an earlier run.
        boxes_[i] = UiLayoutBox{};
        for (std::uint32_t c = nodes_[i].first_child; c != no_parent; c = nodes_[c].next_sibling) stack.push_back(c);
    }
    if (nodes_[root].style.display == Display::None) return;
    UiLayoutSolver(*this, measure).layout_root(root, glm::max(viewport, glm::vec2(0.0f)));
}

}  // namespace engine
