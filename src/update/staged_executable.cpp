/*
 * Checks a file in three steps: its length, its SHA-256 digest, then its first two bytes. The
 * length comes first because it needs no reading of content, so a truncated file fails before any
 * hashing. The file is opened twice, and the second handle starts again at the beginning.
 */
#include "update/staged_executable.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <sodium.h>

#include "platform/file_io.hpp"
#include "update/hex_digest.hpp"

namespace dunevar::update {
namespace {

// Hashing in blocks keeps memory use at 64 KiB whatever the file's size.
constexpr std::size_t block_size = 65536;

}  // namespace

base::Status verify_staged_executable(const std::filesystem::path& path, const Asset& asset) {
    std::array<std::uint8_t, 32> digest{};
    {
        TRY_ASSIGN(auto file, platform::InputFile::open(path));
        TRY_ASSIGN(const std::uint64_t length, file.size());
        if (length != asset.size) return base::fail("update size mismatch");

        if (sodium_init() < 0) return base::fail("the digest library could not start");
        crypto_hash_sha256_state state;
        crypto_hash_sha256_init(&state);
        std::vector<std::uint8_t> block(block_size);
        for (;;) {
            // A read may return fewer bytes than the block holds, so only n bytes are hashed; 0
            // means end of file.
            TRY_ASSIGN(const std::size_t n, file.read(block));
            if (n == 0) break;
            crypto_hash_sha256_update(&state, block.data(), n);
        }
        crypto_hash_sha256_final(&state, digest.data());
    }
    TRY_ASSIGN(const auto expected, decode_hex_digest(asset.sha256));
    if (!std::equal(digest.begin(), digest.end(), expected.begin())) return base::fail("update checksum mismatch");

    // Read exactly two bytes; a shorter file is an end-of-file error.
    TRY_ASSIGN(auto file, platform::InputFile::open(path));
    std::array<std::uint8_t, 2> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        // Asks only for the bytes still missing: after a read of 1, the next one fills head[1].
        TRY_ASSIGN(const std::size_t n, file.read(std::span(head).subspan(got)));
        if (n == 0) return base::fail("failed to fill whole buffer");
        got += n;
    }
    // 0x4D 0x5A is "MZ" in ASCII.
    if (head[0] != 0x4D || head[1] != 0x5A) return base::fail("update is not a Windows executable");
    return base::ok();
}

}  // namespace dunevar::update
