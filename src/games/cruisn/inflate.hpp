#pragma once
// Raw deflate streams (RFC 1951, no zlib header), as the Cruis'n Exotica
// cartridge stores its files and track blocks, inflated within a size limit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace dunevar::cruisn {

// The stream's output, at most `limit` bytes; bytes after the end of the
// stream are ignored. Fails with the inflater's description when the stream
// is damaged, ends early, or would produce more than `limit` bytes. Memory
// grows with the output actually produced, never up front to the limit.
base::Result<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> packed, std::size_t limit);

}  // namespace dunevar::cruisn
