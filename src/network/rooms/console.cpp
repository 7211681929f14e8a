/*
 * Limits console output with one window per kind, opened by the kind's first line. Printing counts
 * in that window, advancing the clock closes windows that have run out, and flushing closes the
 * rest; a later line of the kind opens a new one.
 */
#include "network/rooms/console.hpp"

#include <cstdio>

namespace dunevar::rooms {

void print_to_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

ConsoleLines::ConsoleLines() : write_(print_to_stdout) {}

void ConsoleLines::print(std::string_view kind, std::string_view line) {
    auto found = windows_.find(kind);
    if (found == windows_.end()) found = windows_.emplace(std::string(kind), Window{clock_}).first;
    Window& w = found->second;
    // Of 25 lines in one window, 20 are printed and 5 are counted for the closing line.
    if (w.printed >= lines_per_kind) {
        ++w.held;
        return;
    }
    ++w.printed;
    write_(line);
}

void ConsoleLines::advance(double seconds) {
    clock_ += seconds;
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (clock_ - it->second.start < console_window) {
            ++it;
            continue;
        }
        close(it->second);
        it = windows_.erase(it);
    }
}

void ConsoleLines::flush() {
    for (const auto& [kind, w] : windows_) close(w);
    windows_.clear();
}

void ConsoleLines::close(const Window& w) {
    if (w.held > 0) write_(fmt::format("\u2026 and {} more like it\n", w.held));
}

}  // namespace dunevar::rooms
