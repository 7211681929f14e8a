#include "games/cruisn/piece_route.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using dunevar::cruisn::build_piece_route;
using dunevar::cruisn::RouteNode;

// The four corners of a flat rectangle, sorted as route nodes are.
RouteNode rect(float x0, float z0, float x1, float z1) {
    RouteNode n{{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z0}, {x1, 0, z1}};
    std::sort(n.begin(), n.end(), [](const glm::vec3& a, const glm::vec3& b) {
        return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    });
    return n;
}

struct Case {
    const char* name;
    std::vector<RouteNode> nodes;
    glm::vec3 exit;
    std::vector<glm::vec3> route;
};

TEST(PieceRoute, FromTheOriginThroughThePortalsToTheExit) {
    const Case cases[] = {
        {"no route parts", {}, {10, 2, 40}, {{0, 0, 0}, {5, 1, 20}, {10, 2, 40}}},
        {"one route part", {rect(0, 0, 10, 10)}, {5, 0, 10}, {{0, 0, 0}, {2.5f, 0, 5}, {5, 0, 10}}},
        {"two parts sharing an edge: the mean of the shared corners",
         {rect(0, 0, 10, 10), rect(0, 10, 10, 20)},
         {5, 0, 20},
         {{0, 0, 0}, {5, 0, 10}, {5, 0, 20}}},
        {"positions 1.5 apart still touch",
         {rect(0, 0, 10, 10), rect(0, 11.5f, 10, 21.5f)},
         {5, 0, 21.5f},
         {{0, 0, 0}, {5, 0, 10}, {5, 0, 21.5f}}},
        {"a chain of three: entry, middle, exit",
         {rect(0, 0, 10, 10), rect(0, 10, 10, 20), rect(0, 20, 10, 30)},
         {5, 0, 30},
         {{0, 0, 0}, {5, 0, 10}, {5, 0, 20}, {5, 0, 30}}},
        {"the chain in another part order",
         {rect(0, 20, 10, 30), rect(0, 0, 10, 10), rect(0, 10, 10, 20)},
         {5, 0, 30},
         {{0, 0, 0}, {5, 0, 10}, {5, 0, 20}, {5, 0, 30}}},
        // Not neighbours: joined through the midpoint of their centroids (5, 5) and (20, 15).
        {"one shared corner is not an edge",
         {rect(0, 0, 10, 10), rect(10, 10, 30, 20)},
         {30, 0, 15},
         {{0, 0, 0}, {12.5f, 0, 10}, {30, 0, 15}}},
        {"positions exactly 2.0 apart do not touch",
         {rect(0, 0, 10, 10), rect(0, 12, 10, 22)},
         {5, 0, 22},
         {{0, 0, 0}, {5, 0, 11}, {5, 0, 22}}},
        {"separate strips, the unrelated one left apart",
         {rect(0, 0, 10, 10), rect(1000, 0, 1010, 10), rect(0, 40, 10, 50)},
         {5, 0, 50},
         {{0, 0, 0}, {5, 0, 25}, {5, 0, 50}}},
        {"separate strips joined pair by pair",
         {rect(0, 0, 10, 10), rect(0, 30, 10, 40), rect(0, 60, 10, 70)},
         {5, 0, 70},
         {{0, 0, 0}, {5, 0, 20}, {5, 0, 50}, {5, 0, 70}}},
        // Parts 0 and 1 lie equally far from the origin and from part 2:
        // part 0 is the entry and is joined to part 2 directly.
        {"ties go to the lower-numbered part",
         {rect(-20, 0, -10, 10), rect(10, 0, 20, 10), rect(-5, 95, 5, 105)},
         {0, 0, 100},
         {{0, 0, 0}, {-7.5f, 0, 52.5f}, {0, 0, 100}}},
        {"entry and exit the same part",
         {rect(0, 0, 10, 10), rect(0, 10, 10, 20)},
         {5, 0, 4},
         {{0, 0, 0}, {2.5f, 0, 2}, {5, 0, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_piece_route(c.nodes, c.exit), c.route);
    }
}

TEST(PieceRoute, TakesTheShorterOfTwoChains) {
    // Entry and exit are bridged twice: by a short part between them, and
    // by a long part beside all three, sharing an edge with each, whose
    // centroid lies far off. The route goes through the short one.
    const RouteNode entry = rect(0, 0, 10, 10);
    const RouteNode shortcut = rect(0, 10, 10, 20);
    const RouteNode exit = rect(0, 20, 10, 30);
    const RouteNode detour{{-200, 0, 0}, {-200, 0, 30}, {0, 0, 0}, {0, 0, 10}, {0, 0, 20}, {0, 0, 30}};
    const std::vector<RouteNode> nodes{entry, detour, shortcut, exit};
    EXPECT_EQ(build_piece_route(nodes, {5, 0, 30}),
              (std::vector<glm::vec3>{{0, 0, 0}, {5, 0, 10}, {5, 0, 20}, {5, 0, 30}}));
}

}  // namespace
