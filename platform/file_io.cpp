#include "platform/file_io.hpp"

#include <system_error>

#include "platform/files.hpp"

namespace platform {

base::Status replace_file_contents(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        std::filesystem::remove(path, ec);
        if (ec) return io_error(ec);
    }
    TRY_ASSIGN(OutputFile file, OutputFile::open(path, OutputFile::Mode::CreateOrTruncate));
    TRY_STATUS(file.write_all(bytes));
    return file.close();
}

base::Status replace_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::path part = path;
    part += ".part";
    base::Status written = replace_file_contents(part, bytes);
    std::error_code ec;
    if (written.ok()) {
        std::filesystem::rename(part, path, ec);
        if (!ec) return base::ok();
        written = io_error(ec);
    }
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return written;
}

}  // namespace platform
