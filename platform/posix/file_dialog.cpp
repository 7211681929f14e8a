// The desktop's file chooser through zenity, started with a fixed argument
// vector (never through a shell) and read back from its standard output.

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/file_dialog.hpp"
#include "platform/files.hpp"
#include "platform/posix/display.hpp"

extern char** environ;

namespace platform {
namespace {

// Owns one end of a pipe.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// zenity's filters are "name | pattern pattern"; "*.*" would miss files
// without a dot there, so it becomes "*".
std::string zenity_filter(const FileFilter& f) {
    std::string out = "--file-filter=";
    out += f.name;
    out += " |";
    std::string_view rest = f.patterns;
    while (!rest.empty()) {
        const std::size_t cut = rest.find(';');
        const std::string_view pattern = rest.substr(0, cut);
        if (!pattern.empty()) {
            out += ' ';
            out += pattern == "*.*" ? std::string_view("*") : pattern;
        }
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    return out;
}

// Everything the child writes until it closes its end.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return out;
        }
    }
}

int wait_exit_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

base::Result<std::optional<std::filesystem::path>> pick_open_file(std::string_view title,
                                                                  std::span<const FileFilter> filters) {
    if (!posix::display_available()) return base::fail("no display to show a file chooser on");

    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + std::string(title)};
    for (const FileFilter& f : filters) args.push_back(zenity_filter(f));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::optional<std::filesystem::path>();
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return std::optional<std::filesystem::path>();
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    // GTK's warnings would bury the program's own lines.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.reset();
    if (rc == ENOENT) return base::fail("zenity is not installed");
    if (rc != 0) return platform::io_error(std::error_code(rc, std::system_category())).wrap("cannot start zenity");

    std::string out = read_all(read_end.get());
    // 0: a file was chosen; 1: cancelled or closed; anything else: it failed.
    if (wait_exit_status(pid) != 0) return std::optional<std::filesystem::path>();
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (out.empty()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(path_from_text(out));
}

}  // namespace platform
