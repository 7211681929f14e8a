#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "platform/arguments.hpp"
#include "platform/wide_text.hpp"

namespace platform {

Arguments process_arguments(int, char**) {
    // The program's output lines end in "\n" alone, as on every other
    // system; text mode would turn each into "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    // argv holds the ANSI code page's form; the wide command line keeps every
    // character of a path.
    Arguments out;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return out;
    for (int i = 0; i < count; ++i) {
        const auto* units = reinterpret_cast<const char16_t*>(wide[i]);
        out.push_back(from_wide_lossy({units, std::wcslen(wide[i])}));
    }
    LocalFree(wide);
    return out;
}

}  // namespace platform
