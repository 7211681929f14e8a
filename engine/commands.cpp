/*
 * Holds recorded commands in raw memory blocks and runs them later against the world. The
 * EntityCommands methods here capture entity ids in lambdas and pass them to the queue, so whether
 * an entity still exists is decided when the queue is applied.
 */
#include "engine/commands.hpp"

#include <algorithm>

#include "engine/log.hpp"

namespace engine {

namespace {
constexpr std::size_t block_bytes = 16 * 1024;
}

CommandQueue::~CommandQueue() { clear(); }

void* CommandQueue::allocate(std::size_t size, std::size_t align) {
    for (;;) {
        if (block_ < blocks_.size()) {
            Block& b = blocks_[block_];
            // Rounds up to the alignment: offset 13 with align 8 becomes 16.
            std::size_t at = (offset_ + align - 1) / align * align;
            if (at + size <= b.size) {
                offset_ = at + size;
                return b.data.get() + at;
            }
            // A block too small for this command, reused from an earlier
            // frame, is passed over; a fitting one is made next in line.
            if (offset_ == 0 && size > b.size) {
                std::size_t bytes = std::max(block_bytes, size);
                // Inserting moves only the Block records, not their bytes, so the object pointers
                // in entries_ stay valid.
                blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block_),
                               Block{std::make_unique<std::byte[]>(bytes), bytes});
                continue;
            }
            // The rest of this block stays unused until clear() rewinds to the first one.
            ++block_;
            offset_ = 0;
            continue;
        }
        std::size_t bytes = std::max(block_bytes, size);
        blocks_.push_back({std::make_unique<std::byte[]>(bytes), bytes});
        offset_ = 0;
    }
}

void CommandQueue::apply(World& world) {
    // Commands may record no new commands into this queue while it runs,
    // so the list is stable.
    for (const Entry& e : entries_) e.run(e.object, world);
    clear();
}

void CommandQueue::clear() {
    // Destructors must run before the memory is reused. This also covers commands that were
    // dropped without running.
    for (const Entry& e : entries_) e.destroy(e.object);
    entries_.clear();
    block_ = 0;
    offset_ = 0;
}

void EntityCommands::despawn() {
    commands_->add([e = entity_](World& w) { w.despawn(e); });
}

void EntityCommands::despawn_recursive() {
    commands_->add([e = entity_](World& w) { w.despawn_recursive(e); });
}

EntityCommands& EntityCommands::set_parent(Entity parent) {
    commands_->add([e = entity_, parent](World& w) {
        // Both are checked on apply, since an earlier command may have despawned either; the
        // warning names the child if it is gone, otherwise the parent.
        if (!w.alive(e) || !w.alive(parent)) {
            detail::warn_missing_entity("set_parent", "Parent", w.alive(e) ? parent : e);
            return;
        }
        w.set_parent(e, parent);
    });
    return *this;
}

EntityCommands& EntityCommands::remove_parent() {
    commands_->add([e = entity_](World& w) { w.remove_parent(e); });
    return *this;
}

EntityCommands& EntityCommands::add_child(Entity child) {
    // Recorded as the child's set_parent, so the same existence check applies.
    commands_->entity(child).set_parent(entity_);
    return *this;
}

namespace detail {
void warn_missing_entity(std::string_view verb, std::string_view type, Entity e) {
    log_warn("engine::commands", "{} of {} skipped: {} does not exist", verb, type, e);
}
}  // namespace detail

}  // namespace engine
