/*
 * Reads an open file into memory up to a limit, and replaces files either directly or through a
 * staging file. Every replacement opens its target through open_replacing, which clears a symbolic
 * link out of the way. The staged forms share write_then_rename, which touches the final name
 * last, while the direct form writes under the final name from the start.
 */
#include "platform/file_io.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/files.hpp"

namespace platform {
namespace {

constexpr std::size_t read_block = 65536;

}  // namespace

base::Result<std::vector<std::uint8_t>> InputFile::read_to_end(std::uint64_t limit) {
    TRY_ASSIGN(const std::uint64_t expected, size());
    std::vector<std::uint8_t> data;
    try {
        // One buffer of the file's size; a file that changes meanwhile is read as it now is.
        data.resize(static_cast<std::size_t>(std::min(expected, limit)));
        std::size_t got = 0;
        for (;;) {
            // A full buffer does not prove the end of the file, so it grows by up to a block and
            // reads again until read gives 0. With a size of 10 and a limit of 100 it goes from 10
            // to 100 bytes, then back to 10. Growing first also keeps an empty span from read,
            // whose 0 would pass for the end.
            if (got == data.size()) {
                if (got >= limit) break;
                data.resize(got + static_cast<std::size_t>(std::min<std::uint64_t>(read_block, limit - got)));
            }
            TRY_ASSIGN(const std::size_t n, read(std::span(data).subspan(got)));
            if (n == 0) break;
            got += n;
        }
        data.resize(got);
    } catch (const std::bad_alloc&) {
        return base::fail("not enough memory for {} bytes", expected);
    } catch (const std::length_error&) {
        // resize throws this instead of bad_alloc when the size is beyond what a vector can ever
        // hold.
        return base::fail("not enough memory for {} bytes", expected);
    }
    return data;
}

namespace {

// A file created afresh or emptied; a symbolic link at the name is removed
// first, never followed.
base::Result<OutputFile> open_replacing(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, where status would follow it. A missing path is
    // simply not a link, so ec is not checked here.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        std::filesystem::remove(path, ec);
        if (ec) return io_error(ec);
    }
    return OutputFile::open(path, OutputFile::Mode::CreateOrTruncate);
}

using Writer = std::function<base::Status(OutputFile& file)>;

// The lambda holds only the span, so the caller's bytes must outlive the Writer.
Writer writing(std::span<const std::uint8_t> bytes) {
    return [bytes](OutputFile& file) { return file.write_all(bytes); };
}

// Writes the content under `staging` and renames that file over `path`; with
// `flush` the data is on the disk before the name points at it.
base::Status write_then_rename(const std::filesystem::path& path, const std::filesystem::path& staging,
                               const Writer& write, bool flush) {
    TRY_ASSIGN(OutputFile file, open_replacing(staging));
    TRY_STATUS(write(file));
    if (flush) TRY_STATUS(file.sync());
    // Closing comes before the rename so that an error reported only by the close still leaves the
    // old file under the final name.
    TRY_STATUS(file.close());
    std::error_code ec;
    std::filesystem::rename(staging, path, ec);
    if (ec) return io_error(ec);
    return base::ok();
}

}  // namespace

base::Status replace_file_contents(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    TRY_ASSIGN(OutputFile file, open_replacing(path));
    TRY_STATUS(file.write_all(bytes));
    return file.close();
}

base::Status replace_file_contents(const std::filesystem::path& path, std::string_view text) {
    return replace_file_contents(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

base::Status replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& staging,
                                  std::span<const std::uint8_t> bytes) {
    return write_then_rename(path, staging, writing(bytes), true);
}

base::Status replace_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    return replace_file_atomically(path, writing(bytes));
}

base::Status replace_file_atomically(const std::filesystem::path& path, const Writer& write) {
    std::filesystem::path part = path;
    // += extends the file name ("a.bin" becomes "a.bin.part"), where /= would name an entry inside
    // it.
    part += ".part";
    const base::Status written = write_then_rename(path, part, write, false);
    if (!written.ok()) {
        // A separate code, so that a failed removal does not hide the write error being returned.
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
    }
    return written;
}

}  // namespace platform
