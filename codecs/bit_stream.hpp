// The bit streams of the compressors: deflate, inflate and the LZ codec of
// serialized values all pack fields least significant bit first into bytes.
// The writer's policy for bytes past its capacity is a parameter: deflate
// counts them without storing, so a call can size its output; the LZ codec
// raises a flag and stops storing. Both are header-only: the put and take
// of a field sit in the compressors' inner loops.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel::bit_stream {

enum class Overflow {
    COUNT,  // a byte past the capacity is counted in used, not stored
    FLAG,   // a byte past the capacity sets overflow; used stops growing
};

template <Overflow policy>
struct Writer {
    uint8_t* out;
    size_t capacity;
    size_t used = 0;
    uint64_t bits = 0;
    unsigned count = 0;  // bits in the buffer, below 32 between calls
    bool overflow = false;

    void byte(uint8_t b) {
        if (used < capacity) {
            out[used++] = b;
            return;
        }
        if constexpr (policy == Overflow::COUNT) used++;
        else overflow = true;
    }
    // n is at most 32.
    void put(uint32_t value, unsigned n) {
        bits |= static_cast<uint64_t>(value) << count;
        count += n;
        if (count >= 32) {
            if (used + 4 <= capacity) {
                out[used] = uint8_t(bits);
                out[used + 1] = uint8_t(bits >> 8);
                out[used + 2] = uint8_t(bits >> 16);
                out[used + 3] = uint8_t(bits >> 24);
                used += 4;
            } else {
                for (int k = 0; k < 4; k++) byte(uint8_t(bits >> (8 * k)));
            }
            bits >>= 32;
            count -= 32;
        }
    }
    // Writes the bits still buffered, the last byte padded with zero bits.
    void align() {
        while (count > 0) {
            byte(uint8_t(bits));
            bits >>= 8;
            count = count > 8 ? count - 8 : 0;
        }
        bits = 0;
    }
    // Four bytes, least significant first; the stream must be aligned.
    void u32(uint32_t v) {
        for (int k = 0; k < 4; k++) byte(uint8_t(v >> (8 * k)));
    }
};

// Reads ahead up to eight bytes at once; align() gives the whole bytes read
// ahead back, so that pos is then the byte after the last field's.
struct Reader {
    const uint8_t* in;
    size_t length;
    size_t pos = 0;       // next byte not yet in the buffer
    uint64_t bits = 0;    // least significant bit is the next one
    unsigned count = 0;   // bits in the buffer
    bool error = false;   // get() ran past the end

    void refill() {
        if (length - pos >= 8) {
            // Eight bytes at once: the bytes beyond the ones counted land
            // where the next refill puts them again, so they do no harm.
            uint64_t v = 0;
            for (int k = 7; k >= 0; k--) v = v << 8 | in[pos + k];
            bits |= v << count;
            pos += (63 - count) >> 3;
            count |= 56;
        } else {
            while (count <= 56 && pos < length) {
                bits |= static_cast<uint64_t>(in[pos++]) << count;
                count += 8;
            }
        }
    }
    // Whether n bits (at most 56) are there to take.
    bool need(unsigned n) {
        if (count < n) refill();
        return count >= n;
    }
    // n bits that need() has found there.
    uint32_t take(unsigned n) {
        const uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
        bits >>= n;
        count -= n;
        return v;
    }
    // n bits (at most 32); past the end, 0 and the error flag.
    uint32_t get(unsigned n) {
        if (!need(n)) {
            error = true;
            return 0;
        }
        return take(n);
    }
    // Drops the bits up to the next byte boundary.
    void align() {
        count -= count & 7;
        pos -= count >> 3;
        bits = 0;
        count = 0;
    }
};

}  // namespace qel::bit_stream
