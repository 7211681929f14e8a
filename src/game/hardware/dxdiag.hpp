#pragma once
// The system's DirectX diagnostic tool: run it into "graphics-diagnostic.txt"
// in the settings folder, read what it wrote, and pick the lines that
// describe the display devices.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dunevar::game::hardware {

inline constexpr std::string_view hardware_log_target = "dunevar::game::hardware";
inline constexpr std::string_view windows_hardware_log_target = "dunevar::game::hardware::windows";
inline constexpr std::string_view dxdiag_report_name = "graphics-diagnostic.txt";

struct DxdiagLimits {
    std::chrono::milliseconds deadline{45'000};  // the tool is terminated after this
    std::chrono::milliseconds poll{200};         // between "has it ended" queries
};

// The report text, or the error that ended the run ("Windows SystemRoot is
// missing", "dxdiag exited with exit code: 1", a timeout, a system error).
base::Result<std::string> run_dxdiag_report(const DxdiagLimits& limits = {});

// SystemRoot joined with "System32/dxdiag.exe": a backslash goes between the
// two unless the root already ends in a separator.
std::filesystem::path dxdiag_program_path(std::string_view system_root);

// The report file's text: UTF-16 little-endian after an FF FE mark (an odd
// last byte dropped), else UTF-8; ill-formed sequences become U+FFFD.
std::string decode_dxdiag_report(std::span<const std::uint8_t> bytes);

// "key: value" lines of the display sections, one key list each.
std::string summarize_dxdiag_details(std::string_view report);
std::string summarize_dxdiag_brief(std::string_view report);

}  // namespace dunevar::game::hardware
