// What a course build and the start-up model decode spend on display lists:
// decoding a course's packed lists, the collision pass over them, an object
// model through the F3DEX interpreter and a car model through the F3DEX2 decoder.
#include <benchmark/benchmark.h>

#include "games/mk64/display_list.hpp"
#include "games/mk64/f3dex.hpp"
#include "games/mk64/f3dex2.hpp"
#include "support/cartridge.hpp"

namespace {

using namespace dunevar;

// A course-sized stream: 2,000 lists of 32 vertices and 40 triangles, and
// 50 section lists calling 40 of them each.
std::vector<std::uint8_t> course_stream() {
    support::PackedList packed;
    std::vector<std::uint16_t> lists;
    for (int l = 0; l < 2000; ++l) {
        // The position is taken before the list's first command is packed, so it marks where the
        // list starts; the section lists below call it by this number.
        lists.push_back(static_cast<std::uint16_t>(packed.position()));
        packed.texture_image(0x20, static_cast<std::uint8_t>(l % 16)).texture_tile(0x1A);
        // The start advances 32 per list and wraps to 0 at l = 1875, so no run reaches past
        // 60,000, within the 64,000 vertices that collision_pass supplies.
        packed.vertices(static_cast<std::uint16_t>((l * 32) % 60000), 32, 0);
        for (int t = 0; t < 20; ++t) {
            // With t below 20, the slots used are 0 to 21 plus 31, all among the 32 just loaded. t
            // = 19 gives (19, 20, 21) and (21, 20, 31), two triangles sharing an edge.
            const auto a = static_cast<std::uint8_t>(t % 30);
            packed.two_triangles(a, a + 1, a + 2, a + 2, a + 1, 31);
        }
        packed.end();
    }
    // Section s calls lists 40s to 40s + 39, so the last one ends at 49 * 40 + 39 = 1999 and every
    // list is called exactly once.
    for (int s = 0; s < 50; ++s) {
        for (int k = 0; k < 40; ++k) packed.call(lists[(s * 40 + k) % lists.size()]);
        packed.end();
    }
    return packed.finish();
}

// The stream is packed once before the loop, so only decoding is timed; the byte rate counts
// packed input, not decoded output.
void packed_decode(benchmark::State& s) {
    const auto bytes = course_stream();
    for (auto _ : s) {
        auto list = mk64::decode_display_list(bytes);
        benchmark::DoNotOptimize(list);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(packed_decode)->Unit(benchmark::kMicrosecond);

// The collision pass over every root list: 80,000 triangles walked.
void collision_pass(benchmark::State& s) {
    const auto list = mk64::decode_display_list(course_stream());
    const auto roots = mk64::find_root_lists(list);
    std::vector<world::RomVertex> vertices(64000);
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i].pos = {static_cast<float>(i % 97), static_cast<float>(i % 13), static_cast<float>(i % 89)};
    std::size_t triangles = 0;
    for (auto _ : s) {
        // Triangles gather in the context across all the roots, so each iteration starts a new
        // one; a reused context would carry the previous pass's triangles along. The walk budget
        // is likewise renewed per pass but shared by its roots.
        mk64::CollisionContext context;
        context.vertices = vertices;
        context.surface = 1;
        mk64::WalkBudget pass;
        for (const std::size_t root : roots) {
            // Each root starts with its vertex slots unset, so it can't draw with vertices that
            // the previous root loaded.
            context.slots = mk64::unset_vertex_slots();
            mk64::walk_display_list_from(list, root, 0, context, mk64::process_f3dex_command, pass);
        }
        // Assigned, not added, so the counter reports one pass whatever the iteration count.
        triangles = context.triangles.size();
        benchmark::DoNotOptimize(context.triangles);
    }
    s.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(collision_pass)->Unit(benchmark::kMillisecond);

// An object of 32 vertices and 60 triangles over four CI8 32 x 32 textures.
void f3dex_object(benchmark::State& s) {
    // Segment layout: four 1,024-byte textures from 0, the 512-byte palette at 0x1000, vertices at
    // 0x1400 and the display list at 0x2000. The noise fills the textures and palette exactly, and
    // the addresses below must match these offsets.
    std::vector<std::uint8_t> seg(0x3000, 0);
    const auto noise = support::noise(0x1000 + 512, 3);
    std::copy(noise.begin(), noise.end(), seg.begin());
    std::vector<support::N64Vertex> verts;
    for (std::int16_t i = 0; i < 32; ++i)
        verts.push_back({i, std::int16_t(i * 3 % 17), std::int16_t(i * 7 % 23), std::int16_t(i * 64), 0, 200, 200, 200, 255});
    const auto vbytes = support::vertex_bytes(verts);
    std::copy(vbytes.begin(), vbytes.end(), seg.begin() + 0x1400);
    support::F3dexList list;
    list.texture_image(0x06001000, rom::format_ci, rom::size_16bit).load_tlut().vertices(0x06001400, 32);
    for (std::uint32_t t = 0; t < 4; ++t) {
        list.texture_image(0x06000000 + 1024 * t, rom::format_ci, rom::size_8bit)
            .tile(rom::format_ci, rom::size_8bit)
            .load_block()
            .tile_size(32, 32);
        // k and k + 1 stay at or below 15 while 31 - k stays at or above 17, so the corners are
        // always distinct: k = 14 gives (14, 15, 17).
        for (std::uint32_t k = 0; k < 15; ++k) list.triangle(k, k + 1, 31 - k);
    }
    list.end();
    std::copy(list.bytes().begin(), list.bytes().end(), seg.begin() + 0x2000);
    rom::SegmentTable table;
    // The table only views seg, which must stay alive and unresized while the lists run. Index 6
    // matches the top byte of the 0x06 addresses.
    table.segments[6] = std::span<const std::uint8_t>(seg);
    const std::vector<std::uint32_t> starts{0x06002000};
    for (auto _ : s) {
        auto model = mk64::run_f3dex_list(table, starts, {});
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(f3dex_object)->Unit(benchmark::kMicrosecond);

// A car of 4 textures and 64 records of 16 vertices and 16 triangles: 1,024 triangles.
void f3dex2_car(benchmark::State& s) {
    support::F3dex2File file;
    std::vector<std::uint32_t> setups;
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Texels go in first because the setup list needs their offset; the setup's own offset is
        // then kept for the model.
        const std::uint32_t texels = file.append(support::noise(32 * 32 * 2, k + 1));
        support::F3dexList setup;
        setup.texture_image(texels).tile(rom::format_rgba, rom::size_16bit).load_block().tile_size(32, 32).end();
        setups.push_back(file.append(setup.bytes()));
    }
    std::vector<support::N64Vertex> verts;
    for (std::int16_t i = 0; i < 16; ++i)
        verts.push_back({i, std::int16_t(i % 5), std::int16_t(i % 7), std::int16_t(i * 64), 0, 0, 127, 0});
    // One block of 16 vertices serves all 64 records, each of which loads it again.
    const std::uint32_t at = file.append(support::vertex_bytes(verts));
    std::vector<support::F3dex2File::Group> groups(8);
    for (std::uint8_t r = 0; r < 64; ++r) {
        support::F3dex2List list;
        list.vertices(at, 16);
        for (std::uint32_t k = 0; k < 8; ++k) list.two_triangles(k, k + 1, 15 - k, k, 15 - k, 14 - k);
        // Each group receives eight records with the same setup, since r % 8 fixes r % 4: group 5
        // takes r = 5, 13, 21 and so on, all with setup 1.
        groups[r % 8].push_back(file.record(list, r % 4));
    }
    // Written last, once the setup offsets and records it refers to exist; the walk below asks for
    // the same model number, 0.
    file.model(0, setups, groups);
    for (auto _ : s) {
        auto model = mk64::walk_f3dex2_mesh(file.bytes(), 0);
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(f3dex2_car)->Unit(benchmark::kMicrosecond);

}  // namespace
