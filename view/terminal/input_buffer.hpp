// The input buffer of the text-mode GUI: the bytes the terminal layer reads
// wait here until the input decoder turns them into keys, mouse reports
// and cursor reports, once per frame.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel::tui {

// Appends one byte, the UTF-8 bytes of one code point, or a run of bytes.
void input_append_byte(uint8_t byte);
void input_append_char(uint32_t code_point);
void input_append_bytes(const uint8_t* bytes, size_t count);

}  // namespace qel::tui
