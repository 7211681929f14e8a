/*
 * Starts a child with fork and execve, its output going to two files under capture_, and later
 * collects its wait status. The process number may be signalled or waited for only while reaped_
 * is false, since the system can reuse it afterwards. ended_now(), wait() and the destructor do
 * the reaping, and the first two keep the status in status_.
 */
#include "support/program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>


extern char** environ;

namespace support {

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const ProgramOptions& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : options.env) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }

    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once env_texts is full, because growth could move its strings.
    for (std::string& t : env_texts) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::string program_text = program.string();
    std::vector<std::string> arg_texts{program_text};
    arg_texts.insert(arg_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : arg_texts) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string out_path = (capture_.path() / "out").string();
    const std::string err_path = (capture_.path() / "err").string();
    const std::string dir = options.working_dir.string();

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The folder changes before execve, so a relative program path containing a slash is
        // resolved against the new folder.
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        execve(program_text.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; the parent sees 127 as an ordinary exit code, or 126 when the setup
        // above failed.
        _exit(127);
    }
    pid_ = pid;
}

RunningProgram::~RunningProgram() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // A signal handler can interrupt the wait; without the retry the child would stay unreaped.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

bool RunningProgram::ended_now() {
    // With WNOHANG the call returns 0 while the child still runs.
    if (waitpid(pid_, &status_, WNOHANG) != pid_) return false;
    reaped_ = true;
    return true;
}

void RunningProgram::send_signal(int signal) {
    if (!reaped_) ::kill(pid_, signal);
}

void RunningProgram::kill() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    killed_ = true;
}

ProgramRun RunningProgram::wait() {
    // ended_now() may already have reaped the child; status_ then holds the result and a second
    // waitpid would fail.
    if (!reaped_) {
        while (waitpid(pid_, &status_, 0) < 0) {
            if (errno != EINTR) throw std::runtime_error("waitpid failed");
        }
        reaped_ = true;
    }
    ProgramRun run;
    if (WIFEXITED(status_)) run.exit_code = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) run.signal = WTERMSIG(status_);
    // The child may have ended before the kill took effect: if it exited with 0, killed stays
    // false despite the request.
    run.killed = killed_ && run.signal == SIGKILL;
    run.out = out();
    run.err = err();
    return run;
}

}  // namespace support
