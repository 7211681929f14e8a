/*
 * Implements whole-file reading and writing on Win32 handles, which the file objects keep as plain
 * integers. Opening refuses anything that is not a disk file, and OutputFile also refuses a link
 * at the name. Reads and writes go through in pieces, since one system call takes a 32-bit length.
 */
#include <windows.h>

#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace platform {
namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t from_handle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// Pipes, consoles and other devices are not files to read or write whole.
base::Status regular(HANDLE h, const std::filesystem::path& path) {
    if (GetFileType(h) != FILE_TYPE_DISK) return base::fail("{} is not a regular file", path_text(path));
    return base::ok();
}

}  // namespace

void detail::FileHandle::reset() {
    // The member is set to invalid before the handle is closed, so a second reset does nothing.
    if (h_ != invalid) CloseHandle(as_handle(std::exchange(h_, invalid)));
}

base::Result<InputFile> InputFile::open(const std::filesystem::path& path) {
    // While the file is open others may read, rename or delete it, but not open it for writing.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_os_error();
    // The object takes the handle before the check, so the early return needs no CloseHandle of
    // its own.
    InputFile file(from_handle(h));
    TRY_STATUS(regular(h, path));
    return file;
}

base::Result<std::uint64_t> InputFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(as_handle(file_.get()), &size)) return last_os_error();
    return static_cast<std::uint64_t>(size.QuadPart);
}

base::Result<std::size_t> InputFile::read(std::span<std::uint8_t> out) {
    // One call asks for at most 1 GiB and may return less than the span holds; zero bytes for a
    // non-empty span means the end of the file.
    const DWORD want = out.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(out.size());
    DWORD got = 0;
    if (!ReadFile(as_handle(file_.get()), out.data(), want, &got, nullptr)) return last_os_error();
    return static_cast<std::size_t>(got);
}

base::Result<OutputFile> OutputFile::open(const std::filesystem::path& path, Mode mode) {
    // A reparse point (symbolic link or junction) at the name is refused
    // rather than written through.
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The attribute query succeeded, so an error code is set by hand for last_os_error to pick
        // up.
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return last_os_error();
    }
    DWORD disposition = CREATE_ALWAYS;
    DWORD access = GENERIC_WRITE;
    if (mode == Mode::CreateNew) disposition = CREATE_NEW;
    if (mode == Mode::Existing) disposition = OPEN_EXISTING;
    if (mode == Mode::Append || mode == Mode::AppendExisting) {
        disposition = mode == Mode::Append ? OPEN_ALWAYS : OPEN_EXISTING;
        // With append access alone, and no general write access, the system puts each write at the
        // end of the file.
        access = FILE_APPEND_DATA;
    }
    // Others may read the file meanwhile but not open it for writing. The reparse flag opens a
    // link itself, not its target, should one appear after the check above.
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_os_error();
    OutputFile file(from_handle(h));
    TRY_STATUS(regular(h, path));
    return file;
}

base::Status OutputFile::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const DWORD want = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD wrote = 0;
        if (!WriteFile(as_handle(file_.get()), bytes.data(), want, &wrote, nullptr)) return last_os_error();
        // Goes on after the bytes actually written; 3 GiB takes at least three rounds, and an
        // empty span none.
        bytes = bytes.subspan(wrote);
    }
    return base::ok();
}

base::Status OutputFile::sync() {
    if (!FlushFileBuffers(as_handle(file_.get()))) return last_os_error();
    return base::ok();
}

base::Status OutputFile::close() {
    if (file_.get() == detail::FileHandle::invalid) return base::ok();
    // The object gives up the handle first, so it is not closed a second time even when
    // CloseHandle fails.
    HANDLE h = as_handle(file_.release());
    if (!CloseHandle(h)) return last_os_error();
    return base::ok();
}

}  // namespace platform
