/*
 * Checks how a signed release manifest is verified, from hex decoding and Ed25519 up to the fields
 * of the release. Most manifest tests build a payload, sign it with a fixed test key, wrap it in
 * an envelope and hand the bytes to the verifier. The signature tests call the lower functions
 * directly, with published vectors and with signatures built to satisfy only the plain equation.
 * The refusal table compares whole error texts, which also pins down the order in which the checks
 * run.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "release_fixture.hpp"
#include "update/hex_digest.hpp"

namespace {

using namespace update_test;
using dunevar::update::Asset;
using dunevar::update::verify_release_manifest;

// The key is made on first use and then shared, so a manifest signed in one place matches the
// public key that verify() uses by default.
const SigningKey& test_key() {
    static const SigningKey key(7);
    return key;
}

base::Result<dunevar::update::Release> verify(std::string_view manifest, const SigningKey& key = test_key()) {
    return verify_release_manifest(bytes_of(manifest), key.public_hex);
}

// An accepted manifest yields a marker instead of an error, so a wrongly accepted row shows up as
// a plain text mismatch and r.error() is not called on a success.
std::string error_of(std::string_view manifest) {
    auto r = verify(manifest);
    return r.ok() ? std::string("(accepted)") : r.error().short_form();
}

// The two files differ in size, 300 and 400 bytes, so a reader that swapped the two assets would
// fail the check on the diagnostic size.
const std::vector<std::uint8_t> official_bytes = fake_exe(300, 1);
const std::vector<std::uint8_t> diagnostic_bytes = fake_exe(400, 2);

Asset official() { return asset_for("/dunevar/releases/2026101400/dunevar.exe", official_bytes); }
Asset diagnostic() { return asset_for("/dunevar/releases/2026101400/DUNEVAR-diagnostics.exe", diagnostic_bytes); }

// The default assets are built anew at each call. A test can therefore change one copy, pass it in
// and leave the other arguments valid, so that a single fault decides the outcome.
std::string payload_with(std::string_view version = "2026.10.14-r1", Asset off = official(), Asset diag = diagnostic(),
                         std::uint32_t schema = 1) {
    return release_payload(2026101400, version, off, diag, schema);
}

TEST(HexDigest, DecodesEitherCaseAndRefusesBadText) {
    const std::string lower(64, 'a');
    auto d = dunevar::update::decode_hex_digest(lower);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ((*d)[0], 0xAA);
    // The first digit is the high half of the byte: "0F" gives 0x0F, where swapped halves would
    // give 0xF0.
    auto mixed = dunevar::update::decode_hex_digest("0F" + std::string(62, '0'));
    ASSERT_TRUE(mixed.ok());
    EXPECT_EQ((*mixed)[0], 0x0F);

    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // The non-ASCII row has 62 digits and one two-byte character, 64 bytes in all, so counting
    // bytes alone would let it through; it must still be reported as a length error. The last two
    // rows have the right length and fail on a single character, at the start and at the end.
    const Case cases[] = {
        {"63 digits", std::string(63, '0'), "invalid digest/signature length"},
        {"65 digits", std::string(65, '0'), "invalid digest/signature length"},
        {"non-ASCII of the right byte length", std::string(62, '0') + "\xC3\xA9", "invalid digest/signature length"},
        {"letter g", "g" + std::string(63, '0'), "invalid hexadecimal value"},
        {"blank", std::string(63, '0') + " ", "invalid hexadecimal value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = dunevar::update::decode_hex_digest(c.text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().short_form(), c.error);
    }
}

// RFC 8032, section 7.1, tests 1 to 3: seed, public key, message, signature.
struct Rfc8032Vector {
    // All four fields are hex text. The message may be empty, as in the first vector, and the
    // signature holds the 32 bytes of R followed by the 32 bytes of S.
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
};
const Rfc8032Vector rfc8032_vectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

std::vector<std::uint8_t> unhex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    // Writing the bound as i + 1 avoids subtracting from an unsigned size, so an empty text gives
    // an empty vector. "af82" becomes 0xAF, 0x82; an odd last digit would be dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The result is dereferenced without a check, so this helper and the next are only for constants
// known to be well formed.
std::array<std::uint8_t, 32> key32(std::string_view hex) { return *dunevar::update::decode_hex_digest(hex); }
std::array<std::uint8_t, 64> sig64(std::string_view hex) { return *dunevar::update::decode_hex_signature(hex); }

TEST(Ed25519, Rfc8032VectorsVerifyAndTamperedOnesDoNot) {
    for (const Rfc8032Vector& v : rfc8032_vectors) {
        SCOPED_TRACE(v.public_key);
        // The key pair follows from the seed, and signing is deterministic.
        std::array<std::uint8_t, 32> pk{};
        std::array<std::uint8_t, 64> sk{};
        // The temporary array from key32 lives until the end of this statement, so its data
        // pointer stays valid during the call.
        crypto_sign_ed25519_seed_keypair(pk.data(), sk.data(), key32(v.seed).data());
        EXPECT_EQ(to_hex(pk), v.public_key);
        const auto message = unhex(v.message);
        EXPECT_TRUE(dunevar::update::verify_release_signature(message, sig64(v.signature), key32(v.public_key)).ok());

        auto bad = sig64(v.signature);
        // Byte 5 lies in the R half, and a single flipped bit is enough to break the signature.
        bad[5] ^= 1;
        EXPECT_FALSE(dunevar::update::verify_release_signature(message, bad, key32(v.public_key)).ok());
        auto other = message;
        // The extra zero byte turns the empty message of the first vector into a one-byte message,
        // so a change of length alone must be noticed.
        other.push_back(0);
        EXPECT_FALSE(dunevar::update::verify_release_signature(other, sig64(v.signature), key32(v.public_key)).ok());
    }
}

// Little-endian 256-bit addition of the group order L to a scalar.
std::array<std::uint8_t, 32> add_group_order(std::span<const std::uint8_t> s) {
    static const std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                           0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    std::array<std::uint8_t, 32> out{};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        // The sum is at most 255 + 255 + 1 = 511, so the carry is 0 or 1. For example, 0xFF + 0xED
        // is 0x1EC: 0xEC is stored and 1 is carried.
        const unsigned sum = s[i] + order[i] + carry;
        out[i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    // The last carry can be ignored: a canonical S is below L, and twice L still fits in 32 bytes.
    return out;
}

TEST(Ed25519, StrictFormRefusesMalleableAndSmallOrderSignatures) {
    const Rfc8032Vector& v = rfc8032_vectors[1];
    const auto message = unhex(v.message);
    const auto pk = key32(v.public_key);

    // S + L satisfies the group equation but is not the canonical S.
    auto non_canonical = sig64(v.signature);
    // Only S, the second half, is replaced; R stays as signed. Since [L]B is the neutral point,
    // the larger S leads to the same point, and only a range check on S can tell the two apart.
    const auto s_plus_l = add_group_order(std::span(non_canonical).subspan(32));
    std::copy(s_plus_l.begin(), s_plus_l.end(), non_canonical.begin() + 32);
    EXPECT_FALSE(dunevar::update::verify_release_signature(message, non_canonical, pk).ok());

    // The neutral point as public key: R = [r]B with S = r satisfies the
    // equation for every message.
    std::array<std::uint8_t, 32> identity{};
    // A point is encoded as its little-endian y with the sign of x in the top bit. The neutral
    // point has x = 0 and y = 1, hence a one followed by zeros.
    identity[0] = 1;
    std::array<std::uint8_t, 32> r{};
    // 42 is far below L, so S is canonical here and the unusual part is the public key.
    r[0] = 42;
    std::array<std::uint8_t, 64> forged{};
    // The variant without clamping is needed: clamping would change the scalar, and R would no
    // longer equal [r]B for the r stored as S.
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(forged.data(), r.data()), 0);
    std::copy(r.begin(), r.end(), forged.begin() + 32);
    EXPECT_FALSE(dunevar::update::verify_release_signature(message, forged, identity).ok());

    // The neutral point as R with S = k·a, so that [S]B = R + [k]A holds.
    std::array<std::uint8_t, 64> expanded{};
    // This repeats how Ed25519 derives the secret scalar: hash the seed, keep the first 32 bytes,
    // clear the three lowest bits and the top bit, and set the bit below it.
    crypto_hash_sha512(expanded.data(), key32(v.seed).data(), 32);
    expanded[0] &= 248;
    expanded[31] &= 127;
    expanded[31] |= 64;
    // The reduction reads 64 bytes. The upper half stays zero, so the input has the value of the
    // clamped scalar and the result is that value modulo L.
    std::array<std::uint8_t, 64> wide{};
    std::copy(expanded.begin(), expanded.begin() + 32, wide.begin());
    std::array<std::uint8_t, 32> a{};
    crypto_core_ed25519_scalar_reduce(a.data(), wide.data());
    // The challenge k is the hash of R, the public key and the message, in that order. The neutral
    // point stands in for R, because the verifier will hash the R it finds in the signature.
    std::vector<std::uint8_t> hashed(identity.begin(), identity.end());
    hashed.insert(hashed.end(), pk.begin(), pk.end());
    hashed.insert(hashed.end(), message.begin(), message.end());
    std::array<std::uint8_t, 64> h{};
    crypto_hash_sha512(h.data(), hashed.data(), hashed.size());
    std::array<std::uint8_t, 32> k{};
    crypto_core_ed25519_scalar_reduce(k.data(), h.data());
    std::array<std::uint8_t, 64> small_r{};
    std::copy(identity.begin(), identity.end(), small_r.begin());
    // The product is reduced modulo L, so S is canonical and the key is an ordinary one; R is the
    // only part that a strict verifier can object to.
    crypto_core_ed25519_scalar_mul(small_r.data() + 32, k.data(), a.data());
    std::array<std::uint8_t, 32> lhs{}, rhs{};
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(lhs.data(), small_r.data() + 32), 0);
    ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(rhs.data(), k.data(), pk.data()), 0);
    // With R neutral, the equation shrinks to [S]B = [k]A, the two sides computed here. Without
    // this check, a slip in the construction would also be refused, and the test would pass
    // without proving anything.
    ASSERT_EQ(lhs, rhs);  // the forgery satisfies the plain equation
    EXPECT_FALSE(dunevar::update::verify_release_signature(message, small_r, pk).ok());
}

TEST(Manifest, AcceptsAValidReleaseAndItsEdges) {
    const std::string payload = payload_with();
    auto r = verify(signed_manifest(test_key(), payload));
    ASSERT_TRUE(r.ok()) << r.error().short_form();
    EXPECT_EQ(r->schema, 1u);
    EXPECT_EQ(r->release, 2026101400u);
    EXPECT_EQ(r->version, "2026.10.14-r1");
    EXPECT_EQ(r->windows.official.path, official().path);
    EXPECT_EQ(r->windows.diagnostic.size, 400u);

    struct Case {
        const char* name;
        std::string manifest;
    };
    Asset bare = official();
    // The path is the required prefix with nothing after it, which is still accepted.
    bare.path = "/dunevar/releases/";
    Asset smallest = official();
    // 2 is the lowest size that passes and 268435456, which is 256 times 1024 times 1024, the
    // highest. The refusal test tries the values just outside, 1 and 268435457.
    smallest.size = 2;
    Asset largest = official();
    largest.size = 268435456;
    const std::string sig = test_key().sign_hex(payload);
    std::string upper_sig = sig;
    // The cast to unsigned char keeps toupper defined for every char value; the digits in the
    // signature are left as they are.
    for (char& c : upper_sig) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string escaped = envelope_json(payload, sig);
    // The reader turns the escape back into "s" before the signature is checked, so the signed
    // bytes are unchanged. A verifier that hashed the raw envelope text would refuse this one.
    escaped.replace(escaped.find("schema"), 1, "\\u0073");  // the same payload bytes, written escaped
    std::string padded = signed_manifest(test_key(), payload);
    // The blanks come after the closing brace, outside the signed payload, so they bring the
    // document to the exact limit without touching the signature.
    padded.resize(dunevar::update::manifest_limit, ' ');
    // The payload is JSON itself and needs its quotes escaped to sit inside a string; the
    // signature is plain hex and can go in directly.
    std::string array_form = fmt::format(R"([{},"{}"])", base::json::quote(payload), sig);
    // In the last row, substr(1) cuts off the opening brace so that the new text can supply it
    // together with an extra first key.
    const Case cases[] = {
        {"version of 64 bytes", signed_manifest(test_key(), payload_with(std::string(64, 'v')))},
        {"bare release prefix", signed_manifest(test_key(), payload_with("v", bare))},
        {"size 2", signed_manifest(test_key(), payload_with("v", smallest))},
        {"size 256 MiB", signed_manifest(test_key(), payload_with("v", largest))},
        {"upper-case signature", envelope_json(payload, upper_sig)},
        {"payload written with a Unicode escape", escaped},
        {"exactly 65536 bytes", padded},
        {"envelope as an array", array_form},
        {"unknown keys ignored", R"({"note":1,)" + signed_manifest(test_key(), payload).substr(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = verify(c.manifest);
        EXPECT_TRUE(got.ok()) << got.error().short_form();
    }
}

TEST(Manifest, EveryRefusalHasItsText) {
    const SigningKey other(9);
    const std::string payload = payload_with();
    const std::string sig = test_key().sign_hex(payload);
    // Each payload is signed after its fault is put in, so the signature is right and the refusal
    // has to come from a later check.
    auto signed_with = [](std::string p) { return signed_manifest(test_key(), p); };
    auto with_path = [&](std::string path) {
        Asset a = official();
        a.path = std::move(path);
        return signed_with(payload_with("v", a));
    };
    auto with_size = [&](std::uint64_t size) {
        Asset a = official();
        a.size = size;
        return signed_with(payload_with("v", a));
    };
    Asset short_digest = official();
    short_digest.sha256.pop_back();
    Asset bad_digest = official();
    // Swapping one digit keeps the length at 64, so the digest gets past the length check and
    // fails on the letter.
    bad_digest.sha256[10] = 'g';
    Asset bad_size = official();
    bad_size.size = 1;
    // Both assets are wrong in the row that uses these two, each in its own way, so the error text
    // shows which asset was checked first.
    Asset bad_path = diagnostic();
    bad_path.path = "/dunevar/other/x.exe";
    std::string too_large = signed_manifest(test_key(), payload);
    too_large.resize(dunevar::update::manifest_limit + 1, ' ');
    std::string non_ascii_sig = sig;
    // Two digits give way to one two-byte character. The text still has 128 bytes, yet it must
    // fail as a wrong length and not as a bad digit.
    non_ascii_sig.replace(0, 2, "\xC3\xA9");
    std::string three_byte_version;
    // 22 characters of three bytes make 66 bytes. That is over the limit of 64 only if bytes are
    // counted, not characters.
    for (int i = 0; i < 22; ++i) three_byte_version += "\xE2\x82\xAC";

    struct Case {
        const char* name;
        std::string manifest;
        std::string error;
    };
    // Errors in the envelope carry the prefix "reading release manifest", while errors in the
    // signed document do not. In the schema row with a bad signature, the signature belongs to the
    // schema 1 payload, so both are wrong and the signature must be reported: nothing in the
    // payload is judged before it is verified.
    const Case cases[] = {
        {"65537 bytes", too_large, "release manifest is too large"},
        {"missing signature", R"({"payload":"x"})", "reading release manifest: missing field `signature`"},
        {"duplicate payload", R"({"payload":"x","payload":"y","signature":"z"})",
         "reading release manifest: duplicate field `payload`"},
        {"short array", R"(["x"])",
         "reading release manifest: invalid length 1, expected struct Envelope with 2 elements"},
        {"number", "5", "reading release manifest: invalid type: integer `5`, expected struct Envelope"},
        {"signature of 127", envelope_json(payload, sig.substr(1)), "invalid digest/signature length"},
        {"signature of 129", envelope_json(payload, sig + "0"), "invalid digest/signature length"},
        {"signature not ASCII", envelope_json(payload, non_ascii_sig), "invalid digest/signature length"},
        {"signature with g", envelope_json(payload, "g" + sig.substr(1)), "invalid hexadecimal value"},
        {"signature with a blank", envelope_json(payload, " " + sig.substr(1)), "invalid hexadecimal value"},
        {"other key", signed_manifest(other, payload),
         "release signature verification failed: Ed25519 signature does not match the release key"},
        {"bad signature beats bad schema", envelope_json(payload_with("v", official(), diagnostic(), 2), sig),
         "release signature verification failed: Ed25519 signature does not match the release key"},
        {"release missing windows", signed_with(R"({"schema":1,"release":5,"version":"v"})"),
         "missing field `windows`"},
        {"release as short array", signed_with(R"([1,5,"v"])"),
         "invalid length 3, expected struct Release with 4 elements"},
        {"windows as text", signed_with(R"({"schema":1,"release":5,"version":"v","windows":"x"})"),
         "invalid type: string \"x\", expected struct WindowsRelease"},
        {"asset as short array",
         signed_with(R"({"schema":1,"release":5,"version":"v","windows":[["/dunevar/releases/a","00"],[]]})"),
         "invalid length 2, expected struct Asset with 3 elements"},
        {"negative size", signed_with(R"({"schema":1,"release":5,"version":"v","windows":{"official":{"path":"p","sha256":"s","size":-1},"diagnostic":{}}})"),
         "invalid value: integer `-1`, expected u64"},
        {"schema 2", signed_with(payload_with("v", official(), diagnostic(), 2)), "unsupported release manifest format"},
        {"empty version", signed_with(payload_with("")), "invalid release version"},
        {"version of 65 bytes", signed_with(payload_with(std::string(65, 'v'))), "invalid release version"},
        {"22 three-byte characters", signed_with(payload_with(three_byte_version)), "invalid release version"},
        {"path with a blank", with_path("/dunevar/releases/a b.exe"), "invalid release download path"},
        {"path with a percent sign", with_path("/dunevar/releases/%2e%2e/x"), "invalid release download path"},
        {"path with a backslash", with_path("/dunevar/releases/a\\b"), "invalid release download path"},
        {"path with dots", with_path("/dunevar/releases/../../etc/passwd"), "invalid release download path"},
        {"path elsewhere", with_path("/dunevar/latest/dunevar.exe"), "invalid release download path"},
        {"path too short", with_path("/dunevar/release"), "invalid release download path"},
        {"digest of 63", signed_with(payload_with("v", short_digest)), "invalid digest/signature length"},
        {"digest with g", signed_with(payload_with("v", bad_digest)), "invalid hexadecimal value"},
        {"size 0", with_size(0), "invalid release download size"},
        {"size 1", with_size(1), "invalid release download size"},
        {"size over 256 MiB", with_size(268435457), "invalid release download size"},
        {"official checked before diagnostic", signed_with(payload_with("v", bad_size, bad_path)),
         "invalid release download size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.manifest), c.error);
    }
}

TEST(Manifest, SignedPayloadThatIsNotJsonGetsTheReaderMessage) {
    // The signature is valid, so the refusal comes from the JSON reader. Its exact wording is left
    // open; the test only rules out the texts of the envelope and signature stages.
    const std::string error = error_of(signed_manifest(test_key(), "not json"));
    EXPECT_EQ(error.find("release signature"), std::string::npos) << error;
    EXPECT_EQ(error.find("reading release manifest"), std::string::npos) << error;
    EXPECT_NE(error, "(accepted)");

    // RFC 8032's first vector signs the empty message: a valid signature over
    // an empty payload reaches the document reader.
    const Rfc8032Vector& v = rfc8032_vectors[0];
    // The vector's own public key is passed in place of the test key, since its signature is used
    // as it stands.
    auto r = verify_release_manifest(bytes_of(envelope_json("", v.signature)), v.public_key);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form().find("release signature"), std::string::npos);
}

TEST(Manifest, TheBuildsKeyIsAValidKeyText) {
    // This shows only that the text is 64 hex digits, not that it is a usable curve point.
    EXPECT_TRUE(dunevar::update::decode_hex_digest(dunevar::update::release_public_key).ok());
    // A manifest signed by a test key never passes the build's key.
    EXPECT_FALSE(verify_release_manifest(bytes_of(signed_manifest(test_key(), payload_with()))).ok());
}

}  // namespace
