#include "engine/entity.hpp"

#include <algorithm>
#include <functional>

namespace engine {

Entity Entities::allocate() {
    ++live_;
    if (!free_.empty()) {
        std::uint32_t index = free_.back();
        free_.pop_back();
        slots_[index].in_use = true;
        return {index, slots_[index].generation};
    }
    slots_.push_back({0, true});
    return {static_cast<std::uint32_t>(slots_.size() - 1), 0};
}

bool Entities::free(Entity e) {
    if (!alive(e)) return false;
    Slot& s = slots_[e.index];
    s.in_use = false;
    --live_;
    // A slot whose generation would wrap is retired, so old handles stay stale.
    if (s.generation == UINT32_MAX) return true;
    ++s.generation;
    free_.push_back(e.index);
    return true;
}

void Entities::reuse_lowest_slots_first() {
    // allocate() takes from the back.
    std::sort(free_.begin(), free_.end(), std::greater<>());
}

}  // namespace engine
