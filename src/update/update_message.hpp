#pragma once
// What the updater's worker tells whoever started it.

#include <string>
#include <variant>

namespace dunevar::update {

struct StatusMessage {
    std::string text;  // progress text
};
struct UpToDate {};
struct Ready {
    std::string job_path;  // the staged job.json
};
struct Failed {
    std::string text;  // the error's short form
};

using UpdateMessage = std::variant<StatusMessage, UpToDate, Ready, Failed>;

}  // namespace dunevar::update
