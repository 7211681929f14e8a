/*
 * Turns the world into a Frame of flat lists that refer to each other by index: a draw names its
 * material, and a view names the draws it shows. extract() clears the frame, lets the registered
 * material kinds add materials and draws through a FrameBuilder, builds a view per usable camera
 * and then runs the hooks. That order matters, since a view is made by walking the finished draw
 * list and looking up the materials of the draws it keeps. Mesh bounds outlive the frame in a
 * cache keyed by asset id and checked by version.
 */
#include "engine/extract.hpp"

#include <algorithm>

#include "engine/fog.hpp"
#include "engine/light.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"

namespace engine {

// A linear search that appends an empty entry on a miss, so callers asking for the same target
// share one entry. A later call may append to ui, so do not hold the reference across calls.
FrameUi& Frame::ui_for(const FrameTarget& target) {
    for (FrameUi& u : ui)
        if (u.target == target) return u;
    ui.push_back(FrameUi{target, {}});
    return ui.back();
}

std::optional<Aabb> MeshBoundsCache::get(AssetId<Mesh> id, const Assets<Mesh>& meshes) {
    const Mesh* mesh = meshes.get(id);
    if (!mesh) return std::nullopt;
    const std::uint64_t version = meshes.version(id);
    // The empty entry only claims the slot; the next line fills it when the id is new or its
    // version has moved. A mesh without a box is remembered as nullopt too, and is not computed
    // again until its version changes.
    auto [it, fresh] = entries_.try_emplace(id.bits(), Entry{version, std::nullopt});
    if (fresh || it->second.version != version) it->second = Entry{version, mesh->compute_aabb()};
    return it->second.aabb;
}

void MeshBoundsCache::forget(std::span<const AssetId<Mesh>> removed) {
    // Erasing an id that has no entry does nothing, so the list may name meshes that were never
    // drawn.
    for (AssetId<Mesh> id : removed) entries_.erase(id.bits());
}

void FrameBuilder::add_draw(Entity entity, AssetId<Mesh> mesh, std::uint32_t material,
                            const glm::mat4& world_from_local, const RenderLayers& layers,
                            bool frustum_culled) {
    if (!meshes_) return;
    std::optional<Aabb> box = bounds_.get(mesh, *meshes_);
    if (!box) return;
    FrameDraw d;
    d.entity = entity;
    d.mesh = mesh;
    d.material = material;
    d.world_from_local = world_from_local;
    d.center = glm::vec3(world_from_local * glm::vec4(box->center(), 1.0f));
    // The world box around the turned local box: each world axis gathers
    // the local extents through the absolute rotation-scale matrix.
    const glm::mat3 m(world_from_local);
    const glm::vec3 e = box->half_extents();
    // Half extents (1, 2, 3) turned 90 degrees about z give m[0] = (0, 1, 0) and m[1] = (-1, 0,
    // 0), so the sum is (2, 1, 3). Without the absolute values, negative terms would shrink the
    // box and visible draws could be culled.
    d.half_extents = glm::abs(m[0]) * e.x + glm::abs(m[1]) * e.y + glm::abs(m[2]) * e.z;
    d.layers = layers;
    d.frustum_culled = frustum_culled;
    frame_.draws.push_back(d);
}

// Leaves kind alone: FrameBuilder::material() writes it after the copy. The overload for extended
// materials starts from this result and adds uniforms and textures.
FrameMaterial to_frame_material(const StandardMaterial& m) {
    FrameMaterial f;
    f.base_color = m.base_color.to_linear();
    f.emissive = m.emissive;
    f.perceptual_roughness = m.perceptual_roughness;
    f.metallic = m.metallic;
    f.reflectance = m.reflectance;
    f.alpha_mode = m.alpha_mode;
    f.double_sided = m.double_sided;
    f.cull_mode = m.cull_mode;
    f.unlit = m.unlit;
    f.fog_enabled = m.fog_enabled;
    f.depth_bias = m.depth_bias;
    f.uv_transform = m.uv_transform;
    f.base_color_texture = m.base_color_texture.id();
    return f;
}

FrameTarget frame_target(const Camera& camera) {
    FrameTarget t;
    t.kind = camera.target.kind;
    if (!camera.target.is_window()) t.image = camera.target.image.id();
    t.size = camera.computed.target_size;
    t.scale_factor = camera.computed.scale_factor;
    return t;
}

void FrameExtractor::extract_views(World& world) {
    const ClearColor* clear = world.resource<ClearColor>();
    const AmbientLight* ambient = world.resource<AmbientLight>();
    const bool has_window = !Query<Entity, With<PrimaryWindow>>(world).empty();

    // Lights are gathered once with their layers, then matched against each camera below.
    struct Light {
        FrameLight light;
        RenderLayers layers;
    };
    std::vector<Light> lights;
    for (auto [light, transform, layers, visibility] :
         Query<const DirectionalLight, const GlobalTransform, Opt<const RenderLayers>,
               Opt<const InheritedVisibility>>(world)) {
        if (visibility && !visibility->visible) continue;
        glm::vec3 dir = -transform.forward();
        // The negated comparison refuses NaN as well as zero, a length that normalize() cannot
        // divide by.
        if (!(glm::length(dir) > 0.0f)) continue;
        lights.push_back({FrameLight{glm::normalize(dir), glm::vec3(light.color.to_linear()) * light.illuminance},
                          layers ? *layers : RenderLayers()});
    }

    Query<Entity, const Camera, const GlobalTransform, Opt<const Projection>, Opt<const RenderLayers>,
          Opt<const Msaa>, Opt<const Exposure>, Opt<const Tonemapping>, Opt<const ColorGrading>,
          Opt<const DistanceFog>, Opt<const Bloom>>
        cameras(world);
    for (auto [e, camera, transform, projection, layers, msaa, exposure, tonemapping, grading, fog, bloom] :
         cameras) {
        if (!camera.is_active) continue;
        if (camera.computed.target_size.x == 0 || camera.computed.target_size.y == 0) continue;
        if (camera.target.is_window() && !has_window) continue;
        FrameView v;
        v.camera = e;
        v.order = camera.order;
        v.target = frame_target(camera);
        const Projection proj = projection ? *projection : Projection();
        v.view_from_world = glm::inverse(transform.matrix);
        v.clip_from_view = proj.clip_from_view();
        // Applied right to left: world to view, then view to clip.
        v.clip_from_world = v.clip_from_view * v.view_from_world;
        v.position = transform.translation();
        v.forward = transform.forward();
        v.far = proj.far();
        switch (camera.clear_color.kind) {
            case ClearColorConfig::Kind::Default:
                v.clear_color = (clear ? clear->color : ClearColor{}.color).to_linear();
                break;
            case ClearColorConfig::Kind::Custom: v.clear_color = camera.clear_color.color.to_linear(); break;
            case ClearColorConfig::Kind::None: break;
        }
        v.hdr = camera.hdr;
        // Only 1 or 4 comes out: a camera without the component gets 4, sample counts 2 and 8
        // become 4, and 0 becomes 1.
        v.msaa = (msaa ? msaa->samples : 4) > 1 ? 4 : 1;
        v.exposure = (exposure ? *exposure : Exposure()).exposure();
        v.tonemapping = tonemapping ? *tonemapping : Tonemapping::AcesFitted;
        if (grading) v.color_grading = *grading;
        if (fog) {
            v.fog = FrameFog{fog->color.to_linear(), fog->directional_light_color.to_linear(),
                             fog->directional_light_exponent, fog->start, fog->end};
        }
        if (bloom) v.bloom = *bloom;
        v.layers = layers ? *layers : RenderLayers();
        // A view carries one directional light, the first in query order that shares a layer with
        // it. With no match v.light keeps its initial value.
        for (const Light& l : lights) {
            if (l.layers.intersects(v.layers)) {
                v.light = l.light;
                break;
            }
        }
        if (ambient) v.ambient = glm::vec3(ambient->color.to_linear()) * ambient->brightness;

        const Frustum frustum = Frustum::from(v.clip_from_world, v.position, v.forward, v.far);
        struct Keyed {
            float depth;
            std::uint32_t index;
        };
        std::vector<Keyed> opaque, transparent;
        for (std::uint32_t i = 0; i < frame_.draws.size(); ++i) {
            const FrameDraw& d = frame_.draws[i];
            if (!d.layers.intersects(v.layers)) continue;
            if (d.frustum_culled && !frustum.intersects_box(d.center, d.half_extents)) continue;
            // Distance along the view direction, not straight-line distance: from the origin
            // looking along (0, 0, -1), a centre at (3, 0, -5) has depth 5. It is negative for a
            // centre behind the camera.
            const float depth = glm::dot(d.center - v.position, v.forward);
            if (frame_.materials[d.material].alpha_mode.is_transparent()) {
                transparent.push_back({depth, i});
            } else {
                opaque.push_back({depth, i});
            }
        }
        // Near draws go first, so the depth test can reject what they hide. Equal depths keep the
        // order of the draw list.
        std::stable_sort(opaque.begin(), opaque.end(),
                         [](const Keyed& a, const Keyed& b) { return a.depth < b.depth; });
        // Far draws go first, because blending needs what lies behind to be in place already.
        std::stable_sort(transparent.begin(), transparent.end(),
                         [](const Keyed& a, const Keyed& b) { return a.depth > b.depth; });
        for (const Keyed& k : opaque) v.opaque.push_back(k.index);
        for (const Keyed& k : transparent) v.transparent.push_back(k.index);
        frame_.views.push_back(std::move(v));
    }
    // The camera entity breaks ties in order, so equal orders do not depend on how the query
    // visits cameras.
    std::stable_sort(frame_.views.begin(), frame_.views.end(), [](const FrameView& a, const FrameView& b) {
        return a.order != b.order ? a.order < b.order : a.camera < b.camera;
    });
}

Frame& FrameExtractor::extract(World& world) {
    frame_.kinds.clear();
    frame_.materials.clear();
    frame_.draws.clear();
    frame_.views.clear();
    frame_.ui.clear();
    frame_.number = ++count_;
    const Time* time = world.resource<Time>();
    frame_.time = time ? time->elapsed_secs() : 0.0f;

    const Assets<Mesh>* meshes = world.resource<Assets<Mesh>>();
    if (meshes) bounds_.forget(meshes->removed());
    // The builder's map from asset to material index lives for this call only. It has to, since
    // frame_.materials was just emptied and older indices would point at the wrong entries.
    FrameBuilder builder(frame_, bounds_, meshes);
    if (const MaterialKinds* kinds = world.resource<MaterialKinds>()) {
        for (const MaterialKinds::Kind& k : kinds->kinds) frame_.kinds.push_back(k.info);
        // The position i is handed over as the kind number, so a material's kind indexes
        // frame_.kinds, filled in the same order just above.
        for (std::uint32_t i = 0; i < kinds->kinds.size(); ++i) kinds->kinds[i].extract(world, builder, i);
    }
    extract_views(world);
    if (const FrameExtractHooks* hooks = world.resource<FrameExtractHooks>())
        for (const auto& hook : hooks->hooks) hook(world, frame_);
    return frame_;
}

}  // namespace engine
