/*
 * Finds packed assets by id in the generated list and inflates their zlib streams, either handing
 * a failure back to the caller or, for the program's own streams, turning it into a fault.
 */
#include "packed/embedded.hpp"

#include <cstddef>
#include <limits>
#include <string>

#include "base/fault.hpp"
#include "base/inflate.hpp"

namespace dunevar::packed {

const EmbeddedAsset& embedded_asset(AssetId id) {
    // The id's number is the index, so the generated list must keep the order of AssetId.
    return detail::generated_assets()[asset_index(id)];
}

std::span<const EmbeddedAsset> embedded_assets() {
    return detail::generated_assets();
}

base::Result<std::vector<std::uint8_t>> inflate_embedded(std::span<const std::uint8_t> stored) {
    return base::inflate(stored, std::numeric_limits<std::size_t>::max(), base::DeflateWrapper::Zlib);
}

std::vector<std::uint8_t> unpack_embedded(std::span<const std::uint8_t> stored) {
    auto out = inflate_embedded(stored);
    if (!out) invalid_embedded_asset();
    return std::move(out).value();
}

void invalid_embedded_asset(std::source_location where) {
    base::fault(std::string(invalid_embedded_asset_message), where);
}

}  // namespace dunevar::packed
