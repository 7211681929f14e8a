#include <windows.h>

#include "platform/arguments.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/win32/command_line.hpp"

namespace platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::vector<std::string> current_process_arguments() {
    // The wide command line is read there; argv is not needed.
    return process_arguments(0, nullptr);
}

base::Result<std::uint32_t> spawn_process(const std::filesystem::path& program, std::span<const std::string> args,
                                          const SpawnOptions& options) {
    std::wstring line = win32::command_line(program, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    const std::wstring dir = options.working_dir.wstring();
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (options.no_window ? CREATE_NO_WINDOW : 0);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi))
        return last_os_error();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<std::uint32_t>(pi.dwProcessId);
}

base::Result<ProcessWait> wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds limit) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) {
        // The id names no process any more.
        if (GetLastError() == ERROR_INVALID_PARAMETER) return ProcessWait::NotRunning;
        return last_os_error();
    }
    const DWORD r = WaitForSingleObject(h, static_cast<DWORD>(limit.count()));
    CloseHandle(h);
    return r == WAIT_OBJECT_0 ? ProcessWait::Exited : ProcessWait::StillRunning;
}

}  // namespace platform
