// Tests of the text-mode GUI's input decoder: byte strings, fed frame by
// frame, against the calls the decoder makes through its hooks (keys,
// mouse reports, cursor reports), and the key events send_key builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "view/terminal/input_buffer.hpp"
#include "view/terminal/input_decoder.hpp"

using namespace qel;
using namespace qel::tui;

namespace {

// Every call through the hooks, as text.
std::vector<std::string> calls;

// Two stand-in widgets: the focused one and another.
char focused_storage, other_storage;
// Each pointer is the address of its own char, so the two always compare unequal; the hooks in
// this file only compare and print them, and widget_name turns them back into "focused" and
// "other".
Widget* const FOCUSED = reinterpret_cast<Widget*>(&focused_storage);
Widget* const OTHER = reinterpret_cast<Widget*>(&other_storage);

// Flags are printed in lower-case hexadecimal with no prefix, so a flag word of 0x20000000 reads
// "20000000" in the expected strings and zero reads "0".
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// The cast cuts toward zero, so coordinates are printed as whole cells only: 9.0 reads "9".
std::string num(float v) { return std::to_string(static_cast<int>(v)); }

// Records "key <key> <flags>" for each key: its key-down is answered done,
// so each key is seen once.
bool record_key(Widget*, InputEvent type, uint32_t flags, int32_t key) {
    // Only key-down events leave a record; every other event type is still answered true.
    if (type == InputEvent::KeyDown) calls.push_back("key " + std::to_string(key) + " " + hex(flags));
    return true;
}

void record_button(InputEvent type, uint32_t flags, float x, float y) {
    // The event type is printed as its enum's integer value, so "button 1" and "button 2" in the
    // expected strings are the press and release types as the decoder reports them.
    calls.push_back("button " + std::to_string(static_cast<int>(type)) + " " + hex(flags) + " " + num(x) +
                    " " + num(y));
}

void record_motion(uint32_t flags, float x, float y) {
    calls.push_back("over " + hex(flags) + " " + num(x) + " " + num(y));
}

// The amount is printed signed: button code 64 is expected as 1 and code 65 as -1.
void record_wheel(int amount, uint32_t flags, float x, float y) {
    calls.push_back("wheel " + std::to_string(amount) + " " + hex(flags) + " " + num(x) + " " + num(y));
}

// Row and column arrive already zero-based: the report ESC [12;1R is expected as "cursor 11 0".
void record_cursor(int row, int column) {
    calls.push_back("cursor " + std::to_string(row) + " " + std::to_string(column));
}

// The decode tests always have a focused widget, and each kind of decoded input goes to its own
// recorder; widget_disabled and widget_key keep their default values.
InputHooks decoder_hooks() {
    InputHooks h;
    h.focused_widget = [] { return FOCUSED; };
    h.dispatch = record_key;
    h.mouse_button = record_button;
    h.mouse_motion = record_motion;
    h.mouse_wheel = record_wheel;
    h.cursor_report = record_cursor;
    return h;
}

// Builds inputs longer than the decoder's bounds, such as forty "1;" parameters or half of
// MAX_STRING_BYTES.
std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) out += s;
    return out;
}

// The escape byte is joined to the rest of each sequence with +, so a following letter such as 'A'
// or 'B' can never be read as one more hex digit of a "\x1b" literal.
const std::string ESC = "\x1b";

struct DecodeCase {
    std::string name;
    std::vector<std::string> frames;   // appended one at a time, each then decoded
    std::vector<std::string> expected;
};

// Flags default to "0", the value plain characters get; special keys pass "1".
std::vector<std::string> keys_of(std::initializer_list<int> keys, const char* flags = "0") {
    std::vector<std::string> out;
    for (int k : keys) out.push_back("key " + std::to_string(k) + " " + flags);
    return out;
}

// Each case gets a fresh decoder, decodes after every frame and compares every hook call in order;
// an empty expected list checks that the sequence is used up without any call.
std::vector<DecodeCase> decode_cases() {
    // Coordinates in a mouse report are one-based, and the row also loses the origin row from the
    // last cursor report: after ESC [4;1R (origin row 3), a press at column 10, row 5 reads 9 and
    // 5 - 1 - 3 = 1, while the same report with no cursor report reads row 4.
    std::vector<DecodeCase> cases = {
        {"plain characters", {"ab"}, keys_of({'a', 'b'})},
        {"CSI split over two frames gives one key", {ESC + "[", "A"}, {"key -20 1"}},
        {"arrows, home and end", {ESC + "[A" + ESC + "[B" + ESC + "[C" + ESC + "[D" + ESC + "[H" + ESC + "[F"},
         keys_of({-20, -21, -22, -23, -25, -24}, "1")},
        {"modified delete is delete", {ESC + "[3;5~"}, {"key -27 1"}},
        {"page up and down", {ESC + "[5~" + ESC + "[6~"}, {"key -28 1", "key -29 1"}},
        {"modified arrow gives nothing", {ESC + "[1;5A"}, {}},
        {"insert gives nothing", {ESC + "[2~"}, {}},
        {"a longer first parameter is not delete", {ESC + "[33~"}, {}},
        {"F1 to F4", {ESC + "OP" + ESC + "OQ" + ESC + "OR" + ESC + "OS"}, keys_of({-31, -32, -33, -34}, "1")},
        {"other ESC O keys give nothing", {ESC + "OAz"}, keys_of({'z'})},
        {"ESC O cut short by ESC leaves the next sequence whole", {ESC + "O" + ESC + "[A"}, {"key -20 1"}},
        {"F5 to F12",
         {ESC + "[15~" + ESC + "[17~" + ESC + "[18~" + ESC + "[19~" + ESC + "[20~" + ESC + "[21~" + ESC + "[23~" +
          ESC + "[24~"},
         keys_of({-35, -36, -37, -38, -39, -40, -41, -42}, "1")},
        {"16~ and 22~ give nothing", {ESC + "[16~" + ESC + "[22~"}, {}},
        {"back-tab is Tab with shift", {ESC + "[Z"}, {"key 9 20000000"}},
        {"lone ESC is the Esc key", {ESC}, {"key 27 0"}},
        {"ESC at the end of a longer buffer waits a frame", {"a" + ESC, ""}, {"key 97 0", "key 27 0"}},
        {"kept ESC joins the rest of its sequence", {"a" + ESC, "[B"}, {"key 97 0", "key -21 1"}},
        {"ESC ESC is Esc then the sequence", {ESC + ESC + "[A"}, {"key 27 0", "key -20 1"}},
        {"BS is DEL, LF is CR, Tab stays", {"\x08\n\t"}, keys_of({127, 13, 9})},
        {"a NUL byte sends nothing", {std::string(1, '\0') + "x"}, keys_of({'x'})},
        {"ESC and a letter take two bytes only", {ESC + "ab"}, keys_of({'b'})},
        {"ESC and a letter split from the next key", {ESC + "a", "b"}, keys_of({'b'})},
        {"ESC and a character beyond ASCII take all its bytes", {ESC + "\xc3\xa9z"}, keys_of({'z'})},
        {"four-byte character split over two frames", {"\xf0\x9f", "\x98\x80"}, keys_of({0x1F600})},
        {"ill-formed byte is U+FFFD and decoding goes on", {"\xff" "a"}, keys_of({0xFFFD, 'a'})},
        {"cut character followed by ASCII", {"\xe2\x82", "a"}, keys_of({0xFFFD, 'a'})},
        {"broken CSI leaves the next sequence whole", {ESC + "[1;" + ESC + "[A"}, {"key -20 1"}},
        {"cursor report sets the origin", {ESC + "[12;1R"}, {"cursor 11 0"}},
        {"cursor report needs two parameters", {ESC + "[12;1;1R" + ESC + "[12R"}, {}},
        {"press and release at origin row 3",
         {ESC + "[4;1R", ESC + "[<0;10;5M", ESC + "[<0;10;5m"},
         {"cursor 3 0", "button 1 0 9 1", "button 2 0 9 1"}},
        {"mouse report without the < reads the same", {ESC + "[0;10;5M" + ESC + "[0;10;5m"},
         {"button 1 0 9 4", "button 2 0 9 4"}},
        {"the first press is a press", {ESC + "[<0;1;1M"}, {"button 1 0 0 0"}},
        {"a second press is a drag", {ESC + "[<0;1;1M" + ESC + "[<32;2;1M" + ESC + "[<32;3;1M"},
         {"button 1 0 0 0", "over 2000000 1 0", "over 2000000 2 0"}},
        {"middle and right buttons",
         {ESC + "[<1;1;1M" + ESC + "[<1;1;1m" + ESC + "[<2;1;1M" + ESC + "[<2;1;1m"},
         {"button 3 0 0 0", "button 4 0 0 0", "button 5 0 0 0", "button 6 0 0 0"}},
        {"motion without a button", {ESC + "[<35;3;4M"}, {"over 0 2 3"}},
        {"modifier bits", {ESC + "[<4;1;1M" + ESC + "[<8;1;1m" + ESC + "[<16;1;1M" + ESC + "[<31;1;1M"},
         {"button 1 20000000 0 0", "button 2 40000000 0 0", "button 1 10000000 0 0", "over 70000000 0 0"}},
        {"wheel up and down", {ESC + "[<64;5;6M" + ESC + "[<65;5;6M"}, {"wheel 1 0 4 5", "wheel -1 0 4 5"}},
        {"mouse report needs three parameters", {ESC + "[<0;1M" + ESC + "[<0;1;1;1M"}, {}},
        {"BEL ends an OSC", {ESC + "]0;title\x07ok"}, keys_of({'o', 'k'})},
        {"ST ends a DCS; BEL does not", {ESC + "P1$r\x07x" + ESC + "\\ok"}, keys_of({'o', 'k'})},
        {"an OSC string split over frames", {ESC + "]0;ti", "tle" + ESC, "\\ok"}, keys_of({'o', 'k'})},
        {"huge parameters saturate", {ESC + "[99999999999999;99999999999999R"}, {"cursor 65534 65534"}},
        {"huge button code gives nothing", {ESC + "[<99999999999999;1;1M" + "a"}, keys_of({'a'})},
        {"too many parameters", {ESC + "[" + repeat("1;", 40) + "1M" + "a"}, keys_of({'a'})},
    };
    // An OSC never terminated: the bytes past the bound are decoded again.
    cases.push_back({"unterminated OSC is given up after the bound",
                     {ESC + "]" + repeat("x", MAX_STRING_BYTES / 2), repeat("x", MAX_STRING_BYTES / 2) + "hi"},
                     keys_of({'h', 'i'})});
    // A sequence with no final byte: dropped at the bound, the rest decoded.
    {
        // ESC and '[' take 2 of the MAX_SEQUENCE_BYTES a sequence may hold, so MAX_SEQUENCE_BYTES
        // - 2 zeros are dropped along with it; the other zeros are decoded again as '0' keys (code
        // 48), and then 'a' follows.
        const size_t zeros = 300;
        const size_t dropped = MAX_SEQUENCE_BYTES - 2;
        std::vector<std::string> expected(zeros - dropped, "key 48 0");
        expected.push_back("key 97 0");
        cases.push_back({"over-long sequence is dropped at the bound", {ESC + "[" + repeat("0", zeros), "a"},
                         expected});
    }
    return cases;
}

}  // namespace

TEST(InputDecoder, BytesToCalls) {
    const InputHooks hooks = decoder_hooks();
    for (const DecodeCase& c : decode_cases()) {
        // All cases run in one test, so the trace names the case that fails.
        SCOPED_TRACE(c.name);
        calls.clear();
        // A new decoder per case, with calls cleared, so no kept bytes or origin row carry over
        // from the case before.
        InputDecoder d;
        for (const std::string& frame : c.frames) {
            d.append(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
            d.decode(hooks);
            // After every frame, what the decoder keeps for the next frame must fit within one
            // sequence's bound, even in the over-long and unterminated cases.
            EXPECT_LE(d.buffered(), MAX_SEQUENCE_BYTES);
        }
        EXPECT_EQ(calls, c.expected);
    }
}

// After one decode, only an unfinished tail is kept, and the read position is back at 0: "CSI
// without its final" sends 'a' and keeps the 4 bytes ESC [ 1 ;, and "cut character" keeps the 3
// bytes of a 4-byte character. A lone ESC is taken as the Esc key, and an open OSC string is
// followed without keeping its bytes.
TEST(InputDecoder, KeepsWhatIsCutOffAndNothingElse) {
    struct Case {
        const char* name;
        std::string bytes;
        bool incomplete;
        size_t kept;
    };
    const std::vector<Case> cases = {
        {"whole input", "ab" + ESC + "[A", false, 0},
        {"lone ESC", ESC, false, 0},
        {"ESC after a key", "a" + ESC, true, 1},
        {"CSI without its final", "a" + ESC + "[1;", true, 4},
        {"ESC O without its key", ESC + "O", true, 2},
        {"cut character", "a\xf0\x9f\x98", true, 3},
        {"open OSC keeps no bytes", ESC + "]0;abc", false, 0},
    };
    const InputHooks hooks = decoder_hooks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputDecoder d;
        d.append(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        d.decode(hooks);
        EXPECT_EQ(d.incomplete(), c.incomplete);
        EXPECT_EQ(d.buffered(), c.kept);
        EXPECT_EQ(d.read_position(), 0u);
    }
}

// ESC [7;3R sets origin row 6 and column 2. The motion at column 4, row 10 then reads column 4 - 1
// = 3, since the origin column is not subtracted, and row 10 - 1 - 6 = 3.
TEST(InputDecoder, CursorReportMovesMouseRows) {
    const InputHooks hooks = decoder_hooks();
    calls.clear();
    InputDecoder d;
    const std::string bytes = ESC + "[7;3R" + ESC + "[<35;4;10M";
    d.append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    d.decode(hooks);
    EXPECT_EQ(d.origin_row(), 6);
    EXPECT_EQ(d.origin_column(), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"cursor 6 2", "over 0 3 3"}));
}

// With every hook unset, all input is still used up, and the cursor report still moves the origin:
// ESC [3;4R gives row 2.
TEST(InputDecoder, UnsetHooksDoNothing) {
    InputDecoder d;
    const std::string bytes = "a" + ESC + "[A" + ESC + "[<0;1;1M" + ESC + "[<64;1;1M" + ESC + "[3;4R";
    d.append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    d.decode(InputHooks{});
    EXPECT_EQ(d.buffered(), 0u);
    EXPECT_EQ(d.origin_row(), 2);
}

// A handler that runs a nested event loop: it clears the buffer (as a
// nested loop does on entry) while the outer decode is in the middle of it.
TEST(InputDecoder, HandlerMayClearTheBuffer) {
    // Static, so the lambda below can reach it without a capture.
    static InputDecoder d;
    calls.clear();
    InputHooks hooks = decoder_hooks();
    hooks.dispatch = [](Widget* w, InputEvent type, uint32_t flags, int32_t key) {
        record_key(w, type, flags, key);
        // The decoder is cleared while its own decode is still running; the outer decode must then
        // stop instead of going on to 'b' and 'c'.
        if (key == 'a') d.clear();
        return true;
    };
    const std::string bytes = "abc";
    d.append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    d.decode(hooks);
    EXPECT_EQ(calls, keys_of({'a'}));
    EXPECT_EQ(d.buffered(), 0u);
}

// The terminal layer's entry points feed the GUI's one decoder.
TEST(InputDecoder, InputBufferFeedsTheDecoder) {
    calls.clear();
    // The decoder is shared by the whole program, so it is reset before the test and again after
    // it; kept bytes and the origin row then leak neither in nor out.
    input_decoder().reset();
    set_input_hooks(decoder_hooks());
    // A character above U+FFFF is appended whole and comes back as the single key 128512.
    input_append_char(0x1F600);
    input_append_byte('x');
    const uint8_t arrow[] = {0x1b, '[', 'D'};
    input_append_bytes(arrow, sizeof arrow);
    // Decodes, in the order they were appended, the bytes from all three entry points, through the
    // hooks given to set_input_hooks.
    decode_input();
    EXPECT_EQ(calls, (std::vector<std::string>{"key 128512 0", "key 120 0", "key -23 1"}));
    // Empty hooks are put back so later tests make no calls into these recorders.
    set_input_hooks(InputHooks{});
    input_decoder().reset();
}

// ---- send_key ---------------------------------------------------------------

namespace {

// What the fakes of the send_key tests answer and record.
bool key_down_done = false;
// What dispatch answers for any event type other than key-down.
bool key_done = false;
bool focused_present = true;
// The one widget that widget_disabled answers true for; null disables none.
Widget* disabled_widget = nullptr;

std::string widget_name(Widget* w) { return w == FOCUSED ? "focused" : w == OTHER ? "other" : "?"; }

// dispatch answers key_down_done for a key-down and key_done for any other type, so each case
// chooses where send_key stops; widget_key only records.
InputHooks send_hooks() {
    InputHooks h;
    h.focused_widget = [] { return focused_present ? FOCUSED : nullptr; };
    h.widget_disabled = [](Widget* w) { return w == disabled_widget; };
    h.dispatch = [](Widget* w, InputEvent type, uint32_t flags, int32_t key) {
        calls.push_back("dispatch " + widget_name(w) + " " + std::to_string(static_cast<int>(type)) + " " +
                        std::to_string(key) + " " + hex(flags));
        return type == InputEvent::KeyDown ? key_down_done : key_done;
    };
    h.widget_key = [](Widget* w, InputEvent type, uint32_t flags, int32_t key) {
        calls.push_back("widget " + widget_name(w) + " " + std::to_string(static_cast<int>(type)) + " " +
                        std::to_string(key) + " " + hex(flags));
    };
    return h;
}

}  // namespace

// From the cases: send_key sends key-down (14), then key (13) through dispatch, then calls
// widget_key. A true answer ends the chain. The target is the given widget, or else the focused
// one; a disabled target, no target or key 0 sends nothing.
TEST(InputDecoder, SendKey) {
    struct Case {
        const char* name;
        Widget* target;
        int32_t character, special;
        bool focused, key_down_done, key_done;
        Widget* disabled;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"key-down, key, then the widget", nullptr, 'a', 0, true, false, false, nullptr,
         {"dispatch focused 14 97 0", "dispatch focused 13 97 0", "widget focused 13 97 0"}},
        {"key-down done stops there", nullptr, 'a', 0, true, true, false, nullptr, {"dispatch focused 14 97 0"}},
        {"key done keeps it from the widget", nullptr, 'a', 0, true, false, true, nullptr,
         {"dispatch focused 14 97 0", "dispatch focused 13 97 0"}},
        {"special key with flag 1", nullptr, 0, -20, true, true, false, nullptr, {"dispatch focused 14 -20 1"}},
        {"back-tab is Tab with shift", nullptr, 0, BACK_TAB, true, true, false, nullptr,
         {"dispatch focused 14 9 20000000"}},
        {"key 0 sends nothing", nullptr, 0, 0, true, false, false, nullptr, {}},
        {"disabled focused widget gets nothing", nullptr, 'a', 0, true, false, false, FOCUSED, {}},
        {"given widget before the focused one", OTHER, 'a', 0, true, true, false, nullptr,
         {"dispatch other 14 97 0"}},
        {"disabled given widget gets nothing", OTHER, 'a', 0, true, false, false, OTHER, {}},
        {"no focused face, nothing", nullptr, 'a', 0, false, false, false, nullptr, {}},
    };
    const InputHooks hooks = send_hooks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // Every case sets all four fakes, so none of them keeps a value from the case before.
        focused_present = c.focused;
        key_down_done = c.key_down_done;
        key_done = c.key_done;
        disabled_widget = c.disabled;
        // character and special are given apart: each case sets one of them and leaves the other
        // 0, and a special key is reported with flag 1.
        send_key(hooks, c.target, c.character, c.special);
        EXPECT_EQ(calls, c.expected);
    }
}
