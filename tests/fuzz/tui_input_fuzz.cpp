// Fuzz target of the text-mode GUI's input decoder: any bytes, appended in
// splits chosen by the first byte with a decode after each split (some with
// nothing new, as an idle frame), give only known keys, button types and
// wheel steps, and leave at most one unfinished sequence in the buffer with
// the read position inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "view/terminal/input_decoder.hpp"

namespace {

using namespace qel;
using namespace qel::tui;

char widget_storage;

bool known_key(int32_t key, uint32_t flags) {
    if (flags == input_flag::SPECIAL_KEY) return key <= keys::UP && key >= keys::F12 && key != -30 && key != keys::INSERT;
    if (flags == input_flag::SHIFT) return key == '\t';
    if (flags != 0) return false;
    return key > 0 && key <= 0x10FFFF && !(key >= 0xD800 && key <= 0xDFFF);
}

constexpr uint32_t MOUSE_FLAGS = input_flag::SHIFT | input_flag::ALT | input_flag::CONTROL;

InputHooks checking_hooks() {
    InputHooks h;
    h.focused_widget = [] { return reinterpret_cast<Widget*>(&widget_storage); };
    h.dispatch = [](Widget*, InputEvent type, uint32_t flags, int32_t key) {
        if (type != InputEvent::KeyDown && type != InputEvent::Key) std::abort();
        if (!known_key(key, flags)) std::abort();
        return false;
    };
    h.mouse_button = [](InputEvent type, uint32_t flags, float, float) {
        const auto t = static_cast<int32_t>(type);
        if (t < 1 || t > 6 || (flags & ~MOUSE_FLAGS)) std::abort();
    };
    h.mouse_motion = [](uint32_t flags, float, float) {
        if (flags & ~(MOUSE_FLAGS | input_flag::DOWN)) std::abort();
    };
    h.mouse_wheel = [](int amount, uint32_t flags, float, float) {
        if ((amount != 1 && amount != -1) || (flags & ~MOUSE_FLAGS)) std::abort();
    };
    h.cursor_report = [](int row, int column) {
        if (row < 0 || column < 0 || row >= MAX_PARAM_VALUE || column >= MAX_PARAM_VALUE) std::abort();
    };
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const InputHooks hooks = checking_hooks();
    uint32_t state = data[0] * 2654435761u + 1;
    InputDecoder d;
    size_t i = 1;
    while (i < size) {
        state = state * 1103515245u + 12345u;
        const size_t split = (state >> 16) % 40;   // 0: an idle frame
        const size_t n = split < size - i ? split : size - i;
        d.append(data + i, n);
        i += n;
        d.decode(hooks);
        if (d.buffered() >= MAX_SEQUENCE_BYTES) std::abort();
        if (d.read_position() > d.buffered()) std::abort();
    }
    // Idle frames: whatever is kept stays bounded.
    d.decode(hooks);
    d.decode(hooks);
    if (d.buffered() >= MAX_SEQUENCE_BYTES) std::abort();
    return 0;
}
