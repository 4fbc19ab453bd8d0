// The operators whose integer case the evaluator computes itself, without
// the call machinery: both operands integers is what loops and counters
// do. The walker and compiled block code share the codes and the step.
#pragma once
#include <cstdint>

#include "datatypes/integer.hpp"
#include "runtime/collector.hpp"
#include "runtime/cell.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/math_op.hpp"

namespace qel::fast_ops {

// The math codes of the arithmetic, then the comparisons.
enum FastOp : int32_t {
    NOT_FAST = -1, OP_ADD = to_code(MathOp::Add), OP_SUBTRACT = to_code(MathOp::Subtract),
    OP_MULTIPLY = to_code(MathOp::Multiply), OP_REMAINDER = to_code(MathOp::Remainder), OP_EQUAL = 100,
    OP_NOT_EQUAL, OP_STRICT_EQUAL, OP_LESSER, OP_LESSER_OR_EQUAL, OP_GREATER, OP_GREATER_OR_EQUAL,
    // The tests of one integer a call answers in place: even?, odd?, zero?,
    // positive?, negative?.
    TEST_EVEN = 200, TEST_ODD, TEST_ZERO, TEST_POSITIVE, TEST_NEGATIVE
};

// Whether a fast code is a comparison, answering a logic value.
inline bool compares(int32_t code) { return code >= OP_EQUAL && code <= OP_GREATER_OR_EQUAL; }

// The answer of the test a test code names for x.
inline bool int_test(int32_t code, int32_t x) {
    switch (code) {
        case TEST_EVEN: return (x & 1) == 0;
        case TEST_ODD: return (x & 1) != 0;
        case TEST_ZERO: return x == 0;
        case TEST_POSITIVE: return x > 0;
        default: return x < 0;
    }
}

// The test code of a function called by its name with one argument: the
// action or native of one of those tests, with the arguments of its own
// spec. NOT_FAST for every other value.
int32_t int_test_of(const Cell& fn);

// The fast code of an op! made from a native, NOT_FAST when it has none.
int32_t native_fast_op_of(const Cell& op);

namespace detail {
// The fast code less OP_EQUAL of each native by index, -1 for none, read
// in line once made: natives below native_fast_count are in it.
extern int8_t native_fast_op[];
extern uint32_t native_fast_count;
int32_t native_fast_code_first(uint32_t index);
}  // namespace detail

// The fast code of the native at a 1-based native index, NOT_FAST when it
// has none.
inline int32_t native_fast_code(uint32_t index) {
    if (index >= detail::native_fast_count) [[unlikely]]
        return detail::native_fast_code_first(index);
    const int32_t k = detail::native_fast_op[index];
    return k < 0 ? NOT_FAST : OP_EQUAL + k;
}

// The fast code of the action at a 1-based action index.
inline int32_t action_fast_code(uint32_t index) {
    switch (index - 1) {
        case datatype::ADD: return OP_ADD;
        case datatype::SUBTRACT: return OP_SUBTRACT;
        case datatype::MULTIPLY: return OP_MULTIPLY;
        case datatype::REMAINDER: return OP_REMAINDER;
        default: return NOT_FAST;
    }
}

namespace detail {
// Info records of natives and actions seen lately to have their slot's own
// argument list. A record's node names it until a collection frees it or
// renumbers the nodes, so an entry holds only while neither has run.
struct OwnRecord {
    node_t info = 0;
    uint32_t cycles = 0;
    uint32_t compactions = 0;
};
constexpr uint32_t OWN_RECORDS = 8;
extern OwnRecord own_records[OWN_RECORDS];
bool takes_own_arguments_first(const Cell& fn);
// Whether the info record was seen lately to have its slot's own list (no
// record is node 0, which an empty entry holds).
inline bool own_record_seen(node_t info) {
    const OwnRecord& r = own_records[info % OWN_RECORDS];
    return r.info == info && r.cycles == collector::cycles && r.compactions == collector::node_compactions;
}
}  // namespace detail

// Whether a native's or action's argument list is its slot's own: make
// native! and make action! may give a slot another spec, of other
// arguments or narrower types.
inline bool takes_own_arguments(const Cell& fn) {
    if (detail::own_record_seen(native_info(fn))) [[likely]]
        return true;
    return detail::takes_own_arguments_first(fn);
}

// The fast code of an op! value, NOT_FAST when it has none, or when the
// action or native it is made from was given another argument list than
// its slot's own (whose checks the fast step would pass over). Inline: the
// walker asks it at every operator it meets.
inline int32_t fast_op_of(const Cell& op) {
    const int32_t code =
        op_inner_type(op) != TYPE_ACTION ? native_fast_op_of(op) : action_fast_code(native_index(op));
    if (code == NOT_FAST) return NOT_FAST;
    if (detail::own_record_seen(native_info(op))) [[likely]]
        return code;
    return detail::takes_own_arguments_first(op_function(op)) ? code : NOT_FAST;
}

// The fast code of a function called by its name with two arguments (add,
// remainder, lesser?...): the action or native an operator with that code
// is made from, with the arguments of its slot's own spec. NOT_FAST for
// every other value.
inline int32_t fast_call_of(const Cell& fn) {
    const uint32_t t = cell::type_of(&fn);
    int32_t code;
    if (t == TYPE_ACTION) code = action_fast_code(native_index(fn));
    else if (t == TYPE_NATIVE) code = native_fast_code(native_index(fn));
    else return NOT_FAST;
    return code != NOT_FAST && takes_own_arguments(fn) ? code : NOT_FAST;
}

// The operation on two integers, its result in start (the left operand's
// cell). A sum, difference or product that fits is written here; the
// overflows and the other math codes take integer::arith.
inline void fast_result(int32_t code, int32_t x, int32_t y, Cell* start) {
    int32_t r;
    switch (code) {
        case OP_ADD:
            if (__builtin_add_overflow(x, y, &r)) break;
            integer_value(start) = r;
            return;
        case OP_SUBTRACT:
            if (__builtin_sub_overflow(x, y, &r)) break;
            integer_value(start) = r;
            return;
        case OP_MULTIPLY:
            if (__builtin_mul_overflow(x, y, &r)) break;
            integer_value(start) = r;
            return;
        case OP_REMAINDER:
            // The sign of the dividend, as C's remainder; by 0 and -1 the
            // general routine decides.
            if (y == 0 || y == -1) break;
            integer_value(start) = x % y;
            return;
        default: break;
    }
    switch (code) {
        case OP_EQUAL: case OP_STRICT_EQUAL: *start = logic_cell(x == y); break;
        case OP_NOT_EQUAL: *start = logic_cell(x != y); break;
        case OP_LESSER: *start = logic_cell(x < y); break;
        case OP_LESSER_OR_EQUAL: *start = logic_cell(x <= y); break;
        case OP_GREATER: *start = logic_cell(x > y); break;
        case OP_GREATER_OR_EQUAL: *start = logic_cell(x >= y); break;
        default: integer::arith(x, y, static_cast<MathOp>(code), start); break;  // the math codes
    }
}

// Whether the operation on two integers raises an error: only a remainder
// by zero or of the smallest integer by -1; the others overflow into floats.
inline bool fast_raises(int32_t code, int32_t x, int32_t y) {
    return code == OP_REMAINDER && (y == 0 || (y == -1 && x == INT32_MIN));
}

}  // namespace qel::fast_ops
