#pragma once
// Internal faults: our own bugs found at run time. `fault` runs the process-wide
// hook on the faulting thread (it writes the crash report while the stack is
// still there) and then throws InternalFault, which the process entry turns
// into a failed start. Outside input never faults; it gets a Result.

#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace base {

struct FaultInfo {
    std::string_view message;
    std::source_location location;
};

using FaultHook = void (*)(const FaultInfo&);

// Installs the hook for every thread, replacing any earlier one; gives the
// earlier one back. nullptr removes it.
FaultHook set_fault_hook(FaultHook hook);

// Runs the installed hook on this thread. A fault raised by the hook itself
// does not run it again.
void run_fault_hook(const FaultInfo& info);

// For an exception that escaped to where nothing can handle it: runs the hook
// with its message, unless it is an InternalFault (reported when raised).
void report_escaped(std::exception_ptr escaped, std::source_location where = std::source_location::current());

// Thrown by `fault` after the hook has run.
class InternalFault final : public std::exception {
public:
    InternalFault(std::string message, std::source_location location)
        : message_(std::move(message)), location_(location) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::source_location& location() const noexcept { return location_; }

private:
    std::string message_;
    std::source_location location_;
};

[[noreturn]] void fault(std::string message, std::source_location where = std::source_location::current());

// "file:line:column", the form a fault report names its place in.
std::string location_text(const std::source_location& where);

}  // namespace base
