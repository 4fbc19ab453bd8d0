// The CSV reader and line writer behind load-csv and to-csv: the
// character-by-character work, done in one pass over the text; the
// functions of library/csv.qel keep the refinements, the settings and the
// errors.
#pragma once
#include "runtime/cell.hpp"

namespace qel::csv_io {

// The routine body of csv-split (text [string!] delimiter [char! string!]
// quote [char!] trim [logic! none!] header [logic! none!] ignore-empty
// [logic!] strict [logic!] flat [logic! none!]). The answer, pushed, is a
// block [rows names longest outcome]:
// - rows: a block of the rows read, each a block of strings (with flat,
//   the values of every row in one block); a row whose last value is empty
//   loses it with ignore-empty; with strict, the rows read before the
//   first one whose length differs from the first row's;
// - names: with header, the values of the first line (none when the text
//   has no line after it, and then nothing else is read); else none;
// - longest: the length of the longest row;
// - outcome: 0 when the whole text was read, -1 when a row broke the
//   alignment under strict, else the number of the row that is not CSV
//   (counted from 1, the header line included).
const Cell* split_routine(Cell* const* args);

// The routine body of csv-line (out [string!] row [block!] delimiter
// [char! string!] quote [char!]): appends the row's values to out, formed,
// separated by the delimiter, and a line break. A value is quoted when it
// holds the quote character (then doubled), a character of the delimiter,
// a blank or a line break; a row of one empty value is written as an empty
// quoted value. Answers out.
const Cell* line_routine(Cell* const* args);

}  // namespace qel::csv_io
