// The JSON decoder behind load-json: one pass over the text that makes
// each value once, straight from the characters of the string (no copy of
// the text, no intermediate tokens). load-json in library/json.qel calls
// it and turns what it answers into its result or its error.
#pragma once
#include "runtime/cell.hpp"

namespace qel::json_io {

// The routine body of json-decode (text [string!]). The answer, pushed, is
// a block:
// - [value] when the text from its index is one JSON value (blanks around
//   it allowed);
// - [first-key key] when an object holds two names that differ only in
//   letter case (the first such pair in the object's order; word names as
//   words);
// - [line mark last-lf] when the text is not JSON: the line count so far,
//   the text at the mark (the end of the last value or name read, or of
//   the last line break passed, whichever came later), and the text after
//   the last line break passed (or at the start).
// A \u escape of a high surrogate without its low half raises
// invalid-data with the string's text as written.
const Cell* decode_routine(Cell* const* args);

}  // namespace qel::json_io
