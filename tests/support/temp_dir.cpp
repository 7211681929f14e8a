/*
 * Creates a uniquely named folder, fills it on request and deletes it at the end of the object's
 * life.
 */
#include "support/temp_dir.hpp"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace support {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = base / ("dunevar-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        // Returns false if the name is already taken, which leads to another try with a new name;
        // other failures throw.
        if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::span<const std::uint8_t> bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

}  // namespace support
