#pragma once
// The redwood trees that line the coast course, read from the program's
// packed asset: eight models of a trunk piece and a foliage piece with the
// bark and foliage textures, built afresh on every call.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "world/elements.hpp"

namespace dunevar::redwoods {

// The eight trees of the tree vertex records, the piece table over them and
// the two inflated textures, in table order. Mesh 0 of a tree is its trunk
// (texture 0, opaque), mesh 1 its foliage (texture 1, cut out); both clamp
// their textures and belong to no list; each tree carries both textures and
// the bounds of both pieces. Fails on a piece that reaches past the records
// or is no triangle list, and on a texture that is not 512 x 512 RGBA8.
base::Result<std::vector<world::DecodedModel>> read_redwoods(std::span<const std::uint8_t> records,
                                                             std::span<const std::uint64_t> piece_table,
                                                             std::span<const std::uint8_t> bark,
                                                             std::span<const std::uint8_t> foliage);

// The trees of the packed asset; a broken asset stops the program with
// "invalid embedded asset".
std::vector<world::DecodedModel> load_redwoods_asset();

}  // namespace dunevar::redwoods
