/*
 * Builds small signed releases for the update tests and reads and writes their files. An asset
 * record takes its size and SHA-256 from the content, two such records go into a JSON payload, and
 * the payload text is signed and put into an envelope. The signature covers the exact payload
 * text, so any change to an asset has to come before the payload is built.
 */
#include "release_fixture.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>
#include <sodium.h>

#include "base/json.hpp"
#include "support/noise.hpp"

namespace update_test {

// Repeats one byte over the whole 32-byte seed, so the same byte gives the same key pair on every
// run and different bytes give different keys. sodium_init returns 1 when the library is already
// set up, so only a negative result is a failure and several keys can be made.
SigningKey::SigningKey(std::uint8_t seed_byte) {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    std::array<std::uint8_t, 32> seed{};
    seed.fill(seed_byte);
    crypto_sign_ed25519_seed_keypair(public_key.data(), secret_key.data(), seed.data());
    public_hex = to_hex(public_key);
}

std::string SigningKey::sign_hex(std::string_view message) const {
    std::array<std::uint8_t, 64> sig{};
    crypto_sign_ed25519_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size(), secret_key.data());
    return to_hex(sig);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Two lower-case digits for each byte, with a leading zero: 7 becomes "07".
    for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> d{};
    crypto_hash_sha256(d.data(), bytes.data(), bytes.size());
    return to_hex(d);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> fake_exe(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out = support::noise(size, seed);
    // The guards allow sizes 0 and 1, which give an empty vector and a lone 'M'.
    if (size > 0) out[0] = 'M';
    if (size > 1) out[1] = 'Z';
    return out;
}

dunevar::update::Asset asset_for(std::string path, std::span<const std::uint8_t> content) {
    return {std::move(path), sha256_hex(content), content.size()};
}

namespace {
std::string asset_json(const dunevar::update::Asset& a) {
    return fmt::format(R"({{"path":{},"sha256":{},"size":{}}})", base::json::quote(a.path), base::json::quote(a.sha256),
                       a.size);
}
}  // namespace

std::string release_payload(std::uint64_t release, std::string_view version, const dunevar::update::Asset& official,
                            const dunevar::update::Asset& diagnostic, std::uint32_t schema) {
    return fmt::format(R"({{"schema":{},"release":{},"version":{},"windows":{{"official":{},"diagnostic":{}}}}})",
                       schema, release, base::json::quote(version), asset_json(official), asset_json(diagnostic));
}

std::string envelope_json(std::string_view payload, std::string_view signature_hex) {
    // The payload goes in as a quoted string, not as a nested object, so a reader gets back the
    // very text that was signed.
    return fmt::format(R"({{"payload":{},"signature":{}}})", base::json::quote(payload),
                       base::json::quote(signature_hex));
}

std::string signed_manifest(const SigningKey& key, std::string_view payload) {
    return envelope_json(payload, key.sign_hex(payload));
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed through the write, so this reports it too.
    if (!out) throw std::runtime_error("writing " + path.string());
}

void write_file(const fs::path& path, std::string_view text) { write_file(path, bytes_of(text)); }

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, without an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& path) { return text_of(read_file(path)); }

}  // namespace update_test
