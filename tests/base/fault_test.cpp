/*
 * Checks that base::fault runs the installed hook once and then throws InternalFault, even when
 * the hook faults or there is none. Hooks are plain functions, so they report through the globals.
 */
#include "base/fault.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string seen;
int calls = 0;

void recording_hook(const base::FaultInfo& info) {
    ++calls;
    seen = base::location_text(info.location) + " " + std::string(info.message);
}

void faulting_hook(const base::FaultInfo&) {
    ++calls;
    // This nested fault must throw without calling the hook again, or the two would call each
    // other without end.
    base::fault("the hook itself failed");
}

// The destructor puts the earlier hook back however the test ends, so no hook leaks into the next
// test.
struct HookGuard {
    explicit HookGuard(base::FaultHook hook) : earlier(base::set_fault_hook(hook)) { calls = 0; }
    ~HookGuard() { base::set_fault_hook(earlier); }
    base::FaultHook earlier;
};

TEST(Fault, HookRunsBeforeTheFaultPropagates) {
    HookGuard guard(&recording_hook);
    // Passing the location in makes the expected line and column those of this statement, not of
    // the fault call.
    const auto here = std::source_location::current();
    try {
        base::fault("path node 9 missing", here);
        FAIL() << "fault returned";
    } catch (const base::InternalFault& f) {
        EXPECT_EQ(calls, 1);
        EXPECT_STREQ(f.what(), "path node 9 missing");
        EXPECT_EQ(seen, "tests/base/fault_test.cpp:" + std::to_string(here.line()) + ":" +
                            std::to_string(here.column()) + " path node 9 missing");
    }
}

TEST(Fault, AFaultInsideTheHookDoesNotRunItAgain) {
    HookGuard guard(&faulting_hook);
    EXPECT_THROW(base::fault("first"), base::InternalFault);
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(base::fault("second"), base::InternalFault);
    // The block on nested calls ends with the first fault, so a second one reaches the hook again.
    EXPECT_EQ(calls, 2);
}

TEST(Fault, NoHookStillThrows) {
    HookGuard guard(nullptr);
    EXPECT_THROW(base::fault("unreported"), base::InternalFault);
}

}  // namespace
