// The engine of rejoin (see join_routines.hpp).
//
// The values are reduced onto the argument stack, where the collector
// sees them and nothing moves, and stay there while they are joined: no
// block of them is made unless the target needs one. The routine's frame
// is named by the work under way (reduce, copy, form, append), so that an
// error raised in it tells where as the words it stands for would.
//
// The common target is a new text (a copied string, file, url..., or the
// first value formed into a string): the rest then go on one by one as
// append's loop over a block puts them on a text, an integer or a text of
// the same width copied straight in, anything else formed onto the tail.
// A copied text is made with room for the texts, integers and chars to
// come. A copied block takes the rest as cells after its own, as append
// splices a block of them. Every other target (a binary, a vector, a
// path, a text with an owner...) gets a block of the rest through its own
// append.
#include "evaluator/join_routines.hpp"

#include <cstdint>
#include <cstring>

#include "datatypes/block.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/string_modify.hpp"
#include "datatypes/text.hpp"
#include "evaluator/natives.hpp"
#include "runtime/actions.hpp"
#include "runtime/context.hpp"
#include "runtime/errors.hpp"
#include "runtime/exits.hpp"
#include "runtime/memory.hpp"
#include "runtime/runtime_words.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"
#include "runtime/symbols.hpp"
#include "runtime/words.hpp"

namespace qel::join_io {

namespace {

// The word reduce, bound as the global word is: made on first use and
// again should the global context have been made anew.
const Cell* reduce_word() {
    static Cell word{};
    if (cell::type_of(&word) != TYPE_WORD || word_context(word) != context::global)
        word = word::make_from_symbol(symbol::intern_cstr("reduce"));
    return &word;
}

// Whether the target takes the rest one value at a time here: a text
// that text's append serves (a string, a file, a url...), with no owner
// to tell of its change.
bool takes_values_here(const Cell* target) {
    return actions::lookup(target, datatype::APPEND) == datatype::detail::erase<datatype::APPEND>(&string::append) &&
           !(series::buffer_of(series_node(*target))->flags & series_flag::OWNED);
}

// Whether copy of the value is a plain copy of its buffer from its index
// that this routine makes itself: a block's, or a text's that the series
// copy makes.
bool copies_here(const Cell* first) {
    const ActionFn copy = actions::lookup(first, datatype::COPY);
    const uint32_t t = cell::type_of(first);
    if (t == TYPE_BLOCK) return copy == datatype::detail::erase<datatype::COPY>(&block::copy);
    return is_any_string(t) && copy == datatype::detail::erase<datatype::COPY>(&series_type::copy);
}

// Whether a value of the rest goes onto a text target as its units, which
// is how its form writes it: an integer, or a text that text's form gives.
bool appends_plain(const Cell* v) {
    const uint32_t t = cell::type_of(v);
    return t == TYPE_INTEGER || t == TYPE_STRING ||
           (is_any_string(t) && actions::lookup(v, datatype::FORM) == datatype::detail::erase<datatype::FORM>(&string::form));
}

// An integer's digits written straight onto the tail of a new text of
// one-byte units, when the room is there: the units append's own path
// writes for it. False, with nothing written, otherwise.
bool append_digits(const Cell* target, const Cell* v) {
    SeriesBuffer* s = series::buffer_of(series_node(*target));
    if (series::unit(s) != 1 || s->size - s->tail < 11) return false;
    s->tail += integer::to_decimal(integer_value(v), reinterpret_cast<char*>(series::tail_ptr(s)));
    return true;
}

// The units a text target is likely to take for n values from first: the
// texts' lengths, an integer's longest digits, a char. Other values are
// left to the target's growth.
uint32_t room_for(const Cell* first, uint32_t n) {
    uint64_t room = 0;
    for (uint32_t i = 0; i < n; i++) {
        const Cell* v = first + i;
        const uint32_t t = cell::type_of(v);
        if (t == TYPE_INTEGER) room += 11;
        else if (t == TYPE_CHAR) room += 1;
        else if (is_any_string(t)) room += string::length(v);
    }
    return room < 0x100000 ? static_cast<uint32_t>(room) : 0x100000;
}

// copy's copy of first (copies_here) into target, with room for `room`
// more units.
void copy_with_room(Cell* target, const Cell* first, uint32_t room) {
    const node_t from = series_node(*first);
    const uint32_t start = series_index(*first);
    SeriesBuffer* s = series::buffer_of(from);
    const uint32_t total = (s->tail - s->head) >> series::log2_unit(s);
    const uint32_t count = start < total ? total - start : 0;
    const uint32_t width = series::unit(s);
    // An empty copy still gets a 16-byte data area, as copy's does.
    const uint32_t units = count + room;
    SeriesBuffer* copy = memory::new_buffer(units ? units : (16 + width - 1) / width, width);
    s = series::buffer_of(from);
    copy->flags = memory::carry_flags(s->flags & ~series_flag::OWNED, copy->flags);
    std::memcpy(series::head_ptr(copy), series::head_ptr(s) + size_t{start} * width, size_t{count} * width);
    copy->tail = count * width;
    *target = Cell{cell::type_of(first), 0, copy->node, 0};
}

}  // namespace

const Cell* reduce_join_routine(Cell* const* args) {
    Frame* const own = stack::frame_top - 1;
    stack::rename(own, reduce_word());
    Cell* const first = stack::arg_top;
    stack::mark_native(words::w_body);
    const uint32_t n = natives::reduce_onto_stack(args[0]);
    if (exit_pending()) return nullptr;
    Cell* const top = stack::arg_top;
    stack::unwind_drop();
    stack::arg_top = top;
    if (n == 0) return block::push_new(0);
    for (uint32_t i = 0; i < n; i++) cell::clear_new_line(first + i);

    Cell* target = stack::push(&shared::unset);
    const uint32_t t0 = cell::type_of(first);
    if (copies_here(first)) {
        if (t0 == TYPE_BLOCK) {
            // The rest spliced after the copy's cells, as append puts a
            // block of them on a block with no owner.
            copy_with_room(target, first, n - 1);
            SeriesBuffer* b = series::buffer_of(series_node(*target));
            std::memcpy(series::tail_ptr(b), first + 1, size_t{n - 1} * sizeof(Cell));
            b->tail += (n - 1) * static_cast<uint32_t>(sizeof(Cell));
            return target;
        }
        copy_with_room(target, first, room_for(first + 1, n - 1));
    } else if (series_type::is_series(t0)) {
        stack::rename(own, words::w_copy);
        *target = *actions::slot<datatype::COPY>(first)(first, target, nullptr, false, nullptr);
    } else {
        *target = Cell{TYPE_STRING, 0, text::make_buffer(16 + room_for(first + 1, n - 1)), 0};
        actions::form(first, series_node(*target), false, INT32_MAX);
    }

    stack::rename(own, words::w_append);
    if (takes_values_here(target)) {
        for (uint32_t i = 1; i < n; i++) {
            const Cell* v = first + i;
            if (cell::type_of(v) == TYPE_INTEGER && append_digits(target, v)) continue;
            if (appends_plain(v) && string::append_quick(target, v)) continue;
            actions::form(v, series_node(*target), false, INT32_MAX);
        }
        series_index(*target) = 0;
        return target;
    }
    if (!actions::lookup(target, datatype::APPEND)) {
        // As append's own check says it, naming append's first argument.
        const Cell type{TYPE_DATATYPE, cell::type_of(target), 0, 0};
        err::raise(err::EXPECT_ARG, words::w_append, &type, word::make_from_cstr("series"));
    }
    Cell* rest = block::push_copy_of(first + 1, n - 1);
    *target = *actions::slot<datatype::APPEND>(target)(target, rest, -1, false, 1);
    return target;
}

}  // namespace qel::join_io
