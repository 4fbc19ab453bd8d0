// The decoders and encoders of the single formats behind image_codec (one
// source each). Same contract: false on any failure, nothing raised; a
// decoder receives data whose first bytes sniff() matched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "datatypes/image.hpp"

namespace qel::image_codec {

bool decode_png(const uint8_t* data, size_t size, image::Bitmap& out);
bool encode_png(const image::Bitmap& bitmap, std::vector<uint8_t>& out);
bool decode_jpeg(const uint8_t* data, size_t size, image::Bitmap& out);
bool encode_jpeg(const image::Bitmap& bitmap, std::vector<uint8_t>& out);
bool decode_gif(const uint8_t* data, size_t size, image::Bitmap& out);
bool encode_gif(const image::Bitmap& bitmap, std::vector<uint8_t>& out);
bool decode_tiff(const uint8_t* data, size_t size, image::Bitmap& out);
bool encode_tiff(const image::Bitmap& bitmap, std::vector<uint8_t>& out);

// Whether a decoded image may have the size: no side 0 or above MAX_SIDE,
// at most MAX_PIXELS and memory::MAX_DATA_BYTES.
bool pixels_allowed(uint64_t width, uint64_t height);
// Room for the pixels of a decoded image of the size (all transparent):
// false when pixels_allowed refuses the size.
bool reserve(image::Bitmap& out, uint64_t width, uint64_t height);

}  // namespace qel::image_codec
