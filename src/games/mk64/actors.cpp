/*
 * Assembles the props and the sky of one cartridge course from its index. place_actors creates an
 * ActorBuild, whose constructor sets up the segment table; run_actor_steps then appends models and
 * placements, and build_sky adds textures and sky objects to the same CourseActors. A model has to
 * be built before anything is placed with it, because a placement holds indices into the model
 * vector, and where nothing was built nothing is placed. The list addresses and table offsets are
 * fixed per course in the two switches.
 */
#include "games/mk64/actors.hpp"

#include <algorithm>
#include <map>
#include <numbers>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/bytes.hpp"
#include "base/text.hpp"
#include "games/mk64/course_segments.hpp"
#include "games/mk64/props.hpp"
#include "platform/env.hpp"
#include "rom/mio0.hpp"

namespace dunevar::mk64 {
namespace {

using world::PropMotionKind;
using world::PropPlacement;

constexpr float pi = std::numbers::pi_v<float>;
constexpr std::size_t bank_lead = 0x9000;  // zero bytes before the first actor texture
constexpr std::size_t spawn_stride = 8;
// The table of course 18 steps by 10 instead of 8; reading it with the other stride would misplace
// every record after the first.
constexpr std::size_t jungle_spawn_stride = 10;
constexpr std::size_t max_spawn_records = 512;
// The top byte selects segment 0x0D, so this colour table is looked up in the common block.
constexpr std::uint32_t actor_tlut = 0x0D004C68;
constexpr float actor_frame_time = 0.1f;
constexpr float sixty_degrees_per_second = 1.0471976f;

constexpr std::uint64_t jungle_parkway = 18;

constexpr std::uint32_t textures_0[] = {0x4F45C, 0x56408, 0x5662C, 0x5688C, 0x56AD0,
                                        0x56CF0, 0x56EC8, 0x57084, 0x57288, 0x57590};
constexpr std::uint32_t textures_2[] = {0x50FCC};
constexpr std::uint32_t textures_4[] = {0x4F7A4};
constexpr std::uint32_t textures_5[] = {0x513CC, 0x51820};
constexpr std::uint32_t textures_7[] = {0x4FB3C, 0x50D50, 0x56408, 0x5662C, 0x5688C, 0x56AD0,
                                        0x56CF0, 0x56EC8, 0x57084, 0x57288, 0x57590};
constexpr std::uint32_t textures_8[] = {0x50468, 0x50678};
constexpr std::uint32_t textures_9[] = {0x4FE28, 0x50118, 0x51C54, 0x51FD8, 0x5232C, 0x526B8,
                                        0x52A20, 0x52D3C, 0x5300C, 0x532F8, 0x5363C, 0x53950};
constexpr std::uint32_t textures_11[] = {0x53C34, 0x53F74, 0x54270, 0x54518, 0x5488C};
constexpr std::uint32_t textures_18[] = {0x57EB4, 0x581E4, 0x58550};

// The order within a table matters: each texture takes the next slot of the bank, so its position
// decides its segment 3 address. A course without a table gets an empty span, and its bank is then
// just the leading zeros.
std::span<const std::uint32_t> actor_textures(std::uint64_t index) {
    switch (index) {
        case 0: return textures_0;
        case 2: return textures_2;
        case 4: return textures_4;
        case 5: return textures_5;
        case 7: return textures_7;
        case 8: return textures_8;
        case 9: return textures_9;
        case 11: return textures_11;
        case 18: return textures_18;
        default: return {};
    }
}

// A MIO0 block at a texture offset, cut or padded to `size`; zeros when unreadable.
std::vector<std::uint8_t> texture_block(std::span<const std::uint8_t> image, std::uint32_t offset, std::size_t size) {
    std::vector<std::uint8_t> out;
    if (auto block = rom::decompress_mio0_at(image, texture_block_base + offset); block.ok())
        out = std::move(block).value();
    // When decompression fails, out is still empty and this makes a full block of zeros. The fixed
    // size keeps the textures behind it in the bank at their expected addresses.
    out.resize(size, 0);
    return out;
}

// Fills in what all props share. Of the motion only the kind is set, so a prop that also needs
// rates has to be given its whole motion afterwards, as place_fixed does.
PropPlacement placement(std::vector<std::uint64_t> models, PropMotionKind motion, glm::vec3 position) {
    PropPlacement p;
    p.models = std::move(models);
    p.motion.kind = motion;
    p.frame_time = actor_frame_time;
    p.position = position;
    return p;
}

// Differs from the default start state only in having lighting on before the list's first command
// runs.
F3dexStartState lit() {
    F3dexStartState s;
    s.lighting = 1;
    return s;
}

std::optional<std::uint64_t> add_model(ActorBuild& build, std::uint32_t list, const F3dexStartState& state = {}) {
    const std::uint32_t starts[] = {list};
    return add_prop_model(build, starts, state);
}

// One fixed model placed at each position with the same motion.
void place_fixed(ActorBuild& build, std::uint32_t list, const F3dexStartState& state, world::PropMotion motion,
                 float spin, std::initializer_list<glm::vec3> positions) {
    // The list is run once and all positions share the resulting model index. If it yields
    // nothing, none of the positions is filled.
    const auto model = add_model(build, list, state);
    if (!model) return;
    for (const glm::vec3& at : positions) {
        PropPlacement p = placement({*model}, motion.kind, at);
        p.motion = motion;
        p.spin = spin;
        build.actors.placements.push_back(std::move(p));
    }
}

// Gives the same model for every record, whatever its parameter.
SpawnClassifier every(std::uint32_t list, bool tlut) {
    return [=](std::uint16_t) { return std::optional<SpawnedModel>(SpawnedModel{list, tlut}); };
}

// The table is moved into the closure, so it lives as long as the classifier does. A parameter
// that is not listed returns nullopt, which makes place_spawned_models skip that record; if a
// parameter were listed twice, the first entry would win.
SpawnClassifier by_parameter(std::vector<std::pair<std::uint16_t, SpawnedModel>> table) {
    return [table = std::move(table)](std::uint16_t parameter) -> std::optional<SpawnedModel> {
        for (const auto& [p, model] : table)
            if (p == parameter) return model;
        return std::nullopt;
    };
}

void koopa_beach_actors(ActorBuild& build) {
    const std::pair<std::uint32_t, std::uint32_t> pairs[] = {
        {0x060186B8, 0x060185F8}, {0x06018A08, 0x06018948}, {0x06018D58, 0x06018C98}};
    std::optional<std::uint64_t> models[3];
    for (std::size_t k = 0; k < 3; ++k) {
        // Both lists of a pair are run together, so they come out as one model with one index.
        const std::uint32_t starts[] = {pairs[k].first, pairs[k].second};
        models[k] = add_prop_model(build, starts, lit());
    }
    for (const SegmentRecord& r : read_segment_records(build.segment6(), 0x18F70, spawn_stride, max_spawn_records)) {
        // The range test must come first, since the parameter indexes a three-element array. A
        // pair that failed to build loses only its own records.
        if (r.parameter >= 3 || !models[r.parameter]) continue;
        PropPlacement p = placement({*models[r.parameter]}, PropMotionKind::Fixed, r.position);
        p.spin = 12.0f;
        build.actors.placements.push_back(std::move(p));
    }
}

void jungle_parkway_actors(ActorBuild& build) {
    const std::pair<std::uint16_t, std::uint32_t> kinds[] = {
        {0, 0x06010CC0}, {4, 0x06011DC8}, {5, 0x06012EF0}, {6, 0x060138D0}};
    std::map<std::uint16_t, std::uint64_t> models;
    // Only kinds that were built enter the map, so the single lookup below rejects both unknown
    // kinds and failed models.
    for (const auto& [kind, list] : kinds)
        if (auto model = add_model(build, list)) models.emplace(kind, *model);
    for (const SegmentRecord& r :
         read_segment_records(build.segment6(), 0x13F78, jungle_spawn_stride, max_spawn_records)) {
        // Only the low four bits choose the model: a parameter of 0x26 means kind 6.
        const std::uint16_t kind = r.parameter & 15;
        const auto model = models.find(kind);
        if (model == models.end()) continue;
        build.actors.placements.push_back(
            placement({model->second}, kind == 6 ? PropMotionKind::Fixed : PropMotionKind::FaceViewer, r.position));
    }
}

// Adds the props of one course; the order of calls within a case sets the order of its models. The
// cases are independent of those in build_sky: courses 10, 12 and 13 get a sky but no props, while
// 2, 5 and 18 get props but no sky.
void run_actor_steps(ActorBuild& build, std::uint64_t index) {
    const world::PropMotion spinning{PropMotionKind::Spinning, sixty_degrees_per_second, 0, 0};
    switch (index) {
        case 0:
            place_spawned_models(build, 0x9570, every(0x06006A68, true), 18.0f);
            // 0x03009800 is 0x800 past the 0x9000 lead, which skips one 2048-byte texture. The
            // nine frames are therefore the last nine entries of textures_0.
            place_animated_models(build, 0x9518, 0x06006990, 0x03009800);
            place_fixed(build, 0x06009330, {}, spinning, 0.0f, {{150, 40, -1300}, {2520, 0, 1240}});
            break;
        case 2: place_spawned_models(build, 0x9290, every(0x060090C8, true), 16.0f); break;
        case 4:
            place_spawned_models(build, 0x180A0, every(0x06015B48, true), 16.0f);
            place_fixed(build, 0x06016D70, lit(), {PropMotionKind::Circling, 70.0f, 0.523471f, -pi}, 60.0f,
                        {{-2300, 0, 704}});
            break;
        case 5: place_spawned_models(build, 0x7718, every(0x060075A0, false), 16.0f); break;
        case 6: koopa_beach_actors(build); break;
        case 7:
            place_spawned_models(build, 0xDA78, by_parameter({{7, {0x0600D4A0, true}}, {6, {0x0600D578, true}}}),
                                 16.0f);
            // 0x0300A000 skips two textures of the bank, so the frames are the last nine entries
            // of textures_7, the same image offsets that course 0 animates. Inserting a texture
            // ahead of them would need a new base address here.
            place_animated_models(build, 0xD9F0, 0x0600D850, 0x0300A000);
            break;
        case 8: place_spawned_models(build, 0xFE80, every(0x0600FC70, true), 16.0f); break;
        case 9:
            place_spawned_models(build, 0x14330, every(0x06013F20, true), 16.0f);
            place_spawned_models(build, 0x14200,
                                 by_parameter({{0, {0x06013C00, false}},
                                               {1, {0x06013CA0, false}},
                                               {2, {0x06013D20, false}},
                                               {3, {0x06013DA0, false}},
                                               {4, {0x06013E20, false}}}),
                                 10.0f);
            break;
        case 11:
            place_spawned_models(build, 0x22F08,
                                 by_parameter({{5, {0x06008528, false}},
                                               {6, {0x06008628, false}},
                                               {7, {0x06008728, false}}}),
                                 8.0f);
            break;
        case 14:
            place_fixed(build, 0x0600CA60, {}, spinning, 0.0f, {{-131, 83, 286}, {-2353, 72, -1608}, {-2622, 79, 739}});
            break;
        case jungle_parkway: jungle_parkway_actors(build); break;
        default: break;
    }
}

// One sky record: big-endian a (u16), b (i16), c (u16), d (u16).
struct SkyRecord {
    std::uint16_t a;
    std::int16_t b;
    std::uint16_t c, d;
};

// Reads 8-byte records until one starts with 0xFFFF, 64 have been kept, or fewer than 8 bytes of
// the image remain. The end marker is tested only after its whole record has been read, so it is
// never stored.
std::vector<SkyRecord> sky_records(std::span<const std::uint8_t> image, std::size_t offset) {
    std::vector<SkyRecord> out;
    for (std::size_t at = offset; out.size() < 64 && base::fits(image, at, 8); at += 8) {
        base::BeCursor in(image, at);
        // The braces matter: they guarantee left-to-right evaluation, and each read advances the
        // cursor for the next one.
        const SkyRecord r{in.u16(), in.i16(), in.u16(), in.u16()};
        if (r.a == 0xFFFF) break;
        out.push_back(r);
    }
    return out;
}

// Maps a 16-bit turn to radians with the sign reversed: 0x4000 gives -pi / 2 and 0x8000 gives -pi.
float sky_angle(std::uint16_t a) { return -static_cast<float>(a) / 32768.0f * pi; }

// Sets the three colour bytes of each pixel to 255 and leaves the fourth as decoded, so the shape
// of a cloud or star rests on that byte alone. The i + 3 test keeps the loop off an incomplete
// last pixel.
void whiten(rom::DecodedTexture& t) {
    for (std::size_t i = 0; i + 3 < t.pixels.size(); i += 4) t.pixels[i] = t.pixels[i + 1] = t.pixels[i + 2] = 255;
}

// Here size is the decompressed length. A 64 by 32 texture at 4 bits per texel takes 1024 bytes,
// so a set of 3072 bytes holds three textures and one of 4096 holds four.
struct CloudSet {
    std::uint32_t offset;
    std::size_t size;
};
constexpr CloudSet cloud_sets[] = {{0xD5B14, 3072}, {0xD5F90, 3072}, {0xD6418, 3072},
                                   {0xD690C, 4096}, {0xD6CD4, 4096}, {0xD70CC, 4096}};

void clouds(std::span<const std::uint8_t> image, std::size_t set, std::size_t angle_list, std::size_t value_list,
            CourseActors& out) {
    const std::vector<std::uint8_t> texels = texture_block(image, cloud_sets[set].offset, cloud_sets[set].size);
    rom::SegmentTable segments;
    // A table local to this call maps the decompressed block as segment 1, so texture j is found
    // at 0x01000000 + 1024 * j. The texels must stay alive until the decoding loop is done.
    segments.segments[1] = std::span<const std::uint8_t>(texels);
    for (std::uint32_t j = 0; j < cloud_sets[set].size / 1024; ++j) {
        out.sky_textures.push_back(
            rom::decode_texture(segments, 0x01000000 + 1024 * j, rom::format_i, rom::size_4bit, 64, 32, 0, 0));
        whiten(out.sky_textures.back());
    }
    const std::vector<SkyRecord> angles = sky_records(image, angle_list);
    const std::vector<SkyRecord> values = sky_records(image, value_list);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const SkyRecord& r = values[i];
        // The angle comes from the record at the same position in the angle list, or from the
        // value record itself once that list runs out. Course 0 is the only one that passes two
        // different lists; for the others both reads give the same angle.
        const std::uint16_t a = i < angles.size() ? angles[i].a : r.a;
        // Lengths are scaled by a quarter, and c is a percentage of the 64-texel width: c = 100
        // gives 64 * 0.25 = 16, and b = 40 gives 10.
        out.sky.push_back({r.d, sky_angle(a), static_cast<float>(r.b) * 0.25f,
                           static_cast<float>(r.c) * 64.0f / 100.0f * 0.25f, 0});
    }
}

void stars(std::span<const std::uint8_t> image, std::span<const std::uint8_t> common, std::size_t list,
           CourseActors& out) {
    rom::SegmentTable segments;
    segments.segments[0x0D] = common;
    // One 16 by 16 texture from the common block serves every star, so nothing is decompressed
    // here.
    out.sky_textures.push_back(rom::decode_texture(segments, 0x0D0293D8, rom::format_i, rom::size_4bit, 16, 16, 0, 0));
    whiten(out.sky_textures.back());
    for (const SkyRecord& r : sky_records(image, list)) {
        // Works like the cloud sizes but from a 16-texel width, so c = 100 gives 4. Field d of the
        // record is not used, and the last member is 1 where clouds store 0.
        out.sky.push_back({0, sky_angle(r.a), static_cast<float>(r.b) * 0.25f,
                           static_cast<float>(r.c) * 16.0f / 100.0f * 0.25f, 1});
    }
}

// At most one case runs per course, so its textures start at index 0 of sky_textures, which is
// empty until then. A course without a case keeps both sky vectors empty.
void build_sky(std::span<const std::uint8_t> image, std::uint64_t index, std::span<const std::uint8_t> common,
               CourseActors& out) {
    switch (index) {
        case 0: clouds(image, 5, 0xE7638, 0xE7810, out); break;
        case 4:
        case 9: clouds(image, 0, 0xE76A8, 0xE76A8, out); break;
        case 6: clouds(image, 3, 0xE7700, 0xE7700, out); break;
        case 7: clouds(image, 4, 0xE7738, 0xE7738, out); break;
        case 8: clouds(image, 2, 0xE7638, 0xE7638, out); break;
        case 11: clouds(image, 5, 0xE7810, 0xE7810, out); break;
        case 12: clouds(image, 1, 0xE77A8, 0xE77A8, out); break;
        case 10:
        case 13: stars(image, common, 0xE7880, out); break;
        case 14: stars(image, common, 0xE79E0, out); break;
        default: break;
    }
}

std::string vec_text(glm::vec3 v) {
    return "[" + base::debug_f32(v.x) + ", " + base::debug_f32(v.y) + ", " + base::debug_f32(v.z) + "]";
}

// print_prop indexes this with the numeric value of a mesh's alpha mode, so the order has to
// follow that enum.
constexpr const char* alpha_names[] = {"Opaque", "Cutout", "Translucent"};

void print_prop(std::span<const std::uint32_t> starts, const world::DecodedModel& model) {
    std::string addresses;
    for (const std::uint32_t s : starts) addresses += fmt::format("{}{:08X}", addresses.empty() ? "" : ", ", s);
    std::string surfaces;
    for (const world::CourseMesh& mesh : model.meshes) {
        if (!surfaces.empty()) surfaces += ", ";
        const auto alpha = static_cast<std::size_t>(mesh.alpha);
        // An alpha value past the three names prints as "?" instead of reading beyond the array,
        // and a mesh without vertices prints None in place of its first position.
        surfaces += fmt::format("({}, {})", alpha < 3 ? alpha_names[alpha] : "?",
                                mesh.vertices.empty() ? std::string("None") : vec_text(mesh.vertices.front().pos));
    }
    fmt::print(stderr, "prop [{}]: bounds {}..{} {} surfaces [{}]\n", addresses, vec_text(model.bounds_min),
               vec_text(model.bounds_max), model.meshes.size(), surfaces);
}

}  // namespace

// Texture n starts at 0x9000 + n * size. At 2048 bytes each, the third one (n = 2) starts at
// 0xA000, which segment 3 addresses as 0x0300A000.
std::vector<std::uint8_t> actor_texture_bank(std::span<const std::uint8_t> image, std::uint64_t index) {
    const std::size_t size = index == jungle_parkway ? 1024 : 2048;
    std::vector<std::uint8_t> bank(bank_lead, 0);
    for (const std::uint32_t offset : actor_textures(index)) {
        const std::vector<std::uint8_t> texture = texture_block(image, offset, size);
        bank.insert(bank.end(), texture.begin(), texture.end());
    }
    return bank;
}

// Segment 6 is kept as a view, so the caller's bytes must outlive this object, while the bank and
// the common block are owned.
ActorBuild::ActorBuild(std::span<const std::uint8_t> image, std::uint64_t index,
                       std::span<const std::uint8_t> segment6)
    : bank_(actor_texture_bank(image, index)), segment6_(segment6) {
    // Without a common block its segment stays empty: lists there read nothing.
    if (auto common = decode_common_block(image)) common_ = std::move(*common);
    // The spans are taken only now, when both vectors have their final contents; assigning to
    // either later could leave its segment pointing at freed memory. Copying is deleted for the
    // same reason, as a copy's spans would still refer to the source object's vectors.
    segments_.segments[0x03] = std::span<const std::uint8_t>(bank_);
    segments_.segments[0x06] = segment6_;
    segments_.segments[0x0D] = std::span<const std::uint8_t>(common_);
    debug_props = platform::env_defined("DUNEVAR_DEBUG_PROPS");
}

std::optional<std::uint64_t> add_prop_model(ActorBuild& build, std::span<const std::uint32_t> starts,
                                            const F3dexStartState& state) {
    auto model = run_f3dex_list(build.segments(), starts, state);
    // A run that fails appends nothing, so the indices handed out before it and after it remain
    // correct.
    if (!model) return std::nullopt;
    if (build.debug_props) print_prop(starts, *model);
    build.actors.models.push_back(std::move(*model));
    return build.actors.models.size() - 1;
}

void place_spawned_models(ActorBuild& build, std::size_t table, const SpawnClassifier& classify, float spin) {
    // Built models by list and colour-table flag; nothing for a list that failed.
    std::map<std::pair<std::uint32_t, bool>, std::optional<std::uint64_t>> built;
    for (const SegmentRecord& r : read_segment_records(build.segment6(), table, spawn_stride, max_spawn_records)) {
        const std::optional<SpawnedModel> kind = classify(r.parameter);
        if (!kind) continue;
        // A new key starts as nullopt, and added tells that its list has not been run yet. If the
        // run fails, the entry stays empty and later records with this key are skipped without
        // another run. The flag is part of the key because the same list can give different models
        // with and without the colour table.
        auto [entry, added] = built.try_emplace({kind->list, kind->tlut});
        if (added) {
            F3dexStartState state;
            if (kind->tlut) {
                state.has_tlut = 1;
                state.tlut = actor_tlut;
            }
            entry->second = add_model(build, kind->list, state);
        }
        if (!entry->second) continue;
        PropPlacement p = placement({*entry->second}, PropMotionKind::FaceViewer, r.position);
        p.spin = spin;
        p.snap_to_floor = true;
        build.actors.placements.push_back(std::move(p));
    }
}

// Always gives ten frames when anything was built. Three models produce 0, 1 and then 2 eight
// times; nine produce 0 to 8 and then 8 again.
std::vector<std::uint64_t> animation_frames(std::span<const std::uint64_t> built) {
    std::vector<std::uint64_t> frames;
    // Without this return, built.size() - 1 would wrap and the loop would index an empty span.
    if (built.empty()) return frames;
    for (std::size_t k = 0; k < 9; ++k) frames.push_back(built[std::min(k, built.size() - 1)]);
    frames.push_back(frames.back());
    return frames;
}

void place_animated_models(ActorBuild& build, std::size_t table, std::uint32_t list, std::uint32_t image_base) {
    std::vector<std::uint64_t> built;
    for (std::uint32_t k = 0; k < 9; ++k) {
        F3dexStartState state;
        // The texture is set in the start state, so the same list draws a different frame on each
        // run. The step of 2048 is one 32 by 64 image at 8 bits per texel.
        state.image = image_base + 2048 * k;
        state.format = rom::format_ci;
        state.size = rom::size_8bit;
        state.width = 32;
        state.height = 64;
        // The shift binds more tightly than the or, so Clamp moves up by eight bits and Mirror
        // stays in the low byte.
        state.wrap = static_cast<std::uint16_t>(static_cast<std::uint16_t>(rom::WrapMode::Mirror) |
                                                static_cast<std::uint16_t>(rom::WrapMode::Clamp) << 8);
        // A frame that fails is dropped and the later ones close up, so the animation has no gap;
        // animation_frames then repeats the last model to make up the length.
        if (auto model = add_model(build, list, state)) built.push_back(*model);
    }
    const std::vector<std::uint64_t> frames = animation_frames(built);
    if (frames.empty()) return;
    for (const SegmentRecord& r : read_segment_records(build.segment6(), table, spawn_stride, max_spawn_records)) {
        PropPlacement p = placement(frames, PropMotionKind::FaceViewer, r.position);
        p.flag = 1;
        build.actors.placements.push_back(std::move(p));
    }
}

// The props must not depend on the build object afterwards: its bank and common block are
// destroyed on return, and only the collected actors are moved out.
CourseActors place_actors(std::span<const std::uint8_t> image, std::uint64_t index,
                          std::span<const std::uint8_t> segment6) {
    ActorBuild build(image, index, segment6);
    run_actor_steps(build, index);
    build_sky(image, index, build.common_block(), build.actors);
    return std::move(build.actors);
}

}  // namespace dunevar::mk64
