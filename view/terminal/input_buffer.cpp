// The input buffer of the text-mode GUI (see input_buffer.hpp).
#include "view/terminal/input_buffer.hpp"

#include <string>

namespace qel::tui {

namespace {
std::string pending;
}

void input_append_byte(uint8_t byte) { pending.push_back(static_cast<char>(byte)); }

void input_append_char(uint32_t code_point) {
    if (code_point < 0x80) {
        input_append_byte(static_cast<uint8_t>(code_point));
    } else if (code_point < 0x800) {
        input_append_byte(static_cast<uint8_t>(0xC0 | (code_point >> 6)));
        input_append_byte(static_cast<uint8_t>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        input_append_byte(static_cast<uint8_t>(0xE0 | (code_point >> 12)));
        input_append_byte(static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F)));
        input_append_byte(static_cast<uint8_t>(0x80 | (code_point & 0x3F)));
    } else {
        input_append_byte(static_cast<uint8_t>(0xF0 | (code_point >> 18)));
        input_append_byte(static_cast<uint8_t>(0x80 | ((code_point >> 12) & 0x3F)));
        input_append_byte(static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F)));
        input_append_byte(static_cast<uint8_t>(0x80 | (code_point & 0x3F)));
    }
}

void input_append_bytes(const uint8_t* bytes, size_t count) {
    pending.append(reinterpret_cast<const char*>(bytes), count);
}

}  // namespace qel::tui
