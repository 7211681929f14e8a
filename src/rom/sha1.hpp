#pragma once
// SHA-1 digests, by which the two cartridge images are identified.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"

namespace dunevar::rom {

using Sha1Digest = std::array<std::uint8_t, 20>;

// One pass over the bytes. Fails only when the crypto library cannot digest.
base::Result<Sha1Digest> sha1_digest(std::span<const std::uint8_t> bytes);

// Lowercase hexadecimal text, two digits per byte; empty for no bytes.
std::string sha1_hex(std::span<const std::uint8_t> bytes);

}  // namespace dunevar::rom
