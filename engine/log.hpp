#pragma once
// Logging: events carry a level and a target (a module path such as
// "dunevar::game::graphics"). A filter of directives decides which events
// pass; every passing event goes to each layer (the console, a file, or
// one supplied by the program). One logger serves the whole process and
// may be used from any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/result.hpp"

namespace engine {

enum class LogLevel : std::uint8_t { Off = 0, Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view log_level_name(LogLevel level);
// Case-insensitive level name; nothing for anything else.
std::optional<LogLevel> parse_log_level(std::string_view text);

struct LogEvent {
    LogLevel level;
    std::string_view target;
    std::string_view message;
    std::chrono::system_clock::time_point time;
};

// Which events pass. Directives are separated by commas: "level" sets the
// default, "target=level" sets the level of a target and every target that
// begins with it, a bare "target" lets everything of it through. The
// directive with the longest matching target wins.
class LogFilter {
public:
    explicit LogFilter(LogLevel default_level = LogLevel::Info) : default_(default_level) {}
    // Directives that do not parse are skipped and listed in *ignored.
    static LogFilter parse(LogLevel default_level, std::string_view directives,
                           std::vector<std::string>* ignored = nullptr);
    void add_directive(std::string target, LogLevel level);
    bool enabled(LogLevel level, std::string_view target) const;
    // The most verbose level any target can reach.
    LogLevel max_level() const;

private:
    LogLevel default_;
    std::vector<std::pair<std::string, LogLevel>> directives_;  // longest target first
};

// Receives every event that passes the filter. Called under the logger's
// lock, one event at a time: a layer needs no locking of its own and must
// not log.
class LogLayer {
public:
    virtual ~LogLayer() = default;
    virtual void on_event(const LogEvent& event) = 0;
};

// The default line: "2026-10-13T08:15:00.250000Z  INFO target: message"
// (UTC, microseconds, the level right-aligned in five columns). Colour
// wraps the level in ANSI escapes.
std::string format_log_line(const LogEvent& event, bool colour);

// Default lines on standard output.
std::unique_ptr<LogLayer> console_log_layer(bool colour);
// Default lines without colour into a file that is created or truncated;
// each line is flushed as it is written.
base::Result<std::unique_ptr<LogLayer>> file_log_layer(const std::filesystem::path& path);

struct LogSettings {
    LogLevel level = LogLevel::Info;
    std::string filter;   // directives on top of level
    bool console = true;  // default lines on standard output
    bool colour = false;  // ANSI colours on the console
    std::optional<std::filesystem::path> file;  // a file sink, when set
};

// What install_logger could not honour; logging goes on without it.
struct LoggerSetup {
    std::vector<std::string> ignored_directives;
    std::optional<base::Error> file_error;
};
// Replaces the process's filter and layers.
LoggerSetup install_logger(const LogSettings& settings,
                           std::vector<std::unique_ptr<LogLayer>> extra_layers = {});
// Adds one layer to the running logger.
void add_log_layer(std::unique_ptr<LogLayer> layer);

bool log_enabled(LogLevel level, std::string_view target);
void log_write(LogLevel level, std::string_view target, std::string_view message);

template <typename... Args>
void log_at(LogLevel level, std::string_view target, fmt::format_string<Args...> f,
            Args&&... args) {
    if (!log_enabled(level, target)) return;
    log_write(level, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log_at(LogLevel::Error, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log_at(LogLevel::Warn, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void log_info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log_at(LogLevel::Info, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log_at(LogLevel::Debug, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void log_trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    log_at(LogLevel::Trace, target, f, std::forward<Args>(args)...);
}

}  // namespace engine
