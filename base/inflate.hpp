#pragma once
// Deflate streams inflated within a size limit: raw (RFC 1951), as the
// Cruis'n Exotica cartridge stores its files, and zlib-wrapped (RFC 1950),
// as the program stores its own packed assets.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace base {

enum class DeflateWrapper { Raw, Zlib };

// The stream's output, at most `limit` bytes; bytes after the end of the
// stream are ignored. Fails with the inflater's description when the stream
// is damaged, ends early, or would produce more than `limit` bytes. Memory
// grows with the output actually produced, never up front to the limit.
Result<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> packed, std::size_t limit,
                                          DeflateWrapper wrapper);

}  // namespace base
