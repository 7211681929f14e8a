// A stand-in for the program in process-entry tests: the real entry and crash
// reporting, with services that fail or crash on demand. The first argument
// names what happens when the game would start:
//   ok            the game ends normally
//   fault         an internal fault on the main thread
//   thread-fault  an internal fault on another thread
//   throw         an exception of ours that nothing catches
//   segv          a write through a null pointer in this program
//   segv-libc     a crash inside the C library
//   null-call     a call to address 0, outside every module
//   no-roms       the images cannot be loaded (with --check: an ordinary error)

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/fault.hpp"
#include "main/entry.hpp"

namespace {

using dunevar::main::Arguments;
using dunevar::main::RomHandles;

// Out of line and reached through volatile pointers, so the compiler keeps
// every crash where it is written; the undefined-behaviour sanitizer lets
// these deliberate ones through to the signal.
[[gnu::noinline, gnu::no_sanitize_undefined]] void write_through_null() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

[[gnu::noinline, gnu::no_sanitize_undefined]] void crash_in_libc() {
    std::size_t (*volatile length)(const char*) = &std::strlen;
    const char* volatile text = nullptr;
    std::printf("%zu\n", length(text));
}

[[gnu::noinline, gnu::no_sanitize_undefined]] void call_address_zero() {
    void (*volatile target)() = nullptr;
    target();
}

std::uint8_t run_game(const std::string& scenario) {
    if (scenario == "fault") base::fault("course table out of step");
    if (scenario == "thread-fault") {
        std::thread([] { base::fault("mixer state out of step"); }).join();
    }
    if (scenario == "throw") throw std::runtime_error("vector too long");
    if (scenario == "segv") write_through_null();
    if (scenario == "segv-libc") crash_in_libc();
    if (scenario == "null-call") call_address_zero();
    return 0;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the crashes must reach the program's own crash
// report, which is what the tests look at: the sanitizer's own handler
// leaves these signals alone in this stand-in (its instrumentation still
// checks every access). An ASAN_OPTIONS of the environment is read after these.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // The crash tests end in exceptions nothing handles: no error dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#else
    // The crash tests end in signals; no core files in the test folders.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#endif

    const Arguments args = platform::process_arguments(argc, argv);
    const std::string scenario = argc > 1 ? argv[1] : "";
    dunevar::main::Services services;
    services.load_saved_roms = [scenario](const Arguments&) -> base::Result<RomHandles> {
        if (scenario == "no-roms")
            return base::Error("No such file or directory (os error 2)").wrap("reading /roms/mk64.z64");
        return RomHandles{};
    };
    services.rom_check = [](const Arguments&, RomHandles) { return base::ok(); };
    services.game = [scenario](const Arguments&, RomHandles) { return run_game(scenario); };
    services.show_message_box = [](std::string_view title, std::string_view body, bool error) {
        std::printf("message box: %.*s | %.*s | %s\n", static_cast<int>(title.size()), title.data(),
                    static_cast<int>(body.size()), body.data(), error ? "error" : "information");
    };
    return dunevar::main::main_entry(args, services);
}
