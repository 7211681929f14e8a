#include "rom/rom_image.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

#include "rom/sha1.hpp"

namespace dunevar::rom {
namespace {

std::string os_error_text(const std::error_code& ec) {
    return fmt::format("{} (os error {})", ec.message(), ec.value());
}

base::Error last_os_error() {
    const int code = errno != 0 ? errno : EIO;
    return base::Error(os_error_text(std::error_code(code, std::generic_category())));
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

base::Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t expected = std::filesystem::file_size(path, ec);
    if (ec) return base::Error(os_error_text(ec));

    std::vector<std::uint8_t> data;
    try {
        errno = 0;
        std::ifstream in(path, std::ios::binary);
        if (!in) return last_os_error();
        // One buffer of the file's size; a file that changes meanwhile is read as it now is.
        data.resize(static_cast<std::size_t>(expected));
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        std::size_t got = static_cast<std::size_t>(in.gcount());
        while (in && got == data.size()) {
            data.resize(data.size() + 65536);
            in.read(reinterpret_cast<char*>(data.data() + got), 65536);
            got += static_cast<std::size_t>(in.gcount());
        }
        if (in.bad()) return last_os_error();
        data.resize(got);
    } catch (const std::bad_alloc&) {
        return base::fail("not enough memory for {} bytes", expected);
    } catch (const std::length_error&) {
        return base::fail("not enough memory for {} bytes", expected);
    }
    return data;
}

void swap_16bit_units(std::span<std::uint8_t> data) {
    const std::size_t units = data.size() / 2;
    std::uint8_t* p = data.data();
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint8_t a = p[2 * i];
        p[2 * i] = p[2 * i + 1];
        p[2 * i + 1] = a;
    }
}

void reverse_32bit_units(std::span<std::uint8_t> data) {
    const std::size_t units = data.size() / 4;
    std::uint8_t* p = data.data();
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t w;
        std::memcpy(&w, p + 4 * i, 4);
        w = w >> 24 | (w >> 8 & 0xFF00u) | (w << 8 & 0xFF0000u) | w << 24;
        std::memcpy(p + 4 * i, &w, 4);
    }
}

}  // namespace

base::Result<RomImage> rom_image_from_bytes(std::vector<std::uint8_t> data) {
    if (data.size() < min_rom_size) return base::fail("file is too small to be an N64 ROM");
    const std::uint32_t first = read_be_u32(data, 0);
    switch (first) {
        case 0x80371240u:
            break;
        case 0x37804012u:
            swap_16bit_units(data);
            break;
        case 0x40123780u:
            reverse_32bit_units(data);
            break;
        default:
            return base::fail("file is not an N64 ROM (unknown header)");
    }
    TRY_ASSIGN(const Sha1Digest digest, sha1_digest(data));
    RomImage image;
    image.sha1 = sha1_hex(digest);
    image.data = std::move(data);
    return image;
}

base::Result<RomImage> load_rom_image(const std::filesystem::path& path) {
    const std::string shown = path_text(path);
    auto bytes = read_whole_file(path);
    if (!bytes) return std::move(bytes).context("reading {}", shown).take_error();
    return rom_image_from_bytes(std::move(bytes).value()).context("loading {}", shown);
}

}  // namespace dunevar::rom
