// The fast operators: which op! values have an integer step of their own.
#include "evaluator/fast_ops.hpp"

#include "datatypes/function.hpp"
#include "evaluator/native_fns.hpp"
#include "evaluator/natives.hpp"
#include "runtime/datatypes.hpp"

namespace qel::fast_ops {

namespace detail {

// Filled on first use, once the native table is complete.
int8_t native_fast_op[natives::NATIVE_COUNT + 1];
// native_fast_count stays 0 until the table is filled, so native_fast_code sends every index to
// native_fast_code_first; afterwards it is NATIVE_COUNT + 1, covering indexes 0 through
// NATIVE_COUNT.
uint32_t native_fast_count = 0;

namespace {

// Each native is matched by function pointer against the seven comparison natives and gets its
// code less OP_EQUAL (0 for OP_EQUAL, 6 for OP_GREATER_OR_EQUAL), which fits int8_t; every other
// index, and one with no entry, holds -1.
void fill_native_fast_ops() {
    using natives::NativeFn;
    const struct {
        NativeFn fn;
        FastOp op;
    } known[] = {{&natives::native_equal_q, OP_EQUAL},
                 {&natives::native_not_equal_q, OP_NOT_EQUAL},
                 {&natives::native_strict_equal_q, OP_STRICT_EQUAL},
                 {&natives::native_lesser_q, OP_LESSER},
                 {&natives::native_lesser_or_equal_q, OP_LESSER_OR_EQUAL},
                 {&natives::native_greater_q, OP_GREATER},
                 {&natives::native_greater_or_equal_q, OP_GREATER_OR_EQUAL}};
    for (uint32_t i = 0; i <= natives::NATIVE_COUNT; i++) {
        native_fast_op[i] = -1;
        const natives::Entry* e = natives::entry_of(static_cast<int32_t>(i));
        if (!e) continue;
        for (const auto& k : known)
            if (e->fn == k.fn) native_fast_op[i] = static_cast<int8_t>(k.op - OP_EQUAL);
    }
    // Set last: until here native_fast_code keeps taking the slow path.
    native_fast_count = natives::NATIVE_COUNT + 1;
}

}  // namespace

int32_t native_fast_code_first(uint32_t index) {
    if (!native_fast_count) fill_native_fast_ops();
    // An index past NATIVE_COUNT answers NOT_FAST without reading the table.
    return index < native_fast_count ? native_fast_code(index) : NOT_FAST;
}

OwnRecord own_records[OWN_RECORDS];

// Only when the slot's own list is the function's argument list is the record, keyed by info
// modulo OWN_RECORDS, written, so own_record_seen answers without this lookup until the
// collector's counters change.
bool takes_own_arguments_first(const Cell& fn) {
    const Cell* own = natives::own_list(cell::type_of(&fn), native_index(fn));
    if (!own || cell::type_of(own) != TYPE_BLOCK || series_node(*own) != series_node(function::arg_list_of(fn)))
        return false;
    own_records[native_info(fn) % OWN_RECORDS] = {native_info(fn), collector::cycles, collector::node_compactions};
    return true;
}

}  // namespace detail

int32_t int_test_of(const Cell& fn) {
    const uint32_t t = cell::type_of(&fn);
    int32_t code = NOT_FAST;
    if (t == TYPE_ACTION) {
        // Action indexes are 1-based while datatype's slots count from 0.
        const uint32_t slot = native_index(fn) - 1;
        code = slot == datatype::EVEN_Q ? TEST_EVEN : slot == datatype::ODD_Q ? TEST_ODD : NOT_FAST;
    } else if (t == TYPE_NATIVE) {
        const natives::Entry* e = natives::entry_of(static_cast<int32_t>(native_index(fn)));
        const natives::NativeFn f = e ? e->fn : nullptr;
        code = f == &natives::native_zero_q       ? TEST_ZERO
               : f == &natives::native_positive_q ? TEST_POSITIVE
               : f == &natives::native_negative_q ? TEST_NEGATIVE
                                                  : NOT_FAST;
    }
    // A test code holds only while the function keeps its slot's own arguments, so a respecified
    // slot goes through the general call.
    return code != NOT_FAST && takes_own_arguments(fn) ? code : NOT_FAST;
}

int32_t native_fast_op_of(const Cell& op) {
    if (op_inner_type(op) != TYPE_NATIVE) return NOT_FAST;
    return native_fast_code(native_index(op));
}

}  // namespace qel::fast_ops
