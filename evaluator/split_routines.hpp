// The engine of the library's split: the pieces of a text between its
// delimiters, cut in one pass in C++. The function of library/scripts.qel
// keeps the spec, the doc strings and the argument checks, and calls it.
#pragma once
#include "runtime/cell.hpp"

namespace qel::split_io {

// The routine body of split-pieces (series [any-string!] dlm [string!
// char! bitset!]). The answer, pushed, is a new block of the pieces of the
// series from its index, each a copy of the series' type holding the text
// up to the next delimiter as find finds it (letter case folded for a char
// or a string, a bitset's own members); a delimiter skips the length of a
// string delimiter, else one character. At the end of the text (after a
// final delimiter, or for an empty text) an empty string! is the last
// piece.
const Cell* pieces_routine(Cell* const* args);

}  // namespace qel::split_io
