#pragma once
// The Windows command line of a program and its arguments: one text the
// started program splits again (CommandLineToArgvW, the C run-time).

#include <filesystem>
#include <span>
#include <string>

namespace platform::win32 {

// Each argument quoted only where it needs it, so that it comes back
// unchanged: blanks, tabs and quotes are enclosed, and backslashes are doubled
// only where they stand before a quote.
std::wstring command_line(const std::filesystem::path& program, std::span<const std::string> args);

// UTF-16 form of UTF-8 text, without the terminating zero.
std::wstring widen(std::string_view text);

}  // namespace platform::win32
