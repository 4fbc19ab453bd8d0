// The input decoder of the text-mode GUI: the bytes that the terminal sends
// become key events for the focused face, mouse reports for the mouse-event
// synthesis, and cursor reports that tell on which screen row an inline GUI
// starts.
//
// The terminal layer appends bytes (input_buffer.hpp); the event loop calls
// decode_input() once per frame. Whatever the buffer ends in the middle of
// (an escape sequence, a UTF-8 character) is kept from its first byte and
// decoded again when the next bytes come, so a sequence split over two reads
// still gives its key. Nothing stalls the input: parameters are bounded in
// count and value, a sequence that runs past MAX_SEQUENCE_BYTES and a
// device or operating-system string (ESC P, ESC ]) left open past
// MAX_STRING_BYTES are dropped and the bytes after them decoded, an
// ill-formed UTF-8 run gives U+FFFD and moves on.
//
// An ESC byte is either the Esc key or the start of a sequence. Alone in
// the buffer it is the Esc key at once. At the end of a longer buffer it is
// kept, and at the next call it has either been joined by the rest of its
// sequence or, when nothing came in between, stands alone: the Esc key. So
// Esc comes one frame late at worst and is never lost.
//
// What the decoder reaches above it (the focused face, the event dispatch,
// the widgets, the mouse synthesis) goes through InputHooks: the event loop
// fills them in, and until then each does nothing. Every event is sent
// after its bytes have been taken from the buffer, so a handler may run a
// nested event loop that decodes on its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/key_decoder.hpp"

namespace qel::tui {

// A widget record of the GUI back end; the decoder only passes it on.
struct Widget;

// The event type codes the decoder produces.
enum class InputEvent : int32_t {
    Down = 1,
    Up = 2,
    MidDown = 3,
    MidUp = 4,
    AltDown = 5,
    AltUp = 6,
    Wheel = 11,
    Over = 12,
    Key = 13,
    KeyDown = 14,
};

// Bits of an event's flags word.
namespace input_flag {
constexpr uint32_t SPECIAL_KEY = 0x1;        // the key is a negative key code
constexpr uint32_t DOWN = 0x2000000;         // a button is held (drag)
constexpr uint32_t CONTROL = 0x10000000;
constexpr uint32_t SHIFT = 0x20000000;
constexpr uint32_t ALT = 0x40000000;
}  // namespace input_flag

// A widget flag: the widget takes no input.
constexpr uint32_t WIDGET_DISABLED = 0x40000;

// The special code that send_key turns into Shift-Tab.
constexpr int32_t BACK_TAB = 10;

// Bounds that keep bad input from stalling or growing the decoder.
constexpr size_t MAX_SEQUENCE_BYTES = 128;   // an escape sequence, ESC included
constexpr size_t MAX_STRING_BYTES = 4096;    // an ESC P or ESC ] string
constexpr int MAX_PARAMS = 16;               // parameters of one sequence
constexpr int32_t MAX_PARAM_VALUE = 65535;   // larger values stop there

// The decoder's way up. Each member may be null: it then does nothing (or
// answers no widget, not disabled, not done).
struct InputHooks {
    // The widget of the focused face, or null.
    Widget* (*focused_widget)() = nullptr;
    // Whether the widget is disabled (its WIDGET_DISABLED flag).
    bool (*widget_disabled)(Widget* widget) = nullptr;
    // Dispatches an event to the view system; answers whether it was done.
    bool (*dispatch)(Widget* widget, InputEvent type, uint32_t flags, int32_t key) = nullptr;
    // The widget's own key handling.
    void (*widget_key)(Widget* widget, InputEvent type, uint32_t flags, int32_t key) = nullptr;
    // Mouse reports, in cells relative to the inline origin: a button going
    // down or up (Down ... AltUp), motion, a wheel step of +1 or -1.
    void (*mouse_button)(InputEvent type, uint32_t flags, float x, float y) = nullptr;
    void (*mouse_motion)(uint32_t flags, float x, float y) = nullptr;
    void (*mouse_wheel)(int amount, uint32_t flags, float x, float y) = nullptr;
    // The terminal reported its cursor (0-based row and column): the new
    // inline origin.
    void (*cursor_report)(int row, int column) = nullptr;
    // A handler may destroy the widget a key is for: a mark taken before
    // the first event tells afterwards whether it still lives. Without
    // them the widget is taken to live on.
    uint32_t (*widget_mark)(Widget* widget) = nullptr;
    bool (*widget_alive)(Widget* widget, uint32_t mark) = nullptr;
};

// Builds the key events of one key and sends them to the widget, or to the
// focused widget when it is null: nothing for a disabled widget or a key
// of 0; a special code of BACK_TAB gives Tab with Shift, another non-zero
// special code is the key itself (a negative key code) with SPECIAL_KEY.
// key-down goes first; unless it is done, key; unless that is done, the
// widget's own handling. Nothing more reaches a widget that a handler
// destroyed.
void send_key(const InputHooks& hooks, Widget* widget, int32_t character, int32_t special);

class InputDecoder {
public:
    void append(const uint8_t* bytes, size_t count) {
        buffer_.append(reinterpret_cast<const char*>(bytes), count);
    }

    // Decodes everything in the buffer, sending events as it goes; keeps an
    // unfinished sequence or character for the next call.
    void decode(const InputHooks& hooks);

    // Drops the buffered bytes and any string being skipped.
    void clear();

    // Back to the state of a new decoder (buffer, origin, buttons).
    void reset();

    // Bytes waiting in the buffer, and the next one to decode.
    size_t buffered() const { return buffer_.size(); }
    size_t read_position() const { return pos_; }
    // Whether the last decode stopped at an unfinished sequence or character.
    bool incomplete() const { return incomplete_; }

    // The inline origin: where the terminal last reported its cursor.
    int origin_row() const { return origin_row_; }
    int origin_column() const { return origin_column_; }

private:
    struct Item;
    Item parse_item(size_t start) const;
    Item parse_escape(size_t start) const;
    Item parse_csi(size_t start) const;
    void skip_string();
    void act(const InputHooks& hooks, const Item& item);
    void mouse_report(const InputHooks& hooks, const Item& item);

    std::string buffer_;
    size_t pos_ = 0;
    bool incomplete_ = false;

    // An ESC P or ESC ] string being skipped, maybe over several calls.
    bool in_string_ = false;
    bool string_is_osc_ = false;   // ESC ]: a BEL ends it too
    bool string_after_esc_ = false;
    size_t string_bytes_ = 0;

    int origin_row_ = 0;
    int origin_column_ = 0;
    bool button_released_ = true;  // the last button report was a release
};

// The GUI's one decoder and hooks, for the terminal layer and the event loop.
InputDecoder& input_decoder();
void set_input_hooks(const InputHooks& hooks);

// One frame's decoding, with the installed hooks.
void decode_input();
// send_key with the installed hooks.
void send_key(Widget* widget, int32_t character, int32_t special);

}  // namespace qel::tui
