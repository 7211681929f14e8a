#include "platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>

namespace platform {
namespace {

std::error_code last_errno() { return {errno, std::generic_category()}; }

}  // namespace

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return {utf8.begin(), utf8.end()};
}

std::filesystem::path path_from_text(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

base::Error io_error(const std::error_code& ec) { return base::fail("{} (os error {})", ec.message(), ec.value()); }

base::Status create_folder_all(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return io_error(ec);
    return base::ok();
}

base::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t expected = std::filesystem::file_size(path, ec);
    if (ec) return io_error(ec);

    std::vector<std::uint8_t> data;
    try {
        errno = 0;
        std::ifstream in(path, std::ios::binary);
        if (!in) return io_error(errno != 0 ? last_errno() : std::make_error_code(std::errc::io_error));
        // One buffer of the file's size; a file that changes meanwhile is read as it now is.
        data.resize(static_cast<std::size_t>(expected));
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        std::size_t got = static_cast<std::size_t>(in.gcount());
        while (in && got == data.size()) {
            data.resize(data.size() + 65536);
            in.read(reinterpret_cast<char*>(data.data() + got), 65536);
            got += static_cast<std::size_t>(in.gcount());
        }
        if (in.bad()) return io_error(errno != 0 ? last_errno() : std::make_error_code(std::errc::io_error));
        data.resize(got);
    } catch (const std::bad_alloc&) {
        return base::fail("not enough memory for {} bytes", expected);
    } catch (const std::length_error&) {
        return base::fail("not enough memory for {} bytes", expected);
    }
    return data;
}

base::Status write_file(const std::filesystem::path& path, std::string_view text) {
    errno = 0;
    std::FILE* f = open_file(path, "wb");
    if (!f) return io_error(last_errno());
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const auto write_ec = last_errno();
    const bool closed = std::fclose(f) == 0;
    if (!written) return io_error(write_ec);
    if (!closed) return io_error(last_errno());
    return base::ok();
}

}  // namespace platform
