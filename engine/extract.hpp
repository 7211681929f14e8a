#pragma once
// Extraction: the world at the end of a frame becomes a Frame. Each
// material kind (the standard material and every registered extension)
// contributes the visible entities drawn with it; every active camera with
// a target gets a view listing the draws it sees (shared render layer,
// bounds meeting its frustum), sorted; then the extract hooks, such as the
// interface, add what they draw.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/frame.hpp"
#include "engine/query.hpp"
#include "engine/transform.hpp"
#include "engine/type_id.hpp"
#include "engine/world.hpp"

namespace engine {

class FrameBuilder;

// Resource: the material kinds the renderer knows, the standard one first.
struct MaterialKinds {
    struct Kind {
        TypeId type;
        const MaterialExtensionInfo* info;  // null for the standard material
        void (*extract)(World&, FrameBuilder&, std::uint32_t kind);
    };
    std::vector<Kind> kinds;
};

// Resource: functions that add to the frame after the 3-D views are made.
struct FrameExtractHooks {
    std::vector<std::function<void(World&, Frame&)>> hooks;
};

// Bounds of meshes by asset, recomputed only when a mesh changes.
class MeshBoundsCache {
public:
    std::optional<Aabb> get(AssetId<Mesh> id, const Assets<Mesh>& meshes);
    void forget(std::span<const AssetId<Mesh>> removed);

private:
    struct Entry {
        std::uint64_t version;
        std::optional<Aabb> aabb;
    };
    std::unordered_map<std::uint64_t, Entry> entries_;
};

class FrameBuilder {
public:
    FrameBuilder(Frame& frame, MeshBoundsCache& bounds, const Assets<Mesh>* meshes)
        : frame_(frame), bounds_(bounds), meshes_(meshes) {}

    // The frame's material for an asset of a kind, made by make() the first
    // time it is asked for in this frame.
    template <typename F>
    std::uint32_t material(std::uint32_t kind, std::uint64_t asset_bits, F&& make) {
        auto [it, fresh] = materials_.try_emplace(key(kind, asset_bits), 0u);
        if (fresh) {
            it->second = static_cast<std::uint32_t>(frame_.materials.size());
            frame_.materials.push_back(make());
            frame_.materials.back().kind = kind;
        }
        return it->second;
    }
    // Adds a draw; a mesh that is not in the store (or has no vertices) is
    // skipped.
    void add_draw(Entity entity, AssetId<Mesh> mesh, std::uint32_t material,
                  const glm::mat4& world_from_local, const RenderLayers& layers, bool frustum_culled);

private:
    static std::uint64_t key(std::uint32_t kind, std::uint64_t bits) {
        return bits * 0x9E3779B97F4A7C15ull + kind;
    }
    Frame& frame_;
    MeshBoundsCache& bounds_;
    const Assets<Mesh>* meshes_;
    std::unordered_map<std::uint64_t, std::uint32_t> materials_;
};

FrameMaterial to_frame_material(const StandardMaterial& m);

// The frame's name for where a camera draws.
FrameTarget frame_target(const Camera& camera);

template <typename E>
FrameMaterial to_frame_material(const ExtendedMaterial<E>& m) {
    FrameMaterial f = to_frame_material(m.base);
    const MaterialExtensionInfo& info = E::info();
    UniformBlockWriter writer(info.uniforms);
    m.extension.write_uniforms(writer);
    f.extension_uniforms = writer.take();
    if constexpr (requires { m.extension.textures(); }) {
        for (const Handle<Image>& h : m.extension.textures()) f.extension_textures.push_back(h.id());
    }
    f.extension_textures.resize(info.textures.size());
    return f;
}

// The draws of every visible entity with Mesh3d and MeshMaterial3d<M>.
template <typename M>
void extract_material_meshes(World& world, FrameBuilder& out, std::uint32_t kind) {
    const Assets<M>* materials = world.resource<Assets<M>>();
    if (!materials) return;
    Query<Entity, const Mesh3d, const MeshMaterial3d<M>, const GlobalTransform,
          Opt<const InheritedVisibility>, Opt<const RenderLayers>, Has<NoFrustumCulling>>
        q(world);
    for (auto [e, mesh, mat, transform, visibility, layers, no_culling] : q) {
        if (visibility && !visibility->visible) continue;
        const AssetId<M> id = mat.handle.id();
        const M* m = materials->get(id);
        if (!m) continue;
        std::uint32_t index = out.material(kind, id.bits(), [&] { return to_frame_material(*m); });
        out.add_draw(e, mesh.handle.id(), index, transform.matrix, layers ? *layers : RenderLayers(),
                     !no_culling);
    }
}

// Registers a material kind once; returns its index.
template <typename M>
std::uint32_t register_material_kind(World& world, const MaterialExtensionInfo* info) {
    MaterialKinds& kinds = world.init_resource<MaterialKinds>();
    for (std::uint32_t i = 0; i < kinds.kinds.size(); ++i)
        if (kinds.kinds[i].type == type_id<M>()) return i;
    kinds.kinds.push_back({type_id<M>(), info, &extract_material_meshes<M>});
    return static_cast<std::uint32_t>(kinds.kinds.size() - 1);
}

class FrameExtractor {
public:
    // Rebuilds the frame from the world (reusing its buffers).
    Frame& extract(World& world);
    const Frame& frame() const { return frame_; }

private:
    void extract_views(World& world);

    Frame frame_;
    MeshBoundsCache bounds_;
    std::uint64_t count_ = 0;
};

}  // namespace engine
