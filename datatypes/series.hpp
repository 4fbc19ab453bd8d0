// series!: the actions every sequence type shares whatever its unit width
// (navigation, index and length queries, pick and poke, clear, remove,
// reverse, take, copy, move, random, reflect, modify), and the index
// arithmetic the other series types build on.
//
// A series cell's index may lie past its buffer's tail when the buffer
// shrank after the cell was made. Readers clamp it; nothing here trusts it.
// Every Cell* answered that points into a buffer is valid only until the
// next allocation; cells passed in are expected on the argument stack.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/cell.hpp"
#include "runtime/datatypes.hpp"
#include "runtime/owner.hpp"
#include "runtime/series.hpp"
#include "runtime/stack.hpp"

namespace qel::series_type {

// Head + index at or past the tail.
bool at_tail(const Cell* value);
// Units from the buffer head to the tail, the index ignored.
inline uint32_t total_length(const Cell* value) { return series::buffer_length(series_node(value)); }
// Moves the index by n unless that passes the tail (or the head); answers
// whether the resulting position is at or past the tail.
bool skip_by(Cell* value, int32_t n);
// The new index for at (base 1) and skip (base 0): the series in the
// argument base, the integer! offset in the next cell. Clamped to the
// series.
uint32_t offset_index(int32_t base);
// Units from the index (or the head) to the tail. An index past the tail
// is brought back to it and 0 answered.
uint32_t length_from(Cell* value, bool from_head);

// The unit position of a 1-based pick or poke position from the index
// (negative positions count back from it); -1 when outside the series.
inline int64_t element_position(const Cell* series, int32_t index) {
    if (index == 0) return -1;
    const int64_t p = static_cast<int64_t>(series_index(series)) + index - (index > 0 ? 1 : 0);
    return p < 0 || p >= total_length(series) ? -1 : p;
}

// Types with a buffer of units addressed by a series cell's index.
bool is_series(uint32_t type);
// The index clamped to the tail, written back into the cell.
inline uint32_t clamp_index(Cell* value) {
    const uint32_t total = total_length(value);
    if (series_index(value) > total) series_index(value) = total;
    return series_index(value);
}

// A /part argument as a count from the series' index: an integer! or a
// position in the same buffer (same type); anything else raises script
// invalid-refine-arg with the word part.
int32_t part_count(const Cell* series, const Cell* part);

// The values a /part of part values covers from index, of total: forward
// for a count of 0 or more (cut at the tail), back for a negative one (the
// series' index then moves back to where the range starts; a range past
// the head leaves the index at 0 and covers nothing). Answers the count.
int64_t part_range(Cell* series, uint32_t total, int64_t part, uint32_t& index);

// Owner reports around a change: the before-report is sent on
// construction, the after-report only when the first found an owner.
class Report {
public:
    Report(const Cell* series, const Cell* word, const Cell* value, int32_t index, int32_t part)
        : series_(series), owned_(owner::check_change(series, word, value ? value : &shared::none, index, part)) {}
    void after(const Cell* word, const Cell* value, int32_t index, int32_t part) const {
        if (owned_) owner::check_change(series_, word, value ? value : &shared::none, index, part);
    }
    bool owned() const { return owned_; }

private:
    const Cell* series_;
    bool owned_;
};

// The action slots that strings, binaries and vectors build alike from
// their own search and insert.

// find: the series at the match that search(series, value, options) gives
// (found, position), none without one.
template <auto search>
Cell* find_by(Cell* series, Cell* value, const datatype::FindOptions& options) {
    const auto m = search(series, value, options);
    if (!m.found) return &shared::none;
    Cell* r = stack::push(series);
    series_index(r) = m.position;
    return r;
}

// select: element_at(series, index) pushes the unit after the match (its
// position and length), none when the match ends at the tail.
template <auto search, auto element_at>
Cell* select_by(Cell* series, Cell* value, const datatype::FindOptions& options) {
    datatype::FindOptions o = options;
    o.tail = false;
    o.match = false;
    const auto m = search(series, value, o);
    if (!m.found) return &shared::none;
    const uint64_t at = uint64_t{m.position} + m.length;
    if (at >= total_length(series)) return &shared::none;
    return element_at(series, static_cast<uint32_t>(at));
}

// append and insert through insert_at(series, value, part, only, dup, at_tail).
template <auto insert_at>
Cell* append_by(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    return insert_at(series, value, part, only, dup, true);
}
template <auto insert_at>
Cell* insert_by(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    return insert_at(series, value, part, only, dup, false);
}

// A path step into a series of units: an integer picks or pokes that
// position, a word is refused, another key reads the unit after its first
// match (select) or writes there (find, then poke).
using FindFn = Cell* (*)(Cell* series, Cell* value, const datatype::FindOptions& options);
Cell* eval_path_by(Cell* value, const datatype::PathStep& step, FindFn find, FindFn select,
                   const datatype::FindOptions& options);

// The direct slots: the series in the argument base, the result there.
void at();
void back();
void head();
void head_q();
void index_q();
void next();
void skip();
void tail();
void tail_q();

Cell* random(Cell* value, bool seed, bool secure, bool only);
Cell* reflect(Cell* value, int32_t field_symbol);
Cell* clear(Cell* series);
Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types);
int32_t length(Cell* series);
Cell* move(Cell* origin, Cell* target, Cell* part);
Cell* pick(Cell* series, int32_t index, Cell* index_cell);
Cell* poke(Cell* series, int32_t index, Cell* value, Cell* index_cell);
Cell* remove(Cell* series, Cell* part, Cell* key);
// Takes out, in one pass, the groups of width units that start at the
// given unit positions (ascending, from the buffer head) and moves the
// tail once. Groups at or past the tail are skipped and a group that
// reaches past it is cut there. No owner report and no user code: the
// caller reports the change where the series may be owned.
void remove_groups(const Cell* series, const std::vector<uint32_t>& starts, uint32_t width);
Cell* reverse(Cell* series, Cell* part, Cell* skip);
Cell* take(Cell* series, Cell* part, bool deep, bool last);
Cell* modify(Cell* target, Cell* field, Cell* value, bool case_sensitive);

}  // namespace qel::series_type
