#pragma once
// Hexadecimal digests and signatures as the release manifest writes them.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace dunevar::update {

// 64 hexadecimal digits (either letter case) into 32 bytes, first pair first.
// Errors: "invalid digest/signature length" (wrong length or a non-ASCII
// byte), "invalid hexadecimal value".
base::Result<std::array<std::uint8_t, 32>> decode_hex_digest(std::string_view text);
// The same rule for 128 digits and 64 bytes (an Ed25519 signature).
base::Result<std::array<std::uint8_t, 64>> decode_hex_signature(std::string_view text);

}  // namespace dunevar::update
