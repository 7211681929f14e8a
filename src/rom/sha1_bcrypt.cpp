// SHA-1 through the system's cryptography primitives (Windows).

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "rom/sha1.hpp"

namespace dunevar::rom {
namespace {

// Owns the algorithm provider and the hash object.
struct Sha1Handles {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Sha1Handles() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

base::Result<Sha1Digest> sha1_digest(std::span<const std::uint8_t> bytes) {
    Sha1Handles h;
    Sha1Digest out{};
    if (!succeeded(BCryptOpenAlgorithmProvider(&h.algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0)) ||
        !succeeded(BCryptCreateHash(h.algorithm, &h.hash, nullptr, 0, nullptr, 0, 0)))
        return base::fail("SHA-1 digest failed");
    // The length argument is 32-bit: feed larger inputs in pieces.
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        if (!succeeded(BCryptHashData(h.hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(piece), 0)))
            return base::fail("SHA-1 digest failed");
        bytes = bytes.subspan(piece);
    }
    if (!succeeded(BCryptFinishHash(h.hash, out.data(), static_cast<ULONG>(out.size()), 0)))
        return base::fail("SHA-1 digest failed");
    return out;
}

}  // namespace dunevar::rom
