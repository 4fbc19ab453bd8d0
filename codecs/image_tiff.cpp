// TIFF through libtiff, over memory instead of a file. Decoding takes the
// first directory: grey or R, G, B of 8 or 16 bits in strips of rows top
// first, with or without an unassociated alpha, row by row as the samples
// lie; any other kind, layout or orientation through the library's RGBA
// reader, whose premultiplied result is turned back into straight colour. Encoding writes 8-bit R, G, B
// with an unassociated alpha sample, LZW-compressed. The library's
// messages are silenced: a failure is answered by the return value.
//
// Before anything is read, the size stated must be one the file's bytes
// can hold under its compression, where the compression has a known
// limit (none, PackBits, LZW, deflate, the fax codes).
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "codecs/image_formats.hpp"
#include "platform/dynlib.hpp"

namespace qel::image_codec {

namespace {

// The libtiff functions called here, loaded on first use.
struct Tiff {
    decltype(&::TIFFSetErrorHandler) TIFFSetErrorHandler;
    decltype(&::TIFFSetWarningHandler) TIFFSetWarningHandler;
    decltype(&::TIFFClientOpen) TIFFClientOpen;
    decltype(&::TIFFGetFieldDefaulted) TIFFGetFieldDefaulted;
    decltype(&::TIFFGetField) TIFFGetField;
    decltype(&::TIFFIsTiled) TIFFIsTiled;
    decltype(&::TIFFScanlineSize) TIFFScanlineSize;
    decltype(&::TIFFReadScanline) TIFFReadScanline;
    decltype(&::TIFFReadRGBAImageOriented) TIFFReadRGBAImageOriented;
    decltype(&::TIFFSetDirectory) TIFFSetDirectory;
    decltype(&::TIFFClose) TIFFClose;
    decltype(&::TIFFSetField) TIFFSetField;
    decltype(&::TIFFDefaultStripSize) TIFFDefaultStripSize;
    decltype(&::TIFFWriteScanline) TIFFWriteScanline;

    explicit Tiff(dynlib::Binder& b) {
        b.bind(TIFFSetErrorHandler, "TIFFSetErrorHandler");
        b.bind(TIFFSetWarningHandler, "TIFFSetWarningHandler");
        b.bind(TIFFClientOpen, "TIFFClientOpen");
        b.bind(TIFFGetFieldDefaulted, "TIFFGetFieldDefaulted");
        b.bind(TIFFGetField, "TIFFGetField");
        b.bind(TIFFIsTiled, "TIFFIsTiled");
        b.bind(TIFFScanlineSize, "TIFFScanlineSize");
        b.bind(TIFFReadScanline, "TIFFReadScanline");
        b.bind(TIFFReadRGBAImageOriented, "TIFFReadRGBAImageOriented");
        b.bind(TIFFSetDirectory, "TIFFSetDirectory");
        b.bind(TIFFClose, "TIFFClose");
        b.bind(TIFFSetField, "TIFFSetField");
        b.bind(TIFFDefaultStripSize, "TIFFDefaultStripSize");
        b.bind(TIFFWriteScanline, "TIFFWriteScanline");
    }
};

const Tiff* tiff_library() { return dynlib::load<Tiff>(dynlib::Library::Tiff); }

// The memory behind a TIFF handle: bytes read from, or written to.
struct Memory {
    const uint8_t* in = nullptr;
    std::vector<uint8_t>* out = nullptr;
    size_t size = 0;
    size_t at = 0;
};

Memory& mem(thandle_t h) { return *static_cast<Memory*>(h); }

tmsize_t read_proc(thandle_t h, void* into, tmsize_t n) {
    Memory& m = mem(h);
    if (!m.in || n < 0 || m.at >= m.size) return 0;
    const size_t take = std::min(static_cast<size_t>(n), m.size - m.at);
    std::memcpy(into, m.in + m.at, take);
    m.at += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t write_proc(thandle_t h, void* from, tmsize_t n) {
    Memory& m = mem(h);
    if (!m.out || n < 0) return 0;
    const size_t end = m.at + static_cast<size_t>(n);
    if (m.out->size() < end) m.out->resize(end);
    std::memcpy(m.out->data() + m.at, from, static_cast<size_t>(n));
    m.at = end;
    m.size = std::max(m.size, end);
    return n;
}

toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
    Memory& m = mem(h);
    int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(m.at) : whence == SEEK_END ? static_cast<int64_t>(m.size) : 0;
    const int64_t to = base + static_cast<int64_t>(offset);
    if (to < 0) return static_cast<toff_t>(-1);
    m.at = static_cast<size_t>(to);
    return static_cast<toff_t>(to);
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return mem(h).size; }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

TIFF* open(const Tiff& lib, Memory& m, const char* mode) {
    lib.TIFFSetErrorHandler(nullptr);
    lib.TIFFSetWarningHandler(nullptr);
    return lib.TIFFClientOpen("memory", mode, &m, read_proc, write_proc, seek_proc, close_proc, size_proc, map_proc,
                          unmap_proc);
}

// The least bytes of a file that holds width x height pixels of the
// samples under the compression: the pixels' bits divided by the most the
// compression can make of a byte (PackBits: 128 bytes of two; LZW: 4096
// bytes of a code of at least 9 bits; deflate: 258 bytes of 2 bits; the fax
// codes: a row of at least a bit). Other compressions are not bounded.
uint64_t least_bytes(uint16_t compression, uint64_t width, uint64_t height, uint64_t bits) {
    const uint64_t raw = (width * height * bits + 7) / 8;
    switch (compression) {
        case COMPRESSION_NONE: return raw;
        case COMPRESSION_PACKBITS: return raw / 64;
        case COMPRESSION_LZW: return raw * 9 / (4096 * 8);
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return raw / 1032;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return height / 8;
        default: return 0;
    }
}

bool holds_pixels(const Tiff& lib, TIFF* tif, uint32_t width, uint32_t height, size_t size) {
    uint16_t bits = 0, samples = 0, photometric = 0, compression = 0;
    lib.TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    lib.TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    lib.TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    lib.TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // Subsampled colour may leave little more than the brightness.
    const uint64_t counted = photometric == PHOTOMETRIC_YCBCR ? 1 : samples;
    return least_bytes(compression, width, height, uint64_t{bits} * counted) <= size;
}

// One 8- or 16-bit sample as 8 bits.
uint8_t sample_at(const uint8_t* row, size_t i, uint16_t bits) {
    if (bits == 8) return row[i];
    uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);  // the library gives samples in the machine's order
    return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535);
}

// Grey or R, G, B of 8 or 16 bits, with an unassociated alpha or none, in
// strips of rows top first, read row by row as they lie: the library's RGBA reader would
// premultiply the alpha. False for any other kind, or when a row fails.
bool read_rows(const Tiff& lib, TIFF* tif, image::Bitmap& out) {
    uint16_t bits = 0, samples = 0, photometric = 0, planar = 0;
    lib.TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    lib.TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    lib.TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!lib.TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    uint16_t extra_count = 0;
    const uint16_t* extra = nullptr;
    lib.TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    const uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    const bool alpha = extra_count == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA;
    if (colours == 0 || samples != colours + (alpha ? 1 : 0) || (extra_count != 0 && !alpha)) return false;
    if ((bits != 8 && bits != 16) || planar != PLANARCONFIG_CONTIG || lib.TIFFIsTiled(tif)) return false;
    // Rows stored in another order are the RGBA reader's to turn.
    uint16_t orientation = 0;
    lib.TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (orientation != ORIENTATION_TOPLEFT) return false;
    const tmsize_t line = lib.TIFFScanlineSize(tif);
    if (line <= 0 || static_cast<uint64_t>(line) < uint64_t{samples} * (bits / 8) * out.width) return false;
    std::vector<uint8_t> row(static_cast<size_t>(line));
    for (uint32_t y = 0; y < out.height; y++) {
        if (lib.TIFFReadScanline(tif, row.data(), y, 0) != 1) return false;
        uint8_t* p = out.bgra.data() + 4 * static_cast<size_t>(y) * out.width;
        for (size_t x = 0; x < out.width; x++, p += 4) {
            const size_t at = x * samples;
            const uint8_t r = sample_at(row.data(), at, bits);
            p[2] = r;
            p[1] = colours == 3 ? sample_at(row.data(), at + 1, bits) : r;
            p[0] = colours == 3 ? sample_at(row.data(), at + 2, bits) : r;
            p[3] = alpha ? sample_at(row.data(), at + colours, bits) : 255;
        }
    }
    return true;
}

// Any other kind or layout through the library's RGBA reader, straight
// into the pixels: packed words whose low byte is red, rows top first,
// colour premultiplied by the opacity, which is undone here.
bool read_rgba_image(const Tiff& lib, TIFF* tif, image::Bitmap& out) {
    auto* raster = reinterpret_cast<uint32_t*>(out.bgra.data());
    if (!lib.TIFFReadRGBAImageOriented(tif, out.width, out.height, raster, ORIENTATION_TOPLEFT, 1)) return false;
    for (uint8_t* p = out.bgra.data(); p != out.bgra.data() + out.bgra.size(); p += 4) {
        uint32_t px;
        std::memcpy(&px, p, 4);
        uint32_t r = TIFFGetR(px), g = TIFFGetG(px), b = TIFFGetB(px);
        const uint32_t a = TIFFGetA(px);
        if (a == 0) {
            r = g = b = 0;
        } else if (a < 255) {
            r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
        }
        p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
        p[3] = static_cast<uint8_t>(a);
    }
    return true;
}

}  // namespace

bool decode_tiff(const uint8_t* data, size_t size, image::Bitmap& out) {
    const Tiff* found = tiff_library();
    if (!found) return false;
    const Tiff& lib = *found;
    Memory m;
    m.in = data;
    m.size = size;
    TIFF* tif = open(lib, m, "rm");
    if (!tif) return false;
    uint32_t width = 0, height = 0;
    lib.TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    lib.TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    bool ok = pixels_allowed(width, height) && holds_pixels(lib, tif, width, height, size) && reserve(out, width, height);
    if (ok && !read_rows(lib, tif, out)) {
        // The rows may have been read partly: start the directory afresh.
        ok = lib.TIFFSetDirectory(tif, 0) && read_rgba_image(lib, tif, out);
    }
    lib.TIFFClose(tif);
    return ok;
}

bool encode_tiff(const image::Bitmap& bitmap, std::vector<uint8_t>& out) {
    const Tiff* found = tiff_library();
    if (!found) return false;
    const Tiff& lib = *found;
    Memory m;
    m.out = &out;
    out.clear();
    TIFF* tif = open(lib, m, "w");
    if (!tif) return false;
    const uint32_t w = bitmap.width, h = bitmap.height;
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    lib.TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    lib.TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    lib.TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    lib.TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    lib.TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    lib.TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    lib.TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    lib.TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    lib.TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    lib.TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, lib.TIFFDefaultStripSize(tif, 0));
    std::vector<uint8_t> row(4 * static_cast<size_t>(w));
    bool ok = true;
    for (uint32_t y = 0; ok && y < h; y++) {
        const uint8_t* p = bitmap.bgra.data() + 4 * static_cast<size_t>(y) * w;
        for (uint32_t x = 0; x < w; x++) {
            row[4 * x] = p[4 * x + 2], row[4 * x + 1] = p[4 * x + 1], row[4 * x + 2] = p[4 * x];
            row[4 * x + 3] = p[4 * x + 3];
        }
        ok = lib.TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    lib.TIFFClose(tif);
    if (!ok) out.clear();
    return ok;
}

}  // namespace qel::image_codec
