#include "platform/crash_report.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "base/build_info.hpp"
#include "platform/executable_path.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/native_crash.hpp"
#include "platform/settings.hpp"
#include "platform/stack_trace.hpp"

namespace platform {
namespace {

constexpr std::string_view renderer_text = "automatic Vulkan / DX12";

// An exception that nothing caught ends the process here; on a worker thread
// this is where an internal fault ends up. Faults raised with base::fault were
// reported when raised; anything else gets its report now, while the
// throwing stack is still there.
[[noreturn]] void on_terminate() noexcept {
    if (std::exception_ptr pending = std::current_exception())
        base::report_escaped(pending);
    else
        base::run_fault_hook({"terminate called without an exception", std::source_location::current()});
    // The report is written; the native handler would only add a second one.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

}  // namespace

std::string startup_log_header(std::string_view executable) {
    return fmt::format("DUNEVAR {}\nExecutable: {}\nWindows process: {}-bit\nRenderer: {}\n", base::version_text,
                       executable, sizeof(void*) * 8, renderer_text);
}

void install_crash_reporting() {
    namespace fs = std::filesystem;
    const auto folder = resolve_settings_folder();
    if (folder) {
        (void)create_folder_all(*folder);
        const auto exe = executable_path();
        (void)replace_file_contents(*folder / "startup.log",
                                    startup_log_header(exe ? path_text(*exe) : std::string()));
        std::error_code ec;
        fs::remove(*folder / "last-error.log", ec);
        fs::remove(*folder / "last-crash.dmp", ec);
    }
    base::set_fault_hook(&report_panic);
    std::set_terminate(&on_terminate);
    install_native_crash_handler(folder ? std::optional(*folder) : std::nullopt);
}

void report_panic(const base::FaultInfo& fault) {
    std::string report = fmt::format("{}: {}\n{}\n{}", internal_fault_label, base::location_text(fault.location),
                                     fault.message, capture_stack_trace());
    write_last_error(report);
    append_startup_log(fmt::format("{}; see last-error.log", internal_fault_label));
    report += '\n';
    std::fwrite(report.data(), 1, report.size(), stderr);
}

}  // namespace platform
