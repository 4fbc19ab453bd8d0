// Searching, ordering and the set operations of string! (inherited by the
// other text types, and reached by binary! for byte searches), plus the
// bitset membership test that the parse engine shares.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"
#include "runtime/compare_op.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/math_op.hpp"

namespace qel::string {

// The series at the match (a new argument stack cell), or the shared none.
Cell* find(Cell* series, Cell* value, const datatype::FindOptions& options);
// The unit after the match (char!, or integer! in a binary!), or none.
Cell* select(Cell* series, Cell* value, const datatype::FindOptions& options);
// Sorts in place and answers the series.
Cell* sort(Cell* series, const datatype::SortOptions& options);

// Records of skip units (skip null for 1), judged by their first unit; the
// result replaces the buffer of a (index 0, a's type kept) and a is answered.
Cell* set_op(SetOp code, Cell* a, Cell* b, bool case_sensitive, Cell* skip);

// Whether a bitset holds cp: past its stored bits, its complement flag.
bool bitset_has(const Cell* bitset, uint32_t cp);

// The characters equal to cp with letter case folded (cp among them):
// writes them to out and answers how many, or 0 when there are more than
// CASE_VARIANTS. A scan for one of them finds what a folded comparison
// with cp finds, without folding every unit it passes.
constexpr uint32_t CASE_VARIANTS = 4;
uint32_t case_variants(uint32_t cp, uint32_t* out);

// The first position p in [from, end - n] where the n one-byte units of
// pattern stand in the one-byte units at data, compared strictly or, when
// folding, through fold as every text comparison folds; -1 when there is
// none or n is 0.
int64_t find_byte_run(const uint8_t* data, int64_t from, int64_t end, const uint8_t* pattern, int64_t n,
                      bool folding);

// The first index in [from, end) of the units of the given width at data
// whose value is one of the count values of units, or end.
uint32_t find_units(const uint8_t* data, uint32_t width, uint32_t from, uint32_t end, const uint32_t* units,
                    uint32_t count);

}  // namespace qel::string
