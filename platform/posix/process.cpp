/*
 * Starts programs through posix_spawn and waits for processes to end. spawn_process and
 * ChildProcess::start share the spawn helper and differ in the file actions they add: a working
 * directory, or null standard streams. wait_for_process_exit takes a bare process id and only
 * observes it, through a process descriptor or by repeated probing. ChildProcess collects its own
 * child with waitpid, which succeeds only once per child, so reap keeps the outcome in exit_ for
 * later calls.
 */
#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

extern char** environ;

namespace platform {
namespace {

// A descriptor that becomes readable when the process ends; -1 with errno
// set when the kernel offers none.
int open_process_fd(std::uint32_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    (void)pid;
    // The same errno that a kernel without the call gives, so the caller has one fallback for both
    // cases.
    errno = ENOSYS;
    return -1;
#endif
}

// Starts `program` with `args` through posix_spawn; `add_actions` adds the
// child's file actions and gives posix_spawn's error code.
template <typename AddActions>
base::Result<pid_t> spawn(const std::filesystem::path& program, std::span<const std::string> args,
                          AddActions add_actions) {
    const std::string program_text = program.string();
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    // posix_spawn wants non-const pointers but does not change the strings. They stay valid
    // because program_text and args outlive the call.
    argv.push_back(const_cast<char*>(program_text.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    // The posix_spawn family returns its error code instead of setting errno, so rc is converted
    // here rather than read through last_os_error.
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
        return io_error(std::error_code(rc, std::system_category()));
    int rc = add_actions(actions);
    pid_t pid = 0;
    if (rc == 0) rc = posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return io_error(std::error_code(rc, std::system_category()));
    return pid;
}

bool process_exists(std::uint32_t pid) {
    // EPERM means the process exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::vector<std::string> current_process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    // Each argument ends in a zero byte: "a", zero, zero, "b", zero gives "a", an empty argument
    // and "b". Text without a final zero still yields its last argument.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return args;
}

base::Result<std::uint32_t> spawn_process(const std::filesystem::path& program, std::span<const std::string> args,
                                          const SpawnOptions& options) {
    const std::string dir = options.working_dir.string();
    TRY_ASSIGN(const pid_t pid, spawn(program, args, [&](posix_spawn_file_actions_t& actions) {
                   return dir.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
               }));
    return static_cast<std::uint32_t>(pid);
}

base::Result<ProcessWait> wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds limit) {
    const int fd = open_process_fd(pid);
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int n;
        for (;;) {
            // Recomputed after each interruption, so signals cannot stretch the limit. Past the
            // deadline it is clamped to 0, since a negative timeout would make poll wait without
            // end.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (n >= 0 || errno != EINTR) break;
        }
        // Taken before close, which may overwrite errno; it is used only if poll failed.
        const base::Error err = last_os_error();
        ::close(fd);
        if (n < 0) return err;
        return n > 0 ? ProcessWait::Exited : ProcessWait::StillRunning;
    }
    // errno is still the one open_process_fd left. ESRCH means no such process, and ENOSYS alone
    // leads to the probing below.
    if (errno == ESRCH) return ProcessWait::NotRunning;
    if (errno != ENOSYS) return last_os_error();

    // Kernels without process descriptors: poll for the id to disappear.
    if (!process_exists(pid)) return ProcessWait::NotRunning;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Probes about every 20 ms, so an exit is noticed slightly late; with a limit of 0 the loop is
    // skipped and the answer is StillRunning.
    while (std::chrono::steady_clock::now() < deadline) {
        ::usleep(20'000);
        if (!process_exists(pid)) return ProcessWait::Exited;
    }
    return ProcessWait::StillRunning;
}

namespace {

// Exactly one field is filled: a child killed by SIGKILL gives signal 9 and code 0. An exit code
// keeps its low 8 bits, so exit(257) reads as 1.
ChildExit child_exit(int status) {
    ChildExit e;
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    else if (WIFEXITED(status)) e.code = static_cast<std::uint32_t>(WEXITSTATUS(status));
    return e;
}

}  // namespace

base::Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                               std::span<const std::string> args, const Options& options) {
    TRY_ASSIGN(const pid_t pid, spawn(program, args, [&](posix_spawn_file_actions_t& actions) {
                   // Success with no actions added: the child inherits the standard streams.
                   if (!options.null_stdio) return 0;
                   int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
                   if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                   if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
                   return rc;
               }));
    ChildProcess child;
    child.handle_ = pid;
    return child;
}

// A child that is still running when its owner goes is left to run; it is
// reaped by the system when this process ends.
void ChildProcess::release() { handle_ = 0; }

base::Result<std::optional<ChildExit>> ChildProcess::try_wait() { return reap(false); }

base::Result<ChildExit> ChildProcess::wait() {
    TRY_ASSIGN(const std::optional<ChildExit> exit, reap(true));
    // A blocking reap without an error holds a value, since waitpid returns 0 only with WNOHANG.
    return *exit;
}

base::Result<std::optional<ChildExit>> ChildProcess::reap(bool block) {
    // A second waitpid on a collected child would fail, so repeated calls get the stored outcome.
    if (exit_) return exit_;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(handle_), &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return last_os_error();
    if (r == 0) return std::optional<ChildExit>();
    exit_ = child_exit(status);
    return exit_;
}

base::Status ChildProcess::terminate() {
    // Once reaped, the pid may belong to another process: never signal it.
    if (exit_) return {};
    // This only sends the signal; exit_ stays empty until wait or try_wait collects the child.
    if (::kill(static_cast<pid_t>(handle_), SIGKILL) != 0) return last_os_error();
    return {};
}

}  // namespace platform
