// event!: one occurrence of the GUI (a key, a mouse button, a timer tick)
// as actors and the view system's awake function receive it.
//
// Cell (accessors in runtime/cell.hpp): word 1 the event type code (0 for
// an event made without a type), word 2 the node of the event's record (0
// for none), word 3 the flags word. The record is an ordinary block, so a
// kept event keeps its record alive and the collector renumbers it like
// any other block.
//
// Two kinds of record, told apart by the flag RECORD_IS_BLOCK:
// - made by `make event! [...]` (flag set): [face window offset picked key]
//   (face and window an object or none, offset a pair or point2D, picked
//   an integer, key a char! or none);
// - made by the back end (flag clear): [face x y key wheel] (face an
//   object or none; x, y and wheel float!, in cells relative to the face;
//   key an integer: a character, a negative special-key code when
//   KEY_SPECIAL is set, or the picked value).
//
// Layer: view/ (the text-mode back end); reaches down to datatypes/ and
// runtime/ only.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace qel::event {

// Bits of the flags word.
namespace flag {
constexpr uint32_t KEY_SPECIAL = 0x1;         // back end: key is a special-key code
constexpr uint32_t RECORD_IS_BLOCK = 0x10000;  // made by make event!
constexpr uint32_t AUX_DOWN = 0x400000;
constexpr uint32_t ALT_DOWN = 0x800000;
constexpr uint32_t MID_DOWN = 0x1000000;
constexpr uint32_t DOWN = 0x2000000;
constexpr uint32_t AWAY = 0x4000000;
constexpr uint32_t CONTROL = 0x10000000;
constexpr uint32_t SHIFT = 0x20000000;
constexpr uint32_t ALT = 0x40000000;
constexpr uint32_t COMMAND = 0x80000000;
}  // namespace flag

// Event type codes: 1 `down` ... 35 `scroll`; 0 names no type.
enum class Type : uint32_t {
    None = 0, Down, Up, MidDown, MidUp, AltDown, AltUp, AuxDown, AuxUp, Click, DblClick, Wheel, Over, Key,
    KeyDown, KeyUp, Ime, Focus, Unfocus, Enter, Zoom, Pan, Rotate, TwoTap, PressTap, Select, Change, Menu, Close,
    Move, Resize, Moving, Resizing, Time, Drawing, Scroll,
};
constexpr uint32_t TYPE_COUNT = 35;

// Fields by index, as pick takes them.
enum class Field : int32_t {
    Type = 1, Face, Window, Offset, Key, Picked, Flags, Away, Down, MidDown, AltDown, AuxDown, Ctrl, Shift,
    Orientation,
};
constexpr int32_t FIELD_COUNT = 15;

// Special keys of back-end key events, as negative codes.
enum class SpecialKey : int32_t {
    Up = -20, Down = -21, Right = -22, Left = -23, End = -24, Home = -25, Insert = -26, Delete = -27,
    PageUp = -28, PageDown = -29, F1 = -31, F12 = -42,
};

// Start-up: registers event! (type id 54, no parent) with its actions and
// makes the words its fields, types, flags and special keys read as.
// Called once, while words made are kept.
void init();

// A back-end event into out (a cell that does not move: the argument
// stack, a root): type code, flags (KEY_SPECIAL among them when key is a
// special-key code; RECORD_IS_BLOCK is cleared), the face the event is for
// (object or none; nullptr for none), position in cells, key and wheel
// amount. Allocates the record.
void make_backend(Cell* out, uint32_t type, uint32_t flags, const Cell* face, float x, float y, int32_t key,
                  float wheel);

// The field of an event into out (which must not move); raises nothing.
Cell* read_field(const Cell* event, Field field, Cell* out);

}  // namespace qel::event
