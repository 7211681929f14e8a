/*
 * Turns one model of a mesh file into a decoded model, following file offsets from a header
 * through groups and records to runs of 8-byte commands. The command walk runs twice: the first
 * pass only checks bounds and adds up the output, and the second feeds a decoder once the model
 * has been accepted. The decoder reads the texture states first, then fills vertex slots and
 * copies them into the mesh of the current material. Both passes must agree on which triangles
 * count, or the size check no longer describes what is built.
 */
#include "games/mk64/f3dex2.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/bytes.hpp"
#include "games/mk64/model_builder.hpp"
#include "rom/rom_image.hpp"
#include "rom/texture_state.hpp"

namespace dunevar::mk64 {
namespace {

using world::CourseVertex;
using world::MaterialKey;

constexpr std::size_t slot_count = 64;

// The normal is held beside the vertex and goes out to a separate list, in step with it.
struct Slot {
    CourseVertex vertex{0, 0, 0, 0, 0, 0, glm::vec3{0.0f}};
    glm::vec3 normal{0.0f};
};

std::int16_t be_i16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] << 8 | p[1]); }
float signed_byte(std::uint8_t b) { return static_cast<float>(static_cast<std::int8_t>(b)); }

// Calls command(w0, w1, texture-state index) for every command of every
// record of every group, in order. False when any group, record or command
// lies outside the file or the command budget is spent.
template <typename Command>
bool for_each_command(std::span<const std::uint8_t> file, std::size_t group_table, std::uint32_t group_count,
                      Command&& command) {
    // Counted across all groups, because records may share command lists and a small file could
    // otherwise ask for a very long walk.
    std::uint64_t spent = 0;
    for (std::uint32_t g = 0; g < group_count; ++g) {
        const std::size_t group = group_table + 16 * std::size_t{g};
        if (!base::fits(file, group, 16)) return false;
        // Record and command counts are single bytes, so a group has at most 255 records and a
        // record at most 255 commands.
        const std::uint32_t records = file[group + 5];
        const std::size_t record_table = rom::read_be_u32(file, group + 12);
        for (std::uint32_t r = 0; r < records; ++r) {
            const std::size_t record = record_table + 8 * std::size_t{r};
            if (!base::fits(file, record, 8)) return false;
            const std::uint32_t state = file[record + 1];
            const std::uint32_t commands = file[record + 2];
            const std::size_t list = rom::read_be_u32(file, record + 4);
            for (std::uint32_t c = 0; c < commands; ++c) {
                const std::size_t at = list + 8 * std::size_t{c};
                // Checked one command at a time, before the read: a list running off the file
                // fails the walk only after its earlier commands were passed on.
                if (!base::fits(file, at, 8)) return false;
                if (++spent > f3dex2_command_budget) return false;
                command(rom::read_be_u32(file, at), rom::read_be_u32(file, at + 4), state);
            }
        }
    }
    return true;
}

// Judges the opcode alone, so a command whose triangles are all dropped still counts as one.
bool is_triangle_command(std::uint32_t w0) {
    const std::uint32_t op = w0 >> 24;
    return op == 0x05 || op == 0x06 || op == 0x07;
}

// The three 7-bit slots of a triangle word.
std::array<std::uint32_t, 3> triangle_slots(std::uint32_t word) {
    // Slots are stored doubled, below the opcode byte: 0x05020406 gives 1, 2 and 3.
    return {(word >> 17) & 0x7F, (word >> 9) & 0x7F, (word >> 1) & 0x7F};
}

bool slots_loaded(const std::array<std::uint32_t, 3>& corners) {
    return corners[0] < slot_count && corners[1] < slot_count && corners[2] < slot_count;
}

// The vertices the triangles of one command append: 3 per triangle whose
// slots all lie in the table.
std::uint64_t triangle_vertices(std::uint32_t w0, std::uint32_t w1) {
    if (!is_triangle_command(w0)) return 0;
    std::uint64_t n = slots_loaded(triangle_slots(w0)) ? 3 : 0;
    // Opcode 0x05 carries its triangle in w0 alone; the other two have a second in w1. This must
    // match what the decoder's triangles() appends.
    if ((w0 >> 24) != 0x05 && slots_loaded(triangle_slots(w1))) n += 3;
    return n;
}

class Decoder {
public:
    // Keeps a view of the bytes, so the file must outlive the decoder.
    explicit Decoder(std::span<const std::uint8_t> file) : file_(file) {}

    // An entry that does not lie inside the file scans from offset 0.
    void read_states(std::uint32_t count, std::uint32_t table) {
        // Must run before the first execute(): until then every state index resolves to null. The
        // textures go straight into the model's list.
        states_ = rom::scan_texture_state_table(file_, table, 0, count, model_.textures());
    }

    void execute(std::uint32_t w0, std::uint32_t w1, std::uint32_t state) {
        switch (w0 >> 24) {
            case 0x01: load_vertices(w0, w1, state_at(state)); break;
            case 0x05: triangles(w0, 0, 1, state_at(state)); break;
            case 0x06:  // two triangles
            case 0x07:  // quad, drawn as two triangles
                triangles(w0, w1, 2, state_at(state));
                break;
            default: break;
        }
    }

    std::optional<world::DecodedModel> finish() && { return std::move(model_).finish(); }

private:
    // An index past the table gives null instead of failing, and both users then fall back to
    // defaults.
    const rom::TextureState* state_at(std::uint32_t index) const {
        return index < states_.size() ? &states_[index] : nullptr;
    }

    void load_vertices(std::uint32_t w0, std::uint32_t source, const rom::TextureState* state) {
        const std::uint32_t n = (w0 >> 12) & 0xFF;
        // The field holds the slot after the last one, so the first is found by subtraction:
        // 0x01004014 has n = 4 and end = 10 and fills slots 6 to 9. When n exceeds end, starting
        // at 0 keeps the unsigned subtraction from wrapping.
        const std::uint32_t end = (w0 >> 1) & 0x7F;
        const std::uint32_t first = n > end ? 0 : end - n;
        const rom::TextureState fallback;  // scale 1, origin 0, size 32
        const rom::TextureState& tex = state ? *state : fallback;
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::size_t slot = first + k;
            const std::size_t at = std::size_t{source} + 16 * std::size_t{k};
            // Ends the load but not the walk; vertices already stored stay in their slots.
            if (slot >= slot_count || !base::fits(file_, at, 16)) return;
            const std::uint8_t* p = file_.data() + at;
            Slot& s = slots_[slot];
            // Bytes 12 to 14 are read as a normal, so there is no vertex colour to take and the
            // vertex is plain white.
            s.vertex.r = s.vertex.g = s.vertex.b = s.vertex.a = 1.0f;
            s.vertex.pos = glm::vec3{static_cast<float>(be_i16(p)), static_cast<float>(be_i16(p + 2)),
                                     static_cast<float>(be_i16(p + 4))};
            const float sv = static_cast<float>(be_i16(p + 8));
            const float tv = static_cast<float>(be_i16(p + 10));
            // Normalised at load with the loading record's state, so a triangle drawn later under
            // another state keeps these coordinates. With the fallback, 2048 gives 64 * 0.5 = 32
            // texels, and 32 / 32 = 1.
            s.vertex.u = (sv / 32.0f * 0.5f * tex.scale_s - tex.origin_s) / tex.size_s;
            s.vertex.v = (tv / 32.0f * 0.5f * tex.scale_t - tex.origin_t) / tex.size_t;
            s.normal = glm::vec3{signed_byte(p[12]) / 127.0f, signed_byte(p[13]) / 127.0f,
                                 signed_byte(p[14]) / 127.0f};
            model_.bound(s.vertex.pos);
        }
    }

    // The triangle of w0, and with count 2 a second one from w1 at the same bits.
    void triangles(std::uint32_t w0, std::uint32_t w1, int count, const rom::TextureState* state) {
        MaterialKey key;
        // Without a state the key keeps its default texture and wrap.
        if (state) {
            key.texture = state->texture;
            key.wrap_s = state->wrap_s;
            key.wrap_t = state->wrap_t;
        }
        key.alpha = world::AlphaMode::Cutout;
        // The key's mesh exists even when every triangle is dropped below.
        const std::size_t mesh = model_.mesh_for(key);
        // Both references are taken after mesh_for, which may add a mesh; nothing adds another
        // while they are in use.
        std::vector<CourseVertex>& vertices = model_.mesh(mesh).vertices;
        std::vector<glm::vec3>& normals = model_.normals(mesh);
        for (int i = 0; i < count; ++i) {
            const std::uint32_t word = i == 0 ? w0 : w1;
            const std::array<std::uint32_t, 3> corners = triangle_slots(word);
            // Skips this triangle only; the second one of the command may still be drawn.
            if (!slots_loaded(corners)) continue;
            for (const std::uint32_t c : corners) {
                vertices.push_back(slots_[c].vertex);
                normals.push_back(slots_[c].normal);
            }
        }
    }

    std::span<const std::uint8_t> file_;
    std::vector<rom::TextureState> states_;
    std::array<Slot, slot_count> slots_{};  // kept across records and groups
    ModelBuilder model_;
};

}  // namespace

std::optional<world::DecodedModel> walk_f3dex2_mesh(std::span<const std::uint8_t> file, std::uint32_t model) {
    // The file opens with a table of 32-bit header offsets, indexed by model number.
    const auto header_at = base::be_u32_at(file, 4 * std::size_t{model});
    if (!header_at || !base::fits(file, *header_at, 16)) return std::nullopt;
    const std::size_t header = *header_at;
    const std::uint32_t state_count = rom::read_be_u32(file, header);
    const std::uint32_t state_table = rom::read_be_u32(file, header + 4);
    const std::uint32_t group_count = rom::read_be_u32(file, header + 8);
    const std::uint32_t group_table = rom::read_be_u32(file, header + 12);
    // Bounds the table sizes before anything loops over them. Zero texture states is allowed, but
    // zero groups is not.
    if (state_count > f3dex2_max_texture_states || group_count < 1 || group_count > f3dex2_max_groups)
        return std::nullopt;

    // First the whole walk without building anything, so a model that will be
    // refused costs no memory.
    std::uint64_t vertices = 0;
    bool any_triangles = false;
    const bool whole = for_each_command(file, group_table, group_count, [&](std::uint32_t w0, std::uint32_t w1, std::uint32_t) {
        any_triangles = any_triangles || is_triangle_command(w0);
        vertices += triangle_vertices(w0, w1);
    });
    // A walk that failed part way refuses the model outright, so no partial mesh is returned.
    if (!whole || !any_triangles || vertices > f3dex2_max_vertices) return std::nullopt;
    // Vertices, normals and textures share one limit, added up in 64 bits before the decoder
    // exists.
    const std::uint64_t bytes = vertices * (sizeof(CourseVertex) + sizeof(glm::vec3)) +
                                rom::texture_state_table_bytes(file, state_table, 0, state_count);
    if (bytes > f3dex2_max_model_bytes) return std::nullopt;

    Decoder decoder(file);
    decoder.read_states(state_count, state_table);
    // The result can be ignored, as the same walk over the same bytes has just succeeded.
    for_each_command(file, group_table, group_count,
                     [&](std::uint32_t w0, std::uint32_t w1, std::uint32_t state) { decoder.execute(w0, w1, state); });
    return std::move(decoder).finish();
}

}  // namespace dunevar::mk64
