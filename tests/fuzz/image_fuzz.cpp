// Fuzz target of the image decoders, through the codec layer that
// decode-image calls: any bytes are a file. Bytes that begin with the
// signature of a format go to its decoder as they are; any others get the
// signature of the format that their first byte picks (of the five) in
// place of that byte, so that every input reaches a decoder.
//
// Refusing a file is an expected outcome. A fault is what the sanitizers
// or the fault handler see, an input that takes too long or too much
// memory, a decoded image whose size breaks the limits or whose pixels do
// not match its size, and a small decoded image that does not go through
// every encoder and back: to the same size, and to the same pixels where
// the format keeps them (PNG, BMP, TIFF).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "codecs/image_codec.hpp"

namespace {

using namespace qel;

constexpr std::string_view SIGNATURES[image_codec::FORMAT_COUNT] = {
    {"BM", 2}, {"\x89PNG\r\n\x1a\n", 8}, {"GIF89a", 6}, {"\xFF\xD8\xFF", 3}, {"II*\0", 4}};

// Images up to this many pixels are also encoded and read back.
constexpr uint64_t ROUND_TRIP_PIXELS = 4096;

void check_round_trip(const image::Bitmap& bitmap) {
    for (int32_t f = 0; f < image_codec::FORMAT_COUNT; f++) {
        const auto format = static_cast<image_codec::Format>(f);
        std::vector<uint8_t> bytes;
        if (!image_codec::encode(bitmap, format, bytes)) std::abort();
        image::Bitmap back;
        if (!image_codec::decode(bytes.data(), bytes.size(), back)) std::abort();
        if (back.width != bitmap.width || back.height != bitmap.height) std::abort();
        const bool lossless = format == image_codec::Format::Png || format == image_codec::Format::Bmp ||
                              format == image_codec::Format::Tiff;
        if (lossless && back.bgra != bitmap.bgra) std::abort();
    }
}

void check(const uint8_t* data, size_t size) {
    image::Bitmap bitmap;
    if (!image_codec::decode(data, size, bitmap)) return;
    const uint64_t pixels = uint64_t{bitmap.width} * bitmap.height;
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width > image::MAX_SIDE || bitmap.height > image::MAX_SIDE ||
        pixels > image_codec::MAX_PIXELS || bitmap.bgra.size() != 4 * pixels)
        std::abort();
    if (pixels <= ROUND_TRIP_PIXELS) check_round_trip(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (image_codec::sniff(data, size)) {
        check(data, size);
        return 0;
    }
    const std::string_view magic = SIGNATURES[data[0] % image_codec::FORMAT_COUNT];
    std::vector<uint8_t> file(magic.begin(), magic.end());
    file.insert(file.end(), data + 1, data + size);
    check(file.data(), file.size());
    return 0;
}
