/*
 * Lets one process-wide hook see a failure before it travels on. fault runs the hook and then
 * throws, while report_escaped only reports what was thrown elsewhere. The hook pointer is atomic
 * and shared by the threads; the guard against re-entry is kept per thread.
 */
#include "base/fault.hpp"

#include <atomic>

#include <fmt/format.h>

namespace base {
namespace {

std::atomic<FaultHook> installed_hook{nullptr};
// Per thread, so a hook busy on one thread does not silence a fault on another.
thread_local bool hook_running = false;

}  // namespace

FaultHook set_fault_hook(FaultHook hook) { return installed_hook.exchange(hook); }

void run_fault_hook(const FaultInfo& info) {
    FaultHook hook = installed_hook.load();
    if (!hook || hook_running) return;
    hook_running = true;
    try {
        hook(info);
    } catch (...) {
        // A report that cannot be written must not replace the fault it reports.
    }
    hook_running = false;
}

void fault(std::string message, std::source_location where) {
    // FaultInfo only views message, so the hook must run before the string is moved into the
    // exception.
    run_fault_hook(FaultInfo{message, where});
    throw InternalFault(std::move(message), where);
}

void report_escaped(std::exception_ptr escaped, std::source_location where) {
    if (!escaped) return;
    try {
        std::rethrow_exception(escaped);
    } catch (const InternalFault&) {
    } catch (const std::exception& e) {
        run_fault_hook({fmt::format("uncaught exception: {}", e.what()), where});
    } catch (...) {
        run_fault_hook({"uncaught exception of unknown type", where});
    }
}

std::string location_text(const std::source_location& where) {
    return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

}  // namespace base
