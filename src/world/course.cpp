/*
 * Builds fall-out rules and answers them by dispatching on the alternative held in one variant.
 * The factories fill a shared constant Impl once, and a null impl_ stands for the none rule, so
 * calls and kind() test for null before touching the variant. A composite call recurses, since a
 * piece's rule may itself be composite.
 */
#include "world/course.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "world/rotation.hpp"

namespace dunevar::world {

struct FallOutRule::Impl {
    // The switches below use the index of each alternative, so reordering these means changing
    // every case.
    std::variant<float, std::vector<PlacedRule>, Function> rule;
};

FallOutRule FallOutRule::constant(float height) {
    FallOutRule r;
    r.impl_ = std::make_shared<const Impl>(Impl{height});
    return r;
}

FallOutRule FallOutRule::composite(std::vector<PlacedRule> pieces) {
    FallOutRule r;
    r.impl_ = std::make_shared<const Impl>(Impl{std::move(pieces)});
    return r;
}

FallOutRule FallOutRule::function(Function rule) {
    FallOutRule r;
    r.impl_ = std::make_shared<const Impl>(Impl{std::move(rule)});
    return r;
}

namespace {

float composite_height(std::span<const PlacedRule> pieces, glm::vec3 p, std::uint16_t tag) {
    for (const PlacedRule& piece : pieces) {
        // Offset first, then rotation: the bounds and the piece's rule are in the piece's own
        // frame.
        const glm::vec3 local = quat_rotate(piece.rotation, p - piece.offset);
        // The bounds are widened so a kart on a piece's edge still belongs to it;
        // height does not decide which piece a position is over.
        if (piece.bounds_min.x - 100.0f <= local.x && local.x <= piece.bounds_max.x + 100.0f &&
            piece.bounds_min.z - 100.0f <= local.z && local.z <= piece.bounds_max.z + 100.0f) {
            // Only the offset's y returns the answer to world height: a local -100 with offset y
            // 50 gives -50. Where pieces overlap, the earlier one wins.
            return piece.rule(local, tag) + piece.offset.y;
        }
    }
    return composite_fallback_height;
}

}  // namespace

float FallOutRule::operator()(glm::vec3 position, std::uint16_t tag) const {
    if (!impl_) return no_fall_out_height;
    switch (impl_->rule.index()) {
        case 0: return std::get<0>(impl_->rule);
        case 1: return composite_height(std::get<1>(impl_->rule), position, tag);
        default: {
            const Function& f = std::get<2>(impl_->rule);
            // An empty function would throw when called, so it answers like the none rule, though
            // kind() still says Function.
            return f ? f(position, tag) : no_fall_out_height;
        }
    }
}

FallOutRule::Kind FallOutRule::kind() const {
    if (!impl_) return Kind::None;
    switch (impl_->rule.index()) {
        case 0: return Kind::Constant;
        case 1: return Kind::Composite;
        default: return Kind::Function;
    }
}

std::optional<float> FallOutRule::constant_height() const {
    if (kind() != Kind::Constant) return std::nullopt;
    return std::get<0>(impl_->rule);
}

std::span<const PlacedRule> FallOutRule::pieces() const {
    if (kind() != Kind::Composite) return {};
    return std::get<1>(impl_->rule);
}

bool FallOutRule::operator==(const FallOutRule& other) const {
    if (impl_ == other.impl_) return true;
    const Kind k = kind();
    if (k != other.kind()) return false;
    switch (k) {
        case Kind::None: return true;
        case Kind::Constant: return *constant_height() == *other.constant_height();
        case Kind::Composite: {
            const auto a = pieces();
            const auto b = other.pieces();
            // The four-iterator form also compares lengths, and nested rules compare recursively.
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
        // std::function has no equality, and shared copies already matched above.
        case Kind::Function: return false;
    }
    return false;
}

}  // namespace dunevar::world
