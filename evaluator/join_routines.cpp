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
// A copied string is made with room for the texts, integers and chars to
// come. Every other target (a block, a binary, a vector, a text with an
// owner...) gets a block of the rest through its own append.
#include "evaluator/join_routines.hpp"

#include <cstdint>
#include <cstring>

#include "datatypes/block.hpp"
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

// The units a string target is likely to take for n values from first:
// the texts' lengths, an integer's longest digits, a char. Other values
// are left to the target's growth.
uint32_t room_for(const Cell* first, uint32_t n) {
    uint64_t room = 0;
    for (uint32_t i = 0; i < n; i++) {
        const Cell* v = first + i;
        const uint32_t t = cell::type_of(v);
        if (t == TYPE_INTEGER) room += 11;
        else if (t == TYPE_CHAR) room += 1;
        else if (t == TYPE_STRING) room += string::length(v);
    }
    return room < 0x100000 ? static_cast<uint32_t>(room) : 0x100000;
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
    if (t0 == TYPE_STRING) {
        // copy's copy, with room for what is to come.
        const node_t from = series_node(*first);
        const uint32_t start = series_index(*first), total = string::total_units(from);
        const uint32_t count = start < total ? total - start : 0;
        const uint32_t width = series::unit(series::buffer_of(from));
        // An empty copy still gets a 16-byte data area, as copy's does.
        const uint32_t units = count + room_for(first + 1, n - 1);
        SeriesBuffer* copy = memory::new_buffer(units ? units : (16 + width - 1) / width, width);
        SeriesBuffer* s = series::buffer_of(from);
        copy->flags = memory::carry_flags(s->flags & ~series_flag::OWNED, copy->flags);
        std::memcpy(series::head_ptr(copy), series::head_ptr(s) + size_t{start} * width, size_t{count} * width);
        copy->tail = count * width;
        *target = Cell{TYPE_STRING, 0, copy->node, 0};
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
            const uint32_t t = cell::type_of(v);
            if ((t == TYPE_INTEGER || t == TYPE_STRING) && string::append_quick(target, v)) continue;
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
