// GIF through giflib. Decoding paints the first frame onto a transparent
// canvas of the logical screen's size, clipped to it (a side the screen
// leaves 0 takes the frame's own); the frame is read line by line, so
// nothing is made for the frames that follow it or for a frame that its
// data cannot fill. A canvas is refused when it has more pixels than the
// whole file could stand for: an LZW code of at least 3 bits stands for
// at most 4096 pixels. Encoding writes one frame with a
// 256-entry colour table: the image's own colours when there are at most
// 255 opaque ones, a 6 x 7 x 6 colour cube otherwise; pixels less than half
// opaque take the transparent entry 255.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "codecs/image_formats.hpp"
#include "platform/dynlib.hpp"

namespace qel::image_codec {

namespace {

constexpr int TRANSPARENT_ENTRY = 255;
constexpr uint64_t MOST_PIXELS_A_BYTE = 4096 * 8 / 3;

// The giflib functions called here, loaded on first use.
struct Gif {
    decltype(&::DGifOpen) DGifOpen;
    decltype(&::DGifGetRecordType) DGifGetRecordType;
    decltype(&::DGifGetImageDesc) DGifGetImageDesc;
    decltype(&::DGifGetLine) DGifGetLine;
    decltype(&::DGifGetExtension) DGifGetExtension;
    decltype(&::DGifGetExtensionNext) DGifGetExtensionNext;
    decltype(&::DGifExtensionToGCB) DGifExtensionToGCB;
    decltype(&::DGifCloseFile) DGifCloseFile;
    decltype(&::EGifOpen) EGifOpen;
    decltype(&::GifMakeMapObject) GifMakeMapObject;
    decltype(&::EGifPutScreenDesc) EGifPutScreenDesc;
    decltype(&::EGifSetGifVersion) EGifSetGifVersion;
    decltype(&::EGifGCBToExtension) EGifGCBToExtension;
    decltype(&::EGifPutExtension) EGifPutExtension;
    decltype(&::EGifPutImageDesc) EGifPutImageDesc;
    decltype(&::EGifPutLine) EGifPutLine;
    decltype(&::EGifCloseFile) EGifCloseFile;
    decltype(&::GifFreeMapObject) GifFreeMapObject;

    explicit Gif(dynlib::Binder& b) {
        b.bind(DGifOpen, "DGifOpen");
        b.bind(DGifGetRecordType, "DGifGetRecordType");
        b.bind(DGifGetImageDesc, "DGifGetImageDesc");
        b.bind(DGifGetLine, "DGifGetLine");
        b.bind(DGifGetExtension, "DGifGetExtension");
        b.bind(DGifGetExtensionNext, "DGifGetExtensionNext");
        b.bind(DGifExtensionToGCB, "DGifExtensionToGCB");
        b.bind(DGifCloseFile, "DGifCloseFile");
        b.bind(EGifOpen, "EGifOpen");
        b.bind(GifMakeMapObject, "GifMakeMapObject");
        b.bind(EGifPutScreenDesc, "EGifPutScreenDesc");
        b.bind(EGifSetGifVersion, "EGifSetGifVersion");
        b.bind(EGifGCBToExtension, "EGifGCBToExtension");
        b.bind(EGifPutExtension, "EGifPutExtension");
        b.bind(EGifPutImageDesc, "EGifPutImageDesc");
        b.bind(EGifPutLine, "EGifPutLine");
        b.bind(EGifCloseFile, "EGifCloseFile");
        b.bind(GifFreeMapObject, "GifFreeMapObject");
    }
};

const Gif* gif_library() { return dynlib::load<Gif>(dynlib::Library::Gif); }

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int read_bytes(GifFileType* gif, GifByteType* into, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t take = std::min(static_cast<size_t>(n), r->size - r->at);
    std::memcpy(into, r->data + r->at, take);
    r->at += take;
    return static_cast<int>(take);
}

int write_bytes(GifFileType* gif, const GifByteType* from, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), from, from + n);
    return n;
}

// The colour table of a bitmap and each pixel's entry in it.
struct Palette {
    GifColorType colours[256];
    std::vector<GifByteType> indexes;
    bool transparent = false;
};

uint32_t rgb_of(const uint8_t* p) { return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0]; }

int cube_entry(const uint8_t* p) {
    const int r = (p[2] * 5 + 127) / 255, g = (p[1] * 6 + 127) / 255, b = (p[0] * 5 + 127) / 255;
    return (r * 7 + g) * 6 + b;
}

void make_palette(const image::Bitmap& bitmap, Palette& pal) {
    const size_t count = static_cast<size_t>(bitmap.width) * bitmap.height;
    std::memset(pal.colours, 0, sizeof pal.colours);
    pal.indexes.resize(count);
    std::unordered_map<uint32_t, int> seen;
    bool exact = true;
    for (size_t i = 0; i < count && exact; i++) {
        const uint8_t* p = bitmap.bgra.data() + 4 * i;
        if (p[3] < 128) continue;
        const uint32_t rgb = rgb_of(p);
        if (seen.count(rgb)) continue;
        if (seen.size() == TRANSPARENT_ENTRY) {
            exact = false;
            break;
        }
        const int e = static_cast<int>(seen.size());
        seen.emplace(rgb, e);
        pal.colours[e] = {p[2], p[1], p[0]};
    }
    if (!exact) {
        for (int r = 0; r < 6; r++)
            for (int g = 0; g < 7; g++)
                for (int b = 0; b < 6; b++)
                    pal.colours[(r * 7 + g) * 6 + b] = {static_cast<GifByteType>(r * 51), static_cast<GifByteType>(g * 255 / 6),
                                                        static_cast<GifByteType>(b * 51)};
    }
    for (size_t i = 0; i < count; i++) {
        const uint8_t* p = bitmap.bgra.data() + 4 * i;
        if (p[3] < 128) {
            pal.indexes[i] = TRANSPARENT_ENTRY;
            pal.transparent = true;
        } else {
            pal.indexes[i] = static_cast<GifByteType>(exact ? seen[rgb_of(p)] : cube_entry(p));
        }
    }
}

// The transparent entry of a graphic control extension that precedes the
// first frame (the last one, if several do), and the extension skipped.
bool read_extension(const Gif& lib, GifFileType* gif, int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (lib.DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock gcb;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        if (lib.DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    }
    while (block) {
        if (lib.DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

// One side of the canvas and the frame's place on it: the screen's side,
// or the frame's own when the screen states 0 (the frame then starts at 0).
void place(int screen, int frame, int offset, int64_t& side, int64_t& at) {
    side = screen > 0 ? screen : frame;
    at = screen > 0 ? offset : 0;
}

// The rows of an interlaced frame come in four passes: every 8th row from
// 0, every 8th from 4, every 4th from 2, every 2nd from 1.
int64_t frame_row(int64_t line, int64_t height, bool interlaced) {
    if (!interlaced) return line;
    static constexpr int64_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
        const int64_t rows = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (line < rows) return start[pass] + line * step[pass];
        line -= rows;
    }
    return -1;
}

bool read_first_frame(const Gif& lib, GifFileType* gif, size_t size, image::Bitmap& out) {
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (lib.DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!read_extension(lib, gif, transparent)) return false;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            break;
        } else {
            return false;  // the file ends, or holds a record of no kind, before any frame
        }
    }
    if (lib.DGifGetImageDesc(gif) != GIF_OK) return false;
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0) return false;
    int64_t width, height, left, top;
    place(gif->SWidth, d.Width, d.Left, width, left);
    place(gif->SHeight, d.Height, d.Top, height, top);
    if (!pixels_allowed(static_cast<uint64_t>(width), static_cast<uint64_t>(height)) ||
        static_cast<uint64_t>(width * height) / MOST_PIXELS_A_BYTE > size)
        return false;
    // Only the rows and columns that fall on the canvas are kept. They are
    // gathered before the canvas is made, so that memory grows only with
    // what the frame's data holds.
    const int64_t shown_rows = std::clamp<int64_t>(height - top, 0, d.Height);
    const int64_t shown_columns = std::clamp<int64_t>(width - left, 0, d.Width);
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    std::vector<GifPixelType> kept;  // the kept part of each needed line, in the order read
    std::vector<int64_t> rows;       // the frame row of each
    for (int64_t n = 0; static_cast<int64_t>(rows.size()) < shown_rows && n < d.Height; n++) {
        if (lib.DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
        const int64_t y = frame_row(n, d.Height, d.Interlace);
        if (y < 0 || y >= shown_rows) continue;
        rows.push_back(y);
        kept.insert(kept.end(), line.begin(), line.begin() + shown_columns);
    }
    if (!reserve(out, static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return false;
    for (size_t i = 0; shown_columns > 0 && i < rows.size(); i++) {
        const GifPixelType* e = kept.data() + i * static_cast<size_t>(shown_columns);
        uint8_t* p = out.bgra.data() + 4 * (static_cast<size_t>(top + rows[i]) * out.width + static_cast<size_t>(left));
        for (int64_t x = 0; x < shown_columns; x++, p += 4) {
            if (e[x] == transparent || e[x] >= map->ColorCount) continue;
            const GifColorType& c = map->Colors[e[x]];
            p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red, p[3] = 255;
        }
    }
    return true;
}

}  // namespace

bool decode_gif(const uint8_t* data, size_t size, image::Bitmap& out) {
    const Gif* lib = gif_library();
    if (!lib) return false;
    Reader r{data, size, 0};
    int error = 0;
    GifFileType* gif = lib->DGifOpen(&r, &read_bytes, &error);
    if (!gif) return false;
    const bool ok = read_first_frame(*lib, gif, size, out);
    lib->DGifCloseFile(gif, &error);
    return ok;
}

bool encode_gif(const image::Bitmap& bitmap, std::vector<uint8_t>& out) {
    const Gif* lib = gif_library();
    if (!lib) return false;
    if (bitmap.width > 0xFFFF || bitmap.height > 0xFFFF) return false;
    Palette pal;
    make_palette(bitmap, pal);
    int error = 0;
    GifFileType* gif = lib->EGifOpen(&out, &write_bytes, &error);
    if (!gif) return false;
    ColorMapObject* map = lib->GifMakeMapObject(256, pal.colours);
    const int w = static_cast<int>(bitmap.width), h = static_cast<int>(bitmap.height);
    bool ok = map && lib->EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    if (ok && pal.transparent) {
        lib->EGifSetGifVersion(gif, true);
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, TRANSPARENT_ENTRY};
        GifByteType ext[4];
        const size_t n = lib->EGifGCBToExtension(&gcb, ext);
        ok = lib->EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
    }
    ok = ok && lib->EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; y++) ok = lib->EGifPutLine(gif, pal.indexes.data() + static_cast<size_t>(y) * w, w) == GIF_OK;
    if (lib->EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    lib->GifFreeMapObject(map);
    return ok;
}

}  // namespace qel::image_codec
