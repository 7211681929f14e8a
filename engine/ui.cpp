/*
 * Lays out the interface tree and turns it into quads for drawing. The layout system walks each
 * root's branch, shapes text, computes boxes in interface pixels, snaps them to physical pixels
 * and records the drawing order in UiStack. The draw hook later follows that order and reads the
 * stored boxes and glyphs, so it relies on the layout having run. The camera chosen for a root
 * links the two: it gives the scale for layout and the target for the quads.
 */
#include "engine/ui.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/extract.hpp"
#include "engine/query.hpp"
#include "engine/render.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"

namespace engine {

// Takes border and padding off both sides and clamps at zero. A box 50 wide with a border of 2 and
// padding of 10 on each side leaves 26; one 20 wide leaves 0 rather than -4.
glm::vec4 ComputedUiNode::content_rect() const {
    const glm::vec2 lead(border.x + padding.x, border.y + padding.y);
    const glm::vec2 trail(border.z + padding.z, border.w + padding.w);
    return {position + lead, glm::max(size - lead - trail, glm::vec2(0.0f))};
}

// The left and top edges are inside and the right and bottom ones outside, so a point on the edge
// shared by two boxes is in only one of them.
bool ComputedUiNode::contains(glm::vec2 p) const {
    return p.x >= position.x && p.y >= position.y && p.x < position.x + size.x && p.y < position.y + size.y;
}

// A missing, zero, negative or non-finite scale counts as 1, which keeps the factor usable as a
// divisor.
float ui_scale_of(const World& world) {
    const UiScale* s = world.resource<UiScale>();
    return s && std::isfinite(s->scale) && s->scale > 0.0f ? s->scale : 1.0f;
}

// An active marked camera wins, the lowest entity if there are several. Otherwise, provided a
// primary window exists, it is the active window camera with the highest order, ties going to the
// higher entity. The result is null when neither search finds one.
Entity default_ui_camera(World& world) {
    Entity marked;
    for (auto [e, camera] : Query<Entity, const Camera, With<IsDefaultUiCamera>>(world))
        if (camera.is_active && (marked.is_null() || e < marked)) marked = e;
    if (!marked.is_null()) return marked;
    if (Query<Entity, With<PrimaryWindow>>(world).empty()) return {};
    Entity best;
    int best_order = INT_MIN;
    for (auto [e, camera] : Query<Entity, const Camera>(world)) {
        if (!camera.is_active || !camera.target.is_window()) continue;
        if (best.is_null() || camera.order > best_order || (camera.order == best_order && e > best)) {
            best = e;
            best_order = camera.order;
        }
    }
    return best;
}

namespace {

// The camera a root is drawn with, when it can draw at all.
const Camera* usable_camera(World& world, Entity e) {
    // The target size is zero in a dimension when there is nothing to draw on, so such a camera is
    // treated like a missing one.
    const Camera* c = e.is_null() ? nullptr : world.get<Camera>(e);
    if (!c || !c->is_active || c->computed.target_size.x == 0 || c->computed.target_size.y == 0) return nullptr;
    return c;
}

// A GlobalZIndex replaces the node's ZIndex; the two are not added.
int stacking(const World& world, Entity e) {
    if (const GlobalZIndex* g = world.get<GlobalZIndex>(e)) return g->value;
    const ZIndex* z = world.get<ZIndex>(e);
    return z ? z->value : 0;
}

}  // namespace

// Works in passes over parallel arrays in the scratch: entities, parents, texts, image sizes,
// break modes and computed nodes all share the layout's node index. Each pass must therefore
// append exactly one entry per node, even for a node that gets no box. The components are written
// only at the end, after the drawing order is known.
void update_ui_layout(World& world, Local<UiLayoutScratch> local) {
    UiLayoutScratch& s = *local;
    const float ui_scale = ui_scale_of(world);
    const Entity default_camera = default_ui_camera(world);
    GlyphCache* cache = world.resource_ptr<GlyphCache>();
    Assets<Image>* images = world.resource_ptr<Assets<Image>>();
    const Assets<Font>* fonts = world.resource<Assets<Font>>();
    Storage<ComputedText>* texts = world.find_storage<ComputedText>();
    const Storage<Children>* children = world.find_storage<Children>();
    if (cache) cache->trim();

    s.roots.clear();
    // A node under a parent without UiNode is a root too, so a branch that resumes below a plain
    // entity is still laid out.
    for (auto [e, parent] : Query<Entity, Opt<const Parent>, With<UiNode>>(world))
        if (!parent || !world.has<UiNode>(parent->get())) s.roots.push_back(e);
    // Sorting makes the order of the roots independent of how the query visits them.
    std::sort(s.roots.begin(), s.roots.end());

    s.layout.clear();
    s.entities.clear();
    s.parents.clear();
    s.texts.clear();
    s.image_sizes.clear();
    s.breaks.clear();
    s.computed.clear();
    s.contexts.clear();
    for (Entity root : s.roots) {
        Entity camera_entity = default_camera;
        if (const UiTargetCamera* t = world.get<UiTargetCamera>(root)) camera_entity = t->camera;
        const Camera* camera = usable_camera(world, camera_entity);
        const float scale = camera ? camera->computed.scale_factor * ui_scale : 1.0f;

        // Parents before children, children in their order.
        const auto first = static_cast<std::uint32_t>(s.layout.size());
        s.walk.assign(1, {root, UiLayout::no_parent});
        while (!s.walk.empty()) {
            const auto [e, parent] = s.walk.back();
            s.walk.pop_back();
            const Text* text = world.get<Text>(e);
            const ImageNode* image = world.get<ImageNode>(e);
            const std::uint32_t index = s.layout.add(*world.get<UiNode>(e), parent, text || image);
            s.entities.push_back(e);
            s.parents.push_back(parent);
            ComputedText* shaped = nullptr;
            glm::vec2 natural(0.0f);
            LineBreak mode = LineBreak::WordBoundary;
            if (text) {
                shaped = camera && cache && texts ? texts->get(e) : nullptr;
                if (shaped) {
                    const TextFont* font = world.get<TextFont>(e);
                    const float size = (font ? font->font_size : TextFont{}.font_size) * scale;
                    const std::uint32_t face = cache->face(font ? font->font.id() : AssetId<Font>{}, fonts);
                    shaped->shape(*cache, face, std::isfinite(size) && size > 0.0f ? size : NAN, text->value);
                }
                if (const TextLayout* tl = world.get<TextLayout>(e)) mode = tl->linebreak;
            } else if (image && images) {
                if (const Image* img = images->get(image->image))
                    natural = glm::vec2(static_cast<float>(img->width), static_cast<float>(img->height));
            }
            s.texts.push_back(shaped);
            s.image_sizes.push_back(natural);
            s.breaks.push_back(mode);
            if (const Children* kids = children ? children->get(e) : nullptr) {
                const std::span<const Entity> list = kids->get();
                // The stack pops the last entry first, so children are pushed in reverse to be
                // added in their own order.
                for (auto it = list.rbegin(); it != list.rend(); ++it)
                    if (world.has<UiNode>(*it)) s.walk.emplace_back(*it, index);
            }
        }

        const auto end = static_cast<std::uint32_t>(s.layout.size());
        if (camera) {
            // Layout works in interface pixels but text is shaped in physical ones, so the width
            // is scaled up and the result back down. At scale 2, an available 100 breaks lines at
            // 200, and a text 150 wide is reported as 75. Images report their pixel size as
            // interface pixels.
            const UiMeasure measure = [&](std::uint32_t i, float available) -> glm::vec2 {
                if (ComputedText* t = s.texts[i])
                    return t->measure(std::isfinite(available) ? available * scale : available, s.breaks[i]) / scale;
                return s.image_sizes[i];
            };
            s.layout.compute(first, glm::vec2(camera->computed.target_size) / scale, measure);
        }
        for (std::uint32_t i = first; i < end; ++i) {
            const UiLayoutBox& b = s.layout.box(i);
            ComputedUiNode& c = s.computed.emplace_back();
            // The default entry stays in place: it keeps the indices aligned and, in the last
            // loop, replaces whatever box the node had before.
            if (!camera || !b.laid_out) continue;
            // Edges snap to physical pixels, so neighbouring boxes meet.
            const glm::vec2 lead = glm::round(b.position * scale);
            // Rounding the far edge, not the size, is what makes boxes meet. At scale 1.4, a box
            // at 1 with size 1 spans 1.4 to 2.8, snapped to 1 and 3, and its neighbour starts at
            // 3; a rounded size of 1 would leave a gap.
            const glm::vec2 trail = glm::round((b.position + b.size) * scale);
            c.position = lead;
            c.size = trail - lead;
            c.border = glm::round(b.border * scale);
            c.padding = glm::round(b.padding * scale);
            c.scale = scale;
            c.camera = camera_entity;
            if (i == first || world.has<GlobalZIndex>(s.entities[i]))
                s.contexts.emplace_back(stacking(world, s.entities[i]), i);
            if (ComputedText* t = s.texts[i]) {
                // Uses the unrounded box, so that the text is broken at the width the layout gave
                // it. Rounded edges could make the width slightly smaller and wrap one more word.
                const float inner = b.size.x - b.border.x - b.border.z - b.padding.x - b.padding.z;
                const TextLayout* tl = world.get<TextLayout>(s.entities[i]);
                t->place(*cache, *images, std::max(inner, 0.0f) * scale, tl ? *tl : TextLayout{});
            }
        }
    }

    // Drawing order: the stacking contexts (roots and nodes with a
    // GlobalZIndex) in their order, each a node before its children, and
    // siblings by ZIndex.
    const auto count = static_cast<std::uint32_t>(s.entities.size());
    s.first_child.assign(count, UiLayout::no_parent);
    s.next_sibling.assign(count, UiLayout::no_parent);
    // Going backwards while inserting at the front leaves each child list in ascending order: 7
    // goes in first, then 4 ahead of it, giving 4, 7.
    for (std::uint32_t i = count; i-- > 0;) {
        const std::uint32_t p = s.parents[i];
        if (p == UiLayout::no_parent) continue;
        s.next_sibling[i] = s.first_child[p];
        s.first_child[p] = i;
    }
    // Equal values fall back to entity order, so ties do not depend on the order of the walk.
    std::stable_sort(s.contexts.begin(), s.contexts.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : s.entities[a.second] < s.entities[b.second];
    });
    UiStack& stack = world.init_resource<UiStack>();
    stack.order.clear();
    s.siblings.clear();
    auto visit = [&](auto& self, std::uint32_t i) -> void {
        s.computed[i].stack_index = static_cast<std::uint32_t>(stack.order.size());
        stack.order.push_back(s.entities[i]);
        // The siblings vector is shared by the whole recursion, each call owning the part from
        // base on. Nested calls append past end and shrink back before returning. Access is by
        // index because their growth may reallocate the vector.
        const std::size_t base = s.siblings.size();
        for (std::uint32_t c = s.first_child[i]; c != UiLayout::no_parent; c = s.next_sibling[c]) {
            // A child with a GlobalZIndex is a context of its own and would otherwise be visited
            // twice. A child without a box is passed over together with its branch, apart from
            // contexts inside it.
            if (!s.computed[c].laid_out() || world.has<GlobalZIndex>(s.entities[c])) continue;
            const ZIndex* z = world.get<ZIndex>(s.entities[c]);
            s.siblings.emplace_back(z ? z->value : 0, c);
        }
        // The stable sort keeps children of equal ZIndex in their order, the later one drawn on
        // top.
        std::stable_sort(s.siblings.begin() + static_cast<std::ptrdiff_t>(base), s.siblings.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::size_t end = s.siblings.size();
        for (std::size_t k = base; k < end; ++k) self(self, s.siblings[k].second);
        s.siblings.resize(base);
    };
    for (const auto& [z, i] : s.contexts) visit(visit, i);

    for (std::uint32_t i = 0; i < count; ++i) {
        if (Mut<ComputedUiNode> c = world.get_mut<ComputedUiNode>(s.entities[i])) c.set_if_neq(s.computed[i]);
    }
}

namespace {

// Drops empty and fully transparent rectangles, so callers can pass borders of zero width
// unchecked.
void push_quad(std::vector<UiQuad>& quads, glm::vec4 rect, const glm::vec4& color) {
    if (rect.z <= 0.0f || rect.w <= 0.0f || color.a <= 0.0f) return;
    UiQuad q;
    q.rect = rect;
    q.color = color;
    quads.push_back(q);
}

// Glyph positions are relative to the content box, so the same glyphs serve for the shadow and the
// text with different origins.
void push_glyphs(std::vector<UiQuad>& quads, const ComputedText& text, glm::vec2 origin, const glm::vec4& color) {
    if (color.a <= 0.0f) return;
    for (const PositionedGlyph& g : text.glyphs()) {
        UiQuad q;
        q.rect = glm::vec4(origin + g.position, g.size);
        q.color = color;
        q.image = g.page;
        q.uv_rect = g.uv;
        quads.push_back(q);
    }
}

}  // namespace

// Appends quads in stack order, so a node's quads come before those of the nodes stacked above it.
// Within a node the order is background, border, image, shadow and text.
void draw_ui(World& world, Frame& frame) {
    const UiStack* stack = world.resource<UiStack>();
    if (!stack) return;
    const Assets<Image>* images = world.resource<Assets<Image>>();
    Entity current;
    std::size_t layer = SIZE_MAX;  // index into frame.ui
    for (const Entity e : stack->order) {
        const ComputedUiNode* node = world.get<ComputedUiNode>(e);
        if (!node || !node->laid_out()) continue;
        // The stack is flat, so skipping a node does not skip its children; each is tested by its
        // own inherited visibility.
        if (const InheritedVisibility* v = world.get<InheritedVisibility>(e); v && !v->visible) continue;
        if (node->camera != current || layer == SIZE_MAX) {
            current = node->camera;
            layer = SIZE_MAX;
            if (const Camera* camera = usable_camera(world, current)) {
                FrameUi& ui = frame.ui_for(frame_target(*camera));
                // An index stays right if frame.ui grows and moves its elements when a later
                // camera asks for its layer; a pointer would not.
                layer = static_cast<std::size_t>(&ui - frame.ui.data());
            }
        }
        if (layer == SIZE_MAX) continue;
        std::vector<UiQuad>& quads = frame.ui[layer].quads;
        const glm::vec4 rect(node->position, node->size);

        if (const BackgroundColor* bg = world.get<BackgroundColor>(e)) push_quad(quads, rect, bg->color.to_linear());
        if (const BorderColor* bc = world.get<BorderColor>(e)) {
            const glm::vec4 c = bc->color.to_linear();
            const glm::vec4 b = node->border;  // left, top, right, bottom
            const float x = rect.x, y = rect.y, w = rect.z, h = rect.w;
            // Top and bottom take the full width and the sides fit between them, so a translucent
            // colour is not laid twice at the corners. For a 100 by 40 box with a border of 2, the
            // sides are 2 by 36.
            push_quad(quads, {x, y, w, b.y}, c);
            push_quad(quads, {x, y + h - b.w, w, b.w}, c);
            push_quad(quads, {x, y + b.y, b.x, h - b.y - b.w}, c);
            push_quad(quads, {x + w - b.z, y + b.y, b.z, h - b.y - b.w}, c);
        }
        const glm::vec4 content = node->content_rect();
        if (const ImageNode* img = world.get<ImageNode>(e);
            img && images && images->get(img->image) && content.z > 0.0f && content.w > 0.0f) {
            UiQuad q;
            q.rect = content;
            q.color = img->color.to_linear();
            q.image = img->image.id();
            // A flip swaps the two ends of its axis: with flip_x, u runs from 1 to 0.
            q.uv_rect = {img->flip_x ? 1.0f : 0.0f, img->flip_y ? 1.0f : 0.0f, img->flip_x ? 0.0f : 1.0f,
                         img->flip_y ? 0.0f : 1.0f};
            if (q.color.a > 0.0f) quads.push_back(q);
        }
        // Text is checked as well, because a ComputedText without it would still hold its old
        // glyphs.
        if (const ComputedText* text = world.get<ComputedText>(e); text && world.has<Text>(e)) {
            const glm::vec2 origin(content.x, content.y);
            // The offset is in interface pixels: 4 at scale 1.5 moves the shadow by 6 physical
            // pixels. Rounding keeps its glyphs on whole pixels relative to the text.
            if (const TextShadow* shadow = world.get<TextShadow>(e))
                push_glyphs(quads, *text, origin + glm::round(shadow->offset * node->scale), shadow->color.to_linear());
            const TextColor* color = world.get<TextColor>(e);
            push_glyphs(quads, *text, origin, (color ? color->color : TextColor{}.color).to_linear());
        }
    }
}

// Compares the viewport point with the logical target size, then divides by the interface scale:
// 300 at a scale of 1.5 becomes 200. Points outside the target give nothing, while points exactly
// on its edges count as inside.
std::optional<glm::vec2> world_to_ui(const Camera& camera, const GlobalTransform& camera_transform,
                                     const Projection& projection, const glm::vec3& point, float ui_scale) {
    const std::optional<glm::vec2> v = world_to_viewport(camera, camera_transform, projection, point);
    if (!v) return std::nullopt;
    const glm::vec2 size = camera.logical_target_size();
    if (v->x < 0.0f || v->y < 0.0f || v->x > size.x || v->y > size.y) return std::nullopt;
    const float scale = std::isfinite(ui_scale) && ui_scale > 0.0f ? ui_scale : 1.0f;
    return *v / scale;
}

void UiPlugin::build(App& app) {
    World& world = app.world();
    app.init_resource<Assets<Image>>();
    app.init_resource<Assets<Font>>();
    app.init_resource<UiScale>();
    app.init_resource<UiStack>();
    app.init_resource<FrameExtractHooks>();
    // A cache inserted before this plugin is kept.
    if (!world.has_resource<GlyphCache>()) app.insert_resource(GlyphCache());
    world.on_add<UiNode>(insert_default<ComputedUiNode>);
    world.on_add<UiNode>(insert_default<Visibility>);
    world.on_add<Text>(insert_default<ComputedText>);
    world.on_add<Button>(add_button_parts);
    app.add_systems(PreUpdate, system(update_ui_focus).named("engine::update_ui_focus"));
    // Layout reads the target size and scale factor computed for the cameras, hence the order
    // after camera_update.
    app.add_systems(PostUpdate,
                    system(update_ui_layout).after(camera_update).in_set(ui_layout).named("engine::update_ui_layout"));
    app.add_systems(Last, system(flush_assets<Font>).named("engine::flush_assets"));
    world.resource_ptr<FrameExtractHooks>()->hooks.push_back(draw_ui);
}

}  // namespace engine
