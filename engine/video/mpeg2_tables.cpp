/*
 * Turns code tables written as bit strings into lookup arrays indexed by the next bits of the
 * stream. Each array is built on the first call of its accessor and shared afterwards. An index
 * that starts with a code holds that code's value and length, and length 0 marks bits that begin
 * no code. read_vlc reads the plain arrays; the DCT tables have a two-part layout plus a fast
 * table, and the slice layer's coefficient() must index them exactly as they are filled here.
 * Mistakes in the tables throw logic_error, bad stream bits FormatError.
 */
#include "engine/video/mpeg2_tables.h"

#include "engine/base/error.h"

#include <cmath>
#include <stdexcept>

namespace torv::video {

namespace {

// A parsed code: its bits right-aligned in `code`, their number without the sign bit, and whether
// a sign bit follows.
struct Bits {
    std::uint32_t code = 0;
    int length = 0;
    bool sign = false;
};

// Spaces only group the digits for reading and are passed over. The trailing s is recorded but not
// counted in the length, so each user decides how to place the sign.
Bits parse_code(const char* text) {
    Bits b;
    for (const char* c = text; *c; ++c) {
        if (*c == '0' || *c == '1') {
            b.code = (b.code << 1) | static_cast<std::uint32_t>(*c - '0');
            ++b.length;
        } else if (*c == 's') {
            b.sign = true;
        }
    }
    return b;
}

// Fills every index that starts with the code, so a lookup needs no knowledge of the code's
// length: in an 11-bit table, 011 takes entries 768 to 1023.
void vlc_put(VlcTable& t, std::uint32_t code, int length, int value) {
    if (length > t.width) throw std::logic_error("VLC code longer than table");
    const int shift = t.width - length;
    for (std::uint32_t i = code << shift; i < (code + 1) << shift; ++i) {
        // No code may be the start of another. A mistyped code usually lands on a filled entry and
        // is reported when the table is first built.
        if (t.entries[i].length != 0) throw std::logic_error("overlapping VLC codes");
        t.entries[i] = {static_cast<std::int16_t>(value), static_cast<std::uint8_t>(length)};
    }
}

template <std::size_t N>
VlcTable build(int width, const VlcCode (&codes)[N]) {
    return build_vlc(width, codes, N);
}

// The last two entries are not increments but markers: decode_slice adds 33 for the escape and
// reads on, and ignores the stuffing.
constexpr VlcCode kAddressIncrement[] = {
    {"1", 1}, {"011", 2}, {"010", 3}, {"0011", 4}, {"0010", 5}, {"0001 1", 6}, {"0001 0", 7},
    {"0000 111", 8}, {"0000 110", 9}, {"0000 1011", 10}, {"0000 1010", 11}, {"0000 1001", 12},
    {"0000 1000", 13}, {"0000 0111", 14}, {"0000 0110", 15}, {"0000 0101 11", 16},
    {"0000 0101 10", 17}, {"0000 0101 01", 18}, {"0000 0101 00", 19}, {"0000 0100 11", 20},
    {"0000 0100 10", 21}, {"0000 0100 011", 22}, {"0000 0100 010", 23}, {"0000 0100 001", 24},
    {"0000 0100 000", 25}, {"0000 0011 111", 26}, {"0000 0011 110", 27}, {"0000 0011 101", 28},
    {"0000 0011 100", 29}, {"0000 0011 011", 30}, {"0000 0011 010", 31}, {"0000 0011 001", 32},
    {"0000 0011 000", 33}, {"0000 0001 000", kMbEscape}, {"0000 0001 111", kMbStuffing},
};

constexpr VlcCode kMbTypeI[] = {{"1", 16}, {"01", 17}};
constexpr VlcCode kMbTypeP[] = {{"1", 10}, {"01", 8}, {"001", 2}, {"0001 1", 16},
                                {"0001 0", 11}, {"0000 1", 9}, {"0000 01", 17}};
constexpr VlcCode kMbTypeB[] = {{"10", 6}, {"11", 14}, {"010", 4}, {"011", 12},
                                {"0010", 2}, {"0011", 10}, {"0001 1", 16}, {"0001 0", 15},
                                {"0000 11", 11}, {"0000 10", 13}, {"0000 01", 17}};

// Each value is a six-bit mask with block 0 in the highest bit. The frequent patterns have the
// short codes: 60, all luma and no chroma, takes three bits.
constexpr VlcCode kCodedBlockPattern[] = {
    {"111", 60}, {"1101", 4}, {"1100", 8}, {"1011", 16}, {"1010", 32}, {"1001 1", 12},
    {"1001 0", 48}, {"1000 1", 20}, {"1000 0", 40}, {"0111 1", 28}, {"0111 0", 44},
    {"0110 1", 52}, {"0110 0", 56}, {"0101 1", 1}, {"0101 0", 61}, {"0100 1", 2},
    {"0100 0", 62}, {"0011 11", 24}, {"0011 10", 36}, {"0011 01", 3}, {"0011 00", 63},
    {"0010 111", 5}, {"0010 110", 9}, {"0010 101", 17}, {"0010 100", 33}, {"0010 011", 6},
    {"0010 010", 10}, {"0010 001", 18}, {"0010 000", 34}, {"0001 1111", 7}, {"0001 1110", 11},
    {"0001 1101", 19}, {"0001 1100", 35}, {"0001 1011", 13}, {"0001 1010", 49},
    {"0001 1001", 21}, {"0001 1000", 41}, {"0001 0111", 14}, {"0001 0110", 50},
    {"0001 0101", 22}, {"0001 0100", 42}, {"0001 0011", 15}, {"0001 0010", 51},
    {"0001 0001", 23}, {"0001 0000", 43}, {"0000 1111", 25}, {"0000 1110", 37},
    {"0000 1101", 26}, {"0000 1100", 38}, {"0000 1011", 29}, {"0000 1010", 45},
    {"0000 1001", 53}, {"0000 1000", 57}, {"0000 0111", 30}, {"0000 0110", 46},
    {"0000 0101", 54}, {"0000 0100", 58}, {"0000 0011 1", 31}, {"0000 0011 0", 47},
    {"0000 0010 1", 55}, {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39},
    {"0000 0000 1", 0},
};

// The sign bit follows the magnitude, and build_vlc expands it into two codes. Zero has no sign.
// In motion_vector the residual bits come after the whole code.
constexpr VlcCode kMotionCode[] = {
    {"1", 0}, {"01s", 1}, {"001s", 2}, {"0001s", 3}, {"0000 11s", 4}, {"0000 101s", 5},
    {"0000 100s", 6}, {"0000 011s", 7}, {"0000 0101 1s", 8}, {"0000 0101 0s", 9},
    {"0000 0100 1s", 10}, {"0000 0100 01s", 11}, {"0000 0100 00s", 12}, {"0000 0011 11s", 13},
    {"0000 0011 10s", 14}, {"0000 0011 01s", 15}, {"0000 0011 00s", 16},
};

// The value is the number of difference bits that follow the code, 0 meaning an unchanged DC. Luma
// and chroma use different codes for the same size, so taking the wrong table loses the position
// in the stream.
constexpr VlcCode kDcSizeLuma[] = {
    {"100", 0}, {"00", 1}, {"01", 2}, {"101", 3}, {"110", 4}, {"1110", 5}, {"1111 0", 6},
    {"1111 10", 7}, {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
};

constexpr VlcCode kDcSizeChroma[] = {
    {"00", 0}, {"01", 1}, {"10", 2}, {"110", 3}, {"1110", 4}, {"1111 0", 5}, {"1111 10", 6},
    {"1111 110", 7}, {"1111 1110", 8}, {"1111 1111 0", 9}, {"1111 1111 10", 10},
    {"1111 1111 11", 11},
};

// Markers for the run column. Their rows carry level 0 and no s, because neither the end of block
// nor the escape code has a sign bit after it.
constexpr int E = kDctEndOfBlock;
constexpr int X = kDctEscape;

// Table B.14 without the first-coefficient code "1s" of non-intra blocks.
constexpr DctCode kCodesZero[] = {
    {"10", E, 0}, {"11s", 0, 1}, {"011s", 1, 1}, {"0100 s", 0, 2}, {"0101 s", 2, 1},
    {"0010 1s", 0, 3}, {"0011 1s", 3, 1}, {"0011 0s", 4, 1}, {"0001 10s", 1, 2},
    {"0001 11s", 5, 1}, {"0001 01s", 6, 1}, {"0001 00s", 7, 1}, {"0000 110s", 0, 4},
    {"0000 100s", 2, 2}, {"0000 111s", 8, 1}, {"0000 101s", 9, 1}, {"0000 01", X, 0},
    {"0010 0110 s", 0, 5}, {"0010 0001 s", 0, 6}, {"0010 0101 s", 1, 3}, {"0010 0100 s", 3, 2},
    {"0010 0111 s", 10, 1}, {"0010 0011 s", 11, 1}, {"0010 0010 s", 12, 1},
    {"0010 0000 s", 13, 1}, {"0000 0010 10s", 0, 7}, {"0000 0011 00s", 1, 4},
    {"0000 0010 11s", 2, 3}, {"0000 0011 11s", 4, 2}, {"0000 0010 01s", 5, 2},
    {"0000 0011 10s", 14, 1}, {"0000 0011 01s", 15, 1}, {"0000 0010 00s", 16, 1},
    {"0000 0001 1101 s", 0, 8}, {"0000 0001 1000 s", 0, 9}, {"0000 0001 0011 s", 0, 10},
    {"0000 0001 0000 s", 0, 11}, {"0000 0001 1011 s", 1, 5}, {"0000 0001 0100 s", 2, 4},
    {"0000 0000 1101 0s", 0, 12}, {"0000 0000 1100 1s", 0, 13}, {"0000 0000 1100 0s", 0, 14},
    {"0000 0000 1011 1s", 0, 15},
};

// Table B.15's own codes.
constexpr DctCode kCodesOne[] = {
    {"0110", E, 0}, {"10s", 0, 1}, {"010s", 1, 1}, {"110s", 0, 2}, {"0010 1s", 2, 1},
    {"0111 s", 0, 3}, {"0011 1s", 3, 1}, {"0001 10s", 4, 1}, {"0011 0s", 1, 2},
    {"0001 11s", 5, 1}, {"0000 110s", 6, 1}, {"0000 100s", 7, 1}, {"1110 0s", 0, 4},
    {"0000 111s", 2, 2}, {"0000 101s", 8, 1}, {"1111 000s", 9, 1}, {"0000 01", X, 0},
    {"1110 1s", 0, 5}, {"0001 01s", 0, 6}, {"1111 001s", 1, 3}, {"0010 0110 s", 3, 2},
    {"1111 010s", 10, 1}, {"0010 0001 s", 11, 1}, {"0010 0101 s", 12, 1},
    {"0010 0100 s", 13, 1}, {"0001 00s", 0, 7}, {"0010 0111 s", 1, 4}, {"1111 1100 s", 2, 3},
    {"1111 1101 s", 4, 2}, {"0000 0010 0s", 5, 2}, {"0000 0010 1s", 14, 1},
    {"0000 0011 1s", 15, 1}, {"0000 0011 01s", 16, 1}, {"1111 011s", 0, 8},
    {"1111 100s", 0, 9}, {"0010 0011 s", 0, 10}, {"0010 0010 s", 0, 11}, {"0010 0000 s", 1, 5},
    {"0000 0011 00s", 2, 4}, {"1111 1010 s", 0, 12}, {"1111 1011 s", 0, 13},
    {"1111 1110 s", 0, 14}, {"1111 1111 s", 0, 15},
};

// The long codes both tables share.
constexpr DctCode kDctCommonLong[] = {
    {"0000 0001 1100 s", 3, 3}, {"0000 0001 0010 s", 4, 3}, {"0000 0001 1110 s", 6, 2},
    {"0000 0001 0101 s", 7, 2}, {"0000 0001 0001 s", 8, 2}, {"0000 0001 1111 s", 17, 1},
    {"0000 0001 1010 s", 18, 1}, {"0000 0001 1001 s", 19, 1}, {"0000 0001 0111 s", 20, 1},
    {"0000 0001 0110 s", 21, 1}, {"0000 0000 1011 0s", 1, 6}, {"0000 0000 1010 1s", 1, 7},
    {"0000 0000 1010 0s", 2, 5}, {"0000 0000 1001 1s", 3, 4}, {"0000 0000 1001 0s", 5, 3},
    {"0000 0000 1000 1s", 9, 2}, {"0000 0000 1000 0s", 10, 2}, {"0000 0000 1111 1s", 22, 1},
    {"0000 0000 1111 0s", 23, 1}, {"0000 0000 1110 1s", 24, 1}, {"0000 0000 1110 0s", 25, 1},
    {"0000 0000 1101 1s", 26, 1}, {"0000 0000 0111 11s", 0, 16}, {"0000 0000 0111 10s", 0, 17},
    {"0000 0000 0111 01s", 0, 18}, {"0000 0000 0111 00s", 0, 19}, {"0000 0000 0110 11s", 0, 20},
    {"0000 0000 0110 10s", 0, 21}, {"0000 0000 0110 01s", 0, 22}, {"0000 0000 0110 00s", 0, 23},
    {"0000 0000 0101 11s", 0, 24}, {"0000 0000 0101 10s", 0, 25}, {"0000 0000 0101 01s", 0, 26},
    {"0000 0000 0101 00s", 0, 27}, {"0000 0000 0100 11s", 0, 28}, {"0000 0000 0100 10s", 0, 29},
    {"0000 0000 0100 01s", 0, 30}, {"0000 0000 0100 00s", 0, 31}, {"0000 0000 0011 000s", 0, 32},
    {"0000 0000 0010 111s", 0, 33}, {"0000 0000 0010 110s", 0, 34}, {"0000 0000 0010 101s", 0, 35},
    {"0000 0000 0010 100s", 0, 36}, {"0000 0000 0010 011s", 0, 37}, {"0000 0000 0010 010s", 0, 38},
    {"0000 0000 0010 001s", 0, 39}, {"0000 0000 0010 000s", 0, 40}, {"0000 0000 0011 111s", 1, 8},
    {"0000 0000 0011 110s", 1, 9}, {"0000 0000 0011 101s", 1, 10}, {"0000 0000 0011 100s", 1, 11},
    {"0000 0000 0011 011s", 1, 12}, {"0000 0000 0011 010s", 1, 13}, {"0000 0000 0011 001s", 1, 14},
    {"0000 0000 0001 0011s", 1, 15}, {"0000 0000 0001 0010s", 1, 16},
    {"0000 0000 0001 0001s", 1, 17}, {"0000 0000 0001 0000s", 1, 18},
    {"0000 0000 0001 0100s", 6, 3}, {"0000 0000 0001 1010s", 11, 2},
    {"0000 0000 0001 1001s", 12, 2}, {"0000 0000 0001 1000s", 13, 2},
    {"0000 0000 0001 0111s", 14, 2}, {"0000 0000 0001 0110s", 15, 2},
    {"0000 0000 0001 0101s", 16, 2}, {"0000 0000 0001 1111s", 27, 1},
    {"0000 0000 0001 1110s", 28, 1}, {"0000 0000 0001 1101s", 29, 1},
    {"0000 0000 0001 1100s", 30, 1}, {"0000 0000 0001 1011s", 31, 1},
};
// Guards against a dropped or doubled row at compile time: 43 + 70 = 113 codes per table, which
// are 111 run and level pairs, the end of block and the escape. Wrong bits are left to the overlap
// check.
static_assert(std::size(kCodesZero) == 43 && std::size(kCodesOne) == 43 && std::size(kDctCommonLong) == 70);

template <std::size_t N>
DctTable build_dct(const DctCode (&codes)[N]) {
    DctTable t;
    for (const DctCode& c : codes) dct_fill(t, c);
    for (const DctCode& c : kDctCommonLong) dct_fill(t, c);
    // Must come last: the fast table is derived from the finished entries.
    dct_fill_fast(t);
    return t;
}

} // namespace

// The width must be at least the longest code, sign bit included; vlc_put throws otherwise.
// Entries that no code reaches keep length 0, which read_vlc reports as bad data.
VlcTable build_vlc(int width, const VlcCode* codes, std::size_t count) {
    VlcTable t;
    t.width = width;
    t.entries.assign(std::size_t{1} << width, VlcEntry{});
    for (std::size_t i = 0; i < count; ++i) {
        const Bits b = parse_code(codes[i].code);
        if (b.sign) {
            // A signed code becomes two codes one bit longer, 0 for plus and 1 for minus: 01s with
            // value 1 gives 010 for 1 and 011 for -1. The reader then gets the signed value in a
            // single lookup.
            vlc_put(t, b.code << 1, b.length + 1, codes[i].value);
            vlc_put(t, (b.code << 1) | 1, b.length + 1, -codes[i].value);
        } else {
            vlc_put(t, b.code, b.length, codes[i].value);
        }
    }
    return t;
}

void dct_fill(DctTable& table, const DctCode& code) {
    const Bits b = parse_code(code.code);
    // Left-aligned to 16 bits, a code below 1024 starts with six zeros. Such codes go to the
    // second half of the table, indexed by all 16 bits; the others need only their first 10. This
    // keeps 2048 entries where a flat table would need 65536.
    const std::uint32_t aligned = b.code << (16 - b.length);
    std::uint32_t first, last;
    if (aligned < 1024) {
        // For example 0000 0001 1100 has 12 bits and aligns to 448, so it fills entries 1472 to
        // 1487.
        first = 1024 + aligned;
        last = 1024 + ((b.code + 1) << (16 - b.length));
    } else {
        if (b.length > 10) throw std::logic_error("DCT code too long for the short table");
        // For example 11 fills entries 768 to 1023 of the first half.
        first = b.code << (10 - b.length);
        last = (b.code + 1) << (10 - b.length);
    }
    for (std::uint32_t i = first; i < last; ++i) {
        if (table.entries[i].length != 0) throw std::logic_error("overlapping DCT codes");
        // The length leaves out the sign bit; coefficient() reads that bit itself after skipping
        // the code.
        table.entries[i] = {static_cast<std::uint8_t>(code.run), static_cast<std::uint8_t>(code.level),
                            static_cast<std::uint8_t>(b.length)};
    }
}

// Precomputes the answer for each possible value of the next kDctFastBits bits, with the sign
// already applied. Whatever does not fit completely keeps length 0, which sends coefficient() to
// the full table.
void dct_fill_fast(DctTable& table) {
    constexpr int kBits = kDctFastBits;
    for (std::uint32_t x = 0; x < (1u << kBits); ++x) {
        // The bits below are filled with zeros. That cannot produce a false match, since a code
        // that reaches into them is longer than kBits and is turned away below.
        const std::uint32_t bits = x << (16 - kBits);
        const DctEntry& e = (bits >> 10) != 0 ? table.entries[bits >> 6] : table.entries[1024 + bits];
        DctFast& f = table.fast[x];
        f = {};
        // An escape needs 18 more bits for its run and level, so it is left to the slow path even
        // though its own code is short.
        if (e.length == 0 || e.run == kDctEscape) continue;
        if (e.run == kDctEndOfBlock) {
            if (e.length <= kBits) f = {0, static_cast<std::uint8_t>(kDctEndOfBlock), e.length};
            continue;
        }
        // The sign bit has to be within the peeked bits as well, hence the + 1.
        if (e.length + 1 > kBits) continue;
        // The sign is the bit just after the code, counted from the top of the kBits-wide index.
        const bool negative = ((x >> (kBits - 1 - e.length)) & 1) != 0;
        f = {static_cast<std::int16_t>(negative ? -e.level : e.level), e.run, static_cast<std::uint8_t>(e.length + 1)};
    }
}

// The accessors share one pattern: a function-local static is built on the first call, which C++
// makes safe between threads, and is only read after that. The width passed to build is the
// longest code of the table with its sign bit.
const VlcTable& vlc_mb_address_increment() {
    static const VlcTable t = build(11, kAddressIncrement);
    return t;
}
const VlcTable& vlc_mb_type_i() {
    static const VlcTable t = build(2, kMbTypeI);
    return t;
}
const VlcTable& vlc_mb_type_p() {
    static const VlcTable t = build(6, kMbTypeP);
    return t;
}
const VlcTable& vlc_mb_type_b() {
    static const VlcTable t = build(6, kMbTypeB);
    return t;
}
const VlcTable& vlc_coded_block_pattern() {
    static const VlcTable t = build(9, kCodedBlockPattern);
    return t;
}
const VlcTable& vlc_motion_code() {
    static const VlcTable t = build(11, kMotionCode);
    return t;
}
const VlcTable& vlc_dc_size_luma() {
    static const VlcTable t = build(9, kDcSizeLuma);
    return t;
}
const VlcTable& vlc_dc_size_chroma() {
    static const VlcTable t = build(10, kDcSizeChroma);
    return t;
}
// Used for non-intra blocks, and for intra blocks unless intra_vlc_format selects the other table.
const DctTable& dct_table_zero() {
    static const DctTable t = build_dct(kCodesZero);
    return t;
}
const DctTable& dct_table_one() {
    static const DctTable t = build_dct(kCodesOne);
    return t;
}

// Maps the position in the stream to the raster index, row * 8 + column: position 2 is 8, the
// first coefficient of the second row. Each index must appear once, or coefficients would
// overwrite each other.
const std::array<std::uint8_t, 64> kZigzagScan = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Runs down the columns first (0, 8, 16, 24), so vertical detail, which is strong in interlaced
// pictures, comes early.
const std::array<std::uint8_t, 64> kAlternateScan = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
    41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
    51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
    53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// Fine steps for small codes and coarse ones for large: code 8 is 8, code 31 is 112. Entry 0 only
// fills the place, as read_quantiser refuses code 0.
const std::array<std::uint8_t, 32> kNonLinearQuantScale = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// In raster order, because weights() looks entries up through the scan. The first entry has no
// effect on intra blocks, whose DC is scaled separately.
const std::array<std::uint8_t, 64> kDefaultIntraMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Sixteen entries cover any four-bit rate code; 0.0 marks those without a known rate. Entry 4 is
// about 29.97 frames per second.
const std::array<double, 16> kFrameRates = {
    0.0, 24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0, 50.0, 60000.0 / 1001.0, 60.0,
    0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

// Peeks the full table width but consumes only the matched length: a code of one bit in an 11-bit
// table advances by one. It does not test for the end of the data, so callers compare the position
// with the size afterwards.
int read_vlc(BitReader& reader, const VlcTable& table) {
    const VlcEntry& e = table.entries[reader.peek(table.width)];
    if (e.length == 0) throw FormatError("MPEG-2: invalid VLC");
    reader.skip(e.length);
    return e.value;
}

} // namespace torv::video
