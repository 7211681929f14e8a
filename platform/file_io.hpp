#pragma once
// Plain file reading and writing with the operating system's errors, for
// files whose content must reach the disk (downloads, staged executables,
// job files).

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.hpp"

namespace platform {

class InputFile {
public:
    static base::Result<InputFile> open(const std::filesystem::path& path);

    InputFile(InputFile&& o) noexcept : handle_(o.handle_) { o.handle_ = invalid; }
    InputFile& operator=(InputFile&& o) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Length of the open file in bytes.
    base::Result<std::uint64_t> size() const;
    // Reads up to out.size() bytes; 0 only at the end of the file.
    base::Result<std::size_t> read(std::span<std::uint8_t> out);

private:
    static constexpr std::intptr_t invalid = -1;
    explicit InputFile(std::intptr_t h) : handle_(h) {}
    std::intptr_t handle_ = invalid;  // file descriptor or HANDLE
};

class OutputFile {
public:
    enum class Mode {
        CreateOrTruncate,  // a new file, or an existing regular file emptied
        CreateNew,         // fails when anything, even a dangling link, has the name
        Existing,          // an existing file, opened for writing without truncation
        Append,            // created when missing; every write goes to the end
    };
    // Never writes through a symbolic link: a link at `path` makes the open
    // fail, so a planted link cannot redirect the write elsewhere.
    static base::Result<OutputFile> open(const std::filesystem::path& path, Mode mode);

    OutputFile(OutputFile&& o) noexcept : handle_(o.handle_) { o.handle_ = invalid; }
    OutputFile& operator=(OutputFile&& o) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    base::Status write_all(std::span<const std::uint8_t> bytes);
    // Flushes the file's data to the disk.
    base::Status sync();
    // Closes now and reports a failure of the close itself.
    base::Status close();

private:
    static constexpr std::intptr_t invalid = -1;
    explicit OutputFile(std::intptr_t h) : handle_(h) {}
    std::intptr_t handle_ = invalid;  // file descriptor or HANDLE
};

// Creates or replaces `path` with `bytes`. A symbolic link at `path` is
// replaced, never followed.
base::Status replace_file_contents(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace platform
