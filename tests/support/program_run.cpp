// What starting a program has in common on both systems; the start, the
// wait and the kill are in posix/ and win32/.

#include <thread>

#include "support/program_run.hpp"
#include "support/scratch_settings.hpp"

namespace support {

std::string RunningProgram::out() const { return read_text_file(capture_.path() / "out").value_or(""); }

std::string RunningProgram::err() const { return read_text_file(capture_.path() / "err").value_or(""); }

bool RunningProgram::wait_for_output(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (out().find(text) != std::string::npos) return true;
        if (!reaped_ && ended_now()) return out().find(text) != std::string::npos;
        if (reaped_ || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramOptions& options) {
    return RunningProgram(program, args, options).wait();
}

}  // namespace support
