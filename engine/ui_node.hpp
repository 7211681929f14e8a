#pragma once
// Interface nodes. An entity with UiNode is a box of the interface: its
// style says how the layout sizes and places it among its parent's children
// (a subset of CSS flexbox); ComputedUiNode holds where the layout put it.
// Entities with UiNode whose parent is no interface node are roots, each
// laid out alone in the target of its camera: the one UiTargetCamera names,
// else the default interface camera (IsDefaultUiCamera, else the active
// camera of the primary window with the highest order).
//
// Lengths are interface pixels: logical pixels of the target divided by
// UiScale. A node is drawn as its background colour over the whole box,
// its border colour over the border, then its content (image or text) in
// the content box. Visibility Hidden keeps a node's place but draws nothing
// of it and lets no pointer reach it; Display::None takes it and its
// descendants out of the layout.
//
// Drawing order: roots by their stacking order (GlobalZIndex when they
// have one, else ZIndex; ties in entity order); within a tree a node before
// its children, and siblings by ZIndex (ties in child order). A node with
// GlobalZIndex leaves its tree's order and stacks among the roots.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/asset.hpp"
#include "engine/color.hpp"
#include "engine/entity.hpp"
#include "engine/image.hpp"

namespace engine {

// A length: automatic, interface pixels, or a share of a reference length
// (the parent's content box for in-flow nodes, its padding box for
// absolutely placed ones, the target for roots). A percentage of a length
// that is not known yet counts as automatic.
struct Val {
    enum class Kind : std::uint8_t { Auto, Px, Percent };
    Kind kind = Kind::Auto;
    float value = 0.0f;

    static constexpr Val automatic() { return {}; }
    static constexpr Val px(float v) { return {Kind::Px, v}; }
    static constexpr Val percent(float v) { return {Kind::Percent, v}; }
    constexpr bool is_auto() const { return kind == Kind::Auto; }
    friend constexpr bool operator==(const Val&, const Val&) = default;
};

// Four lengths, one per edge. Margins, padding and borders start at 0 px;
// an automatic margin counts as 0.
struct UiRect {
    Val left = Val::px(0.0f);
    Val right = Val::px(0.0f);
    Val top = Val::px(0.0f);
    Val bottom = Val::px(0.0f);

    static constexpr UiRect all(Val v) { return {v, v, v, v}; }
    static constexpr UiRect axes(Val horizontal, Val vertical) {
        return {horizontal, horizontal, vertical, vertical};
    }
    static constexpr UiRect px(float left, float right, float top, float bottom) {
        return {Val::px(left), Val::px(right), Val::px(top), Val::px(bottom)};
    }
    friend constexpr bool operator==(const UiRect&, const UiRect&) = default;
};

enum class Display : std::uint8_t { Flex, None };
// Relative: placed by the parent's flex layout, then shifted by its insets.
// Absolute: out of the flow, placed by its insets in the parent's padding
// box (where an axis has no inset, where the parent's alignment would put
// it as its only child).
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column };
enum class JustifyContent : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : std::uint8_t { Stretch, Start, End, Center };
enum class AlignSelf : std::uint8_t { Auto, Stretch, Start, End, Center };

struct UiNode {
    Display display = Display::Flex;
    PositionType position_type = PositionType::Relative;
    Val left, right, top, bottom;  // insets
    Val width, height;             // of the border box
    Val min_width, min_height;     // automatic: no minimum
    Val max_width, max_height;     // automatic: no maximum
    UiRect margin;                 // negative values pull the box outwards
    UiRect padding;
    UiRect border;
    FlexDirection flex_direction = FlexDirection::Row;
    JustifyContent justify_content = JustifyContent::Start;
    AlignItems align_items = AlignItems::Stretch;
    AlignSelf align_self = AlignSelf::Auto;
    float flex_grow = 0.0f;          // share of the free space it takes
    float flex_shrink = 1.0f;        // share of the overflow it gives up, by its size
    Val flex_basis;                  // automatic: the main-axis size, else the content's
    Val row_gap = Val::px(0.0f);     // between children of a column
    Val column_gap = Val::px(0.0f);  // between children of a row

    friend bool operator==(const UiNode&, const UiNode&) = default;
};

// Fill of the whole box; transparent by default.
struct BackgroundColor {
    Color color = Color::none();
    friend bool operator==(const BackgroundColor&, const BackgroundColor&) = default;
};

// Fill of the border edges.
struct BorderColor {
    Color color = Color::none();
    friend bool operator==(const BorderColor&, const BorderColor&) = default;
};

// Order among siblings (roots count as siblings of one another): higher
// draws later, over the others.
struct ZIndex {
    int value = 0;
    friend bool operator==(const ZIndex&, const ZIndex&) = default;
};

// Order among the roots, for a node wherever it sits in its tree.
struct GlobalZIndex {
    int value = 0;
    friend bool operator==(const GlobalZIndex&, const GlobalZIndex&) = default;
};

// On a root: the camera whose target the tree is laid out in and drawn to.
struct UiTargetCamera {
    Entity camera;
};

// Resource: interface pixels per logical pixel. Values that are not
// positive and finite count as 1.
struct UiScale {
    float scale = 1.0f;
};

// An image shown in the node's content box (a render target too: what its
// camera drew this frame), tinted by color. Without a size of its own the
// node takes the image's size in interface pixels.
struct ImageNode {
    Handle<Image> image;
    Color color = Color::white();
    bool flip_x = false;
    bool flip_y = false;
};

// Where the layout put a node, in physical pixels from the top left of its
// target. Written by the layout every frame; read by drawing and pointers.
struct ComputedUiNode {
    glm::vec2 position{0.0f};  // of the border box
    glm::vec2 size{0.0f};
    glm::vec4 border{0.0f};    // widths: left, top, right, bottom
    glm::vec4 padding{0.0f};   // left, top, right, bottom
    float scale = 1.0f;        // physical pixels per interface pixel
    Entity camera;             // whose target; null when the node is not laid out
    std::uint32_t stack_index = UINT32_MAX;  // place in the drawing order

    bool laid_out() const { return !camera.is_null(); }
    // The box less border and padding: x, y, width, height.
    glm::vec4 content_rect() const;
    // The point (physical pixels) lies in the border box; the top and left
    // edges belong to the box, the bottom and right ones do not.
    bool contains(glm::vec2 point) const;
    // Size in interface pixels.
    glm::vec2 ui_size() const { return size / scale; }

    friend bool operator==(const ComputedUiNode&, const ComputedUiNode&) = default;
};

// Resource written by the layout: the laid-out nodes in drawing order.
struct UiStack {
    std::vector<Entity> order;
};

}  // namespace engine
