/*
 * Opens regular files and moves bytes through their descriptors. Both open functions use
 * O_NONBLOCK so that the open itself cannot hang, hand the descriptor to its owning object, then
 * let regular_blocking refuse other file types and restore blocking mode. A read may come back
 * short, while write_all loops until the span is used up. Opens, reads and writes interrupted by a
 * signal are tried again.
 */
#include "platform/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace platform {

void detail::FileHandle::reset() {
    // std::exchange marks the handle invalid as it is closed, so a second reset cannot close a
    // descriptor number that has since been reused.
    if (h_ != invalid) ::close(static_cast<int>(std::exchange(h_, invalid)));
}

namespace {

// Refuses a descriptor opened with O_NONBLOCK on anything but a regular file,
// then makes its reads and writes blocking again.
base::Status regular_blocking(int fd, const std::filesystem::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_os_error();
    if (!S_ISREG(st.st_mode)) return base::fail("{} is not a regular file", path_text(path));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return last_os_error();
    return base::ok();
}

}  // namespace

base::Result<InputFile> InputFile::open(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a FIFO waits until someone opens it for writing.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_os_error();
    // The object takes the descriptor before the check, because TRY_STATUS may leave the function
    // early.
    InputFile file(fd);
    TRY_STATUS(regular_blocking(fd, path));
    return file;
}

base::Result<std::uint64_t> InputFile::size() const {
    struct stat st {};
    if (::fstat(static_cast<int>(file_.get()), &st) != 0) return last_os_error();
    return static_cast<std::uint64_t>(st.st_size);
}

// May deliver fewer bytes than the span holds; 0 for a non-empty span means end of file.
base::Result<std::size_t> InputFile::read(std::span<std::uint8_t> out) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(file_.get()), out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return last_os_error();
    }
}

base::Result<OutputFile> OutputFile::open(const std::filesystem::path& path, Mode mode) {
    // O_NONBLOCK: a FIFO at the name fails at once instead of waiting for a reader.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
        case Mode::CreateOrTruncate: flags |= O_CREAT | O_TRUNC; break;
        // O_EXCL makes the open fail if the name is already taken, even by a symbolic link.
        case Mode::CreateNew: flags |= O_CREAT | O_EXCL; break;
        case Mode::Existing: break;
        case Mode::Append: flags |= O_CREAT | O_APPEND; break;
        case Mode::AppendExisting: flags |= O_APPEND; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_os_error();
    OutputFile file(fd);
    TRY_STATUS(regular_blocking(fd, path));
    return file;
}

base::Status OutputFile::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(file_.get()), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        // A write may accept only part: of 100 bytes with 60 written, the last 40 go into the next
        // pass.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return base::ok();
}

base::Status OutputFile::sync() {
    if (::fsync(static_cast<int>(file_.get())) != 0) return last_os_error();
    return base::ok();
}

base::Status OutputFile::close() {
    if (file_.get() == detail::FileHandle::invalid) return base::ok();
    // Ownership is given up first, so a failed close is not repeated on the same number.
    const int fd = static_cast<int>(file_.release());
    // The descriptor is released even when close reports an error.
    if (::close(fd) != 0 && errno != EINTR) return last_os_error();
    return base::ok();
}

}  // namespace platform
