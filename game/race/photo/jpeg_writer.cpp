/*
 * Encodes an RGB picture as a baseline JPEG and shrinks one to a 64 by 64 icon of 16-bit pixels.
 * encode_jpeg writes the headers and tables, then walks the picture in squares of 16 pixels,
 * converts each to four luma blocks and two halved chroma blocks, and hands these to Coder::block
 * for transform, quantising and entropy coding. The bits collect in Writer and reach the output in
 * whole bytes, so the padding must come before the end marker. Float sums are taken in a fixed
 * order, since another order could round differently and change the bytes. Both entry points
 * answer an empty vector for a size or buffer they cannot take.
 */
#include "game/race/photo/jpeg_writer.h"


#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelv::photo {
namespace {

// Annex K tables K.1 and K.2, natural order.
constexpr std::uint8_t kLuma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::uint8_t kChroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Annex K.3: BITS (codes of each length 1 to 16) and HUFFVAL.
constexpr std::uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// The symbol is the bit size of a DC difference; luma and chroma share the values and differ only
// in code lengths.
constexpr std::uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// An AC symbol holds the count of zeros skipped in its high four bits and the value's bit size in
// the low four. The sixteen counts must add up to the 162 values that follow.
constexpr std::uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
constexpr std::uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14,
    0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09,
    0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A,
    0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65,
    0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
    0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
    0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA,
    0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA,
    0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
constexpr std::uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32,
    0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16,
    0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86,
    0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8,
    0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,
    0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

// Figure A.6: the natural index of each coefficient in zig-zag order.
constexpr std::uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Entropy bits: appended most significant first, whole bytes out once 32 are pending, a
// 0x00 after every 0xFF. A block works on a copy held in registers (Writer::bits).
struct Bits {
    // With fewer than 32 bits pending and at most 16 added, at most 47 are in use, so the shift in
    // put loses nothing that is still unwritten.
    std::uint64_t acc = 0;
    int pending = 0;  // below 32 between calls

    void put(std::vector<std::uint8_t>& out, unsigned bits, int count) {
        // A count of 0 is normal: a zero difference has size 0 and no value bits.
        if (count < 1) return;
        // The mask drops bits above count, which pad depends on when it passes 0xFF for fewer than
        // eight bits.
        acc = (acc << count) | (bits & ((1u << count) - 1u));
        pending += count;
        if (pending >= 32) flush(out);
    }
    void flush(std::vector<std::uint8_t>& out) {
        while (pending >= 8) {
            pending -= 8;
            const auto b = static_cast<std::uint8_t>(acc >> pending);
            out.push_back(b);
            // In entropy-coded data 0xFF would start a marker; the zero after it tells a decoder
            // that it is data.
            if (b == 0xFF) out.push_back(0);
        }
        // Leaves only the unwritten low bits, 0 to 7 of them.
        acc &= (std::uint64_t{1} << pending) - 1u;
    }
};

// byte and word append straight to out and pass by any pending bits, so they may be used only
// before the first block or after pad.
class Writer {
public:
    std::vector<std::uint8_t> out;
    Bits bits;

    void byte(int v) { out.push_back(static_cast<std::uint8_t>(v)); }
    // JPEG header fields are big-endian; only the focus record uses the little-endian form below.
    void word(int v) {
        byte((v >> 8) & 0xFF);
        byte(v & 0xFF);
    }
    void word32_le(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<int>((v >> (8 * i)) & 0xFF));
    }
    // count is at most 16 (a code) or 11 (a value's bits).
    void put(unsigned value, int count) { bits.put(out, value, count); }
    // Fills the last byte with ones, as JPEG asks: with 5 bits pending, three ones are added.
    void pad() {
        if (bits.pending % 8 != 0) put(0xFFu, 8 - bits.pending % 8);
        bits.flush(out);
    }
};

// Builds canonical codes: codes of one length count upward, and each step to the next length
// doubles the counter. For DC luma, symbol 0 gets 00, symbols 1 to 5 get 010 to 110, and symbol 6
// gets 1110.
struct Huffman {
    // A symbol missing from the table keeps length 0, so emit would write nothing for it and the
    // stream would no longer decode.
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};

    Huffman(const std::uint8_t (&bits)[16], const std::uint8_t* values) {
        unsigned next = 0;
        std::size_t k = 0;
        for (int len = 1; len <= 16; ++len) {
            for (int i = 0; i < bits[len - 1]; ++i, ++k) {
                code[values[k]] = static_cast<std::uint16_t>(next++);
                length[values[k]] = static_cast<std::uint8_t>(len);
            }
            next <<= 1;
        }
    }
    void emit(Bits& b, std::vector<std::uint8_t>& out, int symbol) const {
        b.put(out, code[static_cast<std::size_t>(symbol)], length[static_cast<std::size_t>(symbol)]);
    }
};

// Bits needed for the magnitude: 0 gives 0, and 5 and -5 both give 3.
int bit_size(int v) { return std::bit_width(static_cast<unsigned>(v < 0 ? -v : v)); }

// fma(b, c, s) for a byte b and the constants below: b · c needs at most 32 bits and its sum
// with s spans fewer than 53 (the constants' last bits lie above 2^-28, the sums below 2^8),
// so the double sum is exact and its one rounding to float is the fused result.
inline float fma_byte(std::uint8_t b, float c, float s) {
    return static_cast<float>(static_cast<double>(b) * static_cast<double>(c) + static_cast<double>(s));
}

// Luma is shifted down by 128 to centre it on zero; chroma is already centred, so it goes without
// the offset of 128. White gives about 127, 0, 0. The terms enter as green, red, blue, which fixes
// the rounding.
inline std::array<float, 3> convert(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const float fg = g;
    return {fma_byte(b, 0.114f, fma_byte(r, 0.299f, fg * 0.587f)) - 128.0f,
            fma_byte(b, 0.5f, fma_byte(r, -0.168736f, fg * -0.331264f)),
            fma_byte(b, -0.081312f, fma_byte(r, 0.5f, fg * -0.418688f))};
}

// A negative value is stored as v + 2^size - 1, so its first bit is 0 while that of a positive
// value is 1: with size 3, -5 is written as 010 and 5 as 101.
void put_value(Bits& b, std::vector<std::uint8_t>& out, int v, int size) {
    if (size < 1) return;
    const int coded = v < 0 ? v + (1 << size) - 1 : v;
    b.put(out, static_cast<unsigned>(coded), size);
}

// Halves away from zero; |v| stays far below 2^31 (at most 8 · 128 before quantising).
// Four floats or integers in one register; each lane works as its scalar would.
typedef float V4 __attribute__((vector_size(16)));
typedef std::int32_t V4I __attribute__((vector_size(16)));

// The copy lets p have any float alignment, where a direct vector load would need 16 bytes.
V4 load4(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Halves away from zero, each lane; |v| stays far below 2^31 (at most 8 · 128).
V4I round_half_away(V4 v) {
    // Sign and magnitude are split so that truncation and the test for a half work on a value that
    // is not negative. For -2.5 the magnitude truncates to 2, the remainder 0.5 raises it to 3,
    // and the sign is put back for -3.
    const V4I sign = reinterpret_cast<V4I>(v) & static_cast<std::int32_t>(0x80000000u);
    const V4 a = reinterpret_cast<V4>(reinterpret_cast<V4I>(v) ^ sign);
    const V4I t = __builtin_convertvector(a, V4I);
    // A true comparison is -1 in its lane.
    const V4I i = t - ((a - __builtin_convertvector(t, V4)) >= 0.5f);
    // The shift spreads the sign bit into -1 or 0; xor with -1 and then subtracting -1 negates the
    // lane, while 0 leaves it alone.
    const V4I negative = sign >> 31;
    return (i ^ negative) - negative;
}

// Holds the transform matrix and the quantisation tables for one quality. It does not change after
// construction; the DC predictions and the pending bits belong to the caller.
struct Coder {
    std::array<float, 64> cosine{};
    std::array<V4, 16> transposed{};  // Kᵀ, two registers a row
    std::array<std::array<std::uint8_t, 64>, 2> quant{};
    std::array<std::array<float, 64>, 2> quant_float{};

    explicit Coder(int quality) : quant(detail::quantisation(quality)) {
        // Row u holds the cosine of frequency u over eight samples. The scaling makes the matrix
        // orthonormal, so a flat block of value v has the DC coefficient 8v and zeros elsewhere.
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                cosine[static_cast<std::size_t>(u * 8 + x)] =
                    u == 0 ? 0.35355338f
                           : 0.5f * std::cos(static_cast<float>((2 * x + 1) * u) * 3.1415927f / 16.0f);
        // Entry [2y + v/4][v%4] is K[v][y], so one row of the transpose loads as two registers in
        // the second pass.
        for (int y = 0; y < 8; ++y)
            for (int v = 0; v < 8; ++v) transposed[static_cast<std::size_t>(2 * y + v / 4)][v % 4] = cosine[static_cast<std::size_t>(v * 8 + y)];
        for (std::size_t t = 0; t < 2; ++t)
            for (std::size_t i = 0; i < 64; ++i) quant_float[t][i] = quant[t][i];
    }

    // table picks the quantisation, 0 for luma and 1 for chroma, and has to agree with the Huffman
    // pair passed in, since the frame and scan headers tie them together.
    void block(const float* samples, int table, int& dc_prediction, const Huffman& dc, const Huffman& ac, Writer& w) const {
        // left = K · f and F = left · Kᵀ, four lanes at a time; each sum is taken in index order.
        V4 f[16];
        std::memcpy(f, samples, sizeof f);
        V4 left[16];
        // First pass: row u of left is a weighted sum of the eight sample rows, a holding columns
        // 0 to 3 and b columns 4 to 7.
        for (int u = 0; u < 8; ++u) {
            V4 a = {}, b = {};
            for (int x = 0; x < 8; ++x) {
                const float k = cosine[static_cast<std::size_t>(u * 8 + x)];
                a += k * f[2 * x];
                b += k * f[2 * x + 1];
            }
            left[2 * u] = a;
            left[2 * u + 1] = b;
        }
        int rounded[64];
        const auto& q = quant_float[static_cast<std::size_t>(table)];
        // Second pass: each value of left scales a whole row of the transpose, so all eight
        // coefficients of row u build up together before they are divided and rounded.
        for (int u = 0; u < 8; ++u) {
            V4 a = {}, b = {};
            for (int y = 0; y < 8; ++y) {
                const float l = left[2 * u + y / 4][y % 4];
                a += l * transposed[static_cast<std::size_t>(2 * y)];
                b += l * transposed[static_cast<std::size_t>(2 * y + 1)];
            }
            const V4 qa = load4(&q[static_cast<std::size_t>(u * 8)]), qb = load4(&q[static_cast<std::size_t>(u * 8 + 4)]);
            const V4I ra = round_half_away(a / qa), rb = round_half_away(b / qb);
            std::memcpy(&rounded[u * 8], &ra, sizeof ra);
            std::memcpy(&rounded[u * 8 + 4], &rb, sizeof rb);
        }
        int coefficient[64];
        // The transform leaves natural order; run coding needs zig-zag order, which tends to
        // gather the high-frequency zeros at the end.
        for (int k = 0; k < 64; ++k) coefficient[k] = rounded[kZigzag[k]];
        // The local copy must be stored back after coding, or the bits still pending would be lost
        // to the next block.
        Bits bits = w.bits;
        code(coefficient, dc_prediction, dc, ac, bits, w.out);
        w.bits = bits;
    }

    static void code(const int* coefficient, int& dc_prediction, const Huffman& dc, const Huffman& ac, Bits& w,
                     std::vector<std::uint8_t>& out) {
        // Only the change from the component's previous block is coded. After 50, a DC of 47 gives
        // -3: the symbol for size 2, then the bits 00. At the finest quantisation a difference can
        // reach 2040, which needs size 11, the last entry of kDcValues.
        const int difference = coefficient[0] - dc_prediction;
        dc_prediction = coefficient[0];
        const int s = bit_size(difference);
        dc.emit(w, out, s);
        put_value(w, out, difference, s);
        int run = 0;
        // Finding the last nonzero coefficient first keeps the trailing zeros out of the loop, so
        // no run symbols are spent on them.
        int last = 0;
        for (int k = 1; k < 64; ++k)
            if (coefficient[k] != 0) last = k;
        for (int k = 1; k <= last; ++k) {
            if (coefficient[k] == 0) {
                ++run;
                continue;
            }
            // The run field ends at 15, so 0xF0 stands for sixteen zeros. Eighteen zeros before a
            // 3 give 0xF0, then 0x22 for a run of 2 and a size of 2, then the bits 11.
            while (run >= 16) {
                ac.emit(w, out, 0xF0);
                run -= 16;
            }
            const int size = bit_size(coefficient[k]);
            ac.emit(w, out, run * 16 + size);
            put_value(w, out, coefficient[k], size);
            run = 0;
        }
        // The end-of-block symbol covers the trailing zeros. When coefficient 63 is nonzero the
        // block is already complete, and a decoder would take the symbol as part of the next
        // block.
        if (last != 63) ac.emit(w, out, 0x00);
    }
};

void write_tables(Writer& w, const Coder& coder) {
    for (int t = 0; t < 2; ++t) {
        w.word(0xFFDB);
        // Two length bytes, one byte for precision and table number, and 64 entries.
        w.word(67);
        w.byte(t);
        // The file wants zig-zag order, while Coder keeps the table in natural order for its
        // division.
        for (int k = 0; k < 64; ++k) w.byte(coder.quant[static_cast<std::size_t>(t)][kZigzag[k]]);
    }
    const auto dht = [&](int head, const std::uint8_t (&bits)[16], const std::uint8_t* values) {
        int n = 0;
        for (std::uint8_t b : bits) n += b;
        w.word(0xFFC4);
        // Two length bytes, the head, sixteen counts and n values: 31 for a DC table.
        w.word(19 + n);
        // The high four bits are 0 for DC and 1 for AC; the low four are the table number that the
        // scan header refers to.
        w.byte(head);
        for (std::uint8_t b : bits) w.byte(b);
        for (int i = 0; i < n; ++i) w.byte(values[i]);
    };
    dht(0x00, kDcLumaBits, kDcValues);
    dht(0x01, kDcChromaBits, kDcValues);
    dht(0x10, kAcLumaBits, kAcLumaValues);
    dht(0x11, kAcChromaBits, kAcChromaValues);
}

// The 64-bit product keeps large sides from overflowing before the test. A buffer longer than
// needed is accepted, and the surplus is not read.
bool acceptable(std::size_t bytes, int width, int height) {
    if (width < 1 || height < 1 || width > kJpegWriterMaxSide || height > kJpegWriterMaxSide) return false;
    const std::uint64_t need = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3u;
    return need <= 0xFFFFFFFFull && bytes >= need;
}

} // namespace

namespace detail {

std::array<float, 3> ycbcr(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return convert(r, g, b); }

std::array<std::array<std::uint8_t, 64>, 2> quantisation(int quality) {
    const int q = std::clamp(quality, 1, 100);
    // Quality 50 gives a scale of 100 and leaves the base tables as they are. At 75 the scale is
    // 50, so the first luma entry goes from 16 to (800 + 50) / 100 = 8; at 100 it is 0 and every
    // entry becomes 1.
    const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
    std::array<std::array<std::uint8_t, 64>, 2> out{};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 64; ++i) {
            const int base = (t == 0 ? kLuma : kChroma)[i];
            const int scaled = base * scale;
            // At least 1, because block divides by the entry, and at most 255, because the file
            // stores it in one byte.
            const int entry = scaled < 50 ? 1 : std::min((scaled + 50) / 100, 255);
            out[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(entry);
        }
    return out;
}

} // namespace detail

std::vector<std::uint8_t> encode_jpeg(const std::vector<std::uint8_t>& rgb, int width, int height, int quality,
                                      const std::optional<JpegFocus>& focus) {
    if (!acceptable(rgb.size(), width, height)) return {};
    const Coder coder(quality);
    const Huffman dc_luma(kDcLumaBits, kDcValues), dc_chroma(kDcChromaBits, kDcValues);
    const Huffman ac_luma(kAcLumaBits, kAcLumaValues), ac_chroma(kAcChromaBits, kAcChromaValues);
    Writer w;
    // Only a guess to save regrowth; the vector still grows when the data needs more.
    w.out.reserve(4096 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 2);
    w.word(0xFFD8);
    w.word(0xFFE0);
    // The length counts itself, the five bytes of JFIF and its zero, version 1.2, a units byte,
    // two densities and two thumbnail sizes. Units 0 with equal densities states only that pixels
    // are square.
    w.word(16);
    for (char c : std::string_view("JFIF")) w.byte(c);
    w.byte(0);
    w.byte(1);
    w.byte(2);
    w.byte(0);
    w.word(16);
    w.word(16);
    w.byte(0);
    w.byte(0);
    if (focus) {
        w.word(0xFFE8);
        // Of the 43 bytes, two are the length, one the zero and 32 the eight words, which leaves
        // eight for the tag; a tag of another length needs another number here. The words 1 and 3
        // open the record as they do in a film's focus block.
        w.word(43);
        for (char c : kJpegFocusTag) w.byte(c);
        w.byte(0);
        w.word32_le(1);
        w.word32_le(3);
        for (std::uint32_t v : focus->values) w.word32_le(v);
    }
    write_tables(w, coder);
    w.word(0xFFC0);
    // Eight fixed bytes and three for each of the three components. Height comes before width.
    w.word(17);
    w.byte(8);
    w.word(height);
    w.word(width);
    w.byte(3);
    // Identifier, sampling, quantisation table.
    for (const int c : {0x002200, 0x011101, 0x021101}) {
        // 0x002200 unpacks to component 0, sampling 2 by 2, table 0; the others are sampled 1 by 1
        // with table 1, so chroma has half the luma resolution each way.
        w.byte(c >> 16);
        w.byte((c >> 8) & 0xFF);
        w.byte(c & 0xFF);
    }
    w.word(0xFFDA);
    w.word(12);
    w.byte(3);
    for (const int c : {0x0000, 0x0111, 0x0211}) {
        // 0x0111 is component 1 with DC table 1 and AC table 1. These numbers must match the heads
        // given in write_tables and the order of the blocks below.
        w.byte(c >> 8);
        w.byte(c & 0xFF);
    }
    // Coefficients 0 to 63 in a single pass, as a baseline scan requires.
    w.byte(0);
    w.byte(63);
    w.byte(0);

    // Each component keeps its own prediction, from 0 at the first block to the end of the
    // picture, as no restart markers are written.
    int dc_y = 0, dc_cb = 0, dc_cr = 0;
    float y[256];
    float cb[64], cr[64];
    for (int top = 0; top < height; top += 16)
        for (int left = 0; left < width; left += 16) {
            // The chroma cells are running sums, so they have to start from zero in every square.
            std::fill(std::begin(cb), std::end(cb), 0.0f);
            std::fill(std::begin(cr), std::end(cr), 0.0f);
            std::size_t columns[16];
            // Columns past the right edge repeat the last pixel: at width 20 the second square
            // reads columns 16 to 19 and then 19 twelve times. Rows past the bottom are held in
            // the same way.
            for (int col = 0; col < 16; ++col) columns[col] = static_cast<std::size_t>(std::min(left + col, width - 1)) * 3;
            for (int row = 0; row < 16; ++row) {
                const std::uint8_t* line =
                    rgb.data() + static_cast<std::size_t>(std::min(top + row, height - 1)) * static_cast<std::size_t>(width) * 3;
                std::uint8_t r[16], g[16], b[16];
                for (int col = 0; col < 16; ++col) {
                    const std::uint8_t* px = line + columns[col];
                    r[col] = px[0];
                    g[col] = px[1];
                    b[col] = px[2];
                }
                float blue[16], red[16];
                for (int col = 0; col < 16; ++col) {
                    const auto [lum, cb_value, cr_value] = convert(r[col], g[col], b[col]);
                    y[row * 16 + col] = lum;
                    blue[col] = cb_value;
                    red[col] = cr_value;
                }
                // fma(v, 0.25, sum): v · 0.25 is exact, so the sum's one rounding is the fused
                // one. Pixels enter their sums in row order, left before right.
                float* cb_row = cb + (row / 2) * 8;
                float* cr_row = cr + (row / 2) * 8;
                // The first turn adds the even columns and the second the odd ones. With two rows
                // to a cell, each gathers four quarters, the mean of its 2 by 2 pixels.
                for (int half = 0; half < 2; ++half)
                    for (int c = 0; c < 8; ++c) {
                        cb_row[c] = blue[2 * c + half] * 0.25f + cb_row[c];
                        cr_row[c] = red[2 * c + half] * 0.25f + cr_row[c];
                    }
            }
            // Left to right, then top to bottom, the order a decoder expects for 2 by 2 sampling:
            // quarter 2 starts at row 8, column 0.
            for (int quarter = 0; quarter < 4; ++quarter) {
                float block[64];
                const int oy = (quarter / 2) * 8, ox = (quarter % 2) * 8;
                for (int row = 0; row < 8; ++row)
                    for (int col = 0; col < 8; ++col) block[row * 8 + col] = y[(oy + row) * 16 + ox + col];
                coder.block(block, 0, dc_y, dc_luma, ac_luma, w);
            }
            coder.block(cb, 1, dc_cb, dc_chroma, ac_chroma, w);
            coder.block(cr, 1, dc_cr, dc_chroma, ac_chroma, w);
        }
    // The last bits must be out before the end marker, which is written past the bit buffer.
    w.pad();
    w.word(0xFFD9);
    return std::move(w.out);
}

// Averages the picture over a 64 by 64 grid of boxes, stretching it when it is not square.
std::vector<std::uint16_t> icon_pixels(const std::vector<std::uint8_t>& rgb, int width, int height) {
    if (!acceptable(rgb.size(), width, height)) return {};
    std::vector<std::uint16_t> out(64 * 64);
    const std::uint64_t w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    for (std::uint64_t i = 0; i < 64; ++i) {
        const std::uint64_t r0 = h * i / 64;
        // Each box covers at least one row, so pictures under 64 pixels repeat rows and n below is
        // not zero. With 480 rows, box 0 takes rows 0 to 6 and box 1 rows 7 to 14.
        const std::uint64_t r1 = std::max(h * (i + 1) / 64, r0 + 1);
        for (std::uint64_t j = 0; j < 64; ++j) {
            const std::uint64_t c0 = w * j / 64;
            const std::uint64_t c1 = std::max(w * (j + 1) / 64, c0 + 1);
            std::uint64_t sum[3] = {0, 0, 0};
            for (std::uint64_t r = r0; r < r1; ++r)
                for (std::uint64_t c = c0; c < c1; ++c)
                    for (int k = 0; k < 3; ++k) sum[k] += rgb[static_cast<std::size_t>((r * w + c) * 3 + static_cast<std::uint64_t>(k))];
            const std::uint64_t n = (r1 - r0) * (c1 - c0);
            const std::uint32_t red = static_cast<std::uint32_t>(sum[0] / n), green = static_cast<std::uint32_t>(sum[1] / n),
                                blue = static_cast<std::uint32_t>(sum[2] / n);
            // Five bits a channel with red lowest, then green, then blue, and the top bit clear:
            // 255, 128, 0 gives 0x021F.
            out[static_cast<std::size_t>(i * 64 + j)] =
                static_cast<std::uint16_t>((red >> 3) | ((green << 2) & 0x3E0u) | ((blue << 7) & 0x7C00u));
        }
    }
    return out;
}

} // namespace kelv::photo
