// native!, action! and op! values: making them, molding, reflection.
#include "datatypes/native.hpp"

#include <string_view>

#include "datatypes/block.hpp"
#include "datatypes/block_mold.hpp"
#include "datatypes/fills.hpp"
#include "datatypes/function.hpp"
#include "datatypes/text.hpp"
#include "runtime/stack.hpp"
#include "runtime/context.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/errors.hpp"
#include "runtime/symbols.hpp"

namespace qel::native {

namespace {

using series::cells_of;

// The spec block's node of a function value of any kind.
node_t spec_of(const Cell& fn) {
    // Function and routine values keep their spec in their own layout, and every other kind is
    // read as a native, so an op! has to be unwrapped with op_function before it comes here.
    const uint32_t t = cell::type_of(&fn);
    return t == TYPE_FUNCTION || t == TYPE_ROUTINE ? function_spec(fn) : native_spec(fn);
}

// The error names the datatype being made, as a datatype! cell whose word 1 is that type, together
// with the spec that was refused.
[[noreturn]] void bad_make(uint32_t type, const Cell* spec) {
    const Cell t{TYPE_DATATYPE, type, 0, 0};
    err::raise(err::BAD_MAKE_ARG, &t, spec);
}

// The operator rule: exactly two arguments, the left one a plain word, no
// refinement but /local and /extern.
bool op_spec_ok(node_t spec) {
    // Scans until a set-word (such as return:) or /local or /extern, skipping strings and type
    // blocks; [a b], [a 'b] and [a b /local c] give 2 and pass, while ['a b] fails because a
    // lit-word comes before any plain word.
    int count = 0;
    bool seen_word = false;
    for (uint32_t i = 0; i < series::cell_count(spec); i++) {
        const Cell c = cells_of(spec)[i];
        const uint32_t t = cell::type_of(&c);
        if (t == TYPE_WORD) {
            count++;
            seen_word = true;
        } else if (t == TYPE_LIT_WORD || t == TYPE_GET_WORD) {
            if (!seen_word) return false;
            count++;
        } else if (t == TYPE_REFINEMENT) {
            // Refinements are compared by canonical name, so the case of /Local makes no
            // difference.
            const std::string_view name(symbol::name(symbol::canonical(word_symbol(c))));
            if (name == "local" || name == "extern") break;
            return false;
        } else if (t == TYPE_SET_WORD) {
            break;
        }
    }
    return count == 2;
}

// The spec must be a two-cell block [spec-block slot-index], as in [[a b] 3]; anything else raises
// bad-make-arg.
Cell* make_native(Cell* proto, Cell* spec, uint32_t type) {
    const Cell arg = *spec;
    if (cell::type_of(&arg) != TYPE_BLOCK || series::cell_count(series_node(arg)) != 2) bad_make(type, &arg);
    const Cell s = cells_of(series_node(arg))[0];
    const Cell index = cells_of(series_node(arg))[1];
    if (cell::type_of(&s) != TYPE_BLOCK || cell::type_of(&index) != TYPE_INTEGER) bad_make(type, &arg);
    const int32_t i = integer_value(index);
    // Any slot of the table, empty ones too: a call of an empty slot finds
    // no entry and raises there.
    const uint32_t slots = type == TYPE_NATIVE ? TABLE_SLOTS : datatype::ACTION_SLOTS;
    // The index counts from 1, so 0, negatives and anything past the table's slot count are
    // refused.
    if (i < 1 || i > static_cast<int32_t>(slots)) bad_make(type, &arg);
    // The value is copied before the pop, because r points at the slot the pop releases; the copy
    // then lands in arg_base, the native's result cell.
    Cell* r = push(&s, type, static_cast<uint32_t>(i));
    const Cell v = *r;
    stack::pop_n(1);
    *stack::arg_base = v;
    return stack::arg_base;
}

// Only a native!, action!, function! or routine! can become an op!; any other type raises
// invalid-type naming that type.
Cell* make_op(Cell* proto, Cell* spec, uint32_t type) {
    const Cell src = *spec;
    const uint32_t t = cell::type_of(&src);
    if (t != TYPE_NATIVE && t != TYPE_ACTION && t != TYPE_FUNCTION && t != TYPE_ROUTINE) {
        const Cell dt{TYPE_DATATYPE, t, 0, 0};
        err::raise(err::INVALID_TYPE, &dt);
    }
    Cell* r = push_op(&src);
    const Cell v = *r;
    stack::pop_n(1);
    *stack::arg_base = v;
    return stack::arg_base;
}

int32_t mold_spec(node_t spec_node, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t indent) {
    // Wraps the bare spec node in a block! cell at index 0 so block::mold can walk it.
    const Cell spec{TYPE_BLOCK, 0, spec_node, 0};
    return block::mold(&spec, out, options, limit, indent);
}

int32_t mold_native(const Cell* value, node_t out, const datatype::MoldOptions& options,
                    int32_t limit, int32_t indent) {
    const Cell v = *value;
    text::append_cstr(out, cell::type_of(&v) == TYPE_NATIVE ? "make native! [" : "make action! [");
    // Both "make native! [" and "make action! [" are 14 characters long, and the closing "]" costs
    // one more on return.
    limit = mold_spec(native_spec(v), out, options, limit - 14, indent);
    text::append_cstr(out, "]");
    return limit - 1;
}

int32_t mold_op(const Cell* value, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t indent) {
    const Cell fn = op_function(*value);
    const uint32_t source = cell::type_of(&fn);
    text::append_cstr(out, "make op! ");
    // "make op! " is 9 characters and "func " is 5, so limit drops by exactly what is appended.
    limit -= 9;
    if (source == TYPE_FUNCTION) {
        text::append_cstr(out, "func ");
        limit -= 5;
    } else {
        text::append_cstr(out, "[");
        limit -= 1;
    }
    limit = mold_spec(spec_of(fn), out, options, limit, indent);
    if (source == TYPE_FUNCTION) {
        const Cell body = function::body_of(fn);
        // A function body that is not a block is left out of the output.
        if (cell::type_of(&body) == TYPE_BLOCK) limit = block::mold(&body, out, options.nested(), limit, indent);
    } else {
        text::append_cstr(out, "]");
        limit -= 1;
    }
    return limit;
}

int32_t form_native(const Cell* value, node_t out, bool part, int32_t limit) {
    const uint32_t t = cell::type_of(value);
    text::append_cstr(out, t == TYPE_NATIVE ? "?native?" : t == TYPE_ACTION ? "?action?" : "?op?");
    // "?native?" and "?action?" are 8 characters each, while "?op?" is 4.
    return limit - (t == TYPE_OP ? 4 : 8);
}

int32_t compare(const Cell* a, const Cell* b, CompareOp op) {
    if (cell::type_of(a) != cell::type_of(b)) return -2;
    // Values of different types, and comparisons that need an order, answer -2; otherwise the slot
    // index alone decides, so two natives made from the same slot compare equal whatever their
    // specs.
    if (!answers_without_order(op)) return -2;
    // Word 1: the entry's index, or for an op! that of what it was made from.
    const auto x = static_cast<int32_t>(native_index(a)), y = static_cast<int32_t>(native_index(b));
    return x == y ? 0 : x < y ? -1 : 1;
}

// The answer goes in arg_base; an op! reflects the value it was made from.
Cell* reflect(Cell* value, int32_t field) {
    const std::string_view f(symbol::name(symbol::canonical(field)));
    Cell* r = stack::arg_base;
    const Cell fn = cell::type_of(value) == TYPE_OP ? op_function(*value) : *value;
    const uint32_t source = cell::type_of(&fn);
    if (f == "spec") {
        *r = Cell{TYPE_BLOCK, 0, spec_of(fn), 0};
    } else if (f == "body") {
        // Functions and routines give a copy of their body; natives and actions answer their slot
        // index as an integer!.
        if (source == TYPE_FUNCTION || source == TYPE_ROUTINE) {
            const Cell body = function::body_of(fn);
            *r = *block::copy_cells(&body, true, true);
        } else {
            *r = Cell{TYPE_INTEGER, 0, native_index(fn), 0};
        }
    } else {
        err::raise(err::NOT_DONE);
    }
    return r;
}

// Marks the record of a value made for a filled slot whose spec does not
// fit the slot's own argument list; the first list made for a slot
// becomes its own. An empty slot has no entry to protect.
void check_fit(const Cell& made) {
    // Without the hook, or for a slot with no entry, nothing is checked.
    Cell* own = own_list_of ? own_list_of(cell::type_of(&made), native_index(made)) : nullptr;
    if (!own) return;
    Cell& given = function::arg_list_of(made);
    // The first value made for a slot stores its argument list as the slot's own; later values
    // whose lists do not fit that list get UNFIT_ENTRY set in their list's header.
    if (cell::type_of(own) != TYPE_BLOCK) *own = Cell{TYPE_BLOCK, 0, series_node(given), 0};
    else if (!function::list_fits(series_node(given), series_node(own))) given.header |= function::UNFIT_ENTRY;
}

void fill_common(datatype::Record& r) {
    // Every action is cleared first, so only reflect, form and compare answer here, plus what each
    // fill adds.
    for (auto& a : r.actions) a = nullptr;
    datatype::set_slot<datatype::REFLECT>(r, &reflect);
    datatype::set_slot<datatype::FORM>(r, &form_native);
    datatype::set_slot<datatype::COMPARE>(r, &compare);
}

}  // namespace

// Hook answering the own-list cell of a filled slot, or nullptr; while it stays null, check_fit
// checks nothing.
Cell* (*own_list_of)(uint32_t type, uint32_t index) = nullptr;

Cell* push(const Cell* spec_in, uint32_t type, uint32_t index) {
    const Cell spec = *spec_in;
    // The result slot is pushed before the record block, so setting arg_top to result + 1
    // afterwards drops the record's stack cell and everything the spec processing left above it.
    Cell* result = stack::push(&shared::unset);
    Cell* record = block::push_new(2);
    const Cell rec = *record;
    const node_t ctx = context::make_from_spec(&spec, true, false, context::FUNCTION);
    const Cell ctx_cell = *context::cell_of(ctx);
    block::append_copy(&rec, &ctx_cell);
    const Cell list = function::arg_list_cell(function::build_arg_list(&spec, true));
    block::append_copy(&rec, &list);
    *result = Cell{type, index, series_node(spec), series_node(rec)};
    check_fit(*result);
    stack::arg_top = result + 1;
    return result;
}

Cell* push_op(const Cell* source) {
    const Cell src = *source;
    if (!op_spec_ok(spec_of(src))) err::raise(err::BAD_OP_SPEC);
    const uint32_t t = cell::type_of(&src);
    Cell op = src;
    // The op! keeps the source cell's words, so native_index and the spec are read as they are for
    // the source, and its inner type remembers the source's type for op_function.
    op.header = TYPE_OP;
    set_op_inner_type(&op, t);
    return stack::push(&op);
}

void fill_native(datatype::Record& r) {
    fill_common(r);
    datatype::set_slot<datatype::MAKE>(r, &make_native);
    datatype::set_slot<datatype::MOLD>(r, &mold_native);
}
void fill_action(datatype::Record& r) { fill_native(r); }
void fill_op(datatype::Record& r) {
    fill_common(r);
    datatype::set_slot<datatype::MAKE>(r, &make_op);
    datatype::set_slot<datatype::MOLD>(r, &mold_op);
}
}  // namespace qel::native
