#include "platform/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.hpp"

namespace platform {

void detail::FileHandle::reset() {
    if (h_ != invalid) ::close(static_cast<int>(std::exchange(h_, invalid)));
}

base::Result<InputFile> InputFile::open(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_os_error();
    return InputFile(fd);
}

base::Result<std::uint64_t> InputFile::size() const {
    struct stat st {};
    if (::fstat(static_cast<int>(file_.get()), &st) != 0) return last_os_error();
    return static_cast<std::uint64_t>(st.st_size);
}

base::Result<std::size_t> InputFile::read(std::span<std::uint8_t> out) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(file_.get()), out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return last_os_error();
    }
}

base::Result<OutputFile> OutputFile::open(const std::filesystem::path& path, Mode mode) {
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
    switch (mode) {
        case Mode::CreateOrTruncate: flags |= O_CREAT | O_TRUNC; break;
        case Mode::CreateNew: flags |= O_CREAT | O_EXCL; break;
        case Mode::Existing: break;
        case Mode::Append: flags |= O_CREAT | O_APPEND; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_os_error();
    return OutputFile(fd);
}

base::Status OutputFile::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(file_.get()), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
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
    const int fd = static_cast<int>(file_.release());
    // The descriptor is released even when close reports an error.
    if (::close(fd) != 0 && errno != EINTR) return last_os_error();
    return base::ok();
}

}  // namespace platform
