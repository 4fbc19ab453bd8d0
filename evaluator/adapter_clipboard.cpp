// Adapter of the platform clipboard to values: the clipboard routines (see
// adapter_clipboard.hpp).
#include "evaluator/adapter_clipboard.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/image_codec.hpp"
#include "datatypes/block.hpp"
#include "datatypes/file.hpp"
#include "datatypes/image.hpp"
#include "datatypes/percent_codec.hpp"
#include "platform/clipboard.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/stack.hpp"
#include "runtime/unicode.hpp"

namespace qel::clipboard_io {

namespace {

// Prefix matched when a URI list is read, and written before each encoded path when one is
// written.
constexpr const char* FILE_SCHEME = "file://";
// The order in which reading tries the image types; writing offers only the first of them, PNG.
const char* const IMAGE_TYPES[] = {"image/png", "image/jpeg", "image/gif", "image/bmp"};

// Linear search of the offered type names for an exact match.
bool offered(const std::vector<std::string>& types, const std::string& t) {
    return std::find(types.begin(), types.end(), t) != types.end();
}


// The local names of a URI list (comment lines skipped) when every entry
// is a file: URI of this machine; nothing otherwise.
std::optional<std::vector<std::string>> local_names(const std::vector<uint8_t>& list) {
    std::vector<std::string> names;
    std::string line;
    // Judges the line gathered so far. A blank line or a '#' line yields no entry, and anything
    // that is not a local file: URI rejects the whole list. True means keep going.
    const auto take = [&]() -> bool {
        if (line.empty() || line[0] == '#') return true;
        if (line.compare(0, 7, FILE_SCHEME) != 0) return false;
        // file://host/path: the host is empty or localhost.
        const size_t slash = line.find('/', 7);
        if (slash == std::string::npos) return false;
        const std::string host = line.substr(7, slash - 7);
        if (!host.empty() && host != "localhost") return false;
        std::string name;
        const auto* p = reinterpret_cast<const uint8_t*>(line.data()) + slash;
        const auto* end = reinterpret_cast<const uint8_t*>(line.data()) + line.size();
        while (p < end) {
            uint8_t b;
            // An escape that decodes becomes its byte and skips its three characters; any other
            // byte is taken as it stands.
            if (url::decode_escape(p, end, b)) {
                name.push_back(static_cast<char>(b));
                p += 3;
            } else {
                name.push_back(static_cast<char>(*p++));
            }
        }
        names.push_back(name);
        return true;
    };
    for (const uint8_t b : list) {
        // CR and LF each end a line, so CR LF leaves an empty line between them, which take skips.
        if (b == '\r' || b == '\n') {
            if (!take()) return std::nullopt;
            line.clear();
        } else {
            line.push_back(static_cast<char>(b));
        }
    }
    // The last line may have no line end.
    if (!take()) return std::nullopt;
    // A list of only comment or blank lines names nothing and counts as no list, so reading falls
    // through to text.
    if (names.empty()) return std::nullopt;
    return names;
}

const Cell* push_files(const std::vector<std::string>& names) {
    // The block is pushed first and stays under each file while that file is appended. Popping the
    // file leaves the block on the top as the result.
    Cell* list = block::push_new(static_cast<int32_t>(names.size()));
    // Named as a listing names them, also when a name is not UTF-8.
    for (const std::string& n : names) {
        const Cell f = *file::push_os_name(n);
        block::append_copy(list, &f);
        stack::pop_n(1);
    }
    return list;
}

// Checks the lead byte's form and that the right number of continuation bytes follow. For C3 A9,
// C3>>5 is 6, so n is 2, and A9 & 0xC0 is 0x80, so it passes. A stray continuation byte gives n 0
// and fails.
bool valid_utf8(const std::vector<uint8_t>& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = bytes[i];
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the bytes fails as well.
        if (n == 0 || i + n > bytes.size()) return false;
        for (size_t k = 1; k < n; k++)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

const Cell* read_routine(Cell* const*) {
    const std::optional<std::vector<std::string>> types = clipboard::types();
    // Having no type list means the clipboard could not be reached.
    if (!types) return &shared::false_value;
    if (offered(*types, clipboard::URI_LIST)) {
        const std::optional<std::vector<uint8_t>> list = clipboard::get(clipboard::URI_LIST);
        if (!list) return &shared::false_value;
        // A list naming anything other than local files falls through to the text types.
        if (const std::optional<std::vector<std::string>> names = local_names(*list)) return push_files(*names);
    }
    // The first offered text type in TEXT_TYPES order decides. An unreadable or invalid one gives
    // false without trying the rest.
    for (uint32_t i = 0; i < clipboard::TEXT_TYPE_COUNT; i++) {
        if (!offered(*types, clipboard::TEXT_TYPES[i])) continue;
        const std::optional<std::vector<uint8_t>> text = clipboard::get(clipboard::TEXT_TYPES[i]);
        if (!text || !valid_utf8(*text)) return &shared::false_value;
        if (text->empty()) break;  // empty text stands for an empty clipboard
        const unicode::Loaded s = unicode::load_utf8(text->data(), static_cast<uint32_t>(text->size()), 0, true);
        // The string is returned in a freshly pushed slot.
        Cell* out = stack::push_slot();
        *out = Cell{TYPE_STRING, 0, s.node, 0};
        return out;
    }
    // Reached when no text type is offered or the first offered one is empty. Likewise, the first
    // offered image type decides, and a failed read or decode gives false.
    for (const char* type : IMAGE_TYPES) {
        if (!offered(*types, type)) continue;
        const std::optional<std::vector<uint8_t>> bytes = clipboard::get(type);
        image::Bitmap bitmap;
        if (!bytes || !image_codec::decode(bytes->data(), bytes->size(), bitmap)) return &shared::false_value;
        return image::load(bitmap);
    }
    // Nothing is offered in a known form.
    return &shared::none;
}

const Cell* write_routine(Cell* const* args) {
    const Cell v = *args[0];
    // Stays empty for none and for an image of no pixels, so set is then given no items.
    std::vector<clipboard::Item> items;
    switch (cell::type_of(&v)) {
        case TYPE_NONE: break;
        case TYPE_STRING: {
            const node_t n = unicode::to_utf8(&v, -1);
            SeriesBuffer* s = series::buffer_of(n);
            // The UTF-8 bytes from the buffer's head to its tail go out under the first text type.
            items.push_back({clipboard::TEXT_TYPES[0], {series::head_ptr(s), series::tail_ptr(s)}});
            break;
        }
        case TYPE_BLOCK: {
            std::string list;
            const uint32_t count = series::cell_count(series_node(v));
            // Names run from the block's index to its tail. An empty block still yields a URI list
            // item with no bytes.
            for (uint32_t i = series_index(v); i < count; i++) {
                const Cell name = series::cells_of(series_node(v))[i];
                if (cell::type_of(&name) != TYPE_FILE && cell::type_of(&name) != TYPE_STRING)
                    err::raise(err::INVALID_ARG, &name);
                const std::string path = file::to_os_path(&name);
                list += FILE_SCHEME;
                url::encode_bytes(reinterpret_cast<const uint8_t*>(path.data()), path.size(), url::URL_TABLE, list);
                // Each entry ends in CR LF, which local_names also splits on.
                list += "\r\n";
            }
            items.push_back({clipboard::URI_LIST, {list.begin(), list.end()}});
            break;
        }
        case TYPE_IMAGE: {
            if (image::pixel_count(&v) == 0) break;
            const image::Bitmap bitmap = image::to_bitmap(&v);
            clipboard::Item png{IMAGE_TYPES[0], {}};
            // An encoding failure gives false before the clipboard is touched.
            if (!image_codec::encode(bitmap, image_codec::Format::Png, png.bytes)) return &shared::false_value;
            items.push_back(std::move(png));
            break;
        }
        default: err::raise(err::INVALID_ARG, &v);
    }
    // The outcome of set becomes the returned logic value.
    return &logic_cell(clipboard::set(items));
}

}  // namespace qel::clipboard_io
