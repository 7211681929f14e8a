#pragma once
// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes the bytes to a file in the folder and returns its path.
    std::filesystem::path write(std::string_view name, std::span<const std::uint8_t> bytes) const;

private:
    std::filesystem::path path_;
};

}  // namespace support
