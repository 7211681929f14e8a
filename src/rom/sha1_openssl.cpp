// SHA-1 through OpenSSL's libcrypto (Linux).

#include <openssl/evp.h>

#include "rom/sha1.hpp"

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

}  // namespace dunevar::rom
