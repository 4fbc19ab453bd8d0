#include "evaluator/code_pool.hpp"

#include <bit>
#include <new>

#include "runtime/asan.hpp"
#include "runtime/memory.hpp"

namespace qel::code_pool {

namespace {

// Classes of 32 bytes (MIN_SHIFT) to 64 KB.
constexpr uint32_t MIN_SHIFT = 5;
constexpr uint32_t MAX_SHIFT = 16;
constexpr size_t MAX_BYTES = size_t{1} << MAX_SHIFT;
constexpr size_t KEPT_BYTES = size_t{64} << 20;

struct Piece {
    Piece* next;
};

Piece* free_lists[MAX_SHIFT + 1];
size_t kept = 0;  // bytes on the free lists

// Under the address sanitizer a free piece, but for its link, is poisoned:
// a use of code after it was freed is caught as it would be without the
// lists.
inline void poison(Piece* p, size_t bytes) {
#ifdef QEL_ASAN
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(p) + sizeof(Piece), bytes - sizeof(Piece));
#else
    (void)p;
    (void)bytes;
#endif
}
inline void unpoison(Piece* p, size_t bytes) {
#ifdef QEL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

inline uint32_t shift_of(size_t bytes) {
    return bytes <= (size_t{1} << MIN_SHIFT) ? MIN_SHIFT : static_cast<uint32_t>(std::bit_width(bytes - 1));
}

}  // namespace

void* take(size_t bytes) {
    if (bytes > MAX_BYTES) {
        void* p = ::operator new(bytes);
        memory::outside_bytes += bytes;
        return p;
    }
    const uint32_t s = shift_of(bytes);
    memory::outside_bytes += size_t{1} << s;
    if (Piece* p = free_lists[s]) {
        free_lists[s] = p->next;
        kept -= size_t{1} << s;
        unpoison(p, size_t{1} << s);
        return p;
    }
    return ::operator new(size_t{1} << s);
}

void give(void* p, size_t bytes) noexcept {
    if (!p) return;
    if (bytes > MAX_BYTES) {
        ::operator delete(p);
        memory::outside_bytes -= bytes;
        return;
    }
    const uint32_t s = shift_of(bytes);
    memory::outside_bytes -= size_t{1} << s;
    if (kept >= KEPT_BYTES) {
        ::operator delete(p);
        return;
    }
    Piece* piece = static_cast<Piece*>(p);
    piece->next = free_lists[s];
    free_lists[s] = piece;
    kept += size_t{1} << s;
    poison(piece, size_t{1} << s);
}

}  // namespace qel::code_pool
