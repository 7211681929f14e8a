#pragma once
// What tests must know about the system they run on: the operating system's
// error texts and codes, and whether symbolic links can be made.

#include <string>

namespace support {

// The program's text for an operating-system error code: the system's
// message and " (os error N)", e.g. "No such file or directory (os error 2)"
// on Linux.
std::string os_error_text(int code);

// The same for an error that the C++ file system library reports (errno codes).
std::string file_system_error_text(int code);

// A file that does not exist, in a folder that does.
inline constexpr int missing_file_code = 2;  // ENOENT, ERROR_FILE_NOT_FOUND
#ifdef _WIN32
inline constexpr int missing_folder_code = 3;  // ERROR_PATH_NOT_FOUND
inline constexpr int folder_as_file_code = 5;  // ERROR_ACCESS_DENIED
inline constexpr int planted_link_code = 1920;  // ERROR_CANT_ACCESS_FILE
#else
inline constexpr int missing_folder_code = 2;   // ENOENT
inline constexpr int folder_as_file_code = 21;  // EISDIR
inline constexpr int planted_link_code = 40;    // ELOOP
#endif

// Whether this process can create symbolic links (Wine cannot; Windows only
// with the right to). Tests of links skip, saying so, where it cannot.
bool can_create_symlinks();
inline constexpr const char* no_symlinks = "this system cannot create symbolic links (Wine, or Windows without the right)";

}  // namespace support
