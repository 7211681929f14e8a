#pragma once
// Assets stored inside the program as zlib streams (RFC 1950), made at build
// time by the asset generator, and unpacked on demand. They are part of the
// program: one that does not unpack or does not fit its layout means a
// broken build, and stops the program with "invalid embedded asset".

#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "packed/asset_id.hpp"

namespace dunevar::packed {

inline constexpr std::string_view invalid_embedded_asset_message = "invalid embedded asset";

struct EmbeddedAsset {
    std::string_view name;
    std::span<const std::uint8_t> stored;   // the zlib stream
    std::uint64_t inflated_size = 0;        // what the stream unpacks to
    std::span<const std::uint64_t> table;   // numbers that accompany the stream; empty for most
};

const EmbeddedAsset& embedded_asset(AssetId id);

// Every packed asset, in id order.
std::span<const EmbeddedAsset> embedded_assets();

// The inflated bytes of a zlib stream, with no size limit; fails with the
// inflater's description.
base::Result<std::vector<std::uint8_t>> inflate_embedded(std::span<const std::uint8_t> stored);

// The same for a stream of the program's own: one that does not inflate
// stops the program.
std::vector<std::uint8_t> unpack_embedded(std::span<const std::uint8_t> stored);

// Stops the program over a packed asset that does not fit its layout.
[[noreturn]] void invalid_embedded_asset(std::source_location where = std::source_location::current());

namespace detail {
// Defined by the generated source, in id order.
std::span<const EmbeddedAsset> generated_assets();
}  // namespace detail

}  // namespace dunevar::packed
