// The operators whose integer case the evaluator computes itself, without
// the call machinery: both operands integers is what loops and counters
// do. The walker and compiled block code share the codes and the step.
#pragma once
#include <cstdint>

#include "datatypes/integer.hpp"
#include "runtime/cell.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/math_op.hpp"

namespace qel::fast_ops {

// The math codes of the arithmetic, then the comparisons.
enum FastOp : int32_t {
    NOT_FAST = -1, OP_ADD = to_code(MathOp::Add), OP_SUBTRACT = to_code(MathOp::Subtract),
    OP_MULTIPLY = to_code(MathOp::Multiply), OP_REMAINDER = to_code(MathOp::Remainder), OP_EQUAL = 100,
    OP_NOT_EQUAL, OP_STRICT_EQUAL, OP_LESSER, OP_LESSER_OR_EQUAL, OP_GREATER, OP_GREATER_OR_EQUAL
};

// Whether a fast code is a comparison, answering a logic value.
inline bool compares(int32_t code) { return code >= OP_EQUAL && code <= OP_GREATER_OR_EQUAL; }

// The fast code of an op! made from a native, NOT_FAST when it has none.
int32_t native_fast_op_of(const Cell& op);

// The fast code of the native at a 1-based native index, NOT_FAST when it
// has none.
int32_t native_fast_code(uint32_t index);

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

// The fast code of an op! value, NOT_FAST when it has none. Inline: the
// walker asks it at every operator it meets.
inline int32_t fast_op_of(const Cell& op) {
    if (op_inner_type(op) != TYPE_ACTION) return native_fast_op_of(op);
    return action_fast_code(native_index(op));
}

// The fast code of a function called by its name with two arguments (add,
// remainder, lesser?...): the action or native an operator with that code
// is made from. NOT_FAST for every other value.
inline int32_t fast_call_of(const Cell& fn) {
    const uint32_t t = cell::type_of(&fn);
    if (t == TYPE_ACTION) return action_fast_code(native_index(fn));
    if (t == TYPE_NATIVE) return native_fast_code(native_index(fn));
    return NOT_FAST;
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
