#!/usr/bin/env python3
"""Small hostile image files: a size stated in a few bytes must not cost memory.

Each case is a file made here, a few dozen to a few hundred bytes, whose
header states a size of hundreds of megabytes or more (a GIF frame placed
far outside its screen, a GIF screen of a few bytes, a PNG, a progressive JPEG, a BMP and TIFFs whose
data cannot fill what they state, screens past the pixel limit, a JPEG of
thousands of scans, a GIF of thousands of frames), next to
small files of the same build that must still decode. qel decodes each
file in a process of its own; the check compares what decode-image answers
(the error id, or the size and pixels) and the process's peak memory,
which must stay far below what the stated size would take.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

PEAK_LIMIT_KB = 150 * 1024  # qel alone peaks near 6 MB; every bomb here asks for 300 MB or more
DEADLINE = 60

SCRIPT = """Qel []
set/any 'r try [decode-image read/binary to file! first system/options/args]
either error! = type? get/any 'r [print r/id] [print [r/size enbase/base copy/part r/argb 128 16]]
"""


# GIF: a screen with a two-entry colour table (black, white) and one frame.
# The frame's data is a single pixel of entry 1, however large the frame.
def gif(screen_w, screen_h, left, top, w, h, pixel_data=b"\x02\x4c\x01\x00"):
    head = b"GIF89a" + struct.pack("<HHBBB", screen_w, screen_h, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    frame = b"\x2c" + struct.pack("<HHHHB", left, top, w, h, 0) + b"\x02" + pixel_data
    return head + frame + b"\x3b"


def png(w, h, depth, colour_type, raw):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


# A grey progressive JPEG whose only scan is the DC scan: a Huffman table of
# one code, '0' for a difference of 0, so each 8 x 8 block costs one bit and
# data_bytes of zeros make a mid-grey image of up to 8 * data_bytes blocks.
def jpeg(w, h, data_bytes):
    def seg(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body
    dqt = seg(0xDB, b"\x00" + b"\x01" * 64)
    sof2 = seg(0xC2, struct.pack(">BHHB", 8, h, w, 1) + b"\x01\x11\x00")
    dht = seg(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
    sos = seg(0xDA, b"\x01\x01\x00\x00\x00\x00")
    return b"\xff\xd8" + dqt + sof2 + dht + sos + b"\x00" * data_bytes + b"\xff\xd9"


# A grey progressive JPEG of a DC scan and then the same AC scan again and
# again, each a dozen bytes (a single end-of-band run over every block).
def jpeg_scans(w, h, ac_scans):
    def seg(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body

    def pack(bits):
        bits += "1" * (-len(bits) % 8)
        out = bytearray()
        for i in range(0, len(bits), 8):
            out.append(int(bits[i:i + 8], 2))
            if out[-1] == 0xFF:
                out.append(0)
        return bytes(out)
    blocks = -(-w // 8) * -(-h // 8)
    out = b"\xff\xd8" + seg(0xDB, b"\x00" + b"\x01" * 64) + seg(0xC2, struct.pack(">BHHB", 8, h, w, 1) + b"\x01\x11\x00")
    out += seg(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00") + seg(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\xe0")
    out += seg(0xDA, b"\x01\x01\x00\x00\x00\x00") + b"\x00" * -(-blocks // 8)
    # The only AC code, '0', is a run of 2^14 blocks plus its 14 extra bits.
    ac = seg(0xDA, b"\x01\x01\x00\x01\x3f\x00") + pack(("0" + "1" * 14) * -(-blocks // 32767))
    return out + ac * ac_scans + b"\xff\xd9"


def bmp(w, h, data):
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 54) + header + data


# An RGB TIFF of one strip of the given compression (1 none, 5 LZW, 32773
# PackBits) holding data.
def tiff(w, h, compression, data):
    entries = [(256, 4, w), (257, 4, h), (258, 3, 8), (259, 3, compression), (262, 3, 2), (273, 4, 8),
               (277, 3, 3), (278, 4, h), (279, 4, len(data))]
    ifd_at = 8 + len(data) + (len(data) & 1)
    out = b"II*\x00" + struct.pack("<I", ifd_at) + data + b"\x00" * (len(data) & 1)
    out += struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        out += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    return out + struct.pack("<I", 0)


# LZW codes of the given widths packed LSB first, in GIF sub-blocks.
def gif_blocks(codes, widths):
    acc = n = 0
    out = bytearray()
    for c, w in zip(codes, widths):
        acc |= c << n
        n += w
        while n >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            n -= 8
    if n:
        out.append(acc)
    return b"".join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255]) for i in range(0, len(out), 255)) + b"\x00"


# A one-pixel-wide frame of h pixels of entry 1 needs real data: LZW codes
# of entry 1, with a clear code after each pixel so that the code width
# stays at 3 bits.
def gif_column_data(h):
    codes = [4] + [1, 4] * h + [5]
    return gif_blocks(codes, [3] * len(codes))


# LZW data of a frame (min code size 2) for the given entries, in sub-blocks.
def gif_lzw(pixels):
    clear, end = 4, 5
    table = {(i,): i for i in range(4)}
    codes, width = [clear], 3
    widths = [3]
    run = ()
    next_code = 6
    for p in pixels:
        if run + (p,) in table:
            run += (p,)
            continue
        codes.append(table[run])
        widths.append(width)
        if next_code < 4096:
            table[run + (p,)] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            codes.append(clear)
            widths.append(width)
            table = {(i,): i for i in range(4)}
            next_code, width = 6, 3
        run = (p,)
    codes += [table[run], end]
    widths += [width, width]
    return gif_blocks(codes, widths)


def gif_frames(w, h, count):
    frame = b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x02" + gif_lzw([1] * (w * h))
    return gif(w, h, 0, 0, w, h, gif_lzw([1] * (w * h)))[:-1] + frame * (count - 1) + b"\x3b"


TRANSPARENT = "00000000"
WHITE = "FFFFFFFF"
GREY = "808080FF"

# name, bytes, expected output of the script
CASES = [
    # A frame far outside a one-pixel screen is clipped away; the screen stays.
    ("gif frame outside its screen", gif(1, 1, 23000, 23000, 1, 1), "1x1 " + TRANSPARENT),
    ("gif frame partly outside", gif(2, 1, 1, 0, 3, 1, gif_column_data(3)), "2x1 " + TRANSPARENT + WHITE),
    ("gif screen of no size", gif(0, 0, 23000, 23000, 1, 1), "1x1 " + WHITE),
    ("gif screen past the pixel limit", gif(60000, 60000, 0, 0, 1, 1), "bad-media"),
    ("gif screen its bytes cannot fill", gif(12000, 10000, 0, 0, 1, 1), "bad-media"),
    ("gif screen its bytes can fill", gif(30, 1, 0, 0, 1, 1), "30x1 " + WHITE + TRANSPARENT * 29),
    ("gif frame its data cannot fill", gif(600, 600, 0, 0, 600, 600), "bad-media"),
    # Only the first frame is read; 3000 frames of 256 x 256 would take 200 MB.
    ("gif of 3000 frames", gif_frames(256, 256, 3000), "256x256 " + WHITE * 32),
    ("gif tall frame on a short screen", gif(1, 2, 0, 0, 1, 9000, gif_column_data(9000)), "1x2 " + WHITE * 2),
    ("png stating 23000x23000", png(23000, 23000, 8, 6, b"\x00" * 16), "bad-media"),
    ("png stating 30000x30000", png(30000, 30000, 1, 0, b"\x00" * 16), "bad-media"),
    ("png of 1-bit grey stating 11000x11000", png(11000, 11000, 1, 0, b"\x00" * 1376), "bad-media"),
    ("png that holds its pixels", png(2, 1, 8, 0, b"\x00\xff\xff"), "2x1 " + WHITE * 2),
    ("progressive jpeg stating 2566x62981", jpeg(2566, 62981, 300), "bad-media"),
    ("progressive jpeg stating 8000x8000", jpeg(8000, 8000, 300), "bad-media"),
    ("progressive jpeg that holds its blocks", jpeg(8, 2, 1), "8x2 " + GREY * 16),
    # Each scan goes over every block again: a hundred scans are read, more are refused.
    ("progressive jpeg of 100 scans", jpeg_scans(64, 64, 99), "64x64 " + GREY * 32),
    ("progressive jpeg of 101 scans", jpeg_scans(64, 64, 100), "bad-media"),
    ("progressive jpeg of 20000 scans", jpeg_scans(1024, 1024, 19999), "bad-media"),
    ("bmp stating 60000x60000", bmp(60000, 60000, b"\x00" * 64), "bad-media"),
    ("tiff stating 30000x3000", tiff(30000, 3000, 1, b"\xff" * 64), "bad-media"),
    ("lzw tiff stating 30000x3000", tiff(30000, 3000, 5, b"\x80" + b"\x00" * 63), "bad-media"),
    ("packbits tiff stating 30000x3000", tiff(30000, 3000, 32773, b"\x81\xff" * 32), "bad-media"),
    ("tiff that holds its pixels", tiff(2, 1, 1, b"\xff" * 6), "2x1 " + WHITE * 2),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qel", required=True)
    args = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as home:
        script = os.path.join(home, "decode.qel")
        with open(script, "w") as f:
            f.write(SCRIPT)
        for i, (name, data, want) in enumerate(CASES):
            path = os.path.join(home, "case%d" % i)
            with open(path, "wb") as f:
                f.write(data)
            with open(os.devnull, "rb") as null:
                p = subprocess.Popen([args.qel, script, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=null, env=dict(os.environ, HOME=home))
            # A decoder that works through what the header states takes far longer than this.
            timer = threading.Timer(DEADLINE, p.kill)
            timer.start()
            # Keep the head of the output only: the child forked from this process
            # starts with its memory, which must stay small.
            got = p.stdout.read(4096)
            while p.stdout.read(1 << 16):
                pass
            got = got.decode(errors="replace").strip()
            _, _, usage = os.wait4(p.pid, 0)
            timer.cancel()
            peak = usage.ru_maxrss
            line = f"{name} ({len(data)} bytes): {got!r}, peak {peak // 1024} MB"
            if got != want:
                failures.append(f"{line}; expected {want!r}")
            elif peak > PEAK_LIMIT_KB:
                failures.append(f"{line}; expected less than {PEAK_LIMIT_KB // 1024} MB")
            else:
                print("ok:", line)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
