#pragma once
// Test releases: a signing key from a fixed seed, signed manifests, fake
// Windows executables, temporary folders and staged jobs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"
#include "update/manifest.hpp"

namespace update_test {

namespace fs = std::filesystem;

struct SigningKey {
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret_key{};
    std::string public_hex;

    explicit SigningKey(std::uint8_t seed_byte);
    std::string sign_hex(std::string_view message) const;
};

std::string to_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> bytes_of(std::string_view text);
std::string text_of(std::span<const std::uint8_t> bytes);

// "MZ" followed by deterministic noise: `size` bytes in all.
std::vector<std::uint8_t> fake_exe(std::size_t size, std::uint32_t seed);

dunevar::update::Asset asset_for(std::string path, std::span<const std::uint8_t> content);

// The payload text of a release, keys in their written order.
std::string release_payload(std::uint64_t release, std::string_view version, const dunevar::update::Asset& official,
                            const dunevar::update::Asset& diagnostic, std::uint32_t schema = 1);
// {"payload": ..., "signature": ...}
std::string envelope_json(std::string_view payload, std::string_view signature_hex);
std::string signed_manifest(const SigningKey& key, std::string_view payload);

using TempDir = support::TempDir;

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes);
void write_file(const fs::path& path, std::string_view text);
std::vector<std::uint8_t> read_file(const fs::path& path);
std::string read_text(const fs::path& path);

}  // namespace update_test
