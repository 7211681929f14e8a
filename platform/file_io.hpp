#pragma once
// Plain file reading and writing with the operating system's errors, for
// files whose content must reach the disk (downloads, staged executables,
// job files) and for the files of the settings folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace platform {

namespace detail {
// Owns one open file descriptor or HANDLE and closes it when dropped.
class FileHandle {
public:
    static constexpr std::intptr_t invalid = -1;
    FileHandle() = default;
    explicit FileHandle(std::intptr_t h) : h_(h) {}
    FileHandle(FileHandle&& o) noexcept : h_(std::exchange(o.h_, invalid)) {}
    FileHandle& operator=(FileHandle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, invalid);
        }
        return *this;
    }
    ~FileHandle() { reset(); }
    std::intptr_t get() const { return h_; }
    std::intptr_t release() { return std::exchange(h_, invalid); }
    void reset();

private:
    std::intptr_t h_ = invalid;
};
}  // namespace detail

class InputFile {
public:
    // Only a regular file opens: a FIFO, device or folder is refused with
    // "{path} is not a regular file", and opening never waits for a writer.
    static base::Result<InputFile> open(const std::filesystem::path& path);


    // Length of the open file in bytes.
    base::Result<std::uint64_t> size() const;
    // Reads up to out.size() bytes; 0 only at the end of the file.
    base::Result<std::size_t> read(std::span<std::uint8_t> out);
    // Everything from the current position to the end, but at most `limit`
    // bytes: a caller that must refuse larger files passes its limit + 1.
    // Running out of memory is an error, not an abort.
    base::Result<std::vector<std::uint8_t>> read_to_end(std::uint64_t limit);

private:
    explicit InputFile(std::intptr_t h) : file_(h) {}
    detail::FileHandle file_;
};

class OutputFile {
public:
    enum class Mode {
        CreateOrTruncate,  // a new file, or an existing regular file emptied
        CreateNew,         // fails when anything, even a dangling link, has the name
        Existing,          // an existing file, opened for writing without truncation
        Append,            // created when missing; every write goes to the end
        AppendExisting,    // as Append, but a missing file is an error, never created
    };
    // Never writes through a symbolic link: a link at `path` makes the open
    // fail, so a planted link cannot redirect the write elsewhere. Anything
    // but a regular file is refused as by InputFile::open; a FIFO fails at
    // once rather than waiting for a reader.
    static base::Result<OutputFile> open(const std::filesystem::path& path, Mode mode);


    base::Status write_all(std::span<const std::uint8_t> bytes);
    // Flushes the file's data to the disk.
    base::Status sync();
    // Closes now and reports a failure of the close itself.
    base::Status close();

private:
    explicit OutputFile(std::intptr_t h) : file_(h) {}
    detail::FileHandle file_;
};

// Creates or replaces `path` with `bytes`. A symbolic link at `path` is
// replaced, never followed.
base::Status replace_file_contents(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
base::Status replace_file_contents(const std::filesystem::path& path, std::string_view text);

// Writes `bytes` to `staging`, flushes them to the disk and renames that file
// over `path`: `path` holds either its old content or the whole new one, also
// after the process is killed or the machine stops. A symbolic link at either
// name is replaced, never followed. On an error `path` is left as it was and
// `staging` may remain.
base::Status replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& staging,
                                  std::span<const std::uint8_t> bytes);

// Writes `bytes` to "{name}.part" beside `path` and renames it over `path`,
// so an interrupted write never leaves a truncated file under the final
// name. The part file is removed when the write fails.
base::Status replace_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// The same for content too large to hold at once: `write` writes it into the
// open part file, and its error fails the whole as a failed write does.
base::Status replace_file_atomically(const std::filesystem::path& path,
                                     const std::function<base::Status(OutputFile& file)>& write);

}  // namespace platform
