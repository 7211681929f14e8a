/*
 * Runs display lists of 8-byte big-endian commands as a small state machine and gathers their
 * triangles into meshes by material. One interpreter serves all the start addresses, so vertex
 * slots, texture state, lighting and the command budget carry over from one list to the next.
 * Vertex loads apply the texture scale and lighting in force at that moment, while triangles apply
 * the tile size, wrap and alpha in force when they are drawn. The order of state commands around
 * loads and draws therefore matters. Textures are decoded when a textured triangle first needs
 * them and are then reused.
 */
#include "games/mk64/f3dex.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "games/mk64/model_builder.hpp"
#include "rom/rom_image.hpp"

namespace dunevar::mk64 {
namespace {

using world::AlphaMode;
using world::CourseVertex;
using world::MaterialKey;

// Slot fields are 7 bits wide and can name 0 to 127, so loads and triangles both check against
// this size before touching the table.
constexpr std::size_t slot_count = 32;
constexpr std::uint32_t geometry_lighting = 0x20000;
constexpr std::uint32_t render_alpha_from_coverage = 0x2000;
constexpr std::uint32_t render_force_blend = 0x4000;

// What a textured triangle's texture is decoded from.
struct TextureKey {
    // Everything that changes the decoded texels, and nothing else: wrap modes are left out
    // because they belong to the material, so two materials can share one decoded texture.
    std::uint32_t load, format, size, width, height, tlut, palette;
    bool operator==(const TextureKey&) const = default;
};

// FNV-1a folded over whole 32-bit words instead of bytes; a field added to the key must be added
// here too, or keys differing only in it will collide.
struct TextureKeyHash {
    std::size_t operator()(const TextureKey& k) const noexcept {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const std::uint32_t v : {k.load, k.format, k.size, k.width, k.height, k.tlut, k.palette}) {
            h ^= v;
            h *= 0x100000001b3ull;
        }
        return static_cast<std::size_t>(h);
    }
};

struct CachedTexture {
    // An index instead of a pointer, so it stays good while the texture list grows.
    std::uint64_t index;  // in the model's texture list
    bool has_low_alpha;   // some texel below alpha 128
};

// A 16-bit fraction: 0x8000 gives 0.5. 0xFFFF counts as exactly 1, not 65535/65536, and 0 becomes
// 1/65536 so coordinates never collapse to zero.
float texture_scale(std::uint32_t field) {
    if (field == 0xFFFF) return 1.0f;
    return std::max(static_cast<float>(field) / 65536.0f, 1.0f / 65536.0f);
}

std::int16_t be_i16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] << 8 | p[1]); }

class Interpreter {
public:
    // A start state without an initial texture leaves the member defaults in place. Otherwise the
    // wrap word is split by byte: 0x0201 gives mode 1 on s and mode 2 on t.
    Interpreter(const rom::SegmentTable& segments, const F3dexStartState& start) : segments_(segments) {
        fixed_alpha_ = start.alpha;
        alpha_ = start.alpha;
        lighting_ = start.lighting != 0;
        tlut_ = start.has_tlut ? start.tlut : 0;
        if ((start.wrap & 0xFF) != 0xFF) {
            image_ = start.image;
            format_ = start.format;
            size_ = start.size;
            tile_width_ = start.width;
            tile_height_ = start.height;
            wrap_s_ = static_cast<rom::WrapMode>(start.wrap & 0xFF);
            wrap_t_ = static_cast<rom::WrapMode>(start.wrap >> 8);
        }
        // Lets a triangle that comes before any load command use the initial image.
        load_ = image_;
        CourseVertex zero{0, 0, 0, 0, 0, 0, glm::vec3{0.0f}};
        // A triangle may name a slot that no load has filled; it then draws a zeroed vertex.
        slots_.fill(zero);
    }

    // False once the budget is spent: no later start runs.
    bool run(std::uint32_t start) {
        // The start itself costs one unit, so even a long row of unreadable or empty starts uses
        // up the budget.
        if (!spend()) return false;
        std::uint32_t at = start;
        for (;;) {
            if (!spend()) return false;
            const auto command = segments_.slice(at, 8);
            if (!command) {
                // An unreadable address acts like an end command: control returns to the calling
                // list, or the run ends normally when there is none. A true result thus leaves the
                // stack empty for the next start.
                if (!pop(at)) return true;
                continue;
            }
            const std::uint32_t w0 = rom::read_be_u32(*command, 0);
            const std::uint32_t w1 = rom::read_be_u32(*command, 4);
            // Advanced before the switch, so a call pushes the address of the command after it.
            at += 8;
            switch (w0 >> 24) {
                case 0x04: load_vertices(w0, w1); break;
                case 0x06:  // call, or jump when byte 1 is set
                    // A jump pushes nothing, so the end of its target returns to whoever called
                    // the jumping list. The stack needs no depth limit of its own, as each push
                    // costs a command.
                    if (((w0 >> 16) & 0xFF) == 0) stack_.push_back(at);
                    at = w1;
                    break;
                case 0xB8:
                    if (!pop(at)) return true;
                    break;
                case 0xBF: triangles({slot(w1, 17), slot(w1, 9), slot(w1, 1)}); break;
                case 0xB1:
                    triangles({slot(w0, 17), slot(w0, 9), slot(w0, 1)});
                    triangles({slot(w1, 17), slot(w1, 9), slot(w1, 1)});
                    break;
                // Of the mode bits cleared here and set by 0xB7, lighting alone is followed. It
                // affects later vertex loads; slots already filled keep their colours.
                case 0xB6:
                    if (w1 & geometry_lighting) lighting_ = false;
                    break;
                case 0xB7:
                    if (w1 & geometry_lighting) lighting_ = true;
                    break;
                case 0xB9:  // the render-mode field of the other mode, low half
                    // An alpha fixed by the start state wins over the list. Otherwise the coverage
                    // bit is tested first, so a mode with both bits set is Cutout. From then on
                    // the texture's own alpha no longer decides.
                    if ((w0 & 0xFF00) == 0x300 && fixed_alpha_ == alpha_automatic) {
                        alpha_ = static_cast<std::uint8_t>((w1 & render_alpha_from_coverage) ? AlphaMode::Cutout
                                                           : (w1 & render_force_blend)      ? AlphaMode::Translucent
                                                                                            : AlphaMode::Opaque);
                    }
                    break;
                // The scales are used by later vertex loads, but the on/off flag by later
                // triangles.
                case 0xBB:
                    texturing_ = (w0 & 0xFF) != 0;
                    scale_s_ = texture_scale(w1 >> 16);
                    scale_t_ = texture_scale(w1 & 0xFFFF);
                    break;
                // Takes the image named by the latest 0xFD, so a following 0xFD can name the
                // texels without disturbing the colour table.
                case 0xF0: tlut_ = image_; break;
                case 0xF2:
                    if (((w1 >> 24) & 7) == 0) set_tile_size(w0, w1);
                    break;
                // The address is latched here and by a tile 0 descriptor (0xF5). A new 0xFD
                // therefore leaves the texture in use unchanged until one of these follows.
                case 0xF3:
                case 0xF4: load_ = image_; break;
                case 0xF5:
                    if (((w1 >> 24) & 7) == 0) {
                        format_ = (w0 >> 21) & 7;
                        size_ = (w0 >> 19) & 3;
                        palette_ = (w1 >> 20) & 0xF;
                        wrap_s_ = rom::wrap_mode_from_cm((w1 >> 8) & 3);
                        wrap_t_ = rom::wrap_mode_from_cm((w1 >> 18) & 3);
                        load_ = image_;
                    }
                    break;
                case 0xFD: image_ = w1; break;
                default: break;
            }
        }
    }

    // Moves the model out, so the interpreter is finished after this call. The loop relies on one
    // normals list per mesh and makes each as long as that mesh's vertex list.
    std::optional<world::DecodedModel> finish() && {
        // Object lists carry no normals the renderer could use: all point up.
        auto model = std::move(model_).finish();
        if (model)
            for (std::size_t i = 0; i < model->meshes.size(); ++i)
                model->normals[i].assign(model->meshes[i].vertices.size(), glm::vec3{0.0f, 1.0f, 0.0f});
        return model;
    }

private:
    using Triple = std::array<std::uint32_t, 3>;

    // Slot numbers are stored doubled in the low three bytes: 0x00020406 read at shifts 17, 9 and
    // 1 gives slots 1, 2 and 3.
    static std::uint32_t slot(std::uint32_t word, unsigned shift) { return (word >> shift) & 0x7F; }

    bool spend() {
        if (spent_ >= f3dex_command_budget) return false;
        ++spent_;
        return true;
    }

    bool pop(std::uint32_t& at) {
        if (stack_.empty()) return false;
        at = stack_.back();
        stack_.pop_back();
        return true;
    }

    // Corners are in quarter texels and the far one is inclusive: 0 to 124 is 0 to 31 texels, so
    // the size is 32. Clamping a reversed pair to 0 avoids converting a negative float to unsigned
    // and leaves a size of 1.
    void set_tile_size(std::uint32_t w0, std::uint32_t w1) {
        const float uls = static_cast<float>((w0 >> 12) & 0xFFF) * 0.25f;
        const float ult = static_cast<float>(w0 & 0xFFF) * 0.25f;
        const float lrs = static_cast<float>((w1 >> 12) & 0xFFF) * 0.25f;
        const float lrt = static_cast<float>(w1 & 0xFFF) * 0.25f;
        origin_s_ = uls;
        origin_t_ = ult;
        tile_width_ = static_cast<std::uint32_t>(std::trunc(std::max(lrs - uls, 0.0f))) + 1;
        tile_height_ = static_cast<std::uint32_t>(std::trunc(std::max(lrt - ult, 0.0f))) + 1;
    }

    void load_vertices(std::uint32_t w0, std::uint32_t source) {
        // For example 0x04021000 loads 4 vertices from slot 1 on. A load that runs off the slot
        // table or meets unreadable bytes stops there and keeps the vertices already read.
        const std::uint32_t n = (w0 >> 10) & 0x3F;
        const std::uint32_t first = (w0 >> 17) & 0x7F;
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t slot = first + k;
            if (slot >= slot_count) return;
            const auto bytes = segments_.slice(source + 16 * k, 16);
            if (!bytes) return;
            const std::uint8_t* p = bytes->data();
            CourseVertex& v = slots_[slot];
            v.pos = glm::vec3{static_cast<float>(be_i16(p)), static_cast<float>(be_i16(p + 2)),
                              static_cast<float>(be_i16(p + 4))};
            // Coordinates come in 1/32 texel and stay in texels here: 1024 at scale 0.5 becomes
            // 16. Dividing by the tile size waits for the triangle, since the tile may change in
            // between.
            v.u = static_cast<float>(be_i16(p + 8)) * 0.03125f * scale_s_;
            v.v = static_cast<float>(be_i16(p + 10)) * 0.03125f * scale_t_;
            if (lighting_) {
                // A fixed light from above and to the front.
                const float nx = static_cast<float>(static_cast<std::int8_t>(p[12]));
                const float ny = static_cast<float>(static_cast<std::int8_t>(p[13]));
                const float nz = static_cast<float>(static_cast<std::int8_t>(p[14]));
                const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
                // The components are whole numbers, so any nonzero normal has length 1 or more and
                // the floor only guards the zero normal against division by zero.
                const float d = (0.3f * nx + 0.85f * ny + 0.42f * nz) / std::max(length, 1.0f);
                // Faces turned away keep 0.55; a normal pointing straight up gets 0.55 + 0.45 *
                // 0.85, about 0.93.
                const float g = 0.55f + 0.45f * std::max(d, 0.0f);
                v.r = v.g = v.b = g;
                v.a = 1.0f;
            } else {
                v.r = p[12] / 255.0f;
                v.g = p[13] / 255.0f;
                v.b = p[14] / 255.0f;
                v.a = p[15] / 255.0f;
            }
            // Called for every loaded vertex, whether or not a triangle uses it.
            model_.bound(v.pos);
        }
    }

    // The returned reference points into the map, whose elements stay put when it grows.
    const CachedTexture& texture() {
        const TextureKey key{load_, format_, size_, tile_width_, tile_height_, tlut_, palette_};
        const auto found = textures_.find(key);
        if (found != textures_.end()) return found->second;

        rom::DecodedTexture decoded;
        const std::uint64_t texels = std::uint64_t{std::max(tile_width_, 1u)} * std::max(tile_height_, 1u);
        // Checked before decoding, with a zero side counted as 1. The placeholder used past the
        // budget is cached as well, so its key is not tried again.
        if (texels_decoded_ + texels <= f3dex_texel_budget) {
            decoded = rom::decode_texture(segments_, load_, format_, static_cast<std::uint8_t>(std::min(size_, 255u)),
                                          tile_width_, tile_height_, tlut_, palette_);
        } else {
            decoded.pixels.assign(rom::magenta.begin(), rom::magenta.end());
        }
        texels_decoded_ += std::uint64_t{decoded.width} * decoded.height;
        bool low_alpha = false;
        // Alpha is the fourth byte of each RGBA texel.
        for (std::size_t i = 3; i < decoded.pixels.size(); i += 4) {
            if (decoded.pixels[i] < 128) {
                low_alpha = true;
                break;
            }
        }
        model_.textures().push_back(std::move(decoded));
        const CachedTexture cached{model_.textures().size() - 1, low_alpha};
        return textures_.emplace(key, cached).first->second;
    }

    void triangles(const Triple& slots) {
        MaterialKey key;
        key.wrap_s = wrap_s_;
        key.wrap_t = wrap_t_;
        bool low_alpha = false;
        if (texturing_) {
            const CachedTexture& t = texture();
            key.texture = t.index;
            low_alpha = t.has_low_alpha;
        }
        // A render mode or fixed alpha comes first; only automatic alpha looks at the texture, and
        // an untextured triangle is then Opaque.
        key.alpha = alpha_ != alpha_automatic ? static_cast<AlphaMode>(alpha_)
                    : low_alpha                 ? AlphaMode::Cutout
                                                : AlphaMode::Opaque;

        // The key's mesh exists even when the triangle is dropped below.
        const std::size_t mesh = model_.mesh_for(key);
        // One slot outside the table drops the whole triangle, which keeps the vertex count a
        // multiple of three.
        if (slots[0] >= slot_count || slots[1] >= slot_count || slots[2] >= slot_count) return;

        std::vector<CourseVertex>& out = model_.mesh(mesh).vertices;
        const float width = static_cast<float>(std::max(tile_width_, 1u));
        const float height = static_cast<float>(std::max(tile_height_, 1u));
        for (const std::uint32_t s : slots) {
            // Works on a copy, so the slot keeps its texel coordinates and can be drawn again
            // under another tile. With origin 16 and width 32, u = 48 becomes 1.
            CourseVertex v = slots_[s];
            v.u = (v.u - origin_s_) / width;
            v.v = (v.v - origin_t_) / height;
            out.push_back(v);
        }
    }

    const rom::SegmentTable& segments_;
    std::array<CourseVertex, slot_count> slots_;
    // Return addresses of the calls in progress.
    std::vector<std::uint32_t> stack_;
    std::uint32_t spent_ = 0;

    bool texturing_ = true;
    bool lighting_ = false;
    float scale_s_ = 1.0f, scale_t_ = 1.0f;
    std::uint32_t image_ = 0, load_ = 0, tlut_ = 0;
    std::uint32_t format_ = rom::format_rgba, size_ = rom::size_16bit, palette_ = 0;
    std::uint32_t tile_width_ = 32, tile_height_ = 32;
    float origin_s_ = 0.0f, origin_t_ = 0.0f;
    rom::WrapMode wrap_s_ = rom::WrapMode::Repeat, wrap_t_ = rom::WrapMode::Repeat;
    std::uint8_t fixed_alpha_ = alpha_automatic;
    std::uint8_t alpha_ = alpha_automatic;

    std::unordered_map<TextureKey, CachedTexture, TextureKeyHash> textures_;
    std::uint64_t texels_decoded_ = 0;
    ModelBuilder model_;
};

}  // namespace

std::optional<world::DecodedModel> run_f3dex_list(const rom::SegmentTable& segments,
                                                  std::span<const std::uint32_t> starts,
                                                  const F3dexStartState& start_state) {
    Interpreter interpreter(segments, start_state);
    // A spent budget stops the remaining starts, but what was drawn up to then is still returned.
    for (const std::uint32_t start : starts)
        if (!interpreter.run(start)) break;
    return std::move(interpreter).finish();
}

}  // namespace dunevar::mk64
