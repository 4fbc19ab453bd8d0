// The engine of split (see split_routines.hpp).
//
// Each piece is found by the text's own find, so that split matches
// exactly what find would (letter case, bitsets, wide units), and copied
// the way copy/part copies: the series' type and its new-line mark kept.
// The block of pieces and the position in the text live on the argument
// stack; each piece waits there while the block may grow.
#include "evaluator/split_routines.hpp"

#include <cstdint>

#include "datatypes/block.hpp"
#include "datatypes/string.hpp"
#include "datatypes/string_search.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"

namespace qel::split_io {

namespace {

void append_piece(Cell* out, Cell* piece) {
    if (!block::append_in_room(out, piece)) block::append_copy(out, piece);
}

}  // namespace

const Cell* pieces_routine(Cell* const* args) {
    Cell* out = stack::push(&shared::none);
    block::make_at(out, 8);
    Cell* at = stack::push(args[0]);
    Cell* dlm = stack::push(args[1]);
    Cell* piece = stack::push(&shared::none);
    const uint32_t size = cell::type_of(dlm) == TYPE_STRING ? string::length(dlm) : 1;
    const node_t text = series_node(*at);
    // The new-line mark of the series goes with each copy, as copy keeps it.
    const uint32_t type = cell::type_of(at) | (at->header & cell_flag::NEW_LINE);
    const datatype::FindOptions options{};
    for (;;) {
        if (string::is_tail(at)) {
            string::make_at(piece, 16);
            append_piece(out, piece);
            break;
        }
        const uint32_t from = string::clamp_index(at);
        const Cell* hit = string::find(at, dlm, options);
        const bool found = cell::type_of(hit) != TYPE_NONE;
        const uint32_t to = found ? series_index(*hit) : string::total_units(text);
        if (found) stack::pop_n(1);
        *piece = Cell{type, 0, series::copy_part(text, from, to - from), 0};
        append_piece(out, piece);
        if (!found) break;
        series_index(*at) = to + size;
    }
    stack::arg_top = out + 1;
    return out;
}

}  // namespace qel::split_io
