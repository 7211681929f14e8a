/*
 * Shows the system's dialog for opening one existing file and returns the chosen path. Title and
 * filters are converted to UTF-16 first and stay in local vectors, because the dialog structure
 * holds only pointers to them.
 */
#include <windows.h>
#include <commdlg.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/file_dialog.hpp"
#include "platform/wide_text.hpp"

namespace platform {
namespace {

constexpr DWORD file_buffer_units = 32768;

// Name and pattern pairs, each NUL-terminated, ended by one more NUL.
std::vector<wchar_t> filter_list(std::span<const FileFilter> filters) {
    // The filter "Maps", "*.map" becomes Maps, NUL, *.map, NUL, NUL; to_wide_nul already supplies
    // the NUL after each part.
    std::vector<wchar_t> out;
    for (const FileFilter& f : filters) {
        for (std::string_view part : {f.name, f.patterns}) {
            const auto wide = to_wide_nul(part);
            out.insert(out.end(), wide.begin(), wide.end());
        }
    }
    out.push_back(0);
    return out;
}

}  // namespace

base::Result<std::optional<std::filesystem::path>> pick_open_file(std::string_view title,
                                                                  std::span<const FileFilter> filters) {
    const auto caption = to_wide_nul(title);
    const auto filter = filter_list(filters);
    // The zeros matter: the dialog would take text found here as the name to start with.
    std::vector<wchar_t> file(file_buffer_units, 0);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = nullptr;
    ofn.lpstrFilter = filter.data();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = file_buffer_units;
    ofn.lpstrTitle = reinterpret_cast<LPCWSTR>(caption.data());
    // The working directory stays where it was.
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // A cancelled dialog comes back as zero, which is a success holding no path.
    if (!GetOpenFileNameW(&ofn)) return std::optional<std::filesystem::path>();

    const std::size_t length = wcsnlen(file.data(), file.size());
    return std::optional<std::filesystem::path>(std::filesystem::path(std::wstring(file.data(), length)));
}

}  // namespace platform
