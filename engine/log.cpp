/*
 * Filters log events by level and target and hands the accepted ones to a list of output layers.
 * One process-wide Logger holds the filter, the layers and the mutex that guards both. log_enabled
 * is the cheap question to ask beforehand; log_write decides again under the lock and calls the
 * layers in the order they were added. install_logger replaces filter and layers together, so
 * layers added before it are gone afterwards. Layers run with the mutex held, so on_event must not
 * log.
 */
#include "engine/log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace engine {

namespace {

// Cuts spaces and tabs only. The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The colon admits nested names such as engine::log, while an inner space or an equals sign makes
// a target invalid.
bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == ':' || c == '-' || c == '.';
    });
}

std::string_view level_colour(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "\x1b[31m";
        case LogLevel::Warn: return "\x1b[33m";
        case LogLevel::Info: return "\x1b[32m";
        case LogLevel::Debug: return "\x1b[34m";
        case LogLevel::Trace: return "\x1b[35m";
        case LogLevel::Off: break;
    }
    return "";
}

class ConsoleLayer final : public LogLayer {
public:
    explicit ConsoleLayer(bool colour) : colour_(colour) {}
    void on_event(const LogEvent& event) override {
        std::string line = format_log_line(event, colour_);
        // The newline joins the buffer so that the whole line goes out in a single fwrite.
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

private:
    bool colour_;
};

class FileLayer final : public LogLayer {
public:
    explicit FileLayer(std::shared_ptr<std::ofstream> out) : out_(std::move(out)) {}
    void on_event(const LogEvent& event) override {
        *out_ << format_log_line(event, false) << '\n';
        out_->flush();
    }

private:
    std::shared_ptr<std::ofstream> out_;
};

struct Logger {
    std::mutex mutex;
    LogFilter filter{LogLevel::Info};
    std::vector<std::unique_ptr<LogLayer>> layers;
    // Lets disabled levels return without taking the lock.
    std::atomic<LogLevel> max_level{LogLevel::Info};

    // A plain console layer at Info is there from the start, so messages logged before
    // install_logger still appear.
    Logger() { layers.push_back(console_log_layer(false)); }
};

// Never destroyed: a thread nobody joins (the hardware report's worker) may
// still log while the process exits. Every layer flushes each event, so
// nothing is left unwritten.
Logger& logger() {
    static Logger& instance = *new Logger;
    return instance;
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Off: return "OFF";
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Trace: return "TRACE";
    }
    return "?";
}

// Ignores ASCII case but not surrounding blanks; LogFilter::parse trims before it calls this.
std::optional<LogLevel> parse_log_level(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "off") return LogLevel::Off;
    if (lower == "error") return LogLevel::Error;
    if (lower == "warn") return LogLevel::Warn;
    if (lower == "info") return LogLevel::Info;
    if (lower == "debug") return LogLevel::Debug;
    if (lower == "trace") return LogLevel::Trace;
    return std::nullopt;
}

// Reads comma-separated pieces: a bare level sets the default, a bare target enables it up to
// Trace, and target=level sets a limit. With "warn,net=debug,ui" the default becomes Warn, net
// gets Debug and ui gets Trace. Pieces that fit none of these go to ignored, which may be null,
// and parsing carries on.
LogFilter LogFilter::parse(LogLevel default_level, std::string_view directives,
                           std::vector<std::string>* ignored) {
    LogFilter filter(default_level);
    while (!directives.empty()) {
        std::size_t comma = directives.find(',');
        std::string_view piece = trim(directives.substr(0, comma));
        directives = comma == std::string_view::npos ? std::string_view{}
                                                     : directives.substr(comma + 1);
        if (piece.empty()) continue;
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            // The level is tried first, so a target named like a level cannot be given on its own;
            // it needs the form with an equals sign.
            if (auto level = parse_log_level(piece)) {
                filter.default_ = *level;
            } else if (valid_target(piece)) {
                filter.add_directive(std::string(piece), LogLevel::Trace);
            } else if (ignored) {
                ignored->emplace_back(piece);
            }
            continue;
        }
        std::string_view target = trim(piece.substr(0, eq));
        // Only the first equals sign splits, so in "a=b=c" the level text is "b=c", which does not
        // parse, and the piece is ignored.
        auto level = parse_log_level(trim(piece.substr(eq + 1)));
        if (level && valid_target(target)) {
            filter.add_directive(std::string(target), *level);
        } else if (ignored) {
            ignored->emplace_back(piece);
        }
    }
    return filter;
}

void LogFilter::add_directive(std::string target, LogLevel level) {
    auto same = std::find_if(directives_.begin(), directives_.end(),
                             [&](const auto& d) { return d.first == target; });
    if (same != directives_.end()) {
        same->second = level;  // a later directive for the same target wins
        return;
    }
    directives_.emplace_back(std::move(target), level);
    // Longest targets come first, so that the first match in enabled is the most specific one:
    // engine::gl is tried before engine. The order among equal lengths does not matter, since two
    // different prefixes of one length cannot both match.
    std::stable_sort(directives_.begin(), directives_.end(), [](const auto& a, const auto& b) {
        return a.first.size() > b.first.size();
    });
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
    // Off is a limit, not a level to log at, so it is refused before any comparison.
    if (level == LogLevel::Off) return false;
    for (const auto& [prefix, limit] : directives_) {
        // A plain text prefix with no regard to name boundaries: net also covers network. The
        // first match decides alone, even when the default would allow more.
        if (target.substr(0, prefix.size()) == prefix) return level <= limit;
    }
    return level <= default_;
}

LogLevel LogFilter::max_level() const {
    LogLevel m = default_;
    // The loosest limit of all, whatever its target: a Warn default with one Debug directive gives
    // Debug. It is only an upper bound, so a level that passes it still needs enabled.
    for (const auto& d : directives_) m = std::max(m, d.second);
    return m;
}

std::string format_log_line(const LogEvent& event, bool colour) {
    using namespace std::chrono;
    auto since_epoch = event.time.time_since_epoch();
    // floor rounds towards the past, so the time of day stays positive even for times before 1970.
    auto day = floor<days>(event.time);
    year_month_day ymd{day};
    hh_mm_ss<microseconds> tod{duration_cast<microseconds>(since_epoch - day.time_since_epoch())};
    // Padded before the colour is added, because the escape bytes would count towards the width.
    std::string level = fmt::format("{:>5}", log_level_name(event.level));
    if (colour) level = fmt::format("{}{}\x1b[0m", level_colour(event.level), level);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} {}: {}",
                       static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()), tod.hours().count(),
                       tod.minutes().count(), tod.seconds().count(), tod.subseconds().count(),
                       level, event.target, event.message);
}

std::unique_ptr<LogLayer> console_log_layer(bool colour) {
    return std::make_unique<ConsoleLayer>(colour);
}

base::Result<std::unique_ptr<LogLayer>> file_log_layer(const std::filesystem::path& path) {
    // An existing file is emptied on opening. Binary mode keeps each line end a single byte on
    // every platform.
    auto out = std::make_shared<std::ofstream>(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out->is_open()) return base::fail("could not create {}", path.string());
    return std::unique_ptr<LogLayer>(std::make_unique<FileLayer>(std::move(out)));
}

LoggerSetup install_logger(const LogSettings& settings,
                           std::vector<std::unique_ptr<LogLayer>> extra_layers) {
    LoggerSetup setup;
    // The filter and layers are built before the lock is taken, so opening the file does not hold
    // up other threads.
    LogFilter filter = LogFilter::parse(settings.level, settings.filter, &setup.ignored_directives);
    std::vector<std::unique_ptr<LogLayer>> layers;
    if (settings.console) layers.push_back(console_log_layer(settings.colour));
    if (settings.file) {
        auto file = file_log_layer(*settings.file);
        if (file.ok()) {
            layers.push_back(std::move(file).value());
        } else {
            // A file that cannot be opened is not fatal: the error is returned in the setup and
            // the other layers are installed all the same.
            setup.file_error = file.take_error();
        }
    }
    for (auto& layer : extra_layers)
        if (layer) layers.push_back(std::move(layer));

    Logger& log = logger();
    std::vector<std::unique_ptr<LogLayer>> old;
    {
        std::lock_guard lock(log.mutex);
        log.max_level.store(filter.max_level(), std::memory_order_relaxed);
        log.filter = std::move(filter);
        // The old layers move to a local declared outside the block, so their destructors run
        // after the mutex is released.
        old.swap(log.layers);
        log.layers = std::move(layers);
    }
    // Reported after the swap and outside the lock, which is not recursive, so that the warnings
    // can reach the layers just installed.
    for (const std::string& bad : setup.ignored_directives)
        log_warn("engine::log", "ignoring `{}`: invalid filter directive", bad);
    if (setup.file_error)
        log_warn("engine::log", "no log file: {}", setup.file_error->short_form());
    return setup;
}

void add_log_layer(std::unique_ptr<LogLayer> layer) {
    if (!layer) return;
    Logger& log = logger();
    std::lock_guard lock(log.mutex);
    log.layers.push_back(std::move(layer));
}

bool log_enabled(LogLevel level, std::string_view target) {
    Logger& log = logger();
    // A relaxed read is enough, as max_level is just a shortcut: the filter itself is read under
    // the mutex.
    if (level == LogLevel::Off || level > log.max_level.load(std::memory_order_relaxed))
        return false;
    std::lock_guard lock(log.mutex);
    return log.filter.enabled(level, target);
}

void log_write(LogLevel level, std::string_view target, std::string_view message) {
    Logger& log = logger();
    // The time is taken before waiting for the lock, so lines from different threads can come out
    // slightly out of time order.
    LogEvent event{level, target, message, std::chrono::system_clock::now()};
    std::lock_guard lock(log.mutex);
    // Checked here too, since a caller may not have asked log_enabled, or the filter may have been
    // replaced since.
    if (!log.filter.enabled(level, target)) return;
    for (auto& layer : log.layers) layer->on_event(event);
}

}  // namespace engine
