/*
 * Binds the shared inflater to raw framing; the limit and the result pass through unchanged.
 */
#include "games/cruisn/inflate.hpp"

#include "base/inflate.hpp"

namespace dunevar::cruisn {

base::Result<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> packed, std::size_t limit) {
    return base::inflate(packed, limit, base::DeflateWrapper::Raw);
}

}  // namespace dunevar::cruisn
