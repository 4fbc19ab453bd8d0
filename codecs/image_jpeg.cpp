// JPEG through libjpeg-turbo, which reads and writes B, G, R, X pixels
// itself. A JPEG has no opacity: decoded pixels are opaque, and encoding
// drops the opacity. Quality 90, colour kept at full resolution (4:4:4).
// A CMYK (or YCCK) file is read as C, M, Y, K and turned into R, G, B
// here, since the library does not; after an Adobe marker the inks are
// stored inverted, as the programs that write such files store them.
//
// A progressive file makes the library hold the whole image's
// coefficients before any is read, so the size that the header states is
// checked first: with Huffman coding each 8 x 8 block of each component
// costs at least one bit of the file. Each scan of such a file goes over
// all the blocks of its components again, and a scan can take a dozen
// bytes: past MAX_SCANS scans the file is refused rather than read for
// minutes.
//
// The library reports a fatal error by calling error_exit, which must not
// return. Ours jumps back to the setjmp in the one function that drives
// the library, whose locals are plain values (the pixel buffer belongs to
// the caller), so the jump skips no destructor; the library's state is
// then destroyed as usual.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs/image_formats.hpp"
#include "platform/dynlib.hpp"

namespace qel::image_codec {

namespace {

constexpr int QUALITY = 90;
// Far more scans than any encoder writes (a progressive file has about ten).
constexpr int MAX_SCANS = 100;

// The libjpeg functions called here, loaded on first use. The library's
// jpeg_create_(de)compress macros call jpeg_Create(De)compress with the
// version and size of the structure the headers describe.
struct Jpeg {
    decltype(&::jpeg_std_error) jpeg_std_error;
    decltype(&::jpeg_CreateDecompress) jpeg_CreateDecompress;
    decltype(&::jpeg_destroy_decompress) jpeg_destroy_decompress;
    decltype(&::jpeg_mem_src) jpeg_mem_src;
    decltype(&::jpeg_read_header) jpeg_read_header;
    decltype(&::jpeg_start_decompress) jpeg_start_decompress;
    decltype(&::jpeg_read_scanlines) jpeg_read_scanlines;
    decltype(&::jpeg_finish_decompress) jpeg_finish_decompress;
    decltype(&::jpeg_CreateCompress) jpeg_CreateCompress;
    decltype(&::jpeg_destroy_compress) jpeg_destroy_compress;
    decltype(&::jpeg_mem_dest) jpeg_mem_dest;
    decltype(&::jpeg_set_defaults) jpeg_set_defaults;
    decltype(&::jpeg_set_quality) jpeg_set_quality;
    decltype(&::jpeg_start_compress) jpeg_start_compress;
    decltype(&::jpeg_write_scanlines) jpeg_write_scanlines;
    decltype(&::jpeg_finish_compress) jpeg_finish_compress;

    explicit Jpeg(dynlib::Binder& b) {
        b.bind(jpeg_std_error, "jpeg_std_error");
        b.bind(jpeg_CreateDecompress, "jpeg_CreateDecompress");
        b.bind(jpeg_destroy_decompress, "jpeg_destroy_decompress");
        b.bind(jpeg_mem_src, "jpeg_mem_src");
        b.bind(jpeg_read_header, "jpeg_read_header");
        b.bind(jpeg_start_decompress, "jpeg_start_decompress");
        b.bind(jpeg_read_scanlines, "jpeg_read_scanlines");
        b.bind(jpeg_finish_decompress, "jpeg_finish_decompress");
        b.bind(jpeg_CreateCompress, "jpeg_CreateCompress");
        b.bind(jpeg_destroy_compress, "jpeg_destroy_compress");
        b.bind(jpeg_mem_dest, "jpeg_mem_dest");
        b.bind(jpeg_set_defaults, "jpeg_set_defaults");
        b.bind(jpeg_set_quality, "jpeg_set_quality");
        b.bind(jpeg_start_compress, "jpeg_start_compress");
        b.bind(jpeg_write_scanlines, "jpeg_write_scanlines");
        b.bind(jpeg_finish_compress, "jpeg_finish_compress");
    }
};

const Jpeg* jpeg_library() { return dynlib::load<Jpeg>(dynlib::Library::Jpeg); }

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void fail(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
// Messages are not printed; a file that ends before its last scanline is
// refused rather than completed with grey.
void on_message(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) fail(info);
}

// Whether the file's size can hold the blocks the header states. The
// arithmetic coder can spend less than a bit on a block: for it only the
// pixel limit stands.
bool holds_blocks(const jpeg_decompress_struct& info, size_t size) {
    if (info.arith_code) return true;
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; c++)
        blocks += static_cast<uint64_t>(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks;
    return blocks / 8 <= size;
}

// One row of C, M, Y, K bytes turned into B, G, R and opacity in place.
void inks_to_bgra(uint8_t* p, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; x++, p += 4) {
        uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        // Now the share of each colour that the ink lets through.
        p[0] = static_cast<uint8_t>((y * k + 127) / 255);
        p[1] = static_cast<uint8_t>((m * k + 127) / 255);
        p[2] = static_cast<uint8_t>((c * k + 127) / 255);
        p[3] = 255;
    }
}

// Called by the library as it works through the file.
void watch_scans(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > MAX_SCANS) fail(info);
}

ErrorManager* errors_of(jpeg_error_mgr* base) { return reinterpret_cast<ErrorManager*>(base); }

void install(const Jpeg& lib, ErrorManager& e) {
    lib.jpeg_std_error(&e.base);
    e.base.error_exit = fail;
    e.base.emit_message = on_message;
}

}  // namespace

bool decode_jpeg(const uint8_t* data, size_t size, image::Bitmap& out) {
    const Jpeg* const lib = jpeg_library();
    if (!lib) return false;
    jpeg_decompress_struct info;
    ErrorManager e;
    install(*lib, e);
    info.err = &e.base;
    lib->jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = watch_scans;
    info.progress = &progress;
    if (setjmp(errors_of(info.err)->jump)) {
        lib->jpeg_destroy_decompress(&info);
        return false;
    }
    lib->jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    lib->jpeg_read_header(&info, TRUE);
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGRA;
    if (!holds_blocks(info, size) || !reserve(out, info.image_width, info.image_height)) {
        lib->jpeg_destroy_decompress(&info);
        return false;
    }
    lib->jpeg_start_decompress(&info);
    if (info.output_width != out.width || info.output_height != out.height || info.output_components != 4)
        fail(reinterpret_cast<j_common_ptr>(&info));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.bgra.data() + 4 * static_cast<size_t>(info.output_scanline) * out.width;
        lib->jpeg_read_scanlines(&info, &row, 1);
        if (inks) inks_to_bgra(row, out.width, info.saw_Adobe_marker);
    }
    lib->jpeg_finish_decompress(&info);
    lib->jpeg_destroy_decompress(&info);
    // JCS_EXT_BGRA fills the fourth byte with 255: every pixel is opaque.
    return true;
}

bool encode_jpeg(const image::Bitmap& bitmap, std::vector<uint8_t>& out) {
    const Jpeg* const lib = jpeg_library();
    if (!lib) return false;
    jpeg_compress_struct info;
    ErrorManager e;
    install(*lib, e);
    info.err = &e.base;
    lib->jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    if (setjmp(errors_of(info.err)->jump)) {
        lib->jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    lib->jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = bitmap.width;
    info.image_height = bitmap.height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    lib->jpeg_set_defaults(&info);
    lib->jpeg_set_quality(&info, QUALITY, TRUE);
    // Full colour resolution: halving it smears the colour edges of small
    // and drawn images across their neighbours.
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
    lib->jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(bitmap.bgra.data()) + 4 * static_cast<size_t>(info.next_scanline) * bitmap.width;
        lib->jpeg_write_scanlines(&info, &row, 1);
    }
    lib->jpeg_finish_compress(&info);
    lib->jpeg_destroy_compress(&info);
    out.assign(buffer, buffer + length);
    std::free(buffer);
    return true;
}

}  // namespace qel::image_codec
