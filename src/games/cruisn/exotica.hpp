#pragma once
// The Cruis'n Exotica cartridge: its identity and its car file table, read
// once at start into ExoticaData, which the car source and the track builder
// then share read-only for the whole run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "rom/rom_image.hpp"
#include "world/elements.hpp"

namespace dunevar::cruisn {

// SHA-1 of the published USA dump, the only release the tables fit.
inline constexpr std::string_view exotica_sha1 = "428f53a060103fd88ebfbdcc032a99caea901e17";

// 28 entries of three big-endian words: name pointer (N64 virtual address),
// file start and file end (image offsets).
inline constexpr std::size_t exotica_file_table = 0x4EFE0;
inline constexpr std::size_t exotica_file_count = 28;
inline constexpr std::size_t exotica_file_entry_size = 12;

// No file or track block of the cartridge inflates to more; a larger
// declared size marks damaged data and is refused before anything is allocated.
inline constexpr std::uint32_t exotica_max_inflated_size = 0x1000000;

struct ExoticaFile {
    std::string name;   // as stored in the cartridge, not trimmed
    std::string title;  // stored inside the file; empty when the file could not be read
    std::shared_ptr<const world::DecodedModel> model;  // null: unreadable file or no usable model
};

struct ExoticaData {
    rom::RomImage image;
    std::vector<ExoticaFile> files;  // in table order
};

// Refuses any image but the published USA release ("Cruis'n Exotica ROM not
// recognised (SHA-1 {}); the USA release is required"), then reads the table.
base::Result<ExoticaData> open_exotica_rom(rom::RomImage image);

// Reads the file table without asking who made the image. A file that cannot
// be read gets an empty title and no model; only a table that does not lie
// inside the image is an error.
base::Result<ExoticaData> read_exotica_data(rom::RomImage image);

// A file stored as a big-endian u32 (the inflated size, at most
// exotica_max_inflated_size) followed by a raw deflate stream that runs to
// `end`. A shorter output is accepted; nothing when the range is empty or
// outside the image, the declared size is too large, or the stream does not
// inflate within it.
std::optional<std::vector<std::uint8_t>> inflate_exotica_file(std::span<const std::uint8_t> image, std::uint32_t start,
                                                               std::uint32_t end);

// The title text at the offset held in the file's word at 8: up to the first
// NUL, at most 32 bytes, with broken UTF-8 replaced and white space trimmed.
std::string read_block_title(std::span<const std::uint8_t> file);

// "Exotica deflate: {}" around the inflater's description.
base::Error exotica_deflate_error(std::string_view inflater_text);

// The car model of an inflated file: model 1, else model 0; null when neither
// decodes.
std::shared_ptr<const world::DecodedModel> decode_car_model(std::span<const std::uint8_t> file);

}  // namespace dunevar::cruisn
