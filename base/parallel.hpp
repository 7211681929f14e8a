#pragma once
// Work that the caller waits for, spread over the machine's cores: the
// pieces run on the calling thread and on the process's helper threads, and
// the call returns once every piece has run. Work that must happen inside
// one frame or one call stays there; it only finishes sooner.

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace base {

namespace detail {
// Runs run(context, i) for i in [0, count) as parallel_for describes.
void run_parallel(std::size_t count, void (*run)(void* context, std::size_t i), void* context);
}  // namespace detail

// The threads a parallel_for may use, the caller included: one per core.
std::size_t parallel_width();

// Calls piece(i) once for every i in [0, count), in no fixed order and
// possibly at the same time, so pieces must not depend on one another. The
// first exception a piece throws stops the handing out of further pieces
// and is thrown again here once every running piece has ended. The helpers,
// started once per process (one fewer than the cores), serve every caller in
// turn; a caller always works on its own pieces too, so a call never waits
// for helpers busy elsewhere, and a piece may itself call parallel_for.
template <typename Piece>
void parallel_for(std::size_t count, Piece&& piece) {
    using P = std::remove_reference_t<Piece>;
    detail::run_parallel(
        count, [](void* context, std::size_t i) { (*static_cast<P*>(context))(i); },
        const_cast<void*>(static_cast<const void*>(&piece)));
}

// Calls body(begin, end) over consecutive blocks of at most `block` indices
// (at least 1) that together cover [0, count), as parallel_for runs pieces.
template <typename Body>
void parallel_blocks(std::size_t count, std::size_t block, Body&& body) {
    block = std::max<std::size_t>(block, 1);
    const std::size_t blocks = count / block + (count % block != 0 ? 1 : 0);
    parallel_for(blocks, [&](std::size_t b) { body(b * block, std::min(count, (b + 1) * block)); });
}

}  // namespace base
