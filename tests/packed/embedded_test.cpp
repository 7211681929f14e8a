/*
 * Checks the table of embedded assets, the code that inflates them and the program that generates
 * the table. The stored streams and some made-up ones go through two calls: one hands back a
 * result that can be tested, the other raises a fault when the data is bad. The last test runs the
 * generator as a separate process and compares what it writes with the source file named by the
 * build.
 */
#include "packed/embedded.hpp"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/fault.hpp"
#include "support/cartridge.hpp"
#include "support/program_run.hpp"

namespace {

using namespace dunevar;

// Read in binary mode, so the comparison sees the bytes as written. A file that cannot be opened
// gives an empty text, which is why the generator test checks for that before it compares two
// files.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryAssetUnpacksToItsSize) {
    const auto assets = packed::embedded_assets();
    ASSERT_EQ(assets.size(), packed::asset_count);
    std::size_t stored = 0;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        SCOPED_TRACE(packed::asset_names[i]);
        const packed::EmbeddedAsset& a = assets[i];
        EXPECT_EQ(a.name, packed::asset_names[i]);
        // Compares addresses, not contents: looking up an id must give the very element of the
        // table, so the order of AssetId has to match the order of the names and the table.
        EXPECT_EQ(&a, &packed::embedded_asset(static_cast<packed::AssetId>(i)));
        const auto inflated = packed::inflate_embedded(a.stored);
        ASSERT_TRUE(inflated.ok());
        EXPECT_EQ(inflated->size(), a.inflated_size);
        EXPECT_EQ(packed::unpack_embedded(a.stored), *inflated);
        stored += a.stored.size();
    }
    // The program carries its assets small.
    EXPECT_LT(stored, std::size_t{4} << 20);
    EXPECT_EQ(packed::embedded_asset(packed::AssetId::RedwoodTrees).table.size(), 32u);
    EXPECT_TRUE(packed::embedded_asset(packed::AssetId::RedwoodBark).table.empty());
}

TEST(EmbeddedAssets, ZlibStreamsRoundTrip) {
    // Size 0 still makes a valid stream, which must inflate to nothing rather than fail.
    for (std::size_t size : {0u, 1u, 65536u, 300000u}) {
        SCOPED_TRACE(size);
        const auto plain = support::repetitive_noise(size, 7);
        const auto packed = support::zlib_compress(plain);
        const auto out = packed::inflate_embedded(packed);
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(*out, plain);
    }
}

TEST(EmbeddedAssets, AStreamThatDoesNotInflateStopsTheProgram) {
    const auto good = support::zlib_compress(support::noise(4000, 3));
    // Changed in a copy, because the truncated case below still cuts its half out of the good
    // stream.
    std::vector<std::uint8_t> bad_check = good;
    bad_check.back() ^= 0x01;  // the Adler-32 at the end no longer matches
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The last case fails the zlib header check: 0x78 * 256 + 0x00 = 30720, which leaves 30 when
    // divided by 31, where a valid header leaves 0.
    const Case cases[] = {
        {"empty", {}},
        {"truncated", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}},
        {"raw deflate without the zlib header", support::deflate_raw(support::noise(100, 1))},
        {"bad checksum", bad_check},
        {"bad header", {0x78, 0x00, 0x01, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(packed::inflate_embedded(c.bytes).ok());
        try {
            (void)packed::unpack_embedded(c.bytes);
            // Reached only when the call returns normally; without it a missing fault would pass
            // unnoticed.
            ADD_FAILURE() << "no fault";
        } catch (const base::InternalFault& f) {
            EXPECT_STREQ(f.what(), "invalid embedded asset");
        }
    }
}

// The generator's output depends on nothing but the generator: two runs
// write the same source, and it is the one the build embedded.
TEST(EmbeddedAssets, TheGeneratorRepeatsItself) {
    const support::TempDir dir;
    const auto first = dir.path() / "first.cpp";
    const auto second = dir.path() / "second.cpp";
    for (const auto& out : {first, second}) {
        const support::ProgramRun run = support::run_program(DUNEVAR_PACK_PROGRAM, {out.string()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    const std::string text = file_text(first);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, file_text(second));
    EXPECT_EQ(text, file_text(DUNEVAR_PACKED_SOURCE));

    const support::ProgramRun usage = support::run_program(DUNEVAR_PACK_PROGRAM, {});
    EXPECT_EQ(usage.exit_code, 2);
    // The folder "missing" is never created, so the output file cannot be opened.
    const support::ProgramRun unwritable =
        support::run_program(DUNEVAR_PACK_PROGRAM, {(dir.path() / "missing" / "out.cpp").string()});
    EXPECT_EQ(unwritable.exit_code, 1);
}

}  // namespace
