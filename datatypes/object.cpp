// object!: field access, make and copy, change handlers, paths, reflection,
// form, mold and comparison.
//
// Objects being made or copied live in argument-stack cells (which never
// move) while their contexts grow; values read from contexts are copied
// out before anything allocates or runs user code.
#include "datatypes/object.hpp"

#include <cstring>
#include <string_view>

#include "datatypes/block.hpp"
#include "datatypes/fills.hpp"
#include "datatypes/function.hpp"
#include "datatypes/series.hpp"
#include "datatypes/text.hpp"
#include "runtime/actions.hpp"
#include "runtime/block_code.hpp"
#include "runtime/stack.hpp"
#include "runtime/context.hpp"
#include "runtime/cycles.hpp"
#include "runtime/errors.hpp"
#include "runtime/exits.hpp"
#include "runtime/memory.hpp"
#include "runtime/owner.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"

namespace qel::object {

namespace {

// The class counter is pre-incremented by new_class_id, so the first id handed out is
// FIRST_CLASS_ID + 1, and ids never repeat within a run.
int32_t class_counter = FIRST_CLASS_ID;

// The first cell of a node's buffer; count_of gives that buffer's length in cells.
inline Cell* cells_of(node_t n) { return series::head_cell(series::buffer_of(n)); }
inline uint32_t count_of(node_t n) { return series::buffer_length(n); }

// Symbols are compared through their canonical form, so field lookups and comparisons here treat
// spellings that share a canonical symbol as the same word.
int32_t canon(int32_t sym) { return symbol::canonical(sym); }
int32_t canon_of(const Cell* w) { return canon(word_symbol(w)); }

// Series values a deep copy of an object duplicates: the strings and the
// block-like types but hash!; the others (binary, vector, hash, map, image,
// objects) stay shared.
bool copied_deep(uint32_t t) { return is_any_string(t) || (is_block_like(t) && t != TYPE_HASH); }

// What make copies of a prototype's values so no series is shared with it.
bool adopted(uint32_t t) {
    // This extends copied_deep with hash!, vector!, binary! and image!. So make from a prototype
    // duplicates more than a deep copy does, and the body it runs can change these series without
    // touching the prototype's.
    return copied_deep(t) || t == TYPE_HASH || t == TYPE_VECTOR || t == TYPE_BINARY || t == TYPE_IMAGE;
}

// The self slot holds a copy of the object cell, not a reference. It has to be written again after
// any change to the cell's class or handler info, which is why store_self follows each such change
// below.
void store_self(const Cell* obj) { *context::self_of(object_context(obj)) = *obj; }

// A copy of the value through its type's copy slot, deep.
Cell copy_value(const Cell& v) {
    // Both the value and an unset result cell sit on the stack while the copy slot runs, so the
    // slot can allocate safely. The fourth argument asks for a deep copy. With no slot, or a slot
    // that answers null, the value comes back unchanged. Resetting arg_top to held drops both
    // pushed cells.
    Cell* held = stack::push(&v);
    Cell* result = stack::push(&shared::unset);
    auto slot = datatype::action<datatype::COPY>(cell::type_of(held));
    Cell out = v;
    if (slot) {
        Cell* r = slot(held, result, nullptr, true, nullptr);
        if (r) out = *r;
    }
    stack::arg_top = held;
    return out;
}

// The handler's extra argument slots: what a call pushes after the
// arguments it was given (refinement flags, their arguments, locals).
uint32_t extra_slots(const Cell& fn, uint32_t given) {
    // The loop walks the spec's argument list. Typesets past the given count are extra, each
    // refinement adds one flag, and an integer entry adds its whole count. For example, four
    // arguments, one refinement and a locals entry of 3, with 3 given, make 1 + 1 + 3 = 5 extra
    // slots.
    const node_t list = series_node(function::arg_list_of(fn));
    uint32_t extra = 0, args = 0;
    for (uint32_t i = 0; i < count_of(list); i++) {
        const Cell e = cells_of(list)[i];
        const uint32_t t = cell::type_of(&e);
        if (t == TYPE_TYPESET) {
            if (args++ >= given) extra++;
        } else if (t == TYPE_REFINEMENT) {
            extra++;
        } else if (t == TYPE_INTEGER) {
            extra += arg_entry_count(e);
        }
    }
    return extra;
}

// Pushes the extra slots as a call initialises them: refinements false,
// their arguments and locals none (the first local slot is /local's flag).
void push_extras(const Cell& fn, uint32_t given) {
    // This must push exactly as many cells as extra_slots counts for the same arguments. An
    // integer entry of n pushes one false and n - 1 nones, n cells in all, matching the count
    // cached by handler_position.
    const node_t list = series_node(function::arg_list_of(fn));
    uint32_t args = 0;
    for (uint32_t i = 0; i < count_of(list); i++) {
        const Cell e = cells_of(list)[i];
        const uint32_t t = cell::type_of(&e);
        if (t == TYPE_TYPESET) {
            if (args++ >= given) stack::push(&shared::none);
        } else if (t == TYPE_REFINEMENT) {
            stack::push(&shared::false_value);
        } else if (t == TYPE_INTEGER && arg_entry_count(e) > 0) {
            stack::push(&shared::false_value);
            for (uint32_t k = 1; k < arg_entry_count(e); k++) stack::push(&shared::none);
        }
    }
}

// Calls a handler with the arguments already pushed from args on; the
// stacks come back as they were and the handler's result is dropped. An
// exit the handler starts for a loop outside it continues as an exception,
// since the C++ code that fired the handler cannot pass it on.
void call_handler(const Cell& fn, const Cell* name, Cell* args, uint32_t given) {
    // Setting arg_top just past the given arguments drops anything above them before the extras go
    // on. call_in_place then resets arg_top to args, and callers return to their own mark
    // afterwards.
    stack::arg_top = args + given;
    push_extras(fn, given);
    call_in_place(fn, name, args);
}

// Refreshes the cached slot count of info cell k when the handler's spec
// changed; answers the handler's position or -1.
int32_t handler_position(node_t info, uint32_t k, const Cell& fn) {
    // A negative cached position means the object has no such handler. The slot count is refreshed
    // only for function! values whose spec differs from the cached one. The given counts, 3 for
    // on-change and 7 for on-deep-change, are the argument counts fire_on_set and fire_on_deep
    // push.
    const int32_t pos = handler_field(handler_info(info, k));
    if (pos < 0) return -1;
    if (cell::type_of(&fn) == TYPE_FUNCTION && handler_spec(handler_info(info, k)) != function_spec(fn)) {
        const uint32_t n = extra_slots(fn, k == 0 ? 3 : 7);
        set_handler_info(handler_info(info, k), pos, n, function_spec(fn));
    }
    return pos;
}

// The body is copied deeply and bound to ctx, so the new function reads the fields of the object
// it lives in rather than those of the prototype. The spec node is shared with the original, and
// only the trace flags carry over from its header. A body that is not a block raises bad-func-def.
Cell rebind_function(const Cell& fn, node_t ctx) {
    const Cell body = function::body_of(fn);
    if (cell::type_of(&body) != TYPE_BLOCK) err::raise(err::BAD_FUNC_DEF, &fn);
    Cell* mark = stack::arg_top;
    Cell* copied = block::copy_cells(&body, true, true);
    context::bind(copied, ctx, true, true);
    const Cell spec{TYPE_BLOCK, 0, function_spec(fn), 0};
    Cell* made = function::push(&spec, copied, fn.header & (function::FN_TRACE | function::FN_NO_TRACE));
    const Cell result = *made;
    stack::arg_top = mark;
    return result;
}

// Every function! field is replaced by a rebound copy; other values are left alone. Each value is
// copied out of the context before rebinding allocates.
void rebind_functions(const Cell* obj) {
    const node_t ctx = object_context(obj);
    for (uint32_t i = 0; i < context::word_count(ctx); i++) {
        const Cell v = *context::value_by_index(ctx, i);
        if (cell::type_of(&v) != TYPE_FUNCTION) continue;
        // The slot is looked up again after the call rather than through a pointer taken before
        // the allocation.
        const Cell f = rebind_function(v, ctx);
        *context::value_by_index(ctx, i) = f;
    }
}

// A field is a handler field only when the object has handler info and the index equals one of the
// two cached positions. Fields of an object without handlers never are.
bool is_handler_field(const Cell* obj, uint32_t index) {
    if (!object_on_set(obj)) return false;
    for (uint32_t k = 0; k < 2; k++) {
        const int32_t pos = handler_field(handler_info(object_on_set(obj), k));
        if (pos >= 0 && static_cast<uint32_t>(pos) == index) return true;
    }
    return false;
}

// Writes one field as set does: the changed flag, and on-change* unless the
// field is a handler field (which keeps its value).
void assign_field(const Cell* obj_in, uint32_t index, const Cell* value_in) {
    // The object and the value are copied first, since the pointers passed in may point into a
    // context or stack area that the calls below change. With handlers, the old value is pushed so
    // it survives the overwrite. value_changes runs before the store, and resetting arg_top to old
    // drops the four pushed cells after on-change has run.
    const Cell obj = *obj_in;
    const Cell value = *value_in;
    const node_t ctx = object_context(obj);
    if (object_on_set(obj)) {
        if (!is_handler_field(&obj, index)) {
            Cell* old = stack::push(context::value_by_index(ctx, index));
            context::value_changes(ctx, old, &value);
            *context::value_by_index(ctx, index) = value;
            context::mark_changed(ctx, index);
            const Cell w = context::key_word(ctx, index);
            Cell* word = stack::push(&w);
            Cell* nv = stack::push(&value);
            Cell* o = stack::push(&obj);
            fire_on_set(o, word, old, nv);
            stack::arg_top = old;
        }
    } else {
        context::value_changes(ctx, context::value_by_index(ctx, index), &value);
        *context::value_by_index(ctx, index) = value;
    }
    // This runs on every path, so a handler field whose value was kept is still flagged as
    // changed.
    context::mark_changed(ctx, index);
}

// Makes the object the owner of the series in its fields, the handler
// fields (positions skipped, -1 for none) aside, and marks its context as
// owning.
void own_series_fields(const Cell* obj, const int32_t skipped[2]) {
    // Each value is held on the stack while owner::attach runs. Comparing against a skipped
    // position of -1 never matches, so passing {-1, -1} covers every field. The CONTEXT_OWNS flag
    // set at the end is what reflect's owner query reads.
    const node_t ctx = object_context(obj);
    for (uint32_t i = 0; i < context::word_count(ctx); i++) {
        if (static_cast<int32_t>(i) == skipped[0] || static_cast<int32_t>(i) == skipped[1]) continue;
        Cell* v = stack::push(context::value_by_index(ctx, i));
        if (series_type::is_series(cell::type_of(v))) {
            const Cell w = context::key_word(ctx, i);
            owner::attach(obj, &w, v);
        }
        stack::pop_n(1);
    }
    context::cell_of(ctx)->header |= owner::CONTEXT_OWNS;
}

// Runs after make's shallow copy of the prototype. Each adopted value is replaced by a deep copy,
// and block-like copies are bound to the new context, so words inside them refer to the new
// object's fields.
void adopt_prototype_values(const Cell* obj) {
    const node_t ctx = object_context(obj);
    for (uint32_t i = 0; i < context::word_count(ctx); i++) {
        const Cell v = *context::value_by_index(ctx, i);
        const uint32_t t = cell::type_of(&v);
        if (!adopted(t)) continue;
        const Cell c = copy_value(v);
        *context::value_by_index(ctx, i) = c;
        if (is_block_like(t)) context::bind(&c, ctx, true, true);
    }
}

// Values stored while running a spec body can keep the new-line flag of their position in the
// source block. Clearing it keeps that layout out of later molds and reflections.
void clear_value_new_lines(node_t ctx) {
    for (uint32_t i = 0; i < context::word_count(ctx); i++) cell::clear_new_line(context::value_by_index(ctx, i));
}

// Each spec field is set by symbol into result, creating missing words. Any word result lacked
// marks the layout as changed and earns a new class id. For example, result with a and b merged
// with spec b and c adds c. Afterwards, strings and blocks in every field, prototype ones
// included, are deep-copied and functions rebound.
void merge(Cell* result, const Cell* spec_obj) {
    const Cell spec = *spec_obj;
    bool added = false;
    for (uint32_t i = 0; i < context::word_count(object_context(spec)); i++) {
        const Cell w = *context::word_at(object_context(spec), i);
        const Cell v = *context::value_by_index(object_context(spec), i);
        if (context::find_symbol(object_context(result), word_symbol(w), true) < 0) added = true;
        context::set_by_symbol(object_context(result), &w, &v);
    }
    const node_t ctx = object_context(result);
    for (uint32_t i = 0; i < context::word_count(ctx); i++) {
        const Cell v = *context::value_by_index(ctx, i);
        if (copied_deep(cell::type_of(&v))) {
            const Cell c = copy_value(v);
            *context::value_by_index(ctx, i) = c;
        }
    }
    rebind_functions(result);
    if (added) object_class(result) = new_class_id();
}

}  // namespace

// Both hooks start as null and must be installed by the evaluator before run_body or call_in_place
// is used.
void (*eval_block)(const Cell* block, bool chain, bool safe_points) = nullptr;
void (*call_function)(const Cell* fn, const Cell* name) = nullptr;

// The block is held on the stack under a native frame mark during evaluation. An exit still
// pending afterwards, for example from a loop outside, is turned into an exception, since nothing
// here can pass it on. The frame is unwound and arg_top restored either way.
void run_body(const Cell* block) {
    Cell* const top = stack::arg_top;
    Cell* held = stack::push(block);
    stack::mark_native(nullptr);
    eval_block(held, true, false);
    if (exit_pending()) raise_pending();
    stack::unwind();
    stack::arg_top = top;
}

// The function context's values node is saved so it can be put back when the call ends with a
// pending exit. The call frame's base is set to args by lowering arg_top around mark_call. arg_top
// then goes back to end, so the pushed arguments stay live. The result is read from args, the
// frame's first cell, before the frame is dropped.
Cell call_in_place(const Cell& fn, const Cell* name, Cell* args) {
    const node_t ctx = function_context(fn);
    const uint32_t saved_values = context_values(context::cell_of(ctx));
    Cell* const end = stack::arg_top;
    // The cells from args on become the call's: the frame's base is args.
    stack::arg_top = args;
    stack::mark_call(name, ctx);
    stack::arg_top = end;
    call_function(&fn, name);
    if (exit_pending()) {
        context_values(context::cell_of(ctx)) = saved_values;
        raise_pending();
    }
    const Cell result = *args;
    stack::unwind_drop_call();
    stack::arg_top = args;
    return result;
}

// The function is copied first because fn_in may point at a cell the pushes below could disturb.
// For example, with spec a b and a locals entry of 1, and 5 values given: the two typesets take
// slots 0 and 1, and the locals entry then cuts arg_top back to args + 2, dropping three values.
// It then pushes false for /local.
Cell call_with_values(const Cell& fn_in, const Cell* name, const Cell* values, uint32_t count) {
    const Cell fn = fn_in;
    Cell* const args = stack::arg_top;
    for (uint32_t i = 0; i < count; i++) stack::push(&values[i]);
    // Each argument slot, refinement flag and refinement argument in spec
    // order takes the next value; the values left over are dropped, the
    // slots left over take what an unused refinement gives.
    const node_t list = series_node(function::arg_list_of(fn));
    uint32_t slot = 0;
    for (uint32_t i = 0; i < count_of(list); i++) {
        const Cell e = cells_of(list)[i];
        const uint32_t t = cell::type_of(&e);
        if (t == TYPE_TYPESET || t == TYPE_REFINEMENT) {
            if (slot++ >= count) stack::push(t == TYPE_REFINEMENT ? &shared::false_value : &shared::none);
        } else if (t == TYPE_INTEGER && arg_entry_count(e) > 0) {
            if (slot < count) stack::arg_top = args + slot;
            slot = count;
            stack::push(&shared::false_value);
            for (uint32_t k = 1; k < arg_entry_count(e); k++) stack::push(&shared::none);
        }
    }
    // Without a locals entry, the values beyond the spec's slots are dropped here.
    if (slot < count) stack::arg_top = args + slot;
    return call_in_place(fn, name, args);
}

// Answers false when the global word is missing, holds a non-object, or its field is not a
// function! (an absent field reads as none). Only on true is result written.
bool call_global_field(const char* object_name, const char* field, const Cell* values, uint32_t count,
                       Cell* result) {
    const int32_t at = context::find_symbol(context::global, symbol::intern_cstr(object_name), true);
    if (at < 0) return false;
    const Cell obj = *context::slot_at(context::global, static_cast<uint32_t>(at));
    if (cell::type_of(&obj) != TYPE_OBJECT) return false;
    const Cell name{TYPE_WORD, 0, static_cast<uint32_t>(symbol::intern_cstr(field)), UINT32_MAX};
    const Cell fn = *field_by_word(&obj, &name);
    if (cell::type_of(&fn) != TYPE_FUNCTION) return false;
    *result = call_with_values(fn, &name, values, count);
    return true;
}

// Each call hands out a fresh id; make, merge and push_constructed use it whenever a layout can
// differ from its prototype's.
int32_t new_class_id() { return ++class_counter; }

// ---- fields ----

uint32_t field_count(const Cell* obj) { return context::word_count(object_context(obj)); }

// Answers -1 when the object has no such field.
int32_t field_index(const Cell* obj, const Cell* word) {
    return context::find_field(object_context(obj), word_symbol(word));
}

// An absent field answers a pointer to the shared none cell rather than null, so callers can read
// the result without a check.
Cell* field_by_word(const Cell* obj, const Cell* word) {
    const int32_t i = field_index(obj, word);
    return i < 0 ? &shared::none : context::value_by_index(object_context(obj), static_cast<uint32_t>(i));
}

// The index is passed straight to the context lookup; it must be below field_count.
Cell* value_at(const Cell* obj, uint32_t index) { return context::value_by_index(object_context(obj), index); }

// ---- making ----

Cell* make_at_empty(Cell* target, uint32_t count) {
    // The object gets class 0 and no handler info. Callers that need a class set it and store self
    // again.
    const node_t ctx = context::make(count, false, true, 0, context::OBJECT);
    *target = Cell{TYPE_OBJECT, ctx, 0, 0};
    store_self(target);
    return target;
}

// A present on-change or on-deep-change field holding anything but a function! or routine! raises
// bad-field-set, naming the field and its type. When neither field exists, the handler info is
// cleared.
void install_handlers(Cell* obj) {
    const node_t ctx = object_context(obj);
    const int32_t syms[2] = {canon_of(words::w_on_change), canon_of(words::w_on_deep_change)};
    int32_t pos[2] = {-1, -1};
    for (uint32_t k = 0; k < 2; k++) {
        pos[k] = context::find_field(ctx, syms[k]);
        if (pos[k] < 0) continue;
        const Cell v = *context::value_by_index(ctx, static_cast<uint32_t>(pos[k]));
        const uint32_t t = cell::type_of(&v);
        if (t != TYPE_FUNCTION && t != TYPE_ROUTINE) {
            const Cell w = context::key_word(ctx, static_cast<uint32_t>(pos[k]));
            const Cell type{TYPE_DATATYPE, t, 0, 0};
            err::raise(err::BAD_FIELD_SET, &w, &type);
        }
    }
    if (pos[0] < 0 && pos[1] < 0) {
        object_on_set(obj) = 0;
        store_self(obj);
        return;
    }
    // Two pair cells are allocated, one per handler: on-change first, on-deep-change second. Each
    // records the field position (-1 if absent), the extra slot count (0 for a routine!) and the
    // spec the count was taken from.
    const node_t info = memory::alloc_cells(2);
    Cell* c = series::reserve_cell(series::buffer_of(info));
    *c = Cell{TYPE_PAIR, 0, 0, 0};
    c = series::reserve_cell(series::buffer_of(info));
    *c = Cell{TYPE_PAIR, 0, 0, 0};
    object_on_set(obj) = info;
    for (uint32_t k = 0; k < 2; k++) {
        if (pos[k] < 0) {
            set_handler_info(handler_info(info, k), -1, 0, 0);
            continue;
        }
        const Cell fn = *context::value_by_index(ctx, static_cast<uint32_t>(pos[k]));
        const uint32_t n = cell::type_of(&fn) == TYPE_FUNCTION ? extra_slots(fn, k == 0 ? 3 : 7) : 0;
        set_handler_info(handler_info(info, k), pos[k], n, function_spec(fn));
    }
    // Self is stored again because the handler info in the object cell has just changed.
    store_self(obj);
    // The object reports changes of its own series to itself.
    if (pos[1] >= 0) own_series_fields(obj, pos);
}

// The class id is kept. The source's handler info is reused unless new_handlers is set, in which
// case install_handlers builds fresh info for the copy.
void copy_into(const Cell* source, Cell* target, bool deep, const Cell* types, bool new_handlers) {
    const Cell src = *source;
    const Cell type_set = types ? *types : shared::none;
    const uint32_t n = context::word_count(object_context(src));
    // Only a typed deep copy tracks cycles. Finding the source already on the cycle stack means
    // this copy has reached an object it is already copying, and raises no-cycle.
    if (types && deep) {
        if (cycles::find(object_context(src))) err::raise(err::NO_CYCLE);
    }
    // A copy has its source's layout: an object's word index is shared
    // (the global context's, seen as an object, is copied).
    const node_t from = object_context(src);
    // An object! context shares its key list with the copy. Any other context kind is laid out
    // anew from the source by context::make.
    const node_t ctx = context::kind_of(from) == context::OBJECT
                           ? context::make_with_keys(context_words(context::cell_of(from)))
                           : context::make(n, false, true, from, context::OBJECT);
    *target = Cell{cell::type_of(&src), ctx, static_cast<uint32_t>(object_class(src)),
                   new_handlers ? 0 : object_on_set(src)};
    store_self(target);
    // All values are copied shallowly first; the deep or typed pass then replaces the ones it
    // duplicates in place.
    for (uint32_t i = 0; i < n; i++)
        *context::value_by_index(ctx, i) = *context::value_by_index(object_context(src), i);
    if (deep && !types) {
        for (uint32_t i = 0; i < n; i++) {
            const Cell v = *context::value_by_index(ctx, i);
            if (!copied_deep(cell::type_of(&v))) continue;
            const Cell c = copy_value(v);
            *context::value_by_index(ctx, i) = c;
        }
    } else if (types) {
        // The source stays on the cycle stack during the typed copy. The Pop destructor removes it
        // even when the copy raises.
        cycles::push(object_context(src));
        struct Pop {
            ~Pop() { cycles::pop(); }
        } pop;
        // A block cell over the new context's values node lets the block copier work on the fields
        // in place, cells 0 to n.
        const Cell values{TYPE_BLOCK, 0, context_values(context::cell_of(ctx)), 0};
        block::copy_typed_cells(&values, 0, n, 1, deep, &type_set);
    }
    // Functions are rebound in every copy, shallow ones included, so copied methods see the copy's
    // fields.
    rebind_functions(target);
    if (new_handlers) install_handlers(target);
}

// ---- natives' helpers ----

void set_many(const Cell* obj_in, const Cell* value_in, bool any, bool only, bool some) {
    // The object and the value are pushed so they stay held while fields are assigned and handlers
    // run. arg_top is reset to obj at the end.
    Cell* obj = stack::push(obj_in);
    Cell* value = stack::push(value_in);
    const node_t ctx = object_context(obj);
    const uint32_t n = context::word_count(ctx);
    const uint32_t vt = cell::type_of(value);
    // A block or object value is spread across the fields unless only is set. For example, fields
    // a b c and value [1 2] give a 1, b 2 and c none. With some, the none is skipped, so c keeps
    // its value. An object value is matched by field name instead of position.
    const bool spread = !only && (vt == TYPE_BLOCK || object::is_object_type(vt));
    auto source_at = [&](uint32_t i) -> Cell {
        if (vt == TYPE_BLOCK) {
            const uint32_t at = series_index(value) + i;
            return at < count_of(series_node(value)) ? cells_of(series_node(value))[at] : shared::none;
        }
        const Cell w = *context::word_at(ctx, i);
        const int32_t j = field_index(value, &w);
        return j < 0 ? Cell{} : *context::value_by_index(object_context(value), static_cast<uint32_t>(j));
    };
    if (!spread) {
        for (uint32_t i = 0; i < n && i < context::word_count(object_context(obj)); i++) {
            // Without spreading, every field gets the same value, and an unset value raises
            // need-value unless any is set.
            if (!any && cell::type_of(value) == TYPE_UNSET) {
                const Cell w = context::key_word(object_context(obj), i);
                err::raise(err::NEED_VALUE, &w);
            }
            assign_field(obj, i, value);
        }
    } else {
        // This pass checks the sources before any field is written, so an unset source raises
        // need-value with no fields changed. For a block it stops at the block's end, where later
        // sources read as none.
        if (!any && !some) {
            for (uint32_t i = 0; i < n; i++) {
                if (vt == TYPE_BLOCK && series_index(value) + i >= count_of(series_node(value))) break;
                const Cell s = source_at(i);
                if (cell::type_of(&s) == TYPE_UNSET) {
                    const Cell w = context::key_word(ctx, i);
                    err::raise(err::NEED_VALUE, &w);
                }
            }
        }
        for (uint32_t i = 0; i < n; i++) {
            const Cell s = source_at(i);
            if (cell::type_of(&s) == 0) continue;  // the source object lacks the field
            if (some && cell::type_of(&s) == TYPE_NONE) continue;
            Cell* sv = stack::push(&s);
            assign_field(obj, i, sv);
            stack::pop_n(1);
        }
    }
    stack::arg_top = obj;
}

// The block's words that name fields of the object are bound to its context, deep as asked.
void bind_block(const Cell* block, const Cell* obj, bool deep) {
    context::bind(block, object_context(obj), deep, true);
}

// The spec is read without evaluation. Each run of set-words takes the value after them. Unless
// only is set, the words true, yes and on become true, false, no and off become false, and none
// becomes none. For example, [a: b: on c: 10] makes a and b true and c 10. Set-words at the very
// end get none.
Cell* push_constructed(const Cell* proto, const Cell* spec_in, bool only) {
    Cell* result = stack::push(&shared::none);
    Cell* spec = stack::push(spec_in);
    // A prototype is deep-copied with its class kept. Otherwise a fresh object with a new class id
    // is made.
    if (proto && is_object_type(cell::type_of(proto))) {
        copy_into(proto, result, true, nullptr, false);
    } else {
        make_at_empty(result, 4);
        object_class(result) = new_class_id();
        store_self(result);
    }
    const int32_t truths[3] = {symbol::canonical(words::sym_true), symbol::canonical(words::sym_yes),
                               symbol::canonical(words::sym_on)};
    const int32_t falses[3] = {symbol::canonical(words::sym_false), symbol::canonical(words::sym_no),
                               symbol::canonical(words::sym_off)};
    const int32_t none_sym = symbol::canonical(words::sym_none);
    const node_t sn = series_node(spec);
    const uint32_t total = count_of(sn);
    uint32_t i = series_index(spec);
    while (i < total) {
        if (cell::type_of(&cells_of(sn)[i]) != TYPE_SET_WORD) {
            i++;
            continue;
        }
        uint32_t j = i;
        while (j < total && cell::type_of(&cells_of(sn)[j]) == TYPE_SET_WORD) j++;
        Cell v = j < total ? cells_of(sn)[j] : shared::none;
        if (!only && cell::type_of(&v) == TYPE_WORD) {
            const int32_t s = canon_of(&v);
            for (int k = 0; k < 3; k++) {
                if (s == truths[k]) v = shared::true_value;
                if (s == falses[k]) v = shared::false_value;
            }
            if (s == none_sym) v = shared::none;
        }
        for (uint32_t k = i; k < j; k++) {
            const Cell w = cells_of(sn)[k];
            context::set_by_symbol(object_context(result), &w, &v);
        }
        // Skips the value that the run of set-words just consumed.
        i = j + 1;
    }
    install_handlers(result);
    // Dropping everything above result leaves the new object as the top cell.
    stack::arg_top = result + 1;
    return result;
}

// ---- change handlers ----

void fire_on_set(const Cell* obj_in, const Cell* word_in, const Cell* old_in, const Cell* new_in) {
    // Does nothing for an object without handler info or without an on-change field. A field
    // holding anything but a function!, routines included, raises invalid-obj-evt.
    if (!object_on_set(obj_in)) return;
    Cell* const mark = stack::arg_top;
    // Copies of all four arguments are pushed first, since the caller's pointers may point into
    // the object's context or into stack cells this function reuses.
    Cell* obj = stack::push(obj_in);
    Cell* word = stack::push(word_in);
    Cell* old_value = stack::push(old_in);
    Cell* new_value = stack::push(new_in);
    const int32_t raw = handler_field(handler_info(object_on_set(obj), 0));
    if (raw < 0) {
        stack::arg_top = mark;
        return;
    }
    const Cell fn = *context::value_by_index(object_context(obj), static_cast<uint32_t>(raw));
    if (cell::type_of(&fn) != TYPE_FUNCTION) err::raise(err::INVALID_OBJ_EVT, &fn);
    handler_position(object_on_set(obj), 0, fn);
    // The handler sees the word bound to this object.
    word->header = TYPE_WORD;
    if (word_context(word) != object_context(obj)) context::bind_word(object_context(obj), word);
    Cell* fn_cell = stack::push(&fn);
    Cell* args = stack::push(word);
    stack::push(old_value);
    stack::push(new_value);
    call_handler(*fn_cell, words::w_on_change, args, 3);
    stack::arg_top = mark;
}

void fire_on_deep(const Cell* owner_in, const Cell* word_in, const Cell* target_in, const Cell* action_in,
                  const Cell* new_in, int32_t index, int32_t part) {
    Cell* const mark = stack::arg_top;
    Cell* owner = stack::push(owner_in);
    // Unlike fire_on_set, an owner without handler info raises here. A missing on-deep-change
    // field, or one holding a non-function, returns quietly.
    if (!object_on_set(owner)) err::raise(err::INVALID_OBJ_EVT, owner);
    Cell* word = stack::push(word_in);
    Cell* target = stack::push(target_in);
    Cell* action = stack::push(action_in);
    Cell* nv = stack::push(new_in ? new_in : &shared::none);
    const int32_t raw = handler_field(handler_info(object_on_set(owner), 1));
    if (raw < 0) {
        stack::arg_top = mark;
        return;
    }
    const Cell fn = *context::value_by_index(object_context(owner), static_cast<uint32_t>(raw));
    if (cell::type_of(&fn) != TYPE_FUNCTION) {
        stack::arg_top = mark;
        return;
    }
    handler_position(object_on_set(owner), 1, fn);
    Cell* fn_cell = stack::push(&fn);
    Cell* args = stack::push(owner);
    stack::push(word);
    stack::push(target);
    stack::push(action);
    stack::push(nv);
    // The index and part are passed as integer! cells after owner, word, target, action and the
    // new value (none when none was given): seven arguments in all.
    const Cell i{TYPE_INTEGER, 0, static_cast<uint32_t>(index), 0};
    const Cell p{TYPE_INTEGER, 0, static_cast<uint32_t>(part), 0};
    stack::push(&i);
    stack::push(&p);
    call_handler(*fn_cell, words::w_on_deep_change, args, 7);
    stack::arg_top = mark;
}

namespace {
// These adapters give the hooks installed by fill the signatures the word and owner code call.
void deep_change(const Cell* owner, const Cell* field, const Cell* target, const Cell* action, const Cell* value,
                 int32_t index, int32_t part) {
    fire_on_deep(owner, field, target, action, value, index, part);
}

void on_object_set(const Cell* object, const Cell* word, const Cell* old_value, const Cell* new_value) {
    fire_on_set(object, word, old_value, new_value);
}
}  // namespace

// ---- paths ----

namespace {

// The index of the field a path element names; raises invalid-path.
uint32_t path_field_index(const Cell* obj, const Cell* element, const Cell* path) {
    // A non-word element, or a word the object lacks, raises invalid-path with the path (or none
    // when there is no path) and the element.
    const int32_t i = is_any_word(cell::type_of(element)) ? field_index(obj, element) : -1;
    if (i < 0) {
        const Cell path_cell = path ? *path : shared::none;
        err::raise(err::INVALID_PATH, &path_cell, element);
    }
    return static_cast<uint32_t>(i);
}

}  // namespace

Cell* path_field(const Cell* obj, const Cell* element, const Cell* path) {
    // The pointer is into the context's values and stays valid only until that context grows.
    Cell* v = context::value_by_index(object_context(obj), path_field_index(obj, element, path));
    if (cell::type_of(v) == TYPE_UNSET) [[unlikely]] {
        const Cell path_cell = path ? *path : shared::none;
        err::raise(err::UNSET_PATH, &path_cell, element);
    }
    return v;
}

Cell* eval_path(Cell* value, const datatype::PathStep& step) {
    // Without a new value this is a read, and an unset field raises unset-path.
    if (!step.new_value) return path_field(value, step.element, step.path);
    // Unlike assign_field, a path write does not check for handler fields, so a handler field can
    // be replaced this way. The old value is held on the stack, value_changes runs before the
    // store, and on-change fires after the field is marked changed.
    const uint32_t i = path_field_index(value, step.element, step.path);
    const node_t ctx = object_context(value);
    Cell* const mark = stack::arg_top;
    Cell* obj = stack::push(value);
    Cell* nv = stack::push(step.new_value);
    Cell* old = stack::push(context::value_by_index(ctx, i));
    context::value_changes(ctx, old, nv);
    *context::value_by_index(ctx, i) = *nv;
    context::mark_changed(ctx, i);
    if (object_on_set(obj)) {
        const Cell key = context::key_word(ctx, i);
        Cell* w = stack::push(&key);
        fire_on_set(obj, w, old, nv);
    }
    stack::arg_top = mark;
    return step.new_value;
}

// ---- comparison ----

int32_t compare(const Cell* a, const Cell* b, CompareOp op) {
    // Answers -2 when either side is not an object. The same context is always equal. For the Same
    // operator, distinct contexts always differ.
    if (!is_object_type(cell::type_of(b)) || !is_object_type(cell::type_of(a))) return -2;
    const node_t ca = object_context(a), cb = object_context(b);
    if (ca == cb) return 0;
    if (op == CompareOp::Same) return -1;
    // If the first context is already being compared further up, the pair counts as equal only
    // when the second one is too. This stops the recursion on cyclic objects.
    if (cycles::find(ca)) return cycles::find(cb) ? 0 : -1;
    const uint32_t na = context::word_count(ca), nb = context::word_count(cb);
    // Field counts are compared first, so an object with 2 fields sorts before one with 3. Then
    // the fields are compared in order: the canonical symbol first, then the value.
    if (na != nb) return na < nb ? -1 : 1;
    if (na == 0) return 0;
    cycles::push(ca);
    cycles::push(cb);
    struct Pop {
        ~Pop() { cycles::drop(2); }
    } pop;
    for (uint32_t i = 0; i < na; i++) {
        const int32_t sa = canon_of(context::word_at(ca, i)), sb = canon_of(context::word_at(cb, i));
        if (sa != sb) return sa < sb ? -1 : 1;
        Cell* va = stack::push(context::value_by_index(ca, i));
        Cell* vb = stack::push(context::value_by_index(cb, i));
        const uint32_t ta = cell::type_of(va), tb = cell::type_of(vb);
        int32_t r;
        // Values of the same type, both word-like, or both numeric are compared through the
        // compare action. Other pairs are ordered by their type numbers alone.
        if (ta == tb || (is_word_or_refinement(ta) && is_word_or_refinement(tb)) || (is_integer_float_or_percent(ta) && is_integer_float_or_percent(tb))) {
            r = actions::compare_values(va, vb, op);
        } else {
            r = ta < tb ? -1 : 1;
        }
        stack::pop_n(2);
        if (r != 0) return r;
    }
    return 0;
}

// ---- form and mold ----

// One field as "name: value", the value molded (a word with its quote, so
// that it reads back as the same word); answers the budget left.
int32_t field_text(node_t ctx, uint32_t i, Cell w, node_t out, const datatype::MoldOptions& options, int32_t limit,
                   int32_t indent) {
    // The key is molded as a plain word whatever word type it was stored as. The ": " costs 2 from
    // the budget and a quote costs 1. For example, field x holding the word foo gives "x: 'foo".
    w.header = TYPE_WORD;
    limit = actions::mold(&w, out, options.nested(), limit, indent);
    text::append_cstr(out, ": ");
    limit -= 2;
    Cell v = *context::value_by_index(ctx, i);
    // An empty cell (type 0) is shown as unset.
    if (cell::type_of(&v) == 0) v = shared::unset;
    if (cell::type_of(&v) == TYPE_WORD) {
        text::append_cstr(out, "'");
        limit--;
    }
    Cell* held = stack::push(&v);
    limit = actions::mold(held, out, options.nested(), limit, indent);
    stack::pop_n(1);
    return limit;
}

namespace {

// Calls each(i, word, first, limit) for the fields of ctx a text shows (the
// change handlers only with all) while ctx is on the cycle stack; stops
// once a part budget is spent. Answers the budget left.
template <typename Each>
int32_t each_shown_field(node_t ctx, bool all, bool part, int32_t limit, Each each) {
    const int32_t on_change = canon_of(words::w_on_change);
    const int32_t on_deep = canon_of(words::w_on_deep_change);
    // The context stays on the cycle stack while its fields are shown, so a nested reference to
    // the same object prints its placeholder instead of recursing. Pop removes it even if molding
    // raises.
    cycles::push(ctx);
    struct Pop {
        ~Pop() { cycles::pop(); }
    } pop;
    bool first = true;
    const uint32_t n = context::word_count(ctx);
    for (uint32_t i = 0; i < n; i++) {
        // With a part budget, the budget is checked before each field, so the last field written
        // can run past it.
        if (part && limit < 1) break;
        const Cell w = *context::word_at(ctx, i);
        const int32_t s = canon_of(&w);
        if (!all && (s == on_change || s == on_deep)) continue;
        limit = each(i, w, first, limit);
        first = false;
    }
    return limit;
}

// The fields as "word: value" lines, each indented on a line of its own
// unless flat: answers the budget.
int32_t mold_body(const Cell* obj_in, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t indent) {
    const Cell obj = *obj_in;
    const node_t ctx = object_context(obj);
    // An empty object adds nothing, not even the leading newline.
    if (context::word_count(ctx) == 0) return limit;
    const bool indenting = !options.flat;
    if (indenting && !options.only) {
        text::append_cstr(out, "\n");
        limit--;
    }
    return each_shown_field(ctx, options.all, options.part, limit, [&](uint32_t i, Cell w, bool first, int32_t left) {
        if (!indenting && !first) {
            text::append_cstr(out, " ");
            left--;
        }
        if (indenting && !options.only) {
            // Each indent level is charged as four characters against the budget.
            text::indent(out, indent);
            left -= 4 * indent;
        }
        left = field_text(ctx, i, w, out, options, left, indent);
        if (indenting) {
            text::append_cstr(out, "\n");
            left--;
        }
        return left;
    });
}

}  // namespace

int32_t mold_made(const Cell* value, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t indent,
                  const char* opening) {
    if (!options.only) {
        // The opening text is charged by its length, 14 characters for "make object! [".
        text::append_cstr(out, opening);
        limit -= static_cast<int32_t>(std::strlen(opening));
    }
    limit = mold_body(value, out, options, limit, indent + 1);
    // The closing bracket is indented to the object's own level only when it is nested, not flat,
    // and has fields. At indent 1 with field a holding 1, this gives "make object! [", a newline,
    // eight spaces and "a: 1", a newline, then four spaces and "]".
    if (!options.flat && indent > 0 && field_count(value) > 0) {
        text::indent(out, indent);
        limit -= 4 * indent;
    }
    if (!options.only) {
        text::append_cstr(out, "]");
        limit--;
    }
    return limit;
}

namespace {

int32_t mold(const Cell* value, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t indent) {
    // An object already on the cycle stack molds as a fixed placeholder. The 18 charged is that
    // placeholder's length.
    if (cycles::find(object_context(value))) {
        text::append_cstr(out, "make object! [...]");
        return limit - 18;
    }
    return mold_made(value, out, options, limit, indent, "make object! [");
}

// Fields one per line, values molded; no wrapper, no indentation.
int32_t form(const Cell* value, node_t out, bool part, int32_t limit) {
    const Cell obj = *value;
    const node_t ctx = object_context(obj);
    // The "..." for a cyclic reference costs 3. Handler fields are never shown, since all is
    // passed as false.
    if (cycles::find(ctx)) {
        text::append_cstr(out, "...");
        return limit - 3;
    }
    return each_shown_field(ctx, false, part, limit, [&](uint32_t i, Cell w, bool first, int32_t left) {
        if (!first) {
            text::append_cstr(out, "\n");
            left--;
        }
        // Every field is molded with part as the only option set, at indent 0.
        return field_text(ctx, i, w, out, datatype::MoldOptions{.part = part}, left, 0);
    });
}

// ---- actions ----

Cell* make(Cell* proto, Cell* spec, uint32_t type) {
    // A prototype object is copied shallowly and its type forced to object!. With any other
    // prototype, a block spec gets a context laid out for that block, and anything else starts
    // from an empty object.
    Cell* result = stack::push(&shared::none);
    Cell* sp = stack::push(spec);
    const bool from_object = is_object_type(cell::type_of(proto));
    if (from_object) {
        copy_into(proto, result, false, nullptr, false);
        cell::set_type(result, TYPE_OBJECT);
    } else if (cell::type_of(sp) == TYPE_BLOCK) {
        // Objects made from one block share their layout.
        *result = Cell{TYPE_OBJECT, context::make_for_block(sp), 0, 0};
        store_self(result);
    } else {
        make_at_empty(result, 4);
    }
    const uint32_t st = cell::type_of(sp);
    // An object spec is merged in. A block spec is bound deeply and then evaluated. Any other spec
    // raises malconstruct.
    if (is_object_type(st)) {
        merge(result, sp);
        if (!from_object) object_class(result) = new_class_id();
        store_self(result);
    } else if (st == TYPE_BLOCK) {
        // Without a prototype, a new class id is always given. With one, the class is kept only
        // when collect_set_words_alike answers false.
        if (!from_object || context::collect_set_words_alike(object_context(result), sp))
            object_class(result) = new_class_id();
        store_self(result);
        context::bind(sp, object_context(result), true, true);
        // The adopted prototype values are copied before the body runs, so the body's changes to
        // those series do not reach the prototype.
        if (from_object) adopt_prototype_values(result);
        run_body(sp);
        // Changed flags set while the body ran are cleared, so reflect's changed query reports
        // only later writes.
        context::clear_changed(object_context(result));
        clear_value_new_lines(object_context(result));
    } else {
        const Cell t{TYPE_DATATYPE, TYPE_OBJECT, 0, 0};
        err::raise(err::MALCONSTRUCT, &t, sp);
    }
    // Handlers are installed after the body has run, so writes made by the body never fire
    // on-change.
    install_handlers(result);
    stack::arg_top = result + 1;
    return result;
}

}  // namespace

Cell* reflect(Cell* value, int32_t field) {
    const Cell obj = *value;
    const node_t ctx = object_context(obj);
    const int32_t f = symbol::canonical(field);
    // Queries are matched by canonical symbol, and a zero symbol never matches.
    auto is = [f](int32_t sym) { return sym && f == symbol::canonical(sym); };
    Cell* r = stack::push(&shared::none);
    const uint32_t n = context::word_count(ctx);
    // Answers the words whose fields are flagged changed since the flags were last cleared.
    if (is(words::sym_changed)) {
        block::make_at(r, static_cast<int32_t>(n));
        for (uint32_t i = 0; i < context::word_count(ctx); i++) {
            if (!context::is_changed(ctx, i)) continue;
            const Cell c = context::key_word(ctx, i);
            block::append_copy(r, &c);
        }
    } else if (is(words::sym_class)) {
        *r = Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(object_class(obj)), 0};
    } else if (is(words::sym_words)) {
        block::make_at(r, static_cast<int32_t>(n));
        for (uint32_t i = 0; i < context::word_count(ctx); i++) {
            const Cell c = context::key_word(ctx, i);
            block::append_copy(r, &c);
        }
    } else if (is(words::sym_values)) {
        block::make_at(r, static_cast<int32_t>(n));
        for (uint32_t i = 0; i < context::word_count(ctx); i++) {
            const Cell c = *context::value_by_index(ctx, i);
            block::append_copy(r, &c);
        }
    } else if (is(words::sym_body)) {
        // Each field becomes a set-word on a new line followed by its value. Word and path values
        // become lit-word and lit-path so that evaluating the block yields the same values. Fields
        // a holding 1 and b holding foo give [a: 1 b: 'foo].
        block::make_at(r, static_cast<int32_t>(2 * n));
        for (uint32_t i = 0; i < context::word_count(ctx); i++) {
            Cell w = context::key_word(ctx, i);
            w.header = TYPE_SET_WORD | cell_flag::NEW_LINE;
            block::append_copy(r, &w);
            Cell v = *context::value_by_index(ctx, i);
            if (cell::type_of(&v) == TYPE_WORD) cell::set_type(&v, TYPE_LIT_WORD);
            else if (cell::type_of(&v) == TYPE_PATH) cell::set_type(&v, TYPE_LIT_PATH);
            block::append_copy(r, &v);
        }
    } else if (is(words::sym_owner)) {
        *r = logic_cell(context::cell_of(ctx)->header & owner::CONTEXT_OWNS);
    } else if (is(words::sym_events_q)) {
        *r = logic_cell(object_on_set(obj));
    } else {
        // Any other query raises not-done.
        err::raise(err::NOT_DONE);
    }
    return r;
}

namespace {

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types) {
    // The /part refinement is refused with invalid-refine-arg naming /part.
    if (part) {
        Cell refinement = word::make_from_symbol(symbol::intern_cstr("part"));
        cell::set_type(&refinement, TYPE_REFINEMENT);
        err::raise(err::INVALID_REFINE_ARG, &refinement, part);
    }
    // A copy always gets handler info of its own, rebuilt from its own fields.
    copy_into(value, result, deep, types, true);
    return result;
}

Cell* select(Cell* series, Cell* value, const datatype::FindOptions&) {
    const uint32_t t = cell::type_of(value);
    // Only word types select a field, and an absent field gives none.
    if (!is_any_word(t)) {
        const Cell type{TYPE_DATATYPE, t, 0, 0};
        err::raise(err::INVALID_TYPE, &type);
    }
    return field_by_word(series, value);
}

Cell* put(Cell* series, Cell* key, Cell* value, bool) {
    // Only a plain word! is accepted as a key. The write goes through eval_path, so on-change
    // fires, and none stands in for the path in any error raised.
    if (cell::type_of(key) != TYPE_WORD) {
        const Cell type{TYPE_DATATYPE, cell::type_of(key), 0, 0};
        err::raise(err::INVALID_KEY_TYPE, &type);
    }
    Cell* none_path = stack::push(&shared::none);
    eval_path(series, {.element = key, .new_value = value, .path = none_path});
    return value;
}

Cell* modify(Cell* target, Cell* field, Cell* value, bool) {
    // changed accepts only none and clears every changed flag. owner makes the object own the
    // series in all its fields, handler fields included. owned with none removes ownership deeply.
    // owned with a block of at least two values attaches the target to the first value under the
    // second. Other values are ignored.
    const int32_t f = canon_of(field);
    if (f == symbol::canonical(words::sym_changed)) {
        if (cell::type_of(value) != TYPE_NONE) err::raise(err::INVALID_ARG, value);
        context::clear_changed(object_context(target));
    } else if (f == symbol::canonical(words::sym_owner)) {
        const int32_t no_handlers[2] = {-1, -1};
        own_series_fields(target, no_handlers);
    } else if (f == symbol::canonical(words::sym_owned)) {
        if (cell::type_of(value) == TYPE_NONE) {
            owner::remove_deep(target);
        } else if (cell::type_of(value) == TYPE_BLOCK && block::length(value) >= 2) {
            const Cell o = *block::cell_at(value, series_index(value));
            const Cell w = *block::cell_at(value, series_index(value) + 1);
            owner::attach(&o, &w, target);
        }
    }
    return value;
}

}  // namespace

}  // namespace qel::object

namespace qel::object_type {

void fill(datatype::Record& r) {
    using namespace qel::object;
    // Every action slot is cleared first, so actions not set below are absent for object!.
    for (auto& a : r.actions) a = nullptr;
    datatype::set_slot<datatype::MAKE>(r, &make);
    datatype::set_slot<datatype::REFLECT>(r, &reflect);
    datatype::set_slot<datatype::FORM>(r, &form);
    datatype::set_slot<datatype::MOLD>(r, &mold);
    datatype::set_slot<datatype::EVAL_PATH>(r, &eval_path);
    datatype::set_slot<datatype::COMPARE>(r, &compare);
    datatype::set_slot<datatype::COPY>(r, &copy);
    datatype::set_slot<datatype::PUT>(r, &put);
    datatype::set_slot<datatype::SELECT>(r, &select);
    datatype::set_slot<datatype::MODIFY>(r, &modify);
    // Fields written through words and series changed under an object
    // reach their handlers through these hooks.
    word::on_object_set = &on_object_set;
    // These hooks are process-wide. Until fill runs, word writes and series changes do not reach
    // object handlers.
    owner::deep_change_dispatch = &deep_change;
}

}  // namespace qel::object_type
