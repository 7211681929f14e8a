#pragma once
// Exported textures as PNG files: the one PNG encoder of base/png at its
// best compression, one file per texture named by a prefix and the index.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "rom/texture.hpp"

namespace dunevar::exports {

// The bytes of the texture's PNG file; a texture whose pixels are not width x
// height x 4 bytes, or with no width or height, is refused.
base::Result<std::vector<std::uint8_t>> encode_png(const rom::DecodedTexture& texture);

// Writes texture i as "{prefix}{i:02}.png" in the existing folder, in list
// order; the first failure ends the call, files written before it stay.
base::Status export_texture_png(const std::filesystem::path& folder, std::string_view prefix,
                                std::span<const rom::DecodedTexture> textures);

}  // namespace dunevar::exports
