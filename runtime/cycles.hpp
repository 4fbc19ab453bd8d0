// The cycle stack: series (and object contexts) being molded, compared,
// copied or bound, so that a walk that meets one again stops there.
#pragma once
#include <cstdint>

#include "runtime/series.hpp"

namespace qel::cycles {

constexpr uint32_t SIZE = 1000;

// The stack's entries run from bottom up to top; limit is one past the
// last. Read by the inline operations below: every deep copy and deep bind
// pushes and looks up, most of them for a block or two.
struct Extent {
    node_t* bottom = nullptr;
    node_t* top = nullptr;
    node_t* limit = nullptr;
};
extern Extent extent;

void init();
// Empties the stack and raises internal too-deep.
[[noreturn]] void overflow();

// Raises internal too-deep when the stack fills.
inline void push(node_t n) {
    if (!extent.bottom) [[unlikely]]
        init();
    *extent.top++ = n;
    if (extent.top == extent.limit) [[unlikely]]
        overflow();
}

inline void pop() {
    if (extent.top != extent.bottom) --extent.top;
}

inline bool find(node_t n) {
    for (const node_t* p = extent.bottom; p != extent.top; ++p)
        if (*p == n) return true;
    return false;
}

void drop(uint32_t n);
void reset();
uint32_t depth();
// Rewrites entries through a node remap function (node compaction).
void remap(node_t (*map)(node_t));

// Pushes a node for the life of a walk over it, and pops it when the walk
// leaves, also when an error unwinds it.
class Entry {
public:
    explicit Entry(node_t n) { push(n); }
    ~Entry() { pop(); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
};

}  // namespace qel::cycles
