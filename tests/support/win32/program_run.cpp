// Starts the program with CreateProcessW: the command line quoted as the
// program splits it, an environment block with the changes, and standard
// output and error captured in files.

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <map>
#include <stdexcept>

#include "platform/win32/command_line.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace support {
namespace {

// Windows compares variable names without regard to letter case.
struct NameLess {
    // Compares upper-cased characters, so "Path" and "PATH" are one key in the map below, which
    // also keeps the names in the order Windows expects of an environment block.
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
            return std::towupper(x) < std::towupper(y);
        });
    }
};

// Starts from this process's own variables and applies options.env on top: an entry with a value
// sets or replaces the variable, one without a value removes it.
std::vector<wchar_t> environment_block(const ProgramOptions& options) {
    std::map<std::wstring, std::wstring, NameLess> env;
    if (wchar_t* all = GetEnvironmentStringsW()) {
        for (const wchar_t* e = all; *e; e += std::wcslen(e) + 1) {
            const std::wstring entry(e);
            // Names may begin with "=" (the per-drive folders).
            const std::size_t eq = entry.find(L'=', 1);
            // The search starts at index 1, so "=C:=C:\work" splits at index 3 into the name "=C:"
            // and the value "C:\work". An entry with no such "=" is dropped.
            if (eq != std::wstring::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsW(all);
    }
    for (const auto& [name, value] : options.env) {
        if (value)
            env[platform::win32::widen(name)] = platform::win32::widen(*value);
        else
            env.erase(platform::win32::widen(name));
    }
    std::vector<wchar_t> block;
    for (const auto& [name, value] : env) {
        block.insert(block.end(), name.begin(), name.end());
        block.push_back(L'=');
        block.insert(block.end(), value.begin(), value.end());
        block.push_back(0);
    }
    // Each entry ends in its own null; this extra one marks the end of the block.
    block.push_back(0);
    return block;
}

struct OwnedHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~OwnedHandle() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    }
};

// The handle is inheritable so that the child can use it as a standard stream. Sharing for reading
// and writing lets the captured files be opened while the child still holds them.
HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
    return h;
}

}  // namespace

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const ProgramOptions& options) {
    // These three close this process's copies when the constructor ends, also by an exception; the
    // child keeps the ones it inherited.
    OwnedHandle in{inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING)};
    OwnedHandle out{inheritable_file(capture_.path() / "out", GENERIC_WRITE, CREATE_ALWAYS)};
    OwnedHandle err{inheritable_file(capture_.path() / "err", GENERIC_WRITE, CREATE_ALWAYS)};
    std::wstring line = platform::win32::command_line(program, args);
    std::vector<wchar_t> env = environment_block(options);
    const std::wstring dir = options.working_dir.wstring();

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.h;
    si.hStdOutput = out.h;
    si.hStdError = err.h;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the mutable buffer. The Unicode flag
    // must match the wchar_t block, and an empty working_dir becomes null, which gives the child
    // this process's current folder.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        env.data(), dir.empty() ? nullptr : dir.c_str(), &si, &pi))
        throw std::runtime_error("cannot start " + program.string());
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = static_cast<int>(pi.dwProcessId);
}

RunningProgram::~RunningProgram() {
    // A program nobody waited for is ended here. TerminateProcess returns before the process is
    // gone, so the wait makes sure its output files are closed before capture_ is destroyed.
    if (!reaped_) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
}

bool RunningProgram::ended_now() {
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
    // Called for its side effect: it stores the exit code and sets reaped_, after which kill() and
    // the destructor leave the process alone.
    wait();
    return true;
}

void RunningProgram::send_signal(int) {
    throw std::logic_error("Windows has no signals to send to another process");
}

void RunningProgram::kill() {
    if (reaped_) return;
    // Doesn't wait; wait() collects the end. The exit code 1 could also be the program's own, so
    // killed_ tells the two apart.
    if (TerminateProcess(process_, 1)) killed_ = true;
}

// Blocks until the program ends. Later calls skip the wait and reuse status_, but read the
// captured output again.
ProgramRun RunningProgram::wait() {
    if (!reaped_) {
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
        status_ = static_cast<int>(code);
        reaped_ = true;
    }
    ProgramRun run;
    run.exit_code = status_;
    run.killed = killed_;
    run.out = out();
    run.err = err();
    return run;
}

}  // namespace support
