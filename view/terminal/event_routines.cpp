// event?, find-flag? and send-event-os.
#include "view/terminal/event_routines.hpp"

#include "runtime/series.hpp"
#include "runtime/symbols.hpp"

namespace qel::event_routines {

namespace {

// Each routine answers with a pointer to one of the two shared logic cells, so no answer needs a
// new cell.
const Cell* logic(bool v) { return v ? &shared::true_value : &shared::false_value; }

bool same_symbol(const Cell* a, const Cell* b) {
    // Compares canonical symbols rather than raw ones, so two words whose symbols share a
    // canonical form count as the same flag.
    return symbol::canonical(word_symbol(a)) == symbol::canonical(word_symbol(b));
}

}  // namespace

const Cell* is_event(Cell* const* args) { return logic(cell::type_of(args[0]) == TYPE_EVENT); }

const Cell* find_flag(Cell* const* args) {
    const Cell* facet = args[0];
    const Cell* flag = args[1];
    const uint32_t ft = cell::type_of(facet);
    // A lone word facet matches only when it is the flag itself. Any type other than word or block
    // answers false.
    if (ft == TYPE_WORD) return logic(same_symbol(facet, flag));
    if (ft != TYPE_BLOCK) return logic(false);
    // The walk starts at the block's index and covers its length from there. Only word and
    // lit-word cells can match; nested blocks are not searched.
    const int32_t n = series::length_of(facet);
    const Cell* cells = series::cells_of(series_node(facet)) + series_index(facet);
    for (int32_t i = 0; i < n; i++) {
        const uint32_t t = cell::type_of(&cells[i]);
        if ((t == TYPE_WORD || t == TYPE_LIT_WORD) && same_symbol(&cells[i], flag)) return logic(true);
    }
    return logic(false);
}

// The event and queued? arguments are ignored.
const Cell* send_event_os(Cell* const*) { return logic(false); }

}  // namespace qel::event_routines
