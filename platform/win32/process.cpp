#include <windows.h>

#include "platform/arguments.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/wide_text.hpp"

namespace platform {
namespace {

std::wstring widen(std::string_view text) {
    const std::vector<char16_t> units = to_wide_nul(text);
    return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), units.size() - 1);
}

// Quotes one argument so that the C runtime's argument splitter gives it
// back unchanged: backslashes count only before a quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += *it;
        }
    }
    line += L'"';
}

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::vector<std::string> current_process_arguments() {
    // The wide command line is read there; argv is not needed.
    return process_arguments(0, nullptr);
}

base::Result<std::uint32_t> spawn_process(const std::filesystem::path& program, std::span<const std::string> args,
                                          const SpawnOptions& options) {
    std::wstring line;
    append_argument(line, program.wstring());
    for (const std::string& a : args) {
        line += L' ';
        append_argument(line, widen(a));
    }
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
