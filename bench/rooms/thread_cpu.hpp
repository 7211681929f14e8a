#pragma once
// Processor time of the calling thread: what a server loop on its own
// thread costs, apart from the clients pumped beside it.

#include <time.h>

inline double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
