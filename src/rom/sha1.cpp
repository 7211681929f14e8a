#include "rom/sha1.hpp"

#include <openssl/evp.h>

namespace dunevar::rom {

base::Result<Sha1Digest> sha1_digest(std::span<const std::uint8_t> bytes) {
    Sha1Digest out{};
    unsigned int length = 0;
    // A library built without SHA-1, or out of memory, must not pass for a digest of zeros.
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha1(), nullptr) != 1 ||
        length != out.size())
        return base::fail("SHA-1 digest failed");
    return out;
}

std::string sha1_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

}  // namespace dunevar::rom
