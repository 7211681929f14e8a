#pragma once
// Visibility. Visibility is what an entity asks for; InheritedVisibility is
// the answer after its ancestors have had their say, redone in PostUpdate
// (set visibility_propagate): Hidden hides an entity and its descendants,
// Visible shows it whatever its parent is, Inherited follows the parent (a
// root with Inherited is shown). RenderLayers says which cameras may draw
// an entity: a camera draws what shares a layer with it; no RenderLayers
// means layer 0.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"

namespace engine {

enum class Visibility : std::uint8_t { Inherited, Hidden, Visible };

struct InheritedVisibility {
    bool visible = false;
    friend bool operator==(const InheritedVisibility&, const InheritedVisibility&) = default;
};

class RenderLayers {
public:
    static constexpr std::size_t count = 64;

    RenderLayers() = default;  // layer 0
    static RenderLayers layer(std::size_t n) { return RenderLayers(bit(n)); }
    static RenderLayers none() { return RenderLayers(0); }
    RenderLayers with(std::size_t n) const { return RenderLayers(bits_ | bit(n)); }
    RenderLayers without(std::size_t n) const { return RenderLayers(bits_ & ~bit(n)); }
    bool contains(std::size_t n) const { return (bits_ & bit(n)) != 0; }
    bool intersects(const RenderLayers& o) const { return (bits_ & o.bits_) != 0; }
    bool empty() const { return bits_ == 0; }
    std::uint64_t bits() const { return bits_; }
    friend bool operator==(const RenderLayers&, const RenderLayers&) = default;

private:
    explicit RenderLayers(std::uint64_t bits) : bits_(bits) {}
    static std::uint64_t bit(std::size_t n) {
        assert(n < count && "render layer out of range");
        return std::uint64_t{1} << n;
    }
    std::uint64_t bits_ = 1;
};

// Marks a mesh that is drawn whether or not its bounds meet the view
// (meshes whose vertices are world positions rewritten every frame).
struct NoFrustumCulling {};

inline const SystemSet visibility_propagate{"visibility_propagate"};

// Redoes InheritedVisibility below every entity whose Visibility or parent
// link changed, or whose InheritedVisibility is new; writes only values that
// differ. An entity without Visibility passes its parent's answer on.
struct VisibilityScratch {
    std::vector<Entity> dirty;
    std::vector<std::pair<Entity, bool>> stack;
};
void propagate_visibility(World& world, SystemTicks ticks, Local<VisibilityScratch> scratch);

// Adds InheritedVisibility wherever Visibility goes, and the propagation.
class VisibilityPlugin final : public Plugin {
public:
    void build(App& app) override;
};

}  // namespace engine
