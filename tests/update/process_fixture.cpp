/*
 * Starts, ends and reaps child processes for the tests, through process handles on Windows and
 * through signals and waitpid elsewhere.
 */
#include "process_fixture.hpp"

#include <chrono>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#endif

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace update_test {

std::filesystem::path process_child_path() { return platform::path_from_text(PROCESS_CHILD_PATH); }

#ifdef _WIN32
void reap_process(std::uint32_t pid) {
    // Nothing to reap: once it has ended and its handles are closed, the id is free.
    (void)platform::wait_for_process_exit(pid, std::chrono::seconds(30));
}

void stop_process(std::uint32_t pid) {
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(h, 1);
        // TerminateProcess only begins the ending; the wait lets it finish before the handle is
        // closed.
        WaitForSingleObject(h, 30000);
        CloseHandle(h);
    }
}
#else
void reap_process(std::uint32_t pid) {
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid), &status, 0);
}

void stop_process(std::uint32_t pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // A killed child stays a zombie and keeps its id until waitpid collects it.
    reap_process(pid);
}
#endif

std::uint32_t ended_process_id() {
    auto pid = platform::spawn_process(process_child_path(), {});
    if (!pid.ok()) throw std::runtime_error(pid.error().short_form());
    // Started without arguments, the child ends by itself, so this wait is short.
    reap_process(*pid);
    return *pid;
}

}  // namespace update_test
