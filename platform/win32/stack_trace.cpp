/*
 * Writes the calling thread's stack as text, one numbered line per frame. Each return address is
 * looked up among the loaded modules and printed as module path plus offset, or as a bare address
 * when no module holds it.
 */
#include <windows.h>

#include <cstdint>

#include <fmt/format.h>

#include "platform/stack_trace.hpp"
#include "platform/wide_text.hpp"

namespace platform {
namespace {

constexpr USHORT max_frames = 62;  // the limit CaptureStackBackTrace accepts on older systems

}  // namespace

std::string capture_stack_trace() {
    void* frames[max_frames];
    // Skip this function's own frame.
    const USHORT count = CaptureStackBackTrace(1, max_frames, frames, nullptr);
    std::string out = "stack backtrace:";
    for (USHORT i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        HMODULE module = nullptr;
        out += fmt::format("\n{:>4}: ", i);
        // The lookup takes no reference on the module, so there is nothing to free afterwards.
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(frames[i]), &module)) {
            wchar_t name[1024] = {};
            const DWORD len = GetModuleFileNameW(module, name, 1024);
            const auto* units = reinterpret_cast<const char16_t*>(name);
            // The offset stays the same wherever the module is loaded: 0x7ff612341234 in a module
            // at 0x7ff612340000 prints as +0x1234.
            out += fmt::format("({}+0x{:x})", from_wide_lossy({units, len < 1024 ? len : 1024}),
                               address - reinterpret_cast<std::uintptr_t>(module));
        } else {
            out += fmt::format("0x{:x}", address);
        }
    }
    return out;
}

}  // namespace platform
