#pragma once
// The interface layout as a pure function of the node styles: a forest of
// UiNode styles goes in, a box per node comes out, in interface pixels from
// the top left of the viewport. No world, no GPU; the interface plugin
// builds the forest from the entities and scales the boxes to the target.
//
// The flexbox subset: one line per container (no wrapping), row or column;
// sizes from the style, from grow and shrink, or from the content (the
// children, or the measure function for text and images); border-box
// sizing; min and max sizes clamp everything, the minimum winning;
// automatic minimum sizes are 0. A root is sized like an absolutely placed
// node in the viewport: a width or height it does not set follows its
// content, up to the room its insets and margins leave.

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include <glm/glm.hpp>

#include "engine/ui_node.hpp"

namespace engine {

struct UiLayoutBox {
    glm::vec2 position{0.0f};  // top left of the border box, from the viewport's top left
    glm::vec2 size{0.0f};
    glm::vec4 border{0.0f};   // left, top, right, bottom
    glm::vec4 padding{0.0f};  // left, top, right, bottom
    bool laid_out = false;    // false: display none, or not under the laid-out root
};

// The content size of a measured node (text, image) in interface pixels,
// given the width it may take (infinity: as wide as it likes).
using UiMeasure = std::function<glm::vec2(std::uint32_t node, float available_width)>;

class UiLayout {
public:
    static constexpr std::uint32_t no_parent = UINT32_MAX;
    static constexpr float unlimited = std::numeric_limits<float>::infinity();

    // Forgets every node (keeping the memory).
    void clear();
    // Adds a node as the last child of `parent` (no_parent: a root) and
    // returns its index; indices count up from 0. A measured node takes its
    // content size from the measure function, not from its children.
    std::uint32_t add(const UiNode& style, std::uint32_t parent = no_parent, bool measured = false);
    std::size_t size() const { return nodes_.size(); }

    // Lays out the root's tree in a viewport of `viewport` interface pixels.
    // Boxes of other trees keep what they had.
    void compute(std::uint32_t root, glm::vec2 viewport, const UiMeasure& measure);
    const UiLayoutBox& box(std::uint32_t node) const { return boxes_[node]; }

private:
    friend class UiLayoutSolver;
    struct Entry {
        UiNode style;
        std::uint32_t parent = no_parent;
        std::uint32_t first_child = no_parent;
        std::uint32_t last_child = no_parent;
        std::uint32_t next_sibling = no_parent;
        bool measured = false;
    };
    // Sizes asked for while sizing one tree, so a subtree is measured once
    // per distinct question however often its ancestors ask.
    struct CachedSize {
        float key[5];
        glm::vec2 size;
        std::uint32_t pass = 0;
    };
    // A flex item while its container is laid out.
    struct Item {
        std::uint32_t node;
        glm::vec4 margin;  // left, top, right, bottom
        float min_main, max_main, min_cross, max_cross;
        float main_size, cross_size;  // from the style; NaN when automatic
        float basis, hypothetical, target, cross;
        float grow, shrink;
        AlignSelf align;
        bool frozen;
    };

    std::vector<Entry> nodes_;
    std::vector<UiLayoutBox> boxes_;
    std::vector<CachedSize> cache_;  // cache_slots per node
    std::vector<Item> items_;        // a stack shared by nested containers
    std::vector<std::uint32_t> stack_;
    std::uint32_t pass_ = 0;
};

}  // namespace engine
