// The cycle stack: one global stack of the series (or object contexts) that
// the recursive walks (mold, form, deep copy, deep bind, ownership) are
// inside, so that a structure holding itself is walked only once. Its fixed
// depth doubles as the nesting limit of those walks.
#include "runtime/cycles.hpp"

#include "runtime/errors.hpp"
#include "runtime/heap.hpp"

namespace qel::cycles {

Extent extent;

void init() {
    heap::free(extent.bottom);  // a repeated start-up (tests) replaces the stack
    extent.bottom = static_cast<node_t*>(heap::alloc(SIZE * sizeof(node_t)));
    extent.top = extent.bottom;
    extent.limit = extent.bottom + SIZE;
}

void overflow() {
    // The stack is emptied before raising: the walks unwound by the error
    // then leave no stale entries behind for the next walk to trip over.
    extent.top = extent.bottom;
    err::raise(err::TOO_DEEP);
}

void drop(uint32_t n) {
    // Never below the bottom, whatever the caller counted.
    extent.top = n < depth() ? extent.top - n : extent.bottom;
}

void reset() { extent.top = extent.bottom; }

uint32_t depth() { return static_cast<uint32_t>(extent.top - extent.bottom); }

void remap(node_t (*map)(node_t)) {
    for (node_t* p = extent.bottom; p != extent.top; ++p) *p = map(*p);
}

}  // namespace qel::cycles
