// The JSON decoder and encoder behind load-json and to-json. The decoder
// makes each value once, straight from the characters of the string (no
// copy of the text, no intermediate tokens); the encoder writes straight
// into the result. The functions of library/json.qel call them and turn
// what they answer into their result or their error.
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

// The routine body of json-encode (data [any-type!] indent [string! none!]
// ascii [logic! none!]): the JSON text of the data, pushed, or none when
// the data hold themselves. With an indent, each member of an array or
// object goes on a line of its own, indented once more per level.
const Cell* encode_routine(Cell* const* args);

}  // namespace qel::json_io
