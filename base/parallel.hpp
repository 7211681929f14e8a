#pragma once
// Work split over the processor's cores inside one call: the caller waits
// until every piece is done, so the work stays where its caller put it
// (a course build, a server tick) while using every core.

#include <cstddef>
#include <functional>

namespace base {

// The threads parallel_for runs on at most, the caller's included: the
// processor's hardware threads, at least 1.
std::size_t worker_count();

// Calls body(i) once for every i in [0, count), on the calling thread and
// on helper threads, and returns when all calls have returned. Pieces run
// in no particular order, so each must write only what is its own. Without
// helper threads (none can be started, or count is 1) everything runs on
// the caller. The first exception a piece throws is rethrown here once
// every thread has stopped; pieces not yet started are then skipped.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body);

// Runs body(begin, end) over consecutive blocks of at most `block` indices
// that together cover [0, count).
void parallel_blocks(std::size_t count, std::size_t block,
                     const std::function<void(std::size_t begin, std::size_t end)>& body);

}  // namespace base
