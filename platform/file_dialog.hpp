#pragma once
// The system's dialog for choosing one existing file to open.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace platform {

struct FileFilter {
    std::string_view name;      // shown to the user
    std::string_view patterns;  // "*.z64;*.v64"; "*.*" stands for every file
};

// Blocks until the dialog closes; the first filter is selected. The chosen
// path, or nothing when the user cancelled or the dialog failed. An error
// only where no dialog can be shown at all (no display, no file chooser
// installed); its text says which.
base::Result<std::optional<std::filesystem::path>> pick_open_file(std::string_view title,
                                                                  std::span<const FileFilter> filters);

}  // namespace platform
