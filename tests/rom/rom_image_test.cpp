/*
 * Checks how raw cartridge dumps become one normalised image with a SHA-1, and how unusable input
 * is refused. Most tests build a synthetic image, reorder, damage or resize it, then pass it to
 * the in-memory entry point or write it to a temporary folder and load it by path. Both routes
 * apply the same size and header rules; the path route adds a context to the error, "reading" when
 * the bytes can't be obtained and "loading" when they are rejected.
 */
#include "rom/rom_image.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rom/sha1.hpp"
#include "support/cartridge.hpp"
#include "support/system.hpp"

namespace {

using dunevar::rom::load_rom_image;
using dunevar::rom::rom_image_from_bytes;
using dunevar::rom::sha1_digest;
using dunevar::rom::sha1_hex;
using support::ByteOrder;

// The size must be at least 0x40, because the subtraction is unsigned and would wrap. The noise
// starts after the first 64 bytes, so it never overwrites the header the loader recognises.
std::vector<std::uint8_t> synthetic_z64(std::size_t size) {
    support::ImageBuilder b(support::Game::Mk64, size);
    const auto body = support::noise(size - 0x40, 7);
    b.bytes(0x40, body);
    return b.data();
}

TEST(Sha1, KnownDigestsAndHexText) {
    const std::string abc = "abc";
    const auto digest = sha1_digest({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()});
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(sha1_hex(*digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Empty input still has a digest, so a zero-length span is not an error.
    EXPECT_EQ(sha1_hex(*sha1_digest({})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    EXPECT_EQ(sha1_hex({}), "");
    // Bytes below 0x10 keep their leading zero: 0x0F becomes "0f", which keeps the text at two
    // digits per byte.
    const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(sha1_hex(bytes), "000fa0ff");
}

TEST(RomImage, EveryByteOrderGivesTheSameImage) {
    // Lengths that leave a tail of 0 to 3 bytes after the last whole unit.
    for (const std::size_t size : {4096u, 4097u, 4098u, 4099u}) {
        const auto z64 = synthetic_z64(size);
        const std::string expected = sha1_hex(*sha1_digest(z64));
        for (const ByteOrder order : {ByteOrder::Z64, ByteOrder::V64, ByteOrder::N64}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " order " << static_cast<int>(order));
            const auto dump = support::in_byte_order(z64, order);
            auto image = rom_image_from_bytes(dump);
            ASSERT_TRUE(image.ok()) << image.error().short_form();
            EXPECT_EQ(image->data, z64);  // the odd tail bytes stay in place
            EXPECT_EQ(image->sha1, expected);
            EXPECT_EQ(image->sha1.size(), 40u);
            EXPECT_EQ(image->sha1.find_first_not_of("0123456789abcdef"), std::string::npos);
            // The digest of the reordered dump must differ from the reported one, which proves the
            // hash is taken after the bytes are put in order.
            if (order != ByteOrder::Z64) {
                EXPECT_NE(sha1_hex(*sha1_digest(dump)), image->sha1);
            }
        }
    }
}

TEST(RomImage, RefusesShortFilesAndUnknownHeaders) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;  // empty: accepted
    };
    // Overwrites only the leading bytes of a valid image, so a refusal can come only from them and
    // not from the length.
    auto with_first = [](std::vector<std::uint8_t> first) {
        auto bytes = synthetic_z64(4096);
        std::copy(first.begin(), first.end(), bytes.begin());
        return bytes;
    };
    // 4096 and 4095 sit on either side of the minimum size. Each near miss differs from a real
    // header in a single byte, such as 0x41 for 0x40, so all four bytes have to match.
    const Case cases[] = {
        {"4096 bytes", synthetic_z64(4096), ""},
        {"4095 bytes", synthetic_z64(4095), "file is too small to be an N64 ROM"},
        {"empty", {}, "file is too small to be an N64 ROM"},
        {"v64 near miss", with_first({0x37, 0x80, 0x41, 0x12}), "file is not an N64 ROM (unknown header)"},
        {"z64 near miss", with_first({0x80, 0x37, 0x12, 0x41}), "file is not an N64 ROM (unknown header)"},
        {"n64 near miss", with_first({0x40, 0x12, 0x37, 0x81}), "file is not an N64 ROM (unknown header)"},
        {"zeros", with_first({0, 0, 0, 0}), "file is not an N64 ROM (unknown header)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = rom_image_from_bytes(c.bytes);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(image.ok());
        } else {
            ASSERT_FALSE(image.ok());
            EXPECT_EQ(image.error().short_form(), c.error);
        }
    }
}

TEST(RomImage, LoadsFilesWithReadingAndLoadingContexts) {
    support::TempDir dir;
    const auto z64 = synthetic_z64(8192);
    const auto v64 = dir.write("game.v64", support::in_byte_order(z64, ByteOrder::V64));
    auto image = load_rom_image(v64);
    ASSERT_TRUE(image.ok()) << image.error().short_form();
    EXPECT_EQ(image->data, z64);
    EXPECT_EQ(image->sha1, sha1_hex(*sha1_digest(z64)));

    // The header here is valid, so the length alone causes the refusal. The short form joins the
    // context and the cause with a colon.
    const auto small = dir.write("small.z64", synthetic_z64(4095));
    auto refused = load_rom_image(small);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().short_form(), "loading " + small.string() + ": file is too small to be an N64 ROM");

    const auto missing = dir.path() / "missing.z64";
    auto unread = load_rom_image(missing);
    ASSERT_FALSE(unread.ok());
    // The outer message holds only the context, and the system's reason is the second link of the
    // chain. Its wording varies by platform, so only "os error" is looked for.
    EXPECT_EQ(unread.error().message(), "reading " + missing.string());
    EXPECT_EQ(unread.error().chain().size(), 2u);
    EXPECT_NE(unread.error().root_cause().find("os error"), std::string::npos);

    auto folder = load_rom_image(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message(), "reading " + dir.path().string());
}

TEST(RomImage, RefusesWhatIsNotARegularFileWithoutWaiting) {
    support::TempDir dir;
    std::vector<std::filesystem::path> paths{dir.path()};
#ifndef _WIN32  // Windows has no FIFOs in the file system
    const auto fifo = dir.path() / "fifo.z64";
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that simply
    // opened it would hang here. Mode 0600 lets the owner read it, which rules out a permission
    // error.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // nobody ever writes to it
    paths.push_back(fifo);
#endif
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        auto refused = load_rom_image(path);
        ASSERT_FALSE(refused.ok());
        std::string why = path.string() + " is not a regular file";
#ifdef _WIN32
        // Windows refuses to open a folder as a file at all.
        if (path == dir.path()) why = support::os_error_text(support::folder_as_file_code);
#endif
        EXPECT_EQ(refused.error().short_form(), "reading " + path.string() + ": " + why);
    }
}

TEST(RomImage, FilesLargerThanTheLargestCartridgeAreRefusedFromTheirLength) {
    support::TempDir dir;
    struct Case {
        const char* name;
        std::uintmax_t size;
        bool loads;
    };
    // The first two cases pin the limit as inclusive. The third is widened before the shift
    // because 3 << 30 does not fit a 32-bit int.
    const Case cases[] = {
        {"64 MiB", dunevar::rom::max_rom_size, true},
        {"one byte more", dunevar::rom::max_rom_size + 1, false},
        {"3 GiB", std::uintmax_t{3} << 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sparse: only the header is stored.
        const auto path = dir.write("big.z64", synthetic_z64(4096));
        // Growing the file fills it with zeros, and the header stays valid, so the length alone
        // decides the outcome.
        std::filesystem::resize_file(path, c.size);
        auto image = load_rom_image(path);
        if (c.loads) {
            ASSERT_TRUE(image.ok()) << image.error().short_form();
            EXPECT_EQ(image->data.size(), c.size);
        } else {
            ASSERT_FALSE(image.ok());
            EXPECT_EQ(image.error().short_form(), "loading " + path.string() + ": file is too large to be an N64 ROM");
        }
    }
    // The same limit holds for bytes already in memory. No path is involved, so the error carries
    // no "loading" context.
    std::vector<std::uint8_t> bytes = synthetic_z64(4096);
    bytes.resize(dunevar::rom::max_rom_size + 1);
    auto refused = rom_image_from_bytes(std::move(bytes));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().short_form(), "file is too large to be an N64 ROM");
}

}  // namespace
