/*
 * Makes fuzz inputs by random edits and measures the memory a test allocates. The edits draw their
 * choices from the caller's Rng, so one seed with the same inputs repeats the same edits. The
 * replaced operator new passes requests to allocate(), which adds their sizes to a per-thread
 * counter while an AllocationMeter has counting switched on.
 */
#include "support/fuzz.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace support::fuzz {
namespace {

// Both start from constants, so operator new can use them at any time without an initialisation
// that might itself allocate.
thread_local bool metering = false;
thread_local std::size_t metered = 0;

// The size is added before malloc runs, so a request that fails counts too. Zero bytes become one,
// because malloc(0) may return null and would look like exhausted memory.
void* allocate(std::size_t n) {
    if (metering) metered += n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Meters on one thread share one counter and must not overlap: a second would zero the first one's
// count, and its end would stop the counting.
AllocationMeter::AllocationMeter() {
    metered = 0;
    metering = true;
}

AllocationMeter::~AllocationMeter() { metering = false; }

// A running total of requested bytes; frees are not subtracted, so it is not the peak.
std::size_t AllocationMeter::bytes() const { return metered; }

void mutate(Buf& b, Rng& rng, std::span<const Buf> pool, const Mutations& m) {
    const std::size_t rounds = rng.below(2) ? 1 : 2 + rng.below(3);
    for (std::size_t r = 0; r < rounds; ++r) {
        // May equal the size, which inserts at the end and also works on an empty buffer. It is
        // drawn even for edits that ignore it; changing the draws changes the inputs a seed gives.
        const std::size_t at = rng.below(b.size() + 1);
        switch (rng.below(8)) {
            case 0:
                if (!b.empty()) b[rng.below(b.size())] ^= static_cast<std::uint8_t>(1u << rng.below(8));
                break;
            case 1:
                if (!b.empty() && !m.edge_bytes.empty()) b[rng.below(b.size())] = m.edge_bytes[rng.below(m.edge_bytes.size())];
                break;
            case 2:
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), rng.byte());
                break;
            case 3: {  // cut a range out
                // Cuts 1 to 16 bytes, limited to what is left: with 10 bytes, a start of 7 and a
                // draw of 12, the last 3 go.
                const std::size_t n = std::min(b.size() - std::min(at, b.size()), rng.below(16) + 1);
                if (at < b.size())
                    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
                break;
            }
            case 4:
                b.resize(rng.below(b.size() + 1));
                break;
            case 5:
                if (!m.forged.empty()) {
                    const Buf& run = m.forged[rng.below(m.forged.size())];
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
                }
                break;
            case 6:
                if (!pool.empty()) {
                    // The pool must not hold the buffer being edited, as a vector cannot insert a
                    // range of its own elements.
                    const Buf& other = pool[rng.below(pool.size())];
                    if (other.empty()) break;
                    const std::size_t from = rng.below(other.size());
                    const std::size_t n = std::min(other.size() - from, rng.below(64) + 1);
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at),
                             other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.begin() + static_cast<std::ptrdiff_t>(from + n));
                }
                break;
            default:
                b.push_back(rng.byte());
                break;
        }
    }
}

void mutate_in_place(std::span<std::uint8_t> region, Rng& rng, const Mutations& m) {
    if (region.empty()) return;
    const std::size_t rounds = rng.below(2) ? 1 : 2 + rng.below(3);
    for (std::size_t r = 0; r < rounds; ++r) {
        const std::size_t at = rng.below(region.size());
        switch (rng.below(4)) {
            case 0:
                region[at] ^= static_cast<std::uint8_t>(1u << rng.below(8));
                break;
            case 1:
                if (!m.edge_bytes.empty()) region[at] = m.edge_bytes[rng.below(m.edge_bytes.size())];
                break;
            case 2:
                region[at] = rng.byte();
                break;
            default:
                if (!m.forged.empty()) {
                    const Buf& run = m.forged[rng.below(m.forged.size())];
                    // A run that passes the end is clipped: at 98 in a region of 100, a run of 4
                    // writes its first 2 bytes.
                    std::copy_n(run.begin(), std::min(run.size(), region.size() - at), region.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
        }
    }
}

std::size_t model_bytes(const dunevar::world::DecodedModel& model) {
    std::size_t bytes = 0;
    for (const auto& mesh : model.meshes) bytes += mesh.vertices.size() * sizeof(dunevar::world::CourseVertex);
    for (const auto& normals : model.normals) bytes += normals.size() * sizeof(glm::vec3);
    for (const auto& texture : model.textures) bytes += texture.pixels.size();
    return bytes;
}

Buf random_bytes(Rng& rng, std::size_t size) {
    Buf b(size);
    for (auto& x : b) x = rng.byte();
    return b;
}

}  // namespace support::fuzz

// The whole program allocates through these once the meter is linked in.
void* operator new(std::size_t n) { return support::fuzz::allocate(n); }
void* operator new[](std::size_t n) { return support::fuzz::allocate(n); }
// Memory from allocate() comes from malloc, so each form of delete must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
