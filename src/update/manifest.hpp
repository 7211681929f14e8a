#pragma once
// The signed release manifest: an envelope holding a payload text and its
// Ed25519 signature; the payload describes one release and its two
// executables. Nothing of a payload is read before its signature verifies.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace dunevar::update {

struct Asset {
    std::string path;    // request path on the update host, under /dunevar/releases/
    std::string sha256;  // 64 hexadecimal digits, decoded whenever compared
    std::uint64_t size = 0;  // exact length in bytes, 2 .. 256 MiB
};

struct WindowsRelease {
    Asset official;    // the normal build
    Asset diagnostic;  // the diagnostics build; may describe the same file
};

struct Release {
    std::uint32_t schema = 0;   // only 1 is known
    std::uint64_t release = 0;  // build number, compared with this build's
    std::string version;        // 1 to 64 bytes, shown and logged
    WindowsRelease windows;
};

struct Envelope {
    std::string payload;    // the signed text (a Release document)
    std::string signature;  // 128 hexadecimal digits
};

inline constexpr std::size_t manifest_limit = 65536;        // bytes
inline constexpr std::uint64_t max_asset_size = 268435456;  // 256 MiB

// The release key this build trusts: 64 hexadecimal digits, fixed when the
// program is built.
extern const std::string_view release_public_key;

base::Result<Envelope> read_envelope(const base::json::Value& v);
base::Result<Release> read_release(const base::json::Value& v);

// The whole check of a manifest: size, envelope, strict Ed25519 signature
// over the payload bytes, release document, schema, version and both assets.
// `public_key_hex` is the build's key; tests pass their own.
base::Result<Release> verify_release_manifest(std::span<const std::uint8_t> bytes,
                                              std::string_view public_key_hex = release_public_key);

// Ed25519 (RFC 8032) in its strict form: S below the group order, neither
// R nor the key of small order, R compared by its encoding.
base::Status verify_release_signature(std::span<const std::uint8_t> message,
                                      const std::array<std::uint8_t, 64>& signature,
                                      const std::array<std::uint8_t, 32>& key);

// True when the two assets describe the same file (same digest text, same
// size), so it is fetched and installed once.
bool same_file(const Asset& a, const Asset& b);

}  // namespace dunevar::update
