/*
 * The platform-neutral part of process handling: wording an exit status and moving ChildProcess,
 * whose source is left with handle_ 0.
 */
#include "platform/process.hpp"

#include <fmt/format.h>

namespace platform {

std::string exit_status_text(const ChildExit& exit) {
    if (exit.signal != 0) return fmt::format("signal: {}", exit.signal);
    // Windows status codes (crashes, forced ends) read as hexadecimal.
    if (exit.code & 0x8000'0000u) return fmt::format("exit code: {:#x}", exit.code);
    return fmt::format("exit code: {}", exit.code);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : handle_(other.handle_), exit_(other.exit_) {
    other.handle_ = 0;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is let go before its handle is overwritten; on self-assignment
        // this would lose the object's own child.
        release();
        handle_ = other.handle_;
        exit_ = other.exit_;
        other.handle_ = 0;
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

}  // namespace platform
