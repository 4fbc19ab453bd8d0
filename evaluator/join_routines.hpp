// The engine of the library's rejoin: the block reduced and its values
// joined in one routine. The function of library/math.qel keeps the spec
// and the doc strings, and calls it.
#pragma once
#include "runtime/cell.hpp"

namespace qel::join_io {

// The routine body of reduce-join (block [block!]). The block is reduced
// as reduce does it (exits and errors of its code pass on as they come);
// with no values the answer is a new empty block. Otherwise the first
// value is copied when it is a series, or formed into a new string, and
// the rest appended to it as append appends a block of them. The answer
// is pushed.
const Cell* reduce_join_routine(Cell* const* args);

}  // namespace qel::join_io
