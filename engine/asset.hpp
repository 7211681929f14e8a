#pragma once
// Assets: plain records (meshes, images, materials) kept in typed stores,
// one Assets<T> resource per type, and named by handles.
//
// A Handle shares ownership of its asset. When the last handle of an asset
// is dropped, on any thread, its id is queued; the store removes the asset
// at its next flush, which runs on the main thread once a frame, and lists
// the id in removed() for that frame, so the renderer frees what it made
// for the asset there, on the thread that owns the GPU context.
//
// An AssetId names an asset without keeping it alive (frame descriptions,
// caches). Ids carry a generation, so a stale id never reaches an asset that
// reuses its slot. Every write through get_mut or set gives the asset a new
// version, which is how the renderer knows to upload it again.

#include <cassert>
#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace engine {

template <typename T>
struct AssetId {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;

    static constexpr AssetId null() { return {}; }
    constexpr bool is_null() const { return index == UINT32_MAX; }
    constexpr std::uint64_t bits() const {
        return (std::uint64_t{generation} << 32) | index;
    }
    friend constexpr bool operator==(AssetId, AssetId) = default;
    friend constexpr auto operator<=>(AssetId a, AssetId b) { return a.bits() <=> b.bits(); }
};

namespace detail {

struct AssetDropQueue {
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dropped;  // index, generation
};

// Shared by every handle of one asset; its end is the asset's end.
struct AssetHandleSlot {
    AssetHandleSlot(std::uint32_t i, std::uint32_t g, std::shared_ptr<AssetDropQueue> q)
        : index(i), generation(g), queue(std::move(q)) {}
    ~AssetHandleSlot() {
        std::lock_guard lock(queue->mutex);
        queue->dropped.emplace_back(index, generation);
    }
    AssetHandleSlot(const AssetHandleSlot&) = delete;
    AssetHandleSlot& operator=(const AssetHandleSlot&) = delete;

    std::uint32_t index;
    std::uint32_t generation;
    std::shared_ptr<AssetDropQueue> queue;
};

}  // namespace detail

template <typename T>
class Assets;

// A strong reference to an asset; an empty handle names nothing.
template <typename T>
class Handle {
public:
    Handle() = default;

    AssetId<T> id() const {
        if (!slot_) return {};
        return {slot_->index, slot_->generation};
    }
    bool is_null() const { return slot_ == nullptr; }
    explicit operator bool() const { return slot_ != nullptr; }
    // How many handles share this asset (for tests and diagnostics).
    long use_count() const { return slot_.use_count(); }

    friend bool operator==(const Handle& a, const Handle& b) { return a.id() == b.id(); }

private:
    friend class Assets<T>;
    explicit Handle(std::shared_ptr<detail::AssetHandleSlot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<detail::AssetHandleSlot> slot_;
};

template <typename T>
class Assets {
public:
    Assets() : queue_(std::make_shared<detail::AssetDropQueue>()) {}
    Assets(Assets&&) noexcept = default;
    Assets& operator=(Assets&&) noexcept = default;

    Handle<T> add(T value) {
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& s = slots_[index];
        s.value.emplace(std::move(value));
        s.version = next_version_++;
        auto slot = std::make_shared<detail::AssetHandleSlot>(index, s.generation, queue_);
        s.handle = slot;
        ++live_;
        return Handle<T>(std::move(slot));
    }

    bool contains(AssetId<T> id) const { return find(id) != nullptr; }
    const T* get(AssetId<T> id) const {
        const Slot* s = find(id);
        return s ? &*s->value : nullptr;
    }
    const T* get(const Handle<T>& h) const { return get(h.id()); }
    // Write access; the asset counts as changed.
    T* get_mut(AssetId<T> id) {
        Slot* s = const_cast<Slot*>(find(id));
        if (!s) return nullptr;
        s->version = next_version_++;
        return &*s->value;
    }
    T* get_mut(const Handle<T>& h) { return get_mut(h.id()); }
    // Write access that does not count as a change (caches kept inside an
    // asset, such as dropping data the renderer no longer needs).
    T* get_untracked(AssetId<T> id) {
        Slot* s = const_cast<Slot*>(find(id));
        return s ? &*s->value : nullptr;
    }
    // Replaces a live asset's value; false for a stale id.
    bool set(AssetId<T> id, T value) {
        T* p = get_mut(id);
        if (!p) return false;
        *p = std::move(value);
        return true;
    }
    // 0 when the id names nothing.
    std::uint64_t version(AssetId<T> id) const {
        const Slot* s = find(id);
        return s ? s->version : 0;
    }
    // A new strong handle to a live asset that still has one; empty otherwise.
    Handle<T> handle(AssetId<T> id) const {
        const Slot* s = find(id);
        if (!s) return {};
        return Handle<T>(s->handle.lock());
    }
    // Removes an asset now, whatever handles remain (they then name nothing).
    bool remove(AssetId<T> id) {
        Slot* s = const_cast<Slot*>(find(id));
        if (!s) return false;
        release(id.index);
        pending_removed_.push_back(id);
        return true;
    }

    std::size_t size() const { return live_; }
    template <typename F>
    void for_each(F&& f) const {
        for (std::uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value) f(AssetId<T>{i, slots_[i].generation}, *slots_[i].value);
    }

    // Drops the assets whose last handle went since the previous flush. The
    // ids removed by this flush (and by remove() since the previous one) are
    // then listed by removed() until the next flush.
    void flush() {
        removed_.clear();
        removed_.swap(pending_removed_);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> dropped;
        {
            std::lock_guard lock(queue_->mutex);
            dropped.swap(queue_->dropped);
        }
        for (auto [index, generation] : dropped) {
            AssetId<T> id{index, generation};
            if (!find(id)) continue;  // removed by hand already
            release(index);
            removed_.push_back(id);
        }
    }
    std::span<const AssetId<T>> removed() const { return removed_; }

private:
    struct Slot {
        std::optional<T> value;
        std::uint32_t generation = 0;
        std::uint64_t version = 0;
        std::weak_ptr<detail::AssetHandleSlot> handle;
    };

    const Slot* find(AssetId<T> id) const {
        if (id.index >= slots_.size()) return nullptr;
        const Slot& s = slots_[id.index];
        return s.value && s.generation == id.generation ? &s : nullptr;
    }
    void release(std::uint32_t index) {
        Slot& s = slots_[index];
        s.value.reset();
        s.handle.reset();
        ++s.generation;
        free_.push_back(index);
        --live_;
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::shared_ptr<detail::AssetDropQueue> queue_;
    // Ids removed by the latest flush; remove() between flushes parks its
    // ids in pending_removed_ so the next flush reports them.
    std::vector<AssetId<T>> removed_;
    std::vector<AssetId<T>> pending_removed_;
    std::uint64_t next_version_ = 1;
    std::size_t live_ = 0;
};

}  // namespace engine
