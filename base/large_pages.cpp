// Large blocks on huge pages. The game fills tens of megabytes of fresh
// textures, meshes and course buffers in the frames a player waits on, and on
// a virtual machine every first touch of a 4 KiB page is a costly fault: a
// block of 2 MiB or more is therefore placed on a 2 MiB boundary and advised
// to the kernel as huge-page memory, so it faults in 2 MiB at a time. Small
// blocks go to malloc as before. Linked into the executables, not the
// libraries; off in sanitizer builds, which keep their own allocator.

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

void* allocate(std::size_t n) {
    for (;;) {
        void* p = nullptr;
        if (n >= huge_page) {
            p = std::aligned_alloc(huge_page, n);
            // Only whole huge pages inside the block: its tail keeps small
            // pages, so no block holds more memory than it asked for.
            if (p) madvise(p, n & ~(huge_page - 1), MADV_HUGEPAGE);
        } else {
            p = std::malloc(n == 0 ? 1 : n);
        }
        if (p) return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// Blocks from aligned_alloc and malloc are both released by free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#endif
