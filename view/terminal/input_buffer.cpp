// The input buffer of the text-mode GUI (see input_buffer.hpp): the bytes
// go straight into the GUI's input decoder.
#include "view/terminal/input_buffer.hpp"

#include "platform/utf8.hpp"
#include "view/terminal/input_decoder.hpp"

namespace qel::tui {

void input_append_byte(uint8_t byte) { input_decoder().append(&byte, 1); }

void input_append_char(uint32_t code_point) {
    uint8_t bytes[4];
    const int count = utf8::encode(code_point, bytes);
    input_decoder().append(bytes, static_cast<size_t>(count));
}

void input_append_bytes(const uint8_t* bytes, size_t count) { input_decoder().append(bytes, count); }

}  // namespace qel::tui
