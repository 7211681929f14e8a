// Native crashes on POSIX: a signal handler for the fatal signals. It runs on
// a damaged process, so it only formats into fixed buffers and uses
// open/write/close; everything it needs (paths, the executable's identity)
// is prepared when it is installed. Linux has no minidump: the report names
// the module and offset, and the default action that follows leaves a core
// file wherever the system is set to keep one.

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/executable_path.hpp"
#include "platform/files.hpp"
#include "platform/native_crash.hpp"

namespace platform {
namespace {

constexpr std::size_t path_room = 4096;

char last_error_path[path_room];
char startup_log_path[path_room];
char executable_text[path_room];
link_map* executable_map = nullptr;

// Stack overflows are crashes too; the handler needs a stack of its own.
// Only the main thread gets one: a worker that overflows its stack ends
// without a report.
alignas(16) unsigned char alternate_stack[64 * 1024];

std::atomic<bool> crash_reported{false};

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void copy_text(char (&to)[path_room], const std::string& from) {
    to[0] = '\0';
    if (from.size() >= path_room) return;  // a path cut short would name the wrong file
    for (std::size_t i = 0; i < from.size(); ++i) to[i] = from[i];
    to[from.size()] = '\0';
}

// Text built in place, without allocation; what does not fit is dropped.
class SignalText {
public:
    void add(const char* s) {
        while (*s && used_ < sizeof(buffer_)) buffer_[used_++] = *s++;
    }
    void add_hex(std::uintptr_t v) {
        char digits[2 * sizeof(v)];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v != 0);
        add("0x");
        while (n > 0 && used_ < sizeof(buffer_)) buffer_[used_++] = digits[--n];
    }
    void add_decimal(int v) {
        char digits[12];
        int n = 0;
        unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) add("-");
        while (n > 0 && used_ < sizeof(buffer_)) buffer_[used_++] = digits[--n];
    }
    const char* data() const { return buffer_; }
    std::size_t size() const { return used_; }

private:
    char buffer_[8192];
    std::size_t used_ = 0;
};

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void append_to(const char* path, int extra_flags, const SignalText& text) {
    if (path[0] == '\0') return;
    // As every writer of the settings folder: never through a planted link,
    // and a FIFO at the name does not hold up the crashing process.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | extra_flags, 0644);
    if (fd < 0) return;
    write_all(fd, text.data(), text.size());
    close(fd);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

std::uintptr_t instruction_address([[maybe_unused]] const siginfo_t* info, void* context) {
    [[maybe_unused]] const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    return reinterpret_cast<std::uintptr_t>(info->si_addr);
#endif
}

void write_report(int sig, const siginfo_t* info, void* context) {
    const std::uintptr_t address = instruction_address(info, context);
    Dl_info module{};
    link_map* map = nullptr;
    const char* module_name = "";
    std::uintptr_t module_base = 0;
    if (dladdr1(reinterpret_cast<void*>(address), &module, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0) {
        // The loader names the executable by argv[0]; the full path was kept at start.
        module_name = map == executable_map ? executable_text : (module.dli_fname ? module.dli_fname : "");
        module_base = reinterpret_cast<std::uintptr_t>(module.dli_fbase);
    }

    SignalText report;
    report.add("Native crash\nSignal: ");
    report.add_decimal(sig);
    report.add(" (");
    report.add(signal_name(sig));
    report.add(")\nFault address: ");
    report.add_hex(address);
    report.add("\nModule: ");
    report.add(module_name);
    report.add("\nModule offset: ");
    report.add_hex(address - module_base);
    report.add("\n");
    if (sig == SIGSEGV || sig == SIGBUS) {
        report.add("Access address: ");
        report.add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        report.add("\n");
    }
    report.add("\n\n");
    append_to(last_error_path, O_CREAT, report);

    SignalText line;
    line.add("Native crash; see last-error.log\n");
    append_to(startup_log_path, 0, line);
}

void handle_native_crash(int sig, siginfo_t* info, void* context) {
    // A second crashing thread leaves the report to the first.
    if (!crash_reported.exchange(true)) write_report(sig, info, context);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    // Pending until the handler returns, then the default action ends the process.
    raise(sig);
}

}  // namespace

void install_native_crash_handler(const std::optional<std::filesystem::path>& settings_folder) {
    copy_text(last_error_path, settings_folder ? path_text(*settings_folder / "last-error.log") : std::string());
    copy_text(startup_log_path, settings_folder ? path_text(*settings_folder / "startup.log") : std::string());
    const auto exe = executable_path();
    copy_text(executable_text, exe ? path_text(*exe) : std::string());
    if (void* self = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD)) {
        dlinfo(self, RTLD_DI_LINKMAP, &executable_map);
        dlclose(self);
    }
    // Load the loader's lookup code now, not inside the handler.
    Dl_info warm{};
    link_map* warm_map = nullptr;
    dladdr1(reinterpret_cast<void*>(&install_native_crash_handler), &warm, reinterpret_cast<void**>(&warm_map),
            RTLD_DL_LINKMAP);

    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof(alternate_stack);
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &handle_native_crash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : crash_signals) sigaction(sig, &action, nullptr);
}

}  // namespace platform
