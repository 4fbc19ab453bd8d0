// PNG through libpng's simplified interface, which reads any PNG as 8-bit
// straight B, G, R, A and writes it back the same way (16-bit samples
// without a stated gamma taken as sRGB). Before it reads the
// pixels, the size stated in the header must be one that the file's bytes
// can hold: deflate makes at most 1032 bytes of one, and the rows take at
// least their pixels' bits.
#include <png.h>

#include <cstring>

#include "codecs/image_formats.hpp"
#include "platform/dynlib.hpp"

namespace qel::image_codec {

namespace {

// The libpng functions called here, loaded on first use.
struct Png {
    decltype(&::png_image_begin_read_from_memory) png_image_begin_read_from_memory;
    decltype(&::png_image_finish_read) png_image_finish_read;
    decltype(&::png_image_free) png_image_free;
    decltype(&::png_image_write_to_memory) png_image_write_to_memory;

    explicit Png(dynlib::Binder& b) {
        b.bind(png_image_begin_read_from_memory, "png_image_begin_read_from_memory");
        b.bind(png_image_finish_read, "png_image_finish_read");
        b.bind(png_image_free, "png_image_free");
        b.bind(png_image_write_to_memory, "png_image_write_to_memory");
    }
};

const Png* png_library() { return dynlib::load<Png>(dynlib::Library::Png); }

// The most bytes that one byte of deflate data can stand for (a match of
// 258 bytes coded in two bits).
constexpr uint64_t DEFLATE_MOST = 1032;

// The header chunk that must follow the signature: width and height, bit
// depth and colour type.
constexpr size_t HEADER_AT = 16;
constexpr size_t HEADER_END = HEADER_AT + 13;

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Whether the file's bytes can hold the pixels its header states: the
// least count of bytes of its rows (pixels times bits, whatever the
// interlacing), at most DEFLATE_MOST for each byte of the file.
bool holds_pixels(const uint8_t* data, size_t size) {
    if (size < HEADER_END) return false;
    const uint8_t* h = data + HEADER_AT;
    const uint64_t width = be32(h), height = be32(h + 4), depth = h[8];
    uint64_t channels = 0;
    switch (h[9]) {
        case 0: channels = 1; break;  // grey
        case 2: channels = 3; break;  // RGB
        case 3: channels = 1; break;  // palette
        case 4: channels = 2; break;  // grey and alpha
        case 6: channels = 4; break;  // RGB and alpha
        default: return false;
    }
    if (!pixels_allowed(width, height)) return false;
    const uint64_t least = (width * height * depth * channels + 7) / 8;
    return least / DEFLATE_MOST <= size;
}

}  // namespace

bool decode_png(const uint8_t* data, size_t size, image::Bitmap& out) {
    const Png* lib = png_library();
    if (!lib) return false;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!lib->png_image_begin_read_from_memory(&png, data, size)) return false;
    png.format = PNG_FORMAT_BGRA;
    // A 16-bit file that states no gamma holds sRGB values, as every viewer
    // takes them; the library would otherwise take them as linear light.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    if (!holds_pixels(data, size) || !reserve(out, png.width, png.height)) {
        lib->png_image_free(&png);
        return false;
    }
    const bool ok = lib->png_image_finish_read(&png, nullptr, out.bgra.data(), 0, nullptr) != 0;
    lib->png_image_free(&png);
    return ok;
}

bool encode_png(const image::Bitmap& bitmap, std::vector<uint8_t>& out) {
    const Png* lib = png_library();
    if (!lib) return false;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = bitmap.width;
    png.height = bitmap.height;
    png.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!lib->png_image_write_to_memory(&png, nullptr, &size, 0, bitmap.bgra.data(), 0, nullptr)) return false;
    out.resize(size);
    const bool ok = lib->png_image_write_to_memory(&png, out.data(), &size, 0, bitmap.bgra.data(), 0, nullptr) != 0;
    out.resize(ok ? size : 0);
    return ok;
}

}  // namespace qel::image_codec
