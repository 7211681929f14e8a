/*
 * Finds a route by building a graph: nodes are sets of positions, edges carry the point where the
 * route crosses from one node to the next. build_piece_route picks the entry and exit nodes by
 * centroid, then calls link_touching, join and portals in that order. join reads the edges that
 * link_touching made and adds more until entry and exit are connected, which portals needs to find
 * a chain with Dijkstra's algorithm. Node numbers index the centroids, the edges and the search
 * tables alike.
 */
#include "games/cruisn/piece_route.hpp"

#include <cmath>
#include <compare>
#include <cstddef>
#include <limits>
#include <optional>

namespace dunevar::cruisn {
namespace {

// Marks a node that no chain has reached yet; portals stops when the nearest node left still has
// this value.
constexpr float unreached = std::numeric_limits<float>::max();
// Compared with squared distances, which saves the root; positions exactly 2.0 apart do not touch.
constexpr float touch_distance_squared = 4.0f;  // positions closer than 2.0 touch

// One direction of a link, stored under the node it leaves; the portal is the same point both
// ways.
struct Edge {
    std::size_t to = 0;
    glm::vec3 portal{0.0f};
};

// How the search last reached a node: the node before it and the portal crossed, enough to walk
// the chain back.
struct Step {
    std::size_t from = 0;
    glm::vec3 portal{0.0f};
};

// Minima are taken in the IEEE total order, first candidate winning ties.
bool less(float a, float b) { return std::strong_order(a, b) < 0; }

float squared(glm::vec3 a, glm::vec3 b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float distance(glm::vec3 a, glm::vec3 b) { return std::sqrt(squared(a, b)); }

// Component by component in stored order, then divided by the count.
glm::vec3 mean(std::span<const glm::vec3> points) {
    // Needs at least one point, since the sum is divided by the count.
    glm::vec3 sum{0.0f};
    for (const glm::vec3& p : points) sum += p;
    return sum / static_cast<float>(points.size());
}

// The node whose centroid lies nearest `to` in the ground plane.
std::size_t nearest_in_ground_plane(std::span<const glm::vec3> centroids, glm::vec3 to) {
    std::size_t best = 0;
    float best_d = 0.0f;
    for (std::size_t i = 0; i < centroids.size(); ++i) {
        const float dx = centroids[i].x - to.x;
        const float dz = centroids[i].z - to.z;
        const float d = dx * dx + dz * dz;
        // The first node seeds the minimum, so best_d needs no special start value.
        if (i == 0 || less(d, best_d)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// The labels come by value on purpose: join passes elements of this same vector, and a reference
// would change halfway through the loop.
void relabel(std::vector<std::size_t>& labels, std::size_t from, std::size_t to) {
    for (std::size_t& l : labels)
        if (l == from) l = to;
}

class RouteGraph {
public:
    // The nodes are viewed, not copied, so they must outlive the graph. Each one must hold a
    // position, because its centroid is taken here.
    explicit RouteGraph(std::span<const RouteNode> nodes) : nodes_(nodes), edges_(nodes.size()) {
        centroids_.reserve(nodes.size());
        for (const RouteNode& n : nodes) centroids_.push_back(mean(n));
    }

    const std::vector<glm::vec3>& centroids() const { return centroids_; }

    // Neighbours where at least two positions of one lie within 2.0 of the other.
    void link_touching() {
        std::vector<glm::vec3> shared;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            for (std::size_t j = i + 1; j < nodes_.size(); ++j) {
                shared.clear();
                for (const glm::vec3& p : nodes_[i]) {
                    for (const glm::vec3& q : nodes_[j]) {
                        if (squared(p, q) < touch_distance_squared) {
                            // Each p counts once however many q lie near it. The portal uses the
                            // positions of the lower-numbered node alone: (0, 0, 0) and (10, 0, 0)
                            // touching (0, 0, 1) and (10, 0, 1) give (5, 0, 0).
                            shared.push_back(p);
                            break;
                        }
                    }
                }
                // A single shared corner is not enough for a link.
                if (shared.size() >= 2) link(i, j, mean(shared));
            }
        }
    }

    // Joins separate strips through their closest centroids until the entry
    // and exit nodes are connected; unrelated strips may stay apart.
    void join(std::size_t entry, std::size_t exit) {
        // Each node starts as its own strip, and every existing edge merges two labels, so equal
        // labels mean connected nodes.
        std::vector<std::size_t> labels(nodes_.size());
        for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = i;
        for (std::size_t i = 0; i < edges_.size(); ++i)
            for (const Edge& e : edges_[i]) relabel(labels, labels[e.to], labels[i]);

        // Each pass merges two strips, so the loop ends after at most one pass fewer than there
        // are nodes.
        while (labels[entry] != labels[exit]) {
            std::optional<std::pair<std::size_t, std::size_t>> best;
            float best_d = 0.0f;
            for (std::size_t i = 0; i < nodes_.size(); ++i) {
                for (std::size_t j = i + 1; j < nodes_.size(); ++j) {
                    if (labels[i] == labels[j]) continue;
                    const float d = squared(centroids_[i], centroids_[j]);
                    if (!best || less(d, best_d)) {
                        best = {i, j};
                        best_d = d;
                    }
                }
            }
            const auto [i, j] = *best;  // entry and exit differ, so some pair does
            link(i, j, (centroids_[i] + centroids_[j]) * 0.5f);
            relabel(labels, labels[j], labels[i]);
        }
    }

    // The portals of the shortest chain from entry to exit, entry side first.
    std::vector<glm::vec3> portals(std::size_t entry, std::size_t exit) const {
        const std::size_t n = nodes_.size();
        std::vector<float> dist(n, unreached);
        std::vector<std::optional<Step>> came_from(n);
        std::vector<bool> visited(n, false);
        dist[entry] = 0.0f;
        for (std::size_t round = 0; round < n; ++round) {
            std::optional<std::size_t> current;
            // A plain scan for the nearest unvisited node; unvisited ones keep their tentative
            // distance.
            for (std::size_t i = 0; i < n; ++i)
                if (!visited[i] && (!current || less(dist[i], dist[*current]))) current = i;
            // Once the exit is the nearest node left, no later step can shorten its chain.
            if (!current || dist[*current] == unreached || *current == exit) break;
            const std::size_t c = *current;
            visited[c] = true;
            for (const Edge& e : edges_[c]) {
                // The cost runs from centroid to portal to centroid, so a portal off to the side
                // makes the link longer. Centroids (0, 0, 0) and (20, 0, 0) with portal (10, 0, 5)
                // cost about 22.4, not 20.
                const float w = (dist[c] + distance(centroids_[c], e.portal)) + distance(e.portal, centroids_[e.to]);
                if (w < dist[e.to]) {
                    dist[e.to] = w;
                    came_from[e.to] = Step{c, e.portal};
                }
            }
        }

        std::vector<glm::vec3> back;
        // At most one step per node: the predecessors form a tree rooted at the entry.
        for (std::size_t at = exit; came_from[at] && back.size() < n; at = came_from[at]->from)
            back.push_back(came_from[at]->portal);
        // The walk collected the portals from the exit backward, so they are reversed here.
        return {back.rbegin(), back.rend()};
    }

private:
    void link(std::size_t i, std::size_t j, glm::vec3 portal) {
        edges_[i].push_back({j, portal});
        edges_[j].push_back({i, portal});
    }

    std::span<const RouteNode> nodes_;
    std::vector<glm::vec3> centroids_;
    std::vector<std::vector<Edge>> edges_;
};

}  // namespace

std::vector<glm::vec3> build_piece_route(std::span<const RouteNode> nodes, glm::vec3 exit) {
    std::vector<glm::vec3> route{glm::vec3{0.0f}};
    if (!nodes.empty()) {
        RouteGraph graph(nodes);
        std::size_t entry = 0;
        std::size_t last = 0;
        // With a single node, entry and last both stay 0: join has nothing to do and portals
        // returns an empty list.
        if (nodes.size() > 1) {
            entry = nearest_in_ground_plane(graph.centroids(), glm::vec3{0.0f});
            last = nearest_in_ground_plane(graph.centroids(), exit);
        }
        graph.link_touching();
        graph.join(entry, last);
        for (const glm::vec3& p : graph.portals(entry, last)) route.push_back(p);
    }
    // Only the origin is present, so a midpoint keeps the route at three points or more: exit (0,
    // 0, 100) gives (0, 0, 0), (0, 0, 50), (0, 0, 100).
    if (route.size() == 1) route.push_back(exit * 0.5f);
    route.push_back(exit);
    return route;
}

}  // namespace dunevar::cruisn
