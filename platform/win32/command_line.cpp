/*
 * Builds the single command line text that Windows passes to a new process, quoting the program
 * and its arguments by the rules the receiving side uses to split them.
 */
#include "platform/win32/command_line.hpp"

#include <vector>

#include "platform/wide_text.hpp"

namespace platform::win32 {
namespace {

void append_argument(std::wstring& line, const std::wstring& arg) {
    // An empty argument has to be quoted too, or it would vanish between two blanks.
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
            // Two backslashes before a quote become five: four for the pair, one to escape the
            // quote.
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

std::wstring widen(std::string_view text) {
    const std::vector<char16_t> units = to_wide_nul(text);
    return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), units.size() - 1);
}

std::wstring command_line(const std::filesystem::path& program, std::span<const std::string> args) {
    std::wstring line;
    append_argument(line, program.wstring());
    for (const std::string& a : args) {
        line += L' ';
        append_argument(line, widen(a));
    }
    return line;
}

}  // namespace platform::win32
