/*
 * Encodes textures as PNG and writes a list of them into one folder, finishing each encoding
 * before its file is touched.
 */
#include "export/png_writer.hpp"

#include <fmt/format.h>

#include "base/png.hpp"
#include "platform/file_io.hpp"

namespace dunevar::exports {

base::Result<std::vector<std::uint8_t>> encode_png(const rom::DecodedTexture& texture) {
    constexpr int best_compression = 9;
    return base::encode_png_rgba8(texture.width, texture.height, texture.pixels, best_compression);
}

base::Status export_texture_png(const std::filesystem::path& folder, std::string_view prefix,
                                std::span<const rom::DecodedTexture> textures) {
    for (std::size_t i = 0; i < textures.size(); ++i) {
        TRY_ASSIGN(const std::vector<std::uint8_t> file, encode_png(textures[i]));
        // The number is padded to two digits but not cut: tex07.png, later tex100.png. The OBJ
        // material names use the same format, so both must change together.
        TRY_STATUS(platform::replace_file_atomically(folder / fmt::format("{}{:02}.png", prefix, i), file));
    }
    return base::ok();
}

}  // namespace dunevar::exports
