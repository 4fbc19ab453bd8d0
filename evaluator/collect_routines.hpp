// The engine of the library's collect: the walk that binds the body's keep
// and collected words, at any depth, to the context of the call, made in
// C++. The function of library/utility.qel keeps the spec, the doc strings
// and the locals, and calls it before it runs the body.
#pragma once
#include "runtime/cell.hpp"

namespace qel::collect_io {

// The routine body of collect-bind (body [block!] keep [word!] collected
// [word!]). Walks the body from its index, and every any-block! value in
// it from that value's index, depth first, as parse walks them with the
// rule
//     rule: [any [pos: ['keep | 'collected] (change pos bind first pos
//         'collected) | ahead any-block! into rule | skip]]
// would, with the same outcome: each word! or lit-word! spelt as keep or
// collected in any letter case is bound, as bind binds one word (by its
// exact spelling; a word the context lacks keeps its binding), to the
// context of the collected argument, and written back by the series'
// change action (its owner is told, its code dropped). A word found
// already bound there is left as it is when its block has no owner to
// tell: that change would write the same cell. Text, binary and other
// values are passed over. Depth is limited where parse's work stacks
// would run out under that rule, counting what a parse running outside
// holds of them: the walk raises script parse-stack on its way into the
// first block too deep, having bound everything before it. A block that
// holds itself ends that way. Answers the body.
const Cell* bind_routine(Cell* const* args);

}  // namespace qel::collect_io
