// The input decoder of the text-mode GUI (see input_decoder.hpp): one item
// (a character, a control byte, an escape sequence) is parsed at a time
// from the read position, taken from the buffer, then acted on.
#include "view/terminal/input_decoder.hpp"

#include "view/terminal/tui_io.hpp"

#include <algorithm>
#include <string_view>

#include "runtime/unicode.hpp"

namespace qel::tui {

namespace {

constexpr uint8_t BEL = 7;
constexpr uint8_t BS = 8;
constexpr uint8_t LF = 10;
constexpr uint8_t CR = 13;
constexpr uint8_t ESC = 27;
constexpr uint8_t DEL = 127;

// A ~ sequence's first parameter, as the terminal writes it, and its key.
struct TildeKey {
    std::string_view digits;
    int key;
};
constexpr TildeKey TILDE_KEYS[] = {
    {"3", keys::DELETE}, {"5", keys::PAGE_UP}, {"6", keys::PAGE_DOWN},
    {"15", keys::F5},    {"17", keys::F6},     {"18", keys::F7},
    {"19", keys::F8},    {"20", keys::F9},     {"21", keys::F10},
    {"23", keys::F11},   {"24", keys::F12},
};

// The key of a sequence without parameters: ESC [ and one final byte.
int bare_csi_key(uint8_t final) {
    switch (final) {
        case 'A': return keys::UP;
        case 'B': return keys::DOWN;
        case 'C': return keys::RIGHT;
        case 'D': return keys::LEFT;
        case 'F': return keys::END;
        case 'H': return keys::HOME;
        default: return 0;
    }
}

// The key of ESC O and a byte.
int ss3_key(uint8_t byte) {
    switch (byte) {
        case 'P': return keys::F1;
        case 'Q': return keys::F2;
        case 'R': return keys::F3;
        case 'S': return keys::F4;
        default: return 0;
    }
}

}  // namespace

// What one parse found; `end` is the position after its last byte.
struct InputDecoder::Item {
    enum class Kind : uint8_t {
        Incomplete,    // cut off by the end of the buffer
        Dropped,       // nothing to send
        Character,     // send_key with `code` as the character
        Special,       // send_key with `code` as the special code
        Mouse,         // a mouse report: params, released
        CursorReport,  // params: 1-based row and column
        String,        // ESC P or ESC ]: skip the string that follows
    };
    Kind kind = Kind::Dropped;
    size_t end = 0;
    int32_t code = 0;
    int32_t params[3] = {};
    bool released = false;   // Mouse: final m
    bool osc = false;        // String: ESC ]
};

InputDecoder::Item InputDecoder::parse_item(size_t start) const {
    Item item;
    const uint8_t b = static_cast<uint8_t>(buffer_[start]);
    if (b == ESC) {
        if (buffer_.size() == 1) {
            item.kind = Item::Kind::Character;
            item.code = ESC;
            item.end = start + 1;
            return item;
        }
        return parse_escape(start);
    }
    if (b < 32 || b == DEL) {
        item.kind = Item::Kind::Character;
        item.code = b == BS ? DEL : b == LF ? CR : b;
        item.end = start + 1;
        return item;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buffer_.data()) + start;
    const auto* end = reinterpret_cast<const uint8_t*>(buffer_.data()) + buffer_.size();
    uint32_t size = 0;
    const int32_t cp = unicode::decode_one(p, end, size);
    if (cp == unicode::INCOMPLETE) {
        item.kind = Item::Kind::Incomplete;
        return item;
    }
    item.kind = Item::Kind::Character;
    item.code = cp == unicode::INVALID ? static_cast<int32_t>(unicode::REPLACEMENT) : cp;
    item.end = start + size;
    return item;
}

InputDecoder::Item InputDecoder::parse_escape(size_t start) const {
    Item item;
    if (start + 1 >= buffer_.size()) {
        item.kind = Item::Kind::Incomplete;
        return item;
    }
    const uint8_t next = static_cast<uint8_t>(buffer_[start + 1]);
    switch (next) {
        case '[':
            return parse_csi(start);
        case 'P':
        case ']':
            item.kind = Item::Kind::String;
            item.osc = next == ']';
            item.end = start + 2;
            return item;
        case ESC:
            // Esc pressed before a key or a sequence: the Esc key, and the
            // second ESC starts afresh.
            item.kind = Item::Kind::Character;
            item.code = ESC;
            item.end = start + 1;
            return item;
        case 'O':
            if (start + 2 >= buffer_.size()) {
                item.kind = Item::Kind::Incomplete;
                return item;
            }
            if (buffer_[start + 2] == ESC) {
                // ESC O cut short: dropped, and the ESC starts the next item.
                item.kind = Item::Kind::Dropped;
                item.end = start + 2;
                return item;
            }
            item.code = ss3_key(static_cast<uint8_t>(buffer_[start + 2]));
            item.kind = item.code ? Item::Kind::Special : Item::Kind::Dropped;
            item.end = start + 3;
            return item;
        default:
            break;
    }
    // ESC and another key (Alt held): both are dropped, the whole character
    // when that key is one beyond ASCII.
    item.kind = Item::Kind::Dropped;
    item.end = start + 2;
    if (next >= 0x80) {
        const auto* data = reinterpret_cast<const uint8_t*>(buffer_.data());
        uint32_t size = 0;
        if (unicode::decode_one(data + start + 1, data + buffer_.size(), size) == unicode::INCOMPLETE)
            item.kind = Item::Kind::Incomplete;
        item.end = start + 1 + size;
    }
    return item;
}

InputDecoder::Item InputDecoder::parse_csi(size_t start) const {
    Item item;
    int32_t params[MAX_PARAMS] = {};
    int count = 0;   // stored parameters; MAX_PARAMS + 1 means too many
    int32_t current = 0;
    auto store = [&] {
        if (count < MAX_PARAMS) params[count] = current;
        count = std::min(count + 1, MAX_PARAMS + 1);
        current = 0;
    };
    size_t i = start + 2;
    uint8_t final = 0;
    for (;; i++) {
        if (i - start >= MAX_SEQUENCE_BYTES) {
            // Too long for any sequence the decoder knows: dropped, and
            // decoding goes on after it.
            item.kind = Item::Kind::Dropped;
            item.end = i;
            return item;
        }
        if (i >= buffer_.size()) {
            item.kind = Item::Kind::Incomplete;
            return item;
        }
        const uint8_t c = static_cast<uint8_t>(buffer_[i]);
        if (c >= '0' && c <= '9') {
            current = std::min(current * 10 + (c - '0'), MAX_PARAM_VALUE);
        } else if (c == ';') {
            store();
        } else if (c == ESC) {
            // A broken sequence: dropped, and the ESC starts the next one.
            item.kind = Item::Kind::Dropped;
            item.end = i;
            return item;
        } else if (c >= 64 && c <= 126 && c != '[') {
            final = c;
            break;
        }
        // Any other byte (an intermediate, a private marker, the < of a
        // mouse report) is passed over: mouse reports read the same with
        // or without it.
    }
    store();
    item.end = i + 1;
    item.kind = Item::Kind::Dropped;
    if (final == 'M' || final == 'm') {
        if (count == 3) {
            item.kind = Item::Kind::Mouse;
            std::copy(params, params + 3, item.params);
            item.released = final == 'm';
        }
        return item;
    }
    if (final == 'R' && count == 2) {
        if (params[0] >= 1 && params[1] >= 1) {
            item.kind = Item::Kind::CursorReport;
            item.params[0] = params[0];
            item.params[1] = params[1];
        }
        return item;
    }
    // Key sequences: the bytes between ESC [ and the final byte.
    const std::string_view body(buffer_.data() + start + 2, i - start - 2);
    if (body.empty()) {
        if (final == 'Z') {
            item.kind = Item::Kind::Special;
            item.code = BACK_TAB;
        } else if (const int key = bare_csi_key(final)) {
            item.kind = Item::Kind::Special;
            item.code = key;
        }
        return item;
    }
    if (final == '~') {
        // Modifiers after a semicolon are passed over: ESC [ 3 ; 5 ~ is
        // Delete.
        const std::string_view first = body.substr(0, body.find(';'));
        for (const TildeKey& t : TILDE_KEYS) {
            if (t.digits == first) {
                item.kind = Item::Kind::Special;
                item.code = t.key;
                break;
            }
        }
    }
    return item;
}

void InputDecoder::skip_string() {
    while (in_string_ && pos_ < buffer_.size()) {
        const uint8_t b = static_cast<uint8_t>(buffer_[pos_++]);
        string_bytes_++;
        if (string_after_esc_ && b == '\\') {
            in_string_ = false;
        } else if (string_is_osc_ && b == BEL) {
            in_string_ = false;
        } else if (string_bytes_ >= MAX_STRING_BYTES) {
            // Never terminated: given up, so that the input goes on.
            in_string_ = false;
        }
        string_after_esc_ = b == ESC;
    }
}

void InputDecoder::mouse_report(const InputHooks& hooks, const Item& item) {
    const int32_t cb = item.params[0];
    const int button = (cb & 3) | ((cb & 64) >> 4);
    uint32_t flags = static_cast<uint32_t>((cb >> 2) & 3) * input_flag::SHIFT;
    if (cb & 16) flags |= input_flag::CONTROL;
    const float x = static_cast<float>(item.params[1] - 1);
    const float y = static_cast<float>(item.params[2] - origin_row_ - 1);
    if (button < 3) {
        if (item.released != button_released_) {
            button_released_ = item.released;
            const auto type = static_cast<InputEvent>(2 * button + (item.released ? 1 : 0) + 1);
            if (hooks.mouse_button) hooks.mouse_button(type, flags, x, y);
        } else if (hooks.mouse_motion) {
            hooks.mouse_motion(flags | input_flag::DOWN, x, y);
        }
    } else if (button == 3) {
        if (hooks.mouse_motion) hooks.mouse_motion(flags, x, y);
    } else if (button == 4 || button == 5) {
        if (hooks.mouse_wheel) hooks.mouse_wheel(button == 4 ? 1 : -1, flags, x, y);
    }
}

void InputDecoder::act(const InputHooks& hooks, const Item& item) {
    switch (item.kind) {
        case Item::Kind::Character:
            send_key(hooks, nullptr, item.code, 0);
            break;
        case Item::Kind::Special:
            send_key(hooks, nullptr, 0, item.code);
            break;
        case Item::Kind::Mouse:
            mouse_report(hooks, item);
            break;
        case Item::Kind::CursorReport:
            origin_row_ = item.params[0] - 1;
            origin_column_ = item.params[1] - 1;
            cursor_report_seen();
            if (hooks.cursor_report) hooks.cursor_report(origin_row_, origin_column_);
            break;
        case Item::Kind::String:
            in_string_ = true;
            string_is_osc_ = item.osc;
            string_after_esc_ = false;
            string_bytes_ = 0;
            break;
        case Item::Kind::Incomplete:
        case Item::Kind::Dropped:
            break;
    }
}

void InputDecoder::decode(const InputHooks& hooks) {
    incomplete_ = false;
    // The position and the buffer are re-read after every event: a handler
    // may run a nested event loop that decodes or clears the buffer.
    while (pos_ < buffer_.size()) {
        if (in_string_) {
            skip_string();
            continue;
        }
        const size_t start = pos_;
        const Item item = parse_item(start);
        if (item.kind == Item::Kind::Incomplete) {
            incomplete_ = true;
            buffer_.erase(0, start);
            pos_ = 0;
            return;
        }
        pos_ = item.end;
        act(hooks, item);
    }
    buffer_.clear();
    pos_ = 0;
}

void InputDecoder::clear() {
    buffer_.clear();
    pos_ = 0;
    incomplete_ = false;
    in_string_ = false;
    string_after_esc_ = false;
    string_bytes_ = 0;
}

void InputDecoder::reset() {
    clear();
    origin_row_ = 0;
    origin_column_ = 0;
    button_released_ = true;
}

void send_key(const InputHooks& hooks, Widget* widget, int32_t character, int32_t special) {
    if (!widget && hooks.focused_widget) widget = hooks.focused_widget();
    if (!widget) return;
    if (hooks.widget_disabled && hooks.widget_disabled(widget)) return;
    int32_t key = character;
    uint32_t flags = 0;
    if (special == BACK_TAB) {
        key = '\t';
        flags = input_flag::SHIFT;
    } else if (special != 0) {
        key = special;
        flags = input_flag::SPECIAL_KEY;
    }
    if (key == 0) return;
    const uint32_t mark = hooks.widget_mark ? hooks.widget_mark(widget) : 0;
    auto alive = [&] { return !hooks.widget_alive || hooks.widget_alive(widget, mark); };
    if (hooks.dispatch && hooks.dispatch(widget, InputEvent::KeyDown, flags, key)) return;
    if (!alive()) return;
    if (hooks.dispatch && hooks.dispatch(widget, InputEvent::Key, flags, key)) return;
    if (!alive()) return;
    if (hooks.widget_key) hooks.widget_key(widget, InputEvent::Key, flags, key);
}

namespace {
InputDecoder the_decoder;
InputHooks the_hooks;
}  // namespace

InputDecoder& input_decoder() { return the_decoder; }
void set_input_hooks(const InputHooks& hooks) { the_hooks = hooks; }

void decode_input() { the_decoder.decode(the_hooks); }

void send_key(Widget* widget, int32_t character, int32_t special) {
    send_key(the_hooks, widget, character, special);
}

}  // namespace qel::tui
