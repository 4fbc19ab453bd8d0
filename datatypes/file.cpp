// file!: the molded form and the local names of files (see file.hpp).
#include "datatypes/file.hpp"

#include <algorithm>

#include "datatypes/file_io.hpp"
#include "datatypes/fills.hpp"
#include "datatypes/mold.hpp"
#include "datatypes/percent_codec.hpp"
#include "datatypes/string.hpp"
#include "datatypes/text.hpp"
#include "platform/os.hpp"
#include "runtime/errors.hpp"
#include "runtime/stack.hpp"
#include "runtime/unicode.hpp"

namespace qel::file {

namespace {

void append_utf8(node_t out, const std::string& text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        const int32_t cp = unicode::decode_utf8(p, end);
        string::append_char(out, cp < 0 ? 0xFFFDu : static_cast<uint32_t>(cp));
    }
}

uint8_t hex_of(char c) {
    const auto u = static_cast<uint8_t>(c);
    return u < 128 ? url::hex_digit[u] : 0xFF;
}

// Whether the two characters at i are the digits of a byte of 80-FF.
bool high_byte_at(const std::string& s, size_t i) {
    return i + 1 < s.size() && hex_of(s[i]) >= 8 && hex_of(s[i]) <= 15 && hex_of(s[i + 1]) <= 15;
}

// Whether a "%" just before i would read as a byte escape: any number of
// "25" pairs, then the digits of a byte of 80-FF. Only ASCII digits are
// looked at, which the escaping never changes, so the text and the name
// answer alike.
bool escape_follows(const std::string& s, size_t i) {
    while (i + 1 < s.size() && s[i] == '2' && s[i + 1] == '5') i += 2;
    return high_byte_at(s, i);
}

void refuse_nul(const Cell* value) {
    const Cell v = *value;
    const node_t n = series_node(v);
    const uint32_t first = std::min(series_index(v), string::length_whole(&v));
    const uint32_t count = string::length(&v);
    for (uint32_t i = 0; i < count; i++)
        if (unicode::codepoint_at(n, first + i) == 0) err::raise(err::INVALID_ARG, &v);
}

// Whether a molded name needs its double quotes: a character the lexer
// would not keep inside an unquoted file name. The colon, "@" and the
// parens are URL characters, but they end an unquoted file token.
bool needs_quotes(uint32_t cp) {
    return cp < 128 &&
           (!url::url_literal(static_cast<uint8_t>(cp)) || cp == ':' || cp == '@' || cp == '(' || cp == ')');
}

int32_t mold(const Cell* value, node_t out, const datatype::MoldOptions& options, int32_t limit, int32_t) {
    Cell v = *value;
    const uint32_t first = string::clamp_index(&v);
    const node_t n = series_node(v);
    const uint32_t full = string::length(&v);
    uint32_t run = full;
    if (options.part) run = limit < 0 ? 0 : std::min<uint32_t>(full, static_cast<uint32_t>(limit));
    const uint32_t before = text::length(out);
    string::append_char(out, '%');
    bool quoted = full == 0;
    for (uint32_t i = 0; i < run && !quoted; i++) quoted = needs_quotes(unicode::codepoint_at(n, first + i));
    if (quoted) string::append_char(out, '"');
    for (uint32_t i = 0; i < run; i++) {
        const uint32_t cp = unicode::codepoint_at(n, first + i);
        // Quoted, the name is read back with the escapes of a string.
        if (quoted) string::mold_char(out, cp, true, options.all);
        else string::append_char(out, cp);
    }
    if (quoted) string::append_char(out, '"');
    return mold::spend(limit, text::length(out) - before);
}

}  // namespace

void to_local(const Cell* value, node_t out, bool full) {
    refuse_nul(value);
    const Cell v = *value;
    const bool relative = string::is_tail(&v) || string::char_at(&v, series_index(v)) != '/';
    // A current directory that cannot be named (it was removed) is no
    // prefix: "/" alone would make the name one at the root.
    std::string dir = full && relative ? text_of_os_name(os::get_current_dir()) : std::string();
    if (!dir.empty()) {
        if (dir.back() != '/') dir += '/';
        append_utf8(out, dir);
    }
    const Cell target{TYPE_STRING, 0, out, 0};
    string::concatenate(&target, &v, -1, 0, true, string::APPEND);
}

std::string to_os_path(const Cell* value) {
    refuse_nul(value);
    const node_t bytes = unicode::to_utf8(value, -1);
    const SeriesBuffer* s = series::buffer_of(bytes);
    return os_name_of_text(std::string(reinterpret_cast<const char*>(series::head_ptr(const_cast<SeriesBuffer*>(s))),
                                       series::buffer_length(bytes)));
}

std::string text_of_os_name(const std::string& name) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(name.size());
    const auto* start = reinterpret_cast<const uint8_t*>(name.data());
    const uint8_t* end = start + name.size();
    for (const uint8_t* p = start; p < end;) {
        uint32_t size;
        const int32_t cp = unicode::decode_one(p, end, size);
        if (cp < 0) {
            // One byte at a time: the next may start a character.
            text += '%';
            text += DIGITS[*p >> 4];
            text += DIGITS[*p & 15];
            p++;
            continue;
        }
        text.append(reinterpret_cast<const char*>(p), size);
        p += size;
        if (cp == '%' && escape_follows(name, static_cast<size_t>(p - start))) text += "25";
    }
    return text;
}

std::string os_name_of_text(const std::string& text) {
    std::string name;
    name.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            name += text[i++];
        } else if (text.compare(i + 1, 2, "25") == 0 && escape_follows(text, i + 3)) {
            name += '%';
            i += 3;
        } else if (high_byte_at(text, i + 1)) {
            name += static_cast<char>(hex_of(text[i + 1]) << 4 | hex_of(text[i + 2]));
            i += 3;
        } else {
            name += text[i++];
        }
    }
    return name;
}

Cell* push_os_name(const std::string& name) {
    const std::string text = text_of_os_name(name);
    const unicode::Loaded loaded =
        unicode::load_utf8_new(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    const Cell f{TYPE_FILE, 0, loaded.node, 0};
    return stack::push(&f);
}

void fill(datatype::Record& r) {
    datatype::set_slot<datatype::MOLD>(r, &mold);
    datatype::clear_slot<datatype::OPEN>(r);
    file_io::fill_actions(r);
}

}  // namespace qel::file
