#pragma once
// Picking the messages of one kind out of what a room or the server sent,
// for the room and server test harnesses.

#include <variant>
#include <vector>

namespace rooms_test {

// Only the messages of kind M, in order, from records that carry a `message`.
template <class M, class List>
std::vector<M> only(const List& sent) {
    std::vector<M> out;
    for (const auto& s : sent) {
        if (const M* m = std::get_if<M>(&s.message)) out.push_back(*m);
    }
    return out;
}

}  // namespace rooms_test
