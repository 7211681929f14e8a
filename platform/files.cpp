/*
 * Wraps file system and stdio calls so that failures come back as base errors carrying the
 * system's text and code.
 */
#include "platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/file_io.hpp"

namespace platform {
namespace {

std::error_code last_errno() { return {errno, std::generic_category()}; }

}  // namespace

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    // Widens char by char, which suits the plain ASCII of mode strings.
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
    // The char8_t type is what makes path read the text as UTF-8 on every platform.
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
    TRY_ASSIGN(InputFile file, InputFile::open(path));
    return file.read_to_end(std::numeric_limits<std::uint64_t>::max());
}

base::Status write_file(const std::filesystem::path& path, std::string_view text) {
    // Cleared so that a failure that sets no errno does not report a stale one.
    errno = 0;
    std::FILE* f = open_file(path, "wb");
    if (!f) return io_error(last_errno());
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Taken before fclose, which may overwrite errno.
    const auto write_ec = last_errno();
    // fclose writes out what stdio still buffers, so a full disk may show up only here. It runs
    // after a failed write too, so the stream is not leaked.
    const bool closed = std::fclose(f) == 0;
    if (!written) return io_error(write_ec);
    if (!closed) return io_error(last_errno());
    return base::ok();
}

}  // namespace platform
