/*
 * Turns the raw bytes of a release manifest into a checked Release or an error. Data passes
 * through two JSON documents: the outer envelope yields a payload string and a hex signature, the
 * signature is verified over the payload's bytes, and the payload is then parsed as a document of
 * its own. The read functions check shape and types alone. Limits on schema, version, path, digest
 * and size are applied afterwards by verify_release_manifest and check_asset, so a Release taken
 * straight from read_release is still unchecked.
 */
#include "update/manifest.hpp"

#include <array>

#include <sodium.h>

#include "update/hex_digest.hpp"

#ifndef DUNEVAR_RELEASE_PUBLIC_KEY
#error "DUNEVAR_RELEASE_PUBLIC_KEY must name the release key (set by the build)"
#endif

namespace dunevar::update {

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file.
const std::string_view release_public_key = DUNEVAR_RELEASE_PUBLIC_KEY;

namespace {

namespace json = base::json;

constexpr std::string_view release_prefix = "/dunevar/releases/";

base::Result<Asset> read_asset(const json::Value& v) {
    // The order here fixes the indexes below: f[0] is the path, f[1] the digest, f[2] the size.
    // Change both together.
    static constexpr std::string_view keys[] = {"path", "sha256", "size"};
    TRY_ASSIGN(auto f, json::record_fields(v, {"Asset", keys}));
    Asset a;
    TRY_ASSIGN(a.path, json::as_string(*f[0]));
    TRY_ASSIGN(a.sha256, json::as_string(*f[1]));
    TRY_ASSIGN(a.size, json::as_u64(*f[2]));
    return a;
}

base::Result<WindowsRelease> read_windows_release(const json::Value& v) {
    static constexpr std::string_view keys[] = {"official", "diagnostic"};
    TRY_ASSIGN(auto f, json::record_fields(v, {"WindowsRelease", keys}));
    WindowsRelease w;
    TRY_ASSIGN(w.official, read_asset(*f[0]));
    TRY_ASSIGN(w.diagnostic, read_asset(*f[1]));
    return w;
}

// Leaves out '%', '?', '#', ':', '\' and blanks, so a path cannot carry escapes, a query or a
// second host part.
bool allowed_path_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_';
}

base::Status check_asset(const Asset& a) {
    const std::string_view p = a.path;
    // ".." is refused anywhere, even inside a name such as "a..b".
    bool path_ok = p.size() >= release_prefix.size() && p.substr(0, release_prefix.size()) == release_prefix &&
                   p.find("..") == std::string_view::npos;
    for (char c : p) path_ok = path_ok && allowed_path_byte(c);
    if (!path_ok) return base::fail("invalid release download path");
    // The decoded digest is dropped; decoding here makes a malformed one fail before any download
    // starts.
    TRY_STATUS(decode_hex_digest(a.sha256));
    // Unsigned wrap-around sends 0 and 1 far above the limit as well.
    if (a.size - 2 > max_asset_size - 2) return base::fail("invalid release download size");
    return base::ok();
}

}  // namespace

base::Status verify_release_signature(std::span<const std::uint8_t> message,
                                      const std::array<std::uint8_t, 64>& signature,
                                      const std::array<std::uint8_t, 32>& key) {
    // sodium_init returns 1 when the library is already running, so calling it for each check is
    // fine; only a negative result is a failure.
    if (sodium_init() < 0) return base::fail("the signature library could not start");
    // libsodium's verification is the strict form: S below the group order,
    // no small-order R or key, and the recomputed R compared by its encoding.
    if (crypto_sign_ed25519_verify_detached(signature.data(), message.data(), message.size(), key.data()) != 0)
        return base::fail("Ed25519 signature does not match the release key");
    return base::ok();
}

base::Result<Envelope> read_envelope(const json::Value& v) {
    static constexpr std::string_view keys[] = {"payload", "signature"};
    TRY_ASSIGN(auto f, json::record_fields(v, {"Envelope", keys}));
    Envelope e;
    TRY_ASSIGN(e.payload, json::as_string(*f[0]));
    TRY_ASSIGN(e.signature, json::as_string(*f[1]));
    return e;
}

base::Result<Release> read_release(const json::Value& v) {
    static constexpr std::string_view keys[] = {"schema", "release", "version", "windows"};
    TRY_ASSIGN(auto f, json::record_fields(v, {"Release", keys}));
    Release r;
    TRY_ASSIGN(r.schema, json::as_u32(*f[0]));
    TRY_ASSIGN(r.release, json::as_u64(*f[1]));
    TRY_ASSIGN(r.version, json::as_string(*f[2]));
    TRY_ASSIGN(r.windows, read_windows_release(*f[3]));
    return r;
}

base::Result<Release> verify_release_manifest(std::span<const std::uint8_t> bytes, std::string_view public_key_hex) {
    if (bytes.size() > manifest_limit) return base::fail("release manifest is too large");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // The lambda gathers parse errors and shape errors into one result, so both get the same
    // context below.
    auto envelope = [&]() -> base::Result<Envelope> {
        TRY_ASSIGN(auto doc, json::parse(text));
        return read_envelope(doc);
    }();
    if (!envelope.ok()) return std::move(envelope).context("reading release manifest").take_error();

    TRY_ASSIGN(const auto key, decode_hex_digest(public_key_hex));
    TRY_ASSIGN(const auto signature, decode_hex_signature(envelope->signature));
    // The signature covers the payload after JSON unescaping: a payload written as {\"schema\":1}
    // in the envelope is verified as {"schema":1}. Parsing and rewriting it first could change the
    // bytes and break the match.
    const std::span payload(reinterpret_cast<const std::uint8_t*>(envelope->payload.data()), envelope->payload.size());
    TRY_STATUS(verify_release_signature(payload, signature, key).context("release signature verification failed"));

    TRY_ASSIGN(auto doc, json::parse(envelope->payload));
    TRY_ASSIGN(Release release, read_release(doc));
    if (release.schema != 1) return base::fail("unsupported release manifest format");
    // The length counts bytes, not characters: 64 pass, 65 fail.
    if (release.version.empty() || release.version.size() > 64) return base::fail("invalid release version");
    TRY_STATUS(check_asset(release.windows.official));
    TRY_STATUS(check_asset(release.windows.diagnostic));
    return release;
}

// Paths play no part, and digests that differ only in letter case count as different files.
bool same_file(const Asset& a, const Asset& b) { return a.sha256 == b.sha256 && a.size == b.size; }

}  // namespace dunevar::update
