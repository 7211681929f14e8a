#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "platform/native_crash.hpp"
#include "platform/settings.hpp"
#include "platform/wide_text.hpp"

namespace platform {
namespace {

constexpr DWORD module_name_units = 1024;

// Whether the address lies in the module's loaded image. Asked about address
// 0, the system names the executable, so its answer alone is not enough.
bool inside_image(HMODULE module, std::uintptr_t address) {
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
    return address >= base && address - base < nt->OptionalHeader.SizeOfImage;
}

// Called by Windows on the crashing thread; returning "continue search" lets
// the default handling end the process after the report and the dump.
LONG WINAPI handle_native_crash(EXCEPTION_POINTERS* pointers) {
    if (!pointers || !pointers->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const auto address = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);

    std::string module_name;
    std::uintptr_t module_base = 0;
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(record->ExceptionAddress), &module) &&
        module && inside_image(module, address)) {
        wchar_t name[module_name_units] = {};
        const DWORD len = GetModuleFileNameW(module, name, module_name_units);
        module_name = from_wide_lossy({reinterpret_cast<const char16_t*>(name), std::min(len, module_name_units)});
        module_base = reinterpret_cast<std::uintptr_t>(module);
    }

    write_last_error(fmt::format("Native Windows crash\nException: 0x{:08x}\nFault address: 0x{:x}\nModule: {}\n"
                                 "Module offset: 0x{:x}\n",
                                 static_cast<std::uint32_t>(record->ExceptionCode), address, module_name,
                                 address - module_base));
    append_startup_log("Native Windows crash; see last-error.log / last-crash.dmp");

    const auto folder = resolve_settings_folder();
    if (!folder) return EXCEPTION_CONTINUE_SEARCH;
    const auto dump_path = *folder / "last-crash.dmp";
    // A reparse point (symbolic link or junction) at the name is not written through.
    const DWORD attrs = GetFileAttributesW(dump_path.c_str());
    const bool planted = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    HANDLE file = planted ? INVALID_HANDLE_VALUE
                          : CreateFileW(dump_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    if (file != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION info{};
        info.ThreadId = GetCurrentThreadId();
        info.ExceptionPointers = pointers;
        info.ClientPointers = FALSE;
        MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr,
                          nullptr);
        CloseHandle(file);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install_native_crash_handler(const std::optional<std::filesystem::path>&) {
    // The filter resolves the folder when it runs, like every other writer.
    SetUnhandledExceptionFilter(&handle_native_crash);
}

}  // namespace platform
