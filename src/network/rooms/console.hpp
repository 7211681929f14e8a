#pragma once
// The server's console lines, bounded: join and leave churn or a client
// that repeats requests must not fill an operator's disk. Each line has a
// kind, its text with the numbers and names left out (the format text);
// once a kind has printed `lines_per_kind` lines within a minute of its
// first, the rest of that minute becomes one closing line "… and N more
// like it".
//
// The clock is the server's: it moves only when the tick advances it.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace dunevar::rooms {

inline constexpr std::size_t lines_per_kind = 20;  // printed per kind and minute
inline constexpr double console_window = 60.0;     // seconds

class ConsoleLines {
public:
    using Writer = std::function<void(std::string_view text)>;

    // Standard output, flushed after each line.
    ConsoleLines();
    explicit ConsoleLines(Writer writer) : write_(std::move(writer)) {}

    // Prints the line (which ends with its line break) unless its kind has
    // used up the current minute.
    void print(std::string_view kind, std::string_view line);
    // Moves the clock on by `seconds`; kinds whose minute is over print the
    // closing line of what they held back.
    void advance(double seconds);
    // Prints every closing line still owed, as when the server stops.
    void flush();

private:
    struct Window {
        double start = 0.0;        // clock at the kind's first line of the minute
        std::size_t printed = 0;
        std::size_t held = 0;      // lines left out since
    };
    void close(const Window& w);

    Writer write_;
    double clock_ = 0.0;
    std::map<std::string, Window, std::less<>> windows_;
};

// Writes the text to standard output and flushes it.
void print_to_stdout(std::string_view text);

// A console line through the room server's limiter, or straight to standard
// output where a room has none (a room outside any server).
template <class... Args>
void console_line(ConsoleLines* console, fmt::format_string<Args...> format, Args&&... args) {
    const std::string line = fmt::format(format, std::forward<Args>(args)...);
    if (console) {
        const fmt::string_view kind = format;
        console->print(std::string_view(kind.data(), kind.size()), line);
    } else {
        print_to_stdout(line);
    }
}

}  // namespace dunevar::rooms
