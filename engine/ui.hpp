#pragma once
// The interface: nodes (ui_node.hpp), text (text.hpp), images and buttons
// (button.hpp) become boxes every frame and quads drawn over the 3-D views
// of their camera's target.
//
// UiPlugin adds, after the renderer's plugin:
//   PreUpdate   update_ui_focus: the cursor and the left mouse button set
//               the buttons' Interaction from the previous frame's boxes;
//   PostUpdate  update_ui_layout (set ui_layout, after the camera update):
//               boxes, drawing order and text glyphs for this frame;
//   extract     draw_ui: backgrounds, borders, images, text shadows and
//               text, node by node in drawing order.
// Systems that move nodes after the cameras are placed (name tags) go
// before ui_layout to show in the same frame.
//
// Scale: an interface pixel is UiScale logical pixels, and a logical pixel
// the target's scale factor physical pixels; text is drawn at the physical
// size, so it stays sharp at any scale.

#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/app.hpp"
#include "engine/button.hpp"
#include "engine/camera.hpp"
#include "engine/frame.hpp"
#include "engine/schedule.hpp"
#include "engine/text.hpp"
#include "engine/ui_layout.hpp"
#include "engine/ui_node.hpp"

namespace engine {

struct GlobalTransform;

inline const SystemSet ui_layout{"ui_layout"};

// The camera of roots without UiTargetCamera: the active camera marked
// IsDefaultUiCamera, else the active camera of the primary window with the
// highest order (ties: the later entity); null when there is none.
Entity default_ui_camera(World& world);

// The UiScale in force: 1 unless the resource holds a positive finite value.
float ui_scale_of(const World& world);

struct UiLayoutScratch {
    UiLayout layout;
    // By layout index:
    std::vector<Entity> entities;
    std::vector<std::uint32_t> parents;
    std::vector<std::uint32_t> first_child;
    std::vector<std::uint32_t> next_sibling;
    std::vector<ComputedText*> texts;  // null: no text
    std::vector<glm::vec2> image_sizes;
    std::vector<LineBreak> breaks;
    std::vector<ComputedUiNode> computed;

    std::vector<Entity> roots;
    std::vector<std::pair<Entity, std::uint32_t>> walk;      // entity, parent index
    std::vector<std::pair<int, std::uint32_t>> contexts;     // stacking order, index
    std::vector<std::pair<int, std::uint32_t>> siblings;     // ZIndex, index
};
void update_ui_layout(World& world, Local<UiLayoutScratch> scratch);

// Adds the interface quads of every shown node to the frame.
void draw_ui(World& world, Frame& frame);

// Where a point of the world shows on a camera's target, in interface
// pixels from its top left; nothing when it is behind the camera or outside
// the target (its edges count as inside).
std::optional<glm::vec2> world_to_ui(const Camera& camera, const GlobalTransform& camera_transform,
                                     const Projection& projection, const glm::vec3& point, float ui_scale);

class UiPlugin final : public Plugin {
public:
    void build(App& app) override;
};

}  // namespace engine
