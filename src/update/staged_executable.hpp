#pragma once
// The check of one downloaded or copied executable against its manifest
// entry: exact length, SHA-256 digest, and the Windows executable signature.

#include <filesystem>

#include "base/result.hpp"
#include "update/manifest.hpp"

namespace dunevar::update {

// Errors: "update size mismatch", "update checksum mismatch", "update is not
// a Windows executable", the digest text's own errors, and the operating
// system's errors of opening and reading, without context.
base::Status verify_staged_executable(const std::filesystem::path& path, const Asset& asset);

}  // namespace dunevar::update
