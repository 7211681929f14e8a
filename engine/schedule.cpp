/*
 * Turns registered systems and their constraints into one flat run order and runs it. Adding a
 * system appends a node and marks the order stale; run and order_names rebuild it on demand. build
 * and runs_before share the graph from successors: one sorts it, the other searches it, so
 * runs_before needs no built order. Nodes are known by their index in nodes_, which stays valid
 * because nodes are only appended.
 */
#include "engine/schedule.hpp"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "engine/log.hpp"

namespace engine {

std::size_t Schedule::push(SystemConfig&& c) {
    Node n;
    n.system = std::move(c.system_);
    n.labels = std::move(c.labels_);
    n.after = std::move(c.after_);
    n.before = std::move(c.before_);
    n.conditions = std::move(c.conditions_);
    nodes_.push_back(std::move(n));
    dirty_ = true;
    return nodes_.size() - 1;
}

void Schedule::add(SystemConfig config) { push(std::move(config)); }

void Schedule::add(SystemGroup group) {
    std::size_t previous = SIZE_MAX;
    for (SystemConfig& c : group.members_) {
        std::size_t at = push(std::move(c));
        // Linking to the direct predecessor is enough: in a chain of three, the third waits for
        // the second, which waits for the first.
        if (group.chained_ && previous != SIZE_MAX) nodes_[at].runs_after.push_back(previous);
        previous = at;
    }
}

std::vector<std::vector<std::size_t>> Schedule::successors() const {
    const std::size_t n = nodes_.size();
    // One label can stand for many nodes: the members of a set, or repeated registrations of one
    // function.
    std::unordered_map<std::uintptr_t, std::vector<std::size_t>> by_label;
    for (std::size_t i = 0; i < n; ++i)
        for (Label l : nodes_[i].labels) by_label[l.id()].push_back(i);

    std::vector<std::vector<std::size_t>> next(n);
    auto edge = [&](std::size_t first, std::size_t then) {
        // Without this test a system ordered after a set it belongs to would wait for itself.
        // Repeated edges may stay, since build counts and releases each one.
        if (first != then) next[first].push_back(then);
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t p : nodes_[i].runs_after) edge(p, i);
        for (Label l : nodes_[i].after) {
            auto it = by_label.find(l.id());
            if (it != by_label.end())
                for (std::size_t j : it->second) edge(j, i);
        }
        for (Label l : nodes_[i].before) {
            auto it = by_label.find(l.id());
            if (it != by_label.end())
                for (std::size_t j : it->second) edge(i, j);
        }
    }
    return next;
}

void Schedule::build() {
    const std::size_t n = nodes_.size();
    const std::vector<std::vector<std::size_t>> next = successors();
    std::vector<std::size_t> waiting(n, 0);
    for (const std::vector<std::size_t>& then : next)
        for (std::size_t j : then) ++waiting[j];

    // Among the systems free to run, the earliest registered goes first, so
    // the order is the registration order wherever no constraint bends it.
    order_.clear();
    std::vector<bool> done(n, false);
    for (std::size_t placed = 0; placed < n; ++placed) {
        // Takes the lowest free index. If node 0 must run after node 2 and node 1 is
        // unconstrained, the order becomes 1, 2, 0.
        std::size_t pick = SIZE_MAX;
        for (std::size_t i = 0; i < n; ++i) {
            if (!done[i] && waiting[i] == 0) {
                pick = i;
                break;
            }
        }
        // Nodes remain but each waits for another. The names listed include systems that merely
        // come after the cycle, not just its members.
        if (pick == SIZE_MAX) {
            std::string names;
            for (std::size_t i = 0; i < n; ++i) {
                if (done[i]) continue;
                if (!names.empty()) names += ", ";
                names += nodes_[i].system->meta.name;
            }
            log_error("engine::schedule", "system order has a cycle among: {}", names);
            std::fprintf(stderr, "system order has a cycle among: %s\n", names.c_str());
            std::abort();
        }
        done[pick] = true;
        order_.push_back(pick);
        for (std::size_t j : next[pick]) --waiting[j];
    }
    dirty_ = false;
}

void Schedule::run(World& world) {
    if (dirty_) build();
    for (std::size_t i : order_) {
        Node& node = nodes_[i];
        bool go = true;
        // Conditions are tested right before their system, so they see the commands of earlier
        // systems. The first that fails stops the rest from being called.
        for (Condition& c : node.conditions) {
            if (!c(world)) {
                go = false;
                break;
            }
        }
        if (!go) continue;
        SystemMeta& meta = node.system->meta;
        // A skipped system never gets here, so its last_run stays at the tick of its latest actual
        // run.
        meta.this_run = world.increment_change_tick();
        node.system->run(world);
        meta.last_run = meta.this_run;
        meta.commands.apply(world);
    }
}

std::vector<std::string> Schedule::order_names() {
    if (dirty_) build();
    std::vector<std::string> out;
    for (std::size_t i : order_) out.push_back(nodes_[i].system->meta.name);
    return out;
}

bool Schedule::runs_before(std::string_view first, std::string_view then) const {
    const std::vector<std::vector<std::size_t>> next = successors();
    // The starting nodes are not marked, so a system counts as before itself or a namesake only if
    // an edge leads there. The marks also end the search when the graph has a cycle.
    std::vector<bool> reached(nodes_.size(), false);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].system->meta.name == first) open.push_back(i);
    while (!open.empty()) {
        const std::size_t at = open.back();
        open.pop_back();
        for (std::size_t j : next[at]) {
            if (reached[j]) continue;
            if (nodes_[j].system->meta.name == then) return true;
            reached[j] = true;
            open.push_back(j);
        }
    }
    return false;
}

}  // namespace engine
