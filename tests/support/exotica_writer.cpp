#include "support/exotica_writer.hpp"

#include <algorithm>

namespace support {

std::size_t write_exotica_table(ImageBuilder& b, std::span<const ExoticaEntry> entries, std::size_t data_at) {
    b.pad_to(exotica_table_offset + 28 * 12);
    std::size_t at = data_at;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ExoticaEntry& e = entries[i];
        const std::size_t name_at = at;
        b.text(name_at, e.name).u8(name_at + e.name.size(), 0);
        const std::size_t start = name_at + e.name.size() + 1;
        const std::size_t end = b.deflate_block(start, e.file);
        b.u32s(exotica_table_offset + 12 * i, {static_cast<std::uint32_t>(name_at + n64_virtual_base),
                                               static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
        at = end;
    }
    return at;
}

std::vector<std::uint8_t> exotica_title_file(std::string_view title, bool nul) {
    std::vector<std::uint8_t> file(12 + title.size() + (nul ? 1 : 0), 0);
    file[11] = 12;
    std::copy(title.begin(), title.end(), file.begin() + 12);
    return file;
}

}  // namespace support
