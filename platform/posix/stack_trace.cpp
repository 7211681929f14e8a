/*
 * Renders the calling thread's stack as text, one line per frame. backtrace collects the
 * addresses, dladdr finds the module and nearest symbol, and demangled makes C++ names readable.
 * Offsets are relative to the module's base, so they stay comparable when it loads elsewhere.
 */
#include "platform/stack_trace.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

namespace platform {
namespace {

// In a deeper stack the outermost calls are left out.
constexpr int max_frames = 128;

std::string demangled(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // Plain C names are not mangled and fail here, so they are returned unchanged.
    if (status != 0 || !plain) return name;
    std::string out(plain);
    std::free(plain);
    return out;
}

}  // namespace

std::string capture_stack_trace() {
    void* frames[max_frames];
    const int count = backtrace(frames, max_frames);
    std::string out = "stack backtrace:";
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        Dl_info info{};
        std::string line = fmt::format("\n{:>4}: ", i - 1);
        if (dladdr(frames[i], &info) != 0) {
            if (info.dli_sname && info.dli_saddr) {
                line += fmt::format("{}+0x{:x} ", demangled(info.dli_sname),
                                    address - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
            }
            line += fmt::format("({}+0x{:x})", info.dli_fname ? info.dli_fname : "",
                                address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
        } else {
            line += fmt::format("0x{:x}", address);
        }
        out += line;
    }
    return out;
}

}  // namespace platform
