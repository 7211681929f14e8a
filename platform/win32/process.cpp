#include <windows.h>
#include <shellapi.h>

#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace platform {
namespace {

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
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

base::Result<std::filesystem::path> current_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return last_os_error();
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> process_arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 0; i < count; ++i) args.push_back(narrow(argv[i]));
    LocalFree(argv);
    return args;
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
