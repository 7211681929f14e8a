#pragma once
// Whole-file writes and folder creation with the system's error text.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <cstdint>

#include "base/result.hpp"

namespace platform {

// "No such file or directory (os error 2)": the system's text and its code.
base::Error io_error(const std::error_code& ec);

// The path as UTF-8 text, for messages and logs, and back. Plain
// std::string conversions would use the ANSI code page on Windows.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view utf8);

// std::fopen for a path of any characters (the wide form on Windows).
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Creates the folder and every missing parent; an existing folder is fine.
base::Status create_folder_all(const std::filesystem::path& folder);

// Reads the whole of a regular file; anything else is refused as
// InputFile::open does. Running out of memory for a huge file is an error,
// not an abort.
base::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes the text.
base::Status write_file(const std::filesystem::path& path, std::string_view text);

}  // namespace platform
