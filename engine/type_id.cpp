/*
 * Hands out type numbers from one atomic counter, starting at 0.
 */
#include "engine/type_id.hpp"

#include <atomic>

namespace engine::detail {

TypeId next_type_id() {
    static std::atomic<TypeId> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace engine::detail
