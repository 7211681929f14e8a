/*
 * Turns a list of term types into a walk over component storages. TermInfo maps each term to a
 * component, an Access kind and a fetch or check function. Constructing a Query resolves the terms
 * to storage pointers and picks a driver; the iterator steps through the driver's positions,
 * matches tests each candidate and fills a Dense row with storage positions, and make_item fetches
 * the data terms from that row. get and contains run the same match on one given entity. A Query
 * holds raw pointers to the world and its storages, and iterators point at the Query, so the world
 * must outlive both.
 */
#pragma once
// Queries over components. A query names data terms and filters:
//
//   Query<Entity, const Transform, Velocity, With<Kart>, Without<Ghost>> q(world);
//   for (auto [e, tf, vel] : q) vel->x += tf.translation.x;
//
// Data terms: Entity; const T (read, yields const T&); T (write, yields
// Mut<T>); Ref<T> (read with change flags); Opt<const T> (const T*, null
// when absent); Opt<T> (Mut<T>, empty when absent); Opt<Ref<T>> (Ref<T>,
// empty when absent); Has<T> (bool).
// Filters: With<T>, Without<T>, Added<T>, Changed<T> (added counts as
// changed). A query with one data term yields that item alone.
//
// Iteration walks the smallest required storage and probes the others by
// entity slot: no allocation and no hashing per entity. The world must not
// change structure while a query runs; systems defer that through Commands.

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/change.hpp"
#include "engine/world.hpp"

namespace engine {

template <typename T>
struct With {};
template <typename T>
struct Without {};
template <typename T>
struct Added {};
template <typename T>
struct Changed {};
template <typename T>
struct Opt {};
template <typename T>
struct Has {};

namespace detail {

// How a term bears on the match. Required rejects an entity without the component and may drive
// the walk; Optional looks the component up but never rejects; Excluded rejects an entity that has
// it; None touches no storage.
enum class Access { None, Required, Optional, Excluded };

template <typename T>
constexpr bool is_link = std::is_same_v<std::remove_cv_t<T>, Parent> ||
                         std::is_same_v<std::remove_cv_t<T>, Children>;

// How one query term reads the world. Plain T is the fallback: write access.
template <typename Term>
struct TermInfo {
    // const Parent selects the const T specialisation instead of this one, so only the writable
    // form fails to compile.
    static_assert(!is_link<Term>, "hierarchy links are read-only: query const Parent/Children");
    using Component = Term;
    static constexpr Access access = Access::Required;
    static constexpr bool is_data = true;
    static constexpr bool checks_ticks = false;
    using Item = Mut<Term>;
    // d is the component's position in its storage, found earlier by match_one. The cast is
    // unchecked: s must be the storage resolve_one recorded for this same term. The item is given
    // addresses inside the storage, so use it only while the component stays in place.
    static Item fetch(StorageBase* s, std::uint32_t d, Entity, Tick last, Tick now) {
        auto* st = static_cast<Storage<Term>*>(s);
        return Item(&st->at(d), &st->ticks_at(d), st->newest_changed_slot(), last, now);
    }
};

template <typename T>
struct TermInfo<const T> {
    using Component = T;
    static constexpr Access access = Access::Required;
    static constexpr bool is_data = true;
    static constexpr bool checks_ticks = false;
    using Item = const T&;
    static Item fetch(StorageBase* s, std::uint32_t d, Entity, Tick, Tick) {
        return static_cast<Storage<T>*>(s)->at(d);
    }
};

// A void Component makes resolve_one skip this term, so its storage pointer stays null and its
// Dense entry stays 0; fetch must use neither.
template <>
struct TermInfo<Entity> {
    using Component = void;
    static constexpr Access access = Access::None;
    static constexpr bool is_data = true;
    static constexpr bool checks_ticks = false;
    using Item = Entity;
    static Item fetch(StorageBase*, std::uint32_t, Entity e, Tick, Tick) { return e; }
};

template <typename T>
struct TermInfo<Ref<T>> {
    using Component = T;
    static constexpr Access access = Access::Required;
    static constexpr bool is_data = true;
    static constexpr bool checks_ticks = false;
    using Item = Ref<T>;
    // The current tick goes unused because a Ref only reads and has nothing to stamp.
    static Item fetch(StorageBase* s, std::uint32_t d, Entity, Tick last, Tick) {
        auto* st = static_cast<Storage<T>*>(s);
        return Item(&st->at(d), &st->ticks_at(d), last);
    }
};

template <typename T>
struct TermInfo<Opt<const T>> {
    using Component = T;
    static constexpr Access access = Access::Optional;
    static constexpr bool is_data = true;
    static constexpr bool checks_ticks = false;
    using Item = const T*;
    static Item fetch(StorageBase* s, std::uint32_t d, Entity, Tick, Tick) {
        // An Optional term matches even when the component is absent, so npos does reach fetch and
        // has to be tested before at(d).
        return d == StorageBase::npos ? nullptr : &static_cast<Storage<T>*>(s)->at(d);
    }
};

template <typename T>
struct TermInfo<Opt<T>> {
    static_assert(!is_link<T>, "hierarchy links are read-only: query Opt<const Parent>");
    using Component = T;
    static constexpr Access access = Access::Optional;
    static constexpr bool is_data = true;
    static constexpr bool checks_ticks = false;
    using Item = Mut<T>;
    static Item fetch(StorageBase* s, std::uint32_t d, Entity, Tick last, Tick now) {
        if (d == StorageBase::npos) return {};
        auto* st = static_cast<Storage<T>*>(s);
        return Item(&st->at(d), &st->ticks_at(d), st->newest_changed_slot(), last, now);
    }
};

template <typename T>
struct TermInfo<Opt<Ref<T>>> {
    using Component = T;
    static constexpr Access access = Access::Optional;
    static constexpr bool is_data = true;
    static constexpr bool checks_ticks = false;
    using Item = Ref<T>;
    static Item fetch(StorageBase* s, std::uint32_t d, Entity, Tick last, Tick) {
        if (d == StorageBase::npos) return {};
        auto* st = static_cast<Storage<T>*>(s);
        return Item(&st->at(d), &st->ticks_at(d), last);
    }
};

template <typename T>
struct TermInfo<Has<T>> {
    using Component = std::remove_cv_t<T>;
    // Optional, so Has reports presence without narrowing the match; With<T> is the term that
    // narrows it.
    static constexpr Access access = Access::Optional;
    static constexpr bool is_data = true;
    static constexpr bool checks_ticks = false;
    using Item = bool;
    static Item fetch(StorageBase*, std::uint32_t d, Entity, Tick, Tick) {
        return d != StorageBase::npos;
    }
};

// Shared by the filter terms. Stripping const makes With<const T> and With<T> resolve to the same
// storage. Item can be void because filters never enter data_index, so nothing is fetched for
// them.
template <typename T>
struct FilterInfo {
    using Component = std::remove_cv_t<T>;
    static constexpr bool is_data = false;
    using Item = void;
};

template <typename T>
struct TermInfo<With<T>> : FilterInfo<T> {
    static constexpr Access access = Access::Required;
    static constexpr bool checks_ticks = false;
};
template <typename T>
struct TermInfo<Without<T>> : FilterInfo<T> {
    static constexpr Access access = Access::Excluded;
    static constexpr bool checks_ticks = false;
};
template <typename T>
struct TermInfo<Added<T>> : FilterInfo<T> {
    static constexpr Access access = Access::Required;
    static constexpr bool checks_ticks = true;
    // Strictly later than the last run: with last = 7, a component added at tick 7 is rejected and
    // one added at tick 8 passes.
    static bool check(const StorageBase* s, std::uint32_t d, Tick last) {
        return s->ticks_at(d).added > last;
    }
};
template <typename T>
struct TermInfo<Changed<T>> : FilterInfo<T> {
    static constexpr Access access = Access::Required;
    static constexpr bool checks_ticks = true;
    static bool check(const StorageBase* s, std::uint32_t d, Tick last) {
        return s->ticks_at(d).changed > last;
    }
};

// A query result that may be missing; holds references by pointer.
template <typename Item>
class Found {
    // std::optional cannot hold a reference, so a const T& item is kept as a pointer, with null
    // meaning no result.
    static constexpr bool by_ref = std::is_reference_v<Item>;
    using Stored = std::conditional_t<by_ref, std::remove_reference_t<Item>*, std::optional<Item>>;

public:
    Found() = default;
    explicit Found(Item item) {
        if constexpr (by_ref) {
            // Item is a reference type in this branch, so this is the address of the component
            // itself, not of a parameter that is about to die.
            stored_ = &item;
        } else {
            stored_.emplace(std::move(item));
        }
    }
    bool has_value() const {
        if constexpr (by_ref) {
            return stored_ != nullptr;
        } else {
            return stored_.has_value();
        }
    }
    explicit operator bool() const { return has_value(); }
    Item operator*() const { return value(); }
    // Call only when has_value() is true; neither stored form is tested here.
    Item value() const { return *stored_; }
    auto operator->() const {
        if constexpr (by_ref) {
            return stored_;
        } else {
            return *stored_;  // Mut and Ref forward -> to the component
        }
    }

private:
    Stored stored_{};
};

}  // namespace detail

template <typename... Terms>
class Query {
    static constexpr std::size_t N = sizeof...(Terms);
    template <std::size_t I>
    using Term = std::tuple_element_t<I, std::tuple<Terms...>>;
    template <std::size_t I>
    using Info = detail::TermInfo<Term<I>>;

    static constexpr std::array<bool, N> data_flags{detail::TermInfo<Terms>::is_data...};
    static constexpr std::size_t D = [] {
        std::size_t n = 0;
        for (bool b : data_flags) n += b ? 1 : 0;
        return n;
    }();
    // Maps the position among data terms to the position among all terms. For Query<Entity,
    // With<Kart>, const Transform> the flags are {true, false, true}, D is 2 and this is {0, 2}.
    // storages_ and Dense are indexed by term, so make_item_from has to go through this table.
    static constexpr std::array<std::size_t, D> data_index = [] {
        std::array<std::size_t, D> out{};
        std::size_t k = 0;
        for (std::size_t i = 0; i < N; ++i)
            if (data_flags[i]) out[k++] = i;
        return out;
    }();
    static_assert(D > 0, "a query needs at least one data term (Entity will do)");

    // Declared only to be named in decltype, so it needs no body.
    template <std::size_t... K>
    static auto item_type(std::index_sequence<K...>)
        -> std::tuple<typename Info<data_index[K]>::Item...>;

public:
    using Item = std::conditional_t<
        D == 1, typename Info<data_index[0]>::Item,
        decltype(item_type(std::make_index_sequence<D>{}))>;
    using Dense = std::array<std::uint32_t, N>;

    // last_run: the reader's previous run (0 sees everything as added and
    // changed); this_run: the tick that writes through Mut are stamped with.
    explicit Query(World& world, Tick last_run = 0)
        : Query(world, last_run, world.change_tick()) {}
    Query(World& world, Tick last_run, Tick this_run)
        : world_(&world), last_run_(last_run), this_run_(this_run) {
        // The driver is chosen here once, from the storage sizes at this moment. A query kept for
        // longer still finds the right entities if sizes shift, since any required storage covers
        // every match; the walk may just be longer than needed.
        resolve(std::make_index_sequence<N>{});
    }

    class iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;

        iterator() = default;
        // Settling at once puts begin() on the first match, or on the end when there is none.
        iterator(const Query* q, std::size_t pos) : q_(q), pos_(pos) { settle(); }
        // Builds a fresh item on each call from the row settle left behind, so no item is stored
        // in the iterator.
        Item operator*() const { return q_->make_item(current_, dense_); }
        iterator& operator++() {
            ++pos_;
            settle();
            return *this;
        }
        void operator++(int) { ++*this; }
        // Compares positions alone, so it is meaningful only between iterators of the same query.
        friend bool operator==(const iterator& a, const iterator& b) { return a.pos_ == b.pos_; }

    private:
        // Moves forward from pos_, testing pos_ itself first, until a candidate matches; dense_
        // then holds that entity's row. On running out it stops at the extent, which is what makes
        // it equal to end(). A null candidate is skipped before any storage is probed.
        void settle() {
            std::size_t end = q_->extent();
            while (pos_ < end) {
                current_ = q_->candidate(pos_);
                if (!current_.is_null() && q_->matches(current_, pos_, dense_)) return;
                ++pos_;
            }
            pos_ = end;
        }
        const Query* q_ = nullptr;
        std::size_t pos_ = 0;
        Entity current_;
        Dense dense_{};
    };

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, extent()); }

    // Calls f with the items of every match, unpacked.
    template <typename F>
    void each(F&& f) const {
        for (iterator it = begin(), e = end(); it != e; ++it) {
            if constexpr (D == 1) {
                f(*it);
            } else {
                std::apply(f, *it);
            }
        }
    }

    // The items of e when it matches.
    detail::Found<Item> get(Entity e) const {
        Dense dense{};
        // The alive test comes first because a query made only of Entity, Optional or Excluded
        // terms could otherwise accept a dead entity.
        if (!world_->alive(e) || !matches(e, npos_pos, dense)) return {};
        return detail::Found<Item>(make_item(e, dense));
    }
    bool contains(Entity e) const {
        Dense dense{};
        return world_->alive(e) && matches(e, npos_pos, dense);
    }
    // The items of the one match; nothing when there are none or several.
    detail::Found<Item> single() const {
        iterator it = begin(), e = end();
        if (it == e) return {};
        // The copy carries its own entity and Dense row, so the item can still be built from it
        // after it has moved on to look for a second match.
        iterator first = it;
        ++it;
        if (it != e) return {};
        return detail::Found<Item>(*first);
    }
    // Tests every candidate, so the cost grows with the extent; empty() stops at the first match
    // and is the cheaper question.
    std::size_t count() const {
        std::size_t n = 0;
        for (iterator it = begin(), e = end(); it != e; ++it) ++n;
        return n;
    }
    bool empty() const { return begin() == end(); }

private:
    // Passed as pos when the entity did not come from the walk, so that match_one looks up the
    // driver's component too.
    static constexpr std::size_t npos_pos = SIZE_MAX;

    template <std::size_t... I>
    void resolve(std::index_sequence<I...>) {
        (resolve_one<I>(), ...);
    }
    template <std::size_t I>
    void resolve_one() {
        using C = typename Info<I>::Component;
        if constexpr (!std::is_void_v<C>) {
            StorageBase* s = &world_->template storage<C>();
            storages_[I] = s;
            if constexpr (Info<I>::access == detail::Access::Required) {
                // Any required term can drive, filters such as With included. The strict
                // comparison keeps the earlier term on a tie: sizes 500, 20, 20 select the second
                // term.
                if (driver_ == nullptr || s->size() < storages_[driver_slot_]->size()) {
                    driver_ = s;
                    driver_slot_ = I;
                }
            }
        }
    }

    // Entities to walk: the driver's, or every slot when nothing is required.
    std::size_t extent() const {
        // Sets the meaning of pos for candidate: a position in the driver's storage, or an entity
        // slot when no term is required.
        return driver_ ? driver_->size() : world_->entities().slot_count();
    }
    Entity candidate(std::size_t pos) const {
        return driver_ ? driver_->entities()[pos]
                       : world_->entities().at_slot(static_cast<std::uint32_t>(pos));
    }

    bool matches(Entity e, std::size_t pos, Dense& dense) const {
        return matches_all(e, pos, dense, std::make_index_sequence<N>{});
    }
    template <std::size_t... I>
    bool matches_all(Entity e, std::size_t pos, Dense& dense, std::index_sequence<I...>) const {
        // Stops at the first term that fails, leaving the row partly filled, so callers may read
        // dense only after a true result.
        return (match_one<I>(e, pos, dense) && ...);
    }
    template <std::size_t I>
    bool match_one(Entity e, std::size_t pos, Dense& dense) const {
        constexpr detail::Access access = Info<I>::access;
        if constexpr (access == detail::Access::None) {
            return true;
        } else {
            const StorageBase* s = storages_[I];
            if constexpr (access == detail::Access::Excluded) {
                // Leaves dense[I] unwritten, which is harmless because an excluded term is never a
                // data term.
                return !s->contains(e);
            } else {
                // During a walk pos already is the component's position in the driver's storage,
                // which saves a lookup. The null check matters because driver_slot_ is 0 without a
                // driver, and pos would then be an entity slot mistaken for a position in the
                // first term's storage.
                std::uint32_t d = (driver_ != nullptr && I == driver_slot_ && pos != npos_pos)
                                      ? static_cast<std::uint32_t>(pos)
                                      : s->find(e);
                dense[I] = d;
                if constexpr (access == detail::Access::Required) {
                    if (d == StorageBase::npos) return false;
                    // Only the tick filters define check, so the compile-time test keeps other
                    // terms from needing one.
                    if constexpr (Info<I>::checks_ticks) return Info<I>::check(s, d, last_run_);
                }
                return true;
            }
        }
    }

    Item make_item(Entity e, const Dense& dense) const {
        return make_item_from(e, dense, std::make_index_sequence<D>{});
    }
    template <std::size_t... K>
    Item make_item_from(Entity e, const Dense& dense, std::index_sequence<K...>) const {
        // A lone item is returned as fetch gives it, so a const T term yields the reference itself
        // and not a tuple around it.
        if constexpr (D == 1) {
            constexpr std::size_t I = data_index[0];
            return Info<I>::fetch(storages_[I], dense[I], e, last_run_, this_run_);
        } else {
            return Item(Info<data_index[K]>::fetch(storages_[data_index[K]], dense[data_index[K]],
                                                   e, last_run_, this_run_)...);
        }
    }

    World* world_;
    Tick last_run_;
    Tick this_run_;
    // One entry per term, in term order; null for Entity.
    std::array<StorageBase*, N> storages_{};
    const StorageBase* driver_ = nullptr;
    // Means something only while driver_ is set.
    std::size_t driver_slot_ = 0;
};

}  // namespace engine
