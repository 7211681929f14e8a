/*
 * Runs the Windows DirectX diagnostic tool and reduces its text report to the display lines.
 * run_dxdiag_report deletes the old file, starts the tool, polls it until it exits or the deadline
 * passes, then reads and decodes the new file, which stays in the settings folder. Each failing
 * step ends the run with its error. Both summaries share one template that follows the section
 * headings and keeps the listed keys in report order.
 */
#include "game/hardware/dxdiag.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "engine/log.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/settings.hpp"
#include "platform/wide_text.hpp"

namespace dunevar::game::hardware {
namespace {

// Keep the array size equal to the number of entries: a spare slot would be an empty string and
// would match a line that begins with a colon.
constexpr std::array<std::string_view, 17> detail_keys = {
    "Card name",        "Manufacturer",       "Chip type",     "Device Type",     "Display Memory",
    "Dedicated Memory", "Shared Memory",      "Driver Name",   "Driver Version",  "Driver Date/Size",
    "Driver Model",     "DDI Version",        "Direct3D DDI",  "Feature Levels",  "Device Status",
    "Device Problem Code", "Driver Problem Code",
};
constexpr std::array<std::string_view, 6> brief_keys = {
    "Card name", "Driver Version", "Driver Model", "Feature Levels", "Device Problem Code", "Driver Problem Code",
};
// Headings count only when they fill the whole trimmed line, with the same letter case.
constexpr std::array<std::string_view, 2> opening_headings = {"Render Devices", "Display Devices"};
constexpr std::array<std::string_view, 11> closing_headings = {
    "USB Devices",    "Diagnostics",        "PS/2 Devices",          "DxDiag Notes",
    "Sound Devices",  "System Devices",     "Gameport Devices",      "DirectInput Devices",
    "Sound Capture Devices", "Video Capture Devices", "Disk & DVD/CD-ROM Drives",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// The returned views point into text, which must outlive them. "a\r\nb\n" gives "a" and "b", with
// no empty line after the last break.
std::vector<std::string_view> report_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Keys that repeat, as with several cards, are kept each time, so the output can hold one group of
// lines per device.
template <std::size_t N>
std::string summarize(std::string_view report, const std::array<std::string_view, N>& keys) {
    const std::vector<std::string_view> lines = report_lines(report);
    // A report without a display heading is all display details until a
    // closing heading.
    bool inside = std::none_of(lines.begin(), lines.end(), [](std::string_view l) {
        return contains(opening_headings, base::trim_unicode_space(l));
    });
    std::string out;
    for (std::string_view raw : lines) {
        const std::string_view line = base::trim_unicode_space(raw);
        // Headings switch the state for the lines after them; having no colon, they are then
        // skipped themselves.
        if (contains(opening_headings, line)) inside = true;
        else if (contains(closing_headings, line)) inside = false;
        if (!inside) continue;
        // Only the first colon splits the line, so a value such as "10:30:00" stays whole.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = base::trim_unicode_space(line.substr(0, colon));
        if (!contains(keys, key)) continue;
        if (!out.empty()) out += '\n';
        out += fmt::format("{}: {}", key, base::trim_unicode_space(line.substr(colon + 1)));
    }
    return out;
}

}  // namespace

std::filesystem::path dxdiag_program_path(std::string_view system_root) {
    std::string program(system_root);
    // Windows wants a backslash; elsewhere (tests of the run) the native one.
    if (!program.empty() && program.back() != '\\' && program.back() != '/')
        program += static_cast<char>(std::filesystem::path::preferred_separator);
    program += "System32/dxdiag.exe";
    return platform::path_from_text(program);
}

std::string decode_dxdiag_report(std::span<const std::uint8_t> bytes) {
    // The size test comes first so that both mark bytes exist before they are read.
    if (bytes.size() > 1 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::vector<char16_t> units;
        units.reserve((bytes.size() - 2) / 2);
        // Low byte first: FF FE 41 00 42 yields the unit 0x0041, and the lone 42 is dropped
        // because it has no partner.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        return platform::from_wide_lossy(units);
    }
    return base::utf8_lossy(bytes);
}

base::Result<std::string> run_dxdiag_report(const DxdiagLimits& limits) {
    auto folder = platform::resolve_settings_folder();
    if (!folder.ok()) return folder.take_error();
    if (auto made = platform::create_folder_all(folder.value()); !made.ok()) return made.take_error();
    const std::filesystem::path path = folder.value() / dxdiag_report_name;
    std::error_code ec;
    // The tool appends to nothing; an old report would only mislead.
    std::filesystem::remove(path, ec);
    // Removing a file that does not exist sets no error, so a first run passes here.
    if (ec) return platform::io_error(ec);

    const std::optional<std::string> root = platform::env_var("SystemRoot");
    if (!root) return base::fail("Windows SystemRoot is missing");
    // /t makes the tool write a text report to the path that follows; /whql:off skips its driver
    // signature check.
    const std::vector<std::string> args = {"/whql:off", "/t", platform::path_text(path)};
    auto started = platform::ChildProcess::start(dxdiag_program_path(*root), args);
    if (!started.ok()) return std::move(started).context("starting the Windows DirectX diagnostic tool").take_error();
    platform::ChildProcess child = std::move(started).value();

    // The steady clock keeps the limit independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
    for (;;) {
        auto state = child.try_wait();
        if (!state.ok()) return state.take_error();
        // The exit is checked before the deadline, so a tool that finished during the last sleep
        // still counts as finished.
        if (const std::optional<platform::ChildExit>& exit = state.value()) {
            if (exit->success()) break;
            return base::fail("dxdiag exited with {}", platform::exit_status_text(*exit));
        }
        // The child is waited for after being terminated, so it is not left uncollected. Since
        // this is tested once per poll, the timeout can come about one poll interval late.
        if (std::chrono::steady_clock::now() >= deadline) {
            (void)child.terminate();
            (void)child.wait();
            return base::fail("DirectX report timed out after {} seconds",
                              std::chrono::duration<double>(limits.deadline).count());
        }
        std::this_thread::sleep_for(limits.poll);
    }

    // A successful exit does not prove that the file was written, so a failed read is reported as
    // its own error.
    auto bytes = platform::read_file(path);
    if (!bytes.ok()) return std::move(bytes).context("reading the DirectX report").take_error();
    std::string text = decode_dxdiag_report(bytes.value());
    engine::log_info(windows_hardware_log_target, "Full Windows DirectX report saved to {}", platform::path_text(path));
    return text;
}

std::string summarize_dxdiag_details(std::string_view report) { return summarize(report, detail_keys); }
std::string summarize_dxdiag_brief(std::string_view report) { return summarize(report, brief_keys); }

}  // namespace dunevar::game::hardware
