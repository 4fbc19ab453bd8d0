// Memory of compiled block code. Functions made in a loop get code once
// called often enough and lose it when they die, so the vectors of a code
// object (instructions, sites, blocks, the cells of its pool) and the code
// objects themselves come and go by the hundred thousand; a free list per
// size class (powers of two, up to MAX_BYTES) serves them again without
// the general allocator. The lists keep at most KEPT_BYTES of free pieces
// in all (code freed by a collection is made again before the next one);
// beyond that, and for larger pieces, memory goes back to the general
// allocator. Only the interpreter's thread makes and frees code. The
// bytes of the pieces out count in memory::outside_bytes, which the
// collector weighs with its heap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::code_pool {

void* take(size_t bytes);
void give(void* p, size_t bytes) noexcept;

// The standard allocator interface over take and give.
template <class T>
struct Alloc {
    using value_type = T;
    Alloc() = default;
    template <class U>
    Alloc(const Alloc<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const Alloc<U>&) const noexcept {
        return true;
    }
};

// The vectors of a code object.
template <class T>
using Vec = std::vector<T, Alloc<T>>;

}  // namespace qel::code_pool
