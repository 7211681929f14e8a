#pragma once
// The job file "job.json" that a staged update leaves for the applier: who
// staged it, what to restart, where the files are, and the manifest bytes
// that cover them.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace dunevar::update {

struct Job {
    std::uint32_t parent_pid = 0;        // the staging process; the applier waits for it
    std::filesystem::path current;       // the running executable
    std::filesystem::path working_dir;   // the staging process's working folder
    std::vector<std::string> args;       // its arguments after the program, "--no-update-once" left out
    std::filesystem::path staging;       // the staging folder
    std::vector<std::uint8_t> manifest;  // the signed manifest, byte for byte
};

// Compact JSON (no blanks), keys in field order, the manifest as an array of
// numbers. A path that is not valid Unicode fails with "path contains invalid
// UTF-8 characters".
base::Result<std::string> serialize_job(const Job& job);

// Reads a job file's text (object or array form, unknown keys ignored). An
// array longer than a manifest can be fails with "release manifest is too
// large", and a text of more values than a job can hold with "update job
// file is too large", both while the text is read.
base::Result<Job> read_job(std::string_view text);

// True for an argument that the restarted game must not receive again.
bool skip_no_update_once(std::string_view arg);

// The process arguments without the program (the first) and without every
// argument equal to "--no-update-once".
std::vector<std::string> collect_forwarded_args(std::span<const std::string> process_args);

}  // namespace dunevar::update
