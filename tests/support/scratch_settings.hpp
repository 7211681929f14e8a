#pragma once
// The settings folder pointed at a scratch folder, environment overrides and
// whole-file reads, for tests of the process entry and its files.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace support {

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Sets (a value) or removes (nothing) environment variables for the object's
// life; the earlier values come back afterwards.
class EnvOverride {
public:
    EnvOverride(std::vector<std::pair<std::string, std::optional<std::string>>> changes);
    EnvOverride(std::string name, std::optional<std::string> value)
        : EnvOverride(std::vector<std::pair<std::string, std::optional<std::string>>>{{std::move(name), std::move(value)}}) {}
    ~EnvOverride();
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points the settings folder at a fresh scratch folder: XDG_CONFIG_HOME is
// set, LOCALAPPDATA and APPDATA are removed.
class ScratchSettings {
public:
    ScratchSettings();
    // The folder the program resolves (it need not exist yet).
    std::filesystem::path folder() const { return root_.path() / "dunevar"; }
    std::filesystem::path root() const { return root_.path(); }
    std::optional<std::string> read(const std::string& name) const { return read_text_file(folder() / name); }
    // For a child program: the settings folder and home here, and none of
    // the variables of another system or of a display.
    std::vector<std::pair<std::string, std::optional<std::string>>> child_env() const;

private:
    TempDir root_;
    EnvOverride env_;
};

}  // namespace support
