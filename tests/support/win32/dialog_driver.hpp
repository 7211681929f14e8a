#pragma once
// Answers the system's open-file dialog from another thread, as a person
// would: waits for the dialog with the given title, notes the file types it
// offers, then types a path into its file name box and confirms, or cancels.
// Windows test code.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace support {

class DialogDriver {
public:
    // No path: the dialog is cancelled.
    DialogDriver(std::string title, std::optional<std::filesystem::path> answer);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Call once the dialog call has returned: stops waiting for a dialog
    // that never came (Wine shows none without a display).
    void finish();
    bool dialog_seen() const { return seen_; }
    // The file types in the dialog's list, and the one selected (UTF-8).
    const std::vector<std::string>& file_types() const { return types_; }
    const std::string& selected_type() const { return selected_; }

private:
    void run(std::string title, std::optional<std::filesystem::path> answer);

    std::atomic<bool> done_{false};
    std::atomic<bool> seen_{false};
    std::vector<std::string> types_;
    std::string selected_;
    std::thread thread_;
};

}  // namespace support
