#pragma once
// Background work that nobody waits for.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

namespace base {

// Runs `work` on a thread of its own, detached. A system that cannot start
// one more thread is out of resources: the process ends at once with
// "failed to spawn thread".
template <typename Work>
void spawn_detached(Work&& work) {
    try {
        std::thread(std::forward<Work>(work)).detach();
    } catch (const std::exception&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace base
