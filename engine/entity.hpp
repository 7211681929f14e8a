#pragma once
// Entity ids: a slot index and a generation. A slot's generation moves on
// every time its entity is despawned, so a stale handle never reaches the
// entity that reuses the slot.

#include <cstdint>
#include <functional>
#include <vector>

#include <fmt/format.h>

namespace engine {

struct Entity {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;

    // A handle that never names a live entity.
    static constexpr Entity null() { return {}; }
    constexpr bool is_null() const { return index == UINT32_MAX; }
    // Index in the low half, generation in the high half.
    constexpr std::uint64_t bits() const {
        return (std::uint64_t{generation} << 32) | index;
    }
    static constexpr Entity from_bits(std::uint64_t b) {
        return {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
    }

    friend constexpr bool operator==(Entity, Entity) = default;
    friend constexpr auto operator<=>(Entity a, Entity b) { return a.bits() <=> b.bits(); }
};

// Hands out entity ids and tells live ones from stale ones.
class Entities {
public:
    Entity allocate();
    // False for a stale or null handle; the slot's generation moves on.
    bool free(Entity e);
    bool alive(Entity e) const {
        return e.index < slots_.size() && slots_[e.index].in_use &&
               slots_[e.index].generation == e.generation;
    }
    std::size_t live_count() const { return live_; }
    // Room for `more` new entities beyond the free slots.
    void reserve(std::size_t more) {
        if (more > free_.size()) slots_.reserve(slots_.size() + (more - free_.size()));
    }
    // The free slots handed out lowest first from now on, as in a new world.
    void reuse_lowest_slots_first();
    // One past the highest slot ever used; slots below it may be free.
    std::uint32_t slot_count() const { return static_cast<std::uint32_t>(slots_.size()); }
    // The live entity in a slot, or null.
    Entity at_slot(std::uint32_t index) const {
        const Slot& s = slots_[index];
        return s.in_use ? Entity{index, s.generation} : Entity::null();
    }

private:
    struct Slot {
        std::uint32_t generation = 0;
        bool in_use = false;
    };
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
};

}  // namespace engine

template <>
struct std::hash<engine::Entity> {
    std::size_t operator()(engine::Entity e) const noexcept {
        return std::hash<std::uint64_t>{}(e.bits());
    }
};

template <>
struct fmt::formatter<engine::Entity> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(engine::Entity e, Ctx& ctx) const {
        if (e.is_null()) return fmt::format_to(ctx.out(), "entity(null)");
        return fmt::format_to(ctx.out(), "entity({}v{})", e.index, e.generation);
    }
};
