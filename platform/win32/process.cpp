/*
 * Starts programs and waits for them in two ways. spawn_process keeps no handle and returns only
 * an id, which wait_for_process_exit can open again later. ChildProcess holds on to the process
 * handle, so it can poll, wait for and end its child; its waiting calls all go through reap, which
 * remembers the exit once seen.
 */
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
    // Kept in a modifiable string because CreateProcessW may write into the command line it is
    // given.
    std::wstring line = win32::command_line(program, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // The child gets this process's own standard handles, which is why handle inheritance is
    // switched on in the call below.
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
    // Closing the handles does not end the child; it only drops this process's hold on it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<std::uint32_t>(pi.dwProcessId);
}

base::Result<ProcessWait> wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds limit) {
    // The right to synchronize is all a wait needs, so this asks for no further access to the
    // process.
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) {
        // The id names no process any more.
        if (GetLastError() == ERROR_INVALID_PARAMETER) return ProcessWait::NotRunning;
        return last_os_error();
    }
    // The wait ends early when the process does; a limit of zero only looks at its state.
    const DWORD r = WaitForSingleObject(h, static_cast<DWORD>(limit.count()));
    CloseHandle(h);
    return r == WAIT_OBJECT_0 ? ProcessWait::Exited : ProcessWait::StillRunning;
}

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The null device, inheritable, for a child's standard handles.
HANDLE open_null_device() {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    // Without this the child could not use the handle, even with inheritance switched on.
    sa.bInheritHandle = TRUE;
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

base::Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                               std::span<const std::string> args, const Options& options) {
    std::wstring line = win32::command_line(program, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE null_device = INVALID_HANDLE_VALUE;
    if (options.null_stdio) {
        null_device = open_null_device();
        if (null_device == INVALID_HANDLE_VALUE) return last_os_error();
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = null_device;
        si.hStdOutput = null_device;
        si.hStdError = null_device;
    }
    PROCESS_INFORMATION pi{};
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (options.no_window ? CREATE_NO_WINDOW : 0);
    // Inheritance is on only for the null device; otherwise the child receives none of this
    // process's handles. The null environment and folder mean that it takes over this process's
    // own.
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, options.null_stdio ? TRUE : FALSE,
                                        flags, nullptr, nullptr, &si, &pi);
    // Read before CloseHandle can change the thread's last error. After a successful start the
    // value goes unused.
    const base::Error err = last_os_error();
    if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
    if (!started) return err;
    CloseHandle(pi.hThread);
    ChildProcess child;
    child.handle_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
    return child;
}

void ChildProcess::release() {
    // Zero stands for no handle, so releasing twice closes it only once.
    if (handle_) CloseHandle(as_handle(handle_));
    handle_ = 0;
}

base::Result<std::optional<ChildExit>> ChildProcess::try_wait() { return reap(false); }

base::Result<ChildExit> ChildProcess::wait() {
    TRY_ASSIGN(const std::optional<ChildExit> exit, reap(true));
    // A blocking reap has no time limit and so cannot come back empty; failures have already
    // returned above.
    return *exit;
}

base::Result<std::optional<ChildExit>> ChildProcess::reap(bool block) {
    // Once the exit is known it is answered from here, without asking the system again.
    if (exit_) return exit_;
    const DWORD r = WaitForSingleObject(as_handle(handle_), block ? INFINITE : 0);
    // Only the polling form gets here: the child still runs, which is an empty success and not an
    // error.
    if (r == WAIT_TIMEOUT) return std::optional<ChildExit>();
    if (r != WAIT_OBJECT_0) return last_os_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(as_handle(handle_), &code)) return last_os_error();
    exit_ = ChildExit{static_cast<std::uint32_t>(code), 0};
    return exit_;
}

base::Status ChildProcess::terminate() {
    // A child whose exit was already seen needs no ending, so this counts as success.
    if (exit_) return {};
    // Windows only starts the ending here, so a caller who needs the child gone still has to wait.
    // The 1 becomes its exit code.
    if (!TerminateProcess(as_handle(handle_), 1)) return last_os_error();
    return {};
}

}  // namespace platform
