#pragma once
// Cruis'n Exotica file tables for synthetic images: names, deflate blocks and
// the 28-entry table that points at them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/image_builder.hpp"

namespace support {

inline constexpr std::size_t exotica_table_offset = 0x4EFE0;
inline constexpr std::uint32_t n64_virtual_base = 0x7FFFF400;

struct ExoticaEntry {
    std::string name;                // stored NUL-terminated
    std::vector<std::uint8_t> file;  // inflated content, stored as u32 size + raw deflate
};

// The table with `entries` first; the rest of the 28 rows stay zero (an
// empty range and a name pointer below the image). Names and blocks go from
// `data_at` on; returns the offset past them.
std::size_t write_exotica_table(ImageBuilder& b, std::span<const ExoticaEntry> entries,
                                std::size_t data_at = 0x50000);

// A file holding only its title: words 0 and 4 (the model headers) zero, the
// word at 8 pointing at the text at 12, stored with a NUL unless `nul` is false.
std::vector<std::uint8_t> exotica_title_file(std::string_view title, bool nul = true);

}  // namespace support
