/*
 * Turns the bits of one slice into pixels of the current frame store. decode_slice walks the
 * macroblocks of a row; macroblock reads each header, has predict fetch blocks from the reference
 * stores and adds the residual, while intra macroblocks overwrite the store. Coded blocks share
 * `block`: coefficients are dequantised into it, idct_8x8 transforms it and put_block writes it
 * out. DC and motion predictors and the quantiser scale carry over between macroblocks, so these
 * must be decoded in stream order. Bad data throws FormatError and leaves the pixels already
 * written. ipu_picture drives the same intra path without slices.
 */
#include "engine/base/error.h"
#include "engine/video/idct.h"
#include "engine/video/mpeg2_impl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torv::video {

namespace {

using McFn = void (*)(const std::uint8_t* src, std::uint8_t* dst, int stride);

#if defined(__SSE2__)
// The 8-sample variant loads exactly 8 bytes and zeroes the upper half; a 16-byte load there could
// read past the end of a chroma plane.
template <int Size>
inline __m128i load_row(const std::uint8_t* p) {
    if constexpr (Size == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    else return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The 8-sample variant must store only the low half, or it would overwrite the block to the right.
template <int Size>
inline void store_row(std::uint8_t* p, __m128i v) {
    if constexpr (Size == 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// (a + b + c + d + 2) >> 2 per byte, in 16-bit lanes.
inline __m128i average4(__m128i a, __m128i b, __m128i c, __m128i d) {
    // Four samples plus rounding reach 4 * 255 + 2 = 1022, too much for a byte. Nested
    // _mm_avg_epu8 calls would round twice: 0, 0, 0, 1 must give 0, but they give 1.
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2), _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
}
#endif

// A block of Size x Size samples; source and destination share the stride. Byte averages
// (_mm_avg_epu8) round up like (a + b + 1) >> 1.
template <int HalfX, int HalfY, bool Average, int Size>
void mc_block(const std::uint8_t* src, std::uint8_t* dst, int stride) {
#if defined(__SSE2__)
    for (int r = 0; r < Size; ++r) {
        const std::uint8_t* s = src + r * stride;
        std::uint8_t* d = dst + r * stride;
        __m128i v;
        if constexpr (HalfX && HalfY)
            v = average4(load_row<Size>(s), load_row<Size>(s + 1), load_row<Size>(s + stride),
                         load_row<Size>(s + stride + 1));
        else if constexpr (HalfX) v = _mm_avg_epu8(load_row<Size>(s), load_row<Size>(s + 1));
        else if constexpr (HalfY) v = _mm_avg_epu8(load_row<Size>(s), load_row<Size>(s + stride));
        else v = load_row<Size>(s);
        // The average with the first prediction rounds up again after the half-sample step:
        // samples 1 and 2 give 2, and with 3 in the destination (3 + 2 + 1) >> 1 = 3.
        if constexpr (Average) v = _mm_avg_epu8(load_row<Size>(d), v);
        store_row<Size>(d, v);
    }
#else
    for (int r = 0; r < Size; ++r) {
        const std::uint8_t* s = src + r * stride;
        std::uint8_t* d = dst + r * stride;
        std::uint8_t row[Size];
        for (int c = 0; c < Size; ++c) {
            int v;
            if constexpr (HalfX && HalfY) v = (s[c] + s[c + 1] + s[c + stride] + s[c + stride + 1] + 2) >> 2;
            else if constexpr (HalfX) v = (s[c] + s[c + 1] + 1) >> 1;
            else if constexpr (HalfY) v = (s[c] + s[c + stride] + 1) >> 1;
            else v = s[c];
            if constexpr (Average) v = (d[c] + v + 1) >> 1;
            row[c] = static_cast<std::uint8_t>(v);
        }
        std::memcpy(d, row, Size);
    }
#endif
}

// The order is the index: entry 5 = 1 + 4 is half x with averaging. A moved entry would still
// compile but select the wrong filter.
template <int Size>
constexpr McFn kMcOf[8] = {
    mc_block<0, 0, false, Size>, mc_block<1, 0, false, Size>, mc_block<0, 1, false, Size>,
    mc_block<1, 1, false, Size>, mc_block<0, 0, true, Size>,  mc_block<1, 0, true, Size>,
    mc_block<0, 1, true, Size>,  mc_block<1, 1, true, Size>,
};
// Indexed by half_x + 2 half_y + 4 average; luma blocks of 16, chroma of 8.
constexpr const McFn* kMc[2] = {kMcOf<16>, kMcOf<8>};

// Source position and half-pel flag of one axis; the whole block (and its half-pel
// neighbour) stays inside the plane. A plane no larger than the block drops the half step.
inline void source_axis(int base, int vector, int block, int plane, int& pos, int& half) {
    // Vectors count half samples. The low bit and the arithmetic shift below agree for negative
    // values too: -3 gives half 1 and -2 whole samples, that is -1.5.
    half = vector & 1;
    // A half step reads one sample more, so the last start moves back by one: plane 32, block 16
    // and half 1 give 15, which reads samples 15 to 31.
    int limit = plane - block - half;
    if (limit < 0) {
        half = 0;
        limit = plane - block;
    }
    // Vectors from the stream may point anywhere; the clamp is what keeps the reads of mc_block
    // inside the plane.
    pos = std::clamp(base + (vector >> 1), 0, limit);
}

// Eight aligned stores, written out: the compiler turns a memset of the block, or a loop of
// stores, into a slow string store.
inline void clear_block(std::int16_t block[64]) {
#if defined(__SSE2__)
    // These stores need a 16-byte aligned address, which the alignas(16) on Impl::block provides.
    auto* p = reinterpret_cast<__m128i*>(block);
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(p + 0, zero);
    _mm_store_si128(p + 1, zero);
    _mm_store_si128(p + 2, zero);
    _mm_store_si128(p + 3, zero);
    _mm_store_si128(p + 4, zero);
    _mm_store_si128(p + 5, zero);
    _mm_store_si128(p + 6, zero);
    _mm_store_si128(p + 7, zero);
#else
    std::memset(block, 0, 64 * sizeof(std::int16_t));
#endif
}

inline std::uint8_t clamp_pixel(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline std::int16_t saturate_coefficient(int v) { return static_cast<std::int16_t>(std::min(std::max(v, -2048), 2047)); }

// A dequantised value held to the coefficient range; the test is one rarely taken branch.
inline int saturated(int v) {
    // One unsigned comparison tests both ends: -2048 maps to 0 and 2047 to 4095, while anything
    // lower wraps to a huge value.
    return static_cast<unsigned>(v + 2048) > 4095u ? saturate_coefficient(v) : v;
}

// Compared inline: the check runs for every block, and a call to memcmp costs more than it.
inline bool same_matrix(const std::array<std::uint8_t, 64>& a, const std::array<std::uint8_t, 64>& b) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < 64; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        differ |= x ^ y;
    }
    return differ == 0;
}

} // namespace

void Mpeg2Decoder::Impl::reset_dc() {
    // Half of the DC range at the current precision. intra_block scales it by 1 << (3 -
    // intra_dc_precision), so each precision starts from 1024: 128 * 8 at precision 0, 1024 * 1 at
    // precision 3.
    const int v = 1 << (7 + intra_dc_precision);
    dc_pred[0] = dc_pred[1] = dc_pred[2] = v;
}

// The factor is not part of the cache key, so a cache must always be used with the same factor: 2
// for intra_weights, 1 for non_intra_weights. The result is in scan order and is indexed by the
// scan position, not the raster position.
const int* Mpeg2Decoder::Impl::weights(Weights& cache, const std::array<std::uint8_t, 64>& matrix, int factor) {
    if (cache.scale != quantiser_scale || cache.alternate != alternate_scan || !same_matrix(cache.matrix, matrix)) {
        const auto& scan = alternate_scan ? kAlternateScan : kZigzagScan;
        for (std::size_t i = 0; i < 64; ++i) cache.w[i] = matrix[scan[i]] * quantiser_scale * factor;
        cache.scale = quantiser_scale;
        cache.alternate = alternate_scan;
        cache.matrix = matrix;
    }
    return cache.w.data();
}

void Mpeg2Decoder::Impl::read_quantiser(BitReader& r) {
    const int code = static_cast<int>(r.read(5));
    if (code == 0) throw FormatError("MPEG-2: zero quantiser_scale_code");
    // Code 10 means 20 on the linear scale and 12 on the non-linear one. The value holds until the
    // next code, across macroblocks.
    quantiser_scale = q_scale_type ? kNonLinearQuantScale[static_cast<std::size_t>(code)] : 2 * code;
}

void Mpeg2Decoder::Impl::decode_slice(int slice_code, const std::uint8_t* data, std::size_t size) {
    // The reader may touch kPayloadMargin bytes after the payload, so the caller must provide
    // them; the bit count still marks the true end.
    BitReader r(data, size + kPayloadMargin, static_cast<std::uint64_t>(size) * 8);
    int row = slice_code - 1;
    // Tall pictures have more rows than slice codes can number, so three more bits extend the row:
    // slice code 5 with extension 1 is row 4 + 128 = 132. They precede the quantiser code and must
    // be read first.
    if (height > 2800) row += static_cast<int>(r.read(3)) << 7;
    if (row >= mb_rows) throw FormatError("MPEG-2: slice below picture");
    read_quantiser(r);
    while (r.bit()) r.skip(8);
    // No prediction crosses a slice start, which is why a damaged slice does not spoil the next
    // one's predictors.
    reset_dc();
    std::memset(pmv, 0, sizeof pmv);
    prev_type = 0;

    const VlcTable& increments = vlc_mb_address_increment();
    int prev = -1;
    bool first = true;
    for (;;) {
        int inc = 0;
        for (;;) {
            const int v = read_vlc(r, increments);
            // Escapes add up: one escape followed by code 5 is an increment of 38. Stuffing adds
            // nothing.
            if (v == kMbEscape) inc += 33;
            else if (v != kMbStuffing) {
                inc += v;
                break;
            }
            if (r.position() >= r.size_bits()) throw FormatError("MPEG-2: slice overrun");
        }
        int column;
        if (first) {
            // The first increment only places the slice in its row: 3 starts at column 2, and
            // columns 0 and 1 are left untouched rather than treated as skipped.
            column = inc - 1;
        } else {
            // With prev 2 and increment 3, columns 3 and 4 are skipped and 5 is decoded. The limit
            // keeps an oversized increment from predicting outside the row before the check below
            // rejects it.
            const int skip_end = std::min(prev + inc, mb_columns);
            for (int c = prev + 1; c < skip_end; ++c) skipped_macroblock(c, row);
            column = prev + inc;
        }
        if (column >= mb_columns) throw FormatError("MPEG-2: macroblock past row end");
        macroblock(r, column, row);
        if (r.position() > r.size_bits()) throw FormatError("MPEG-2: slice overrun");
        // No address increment code starts with 23 zero bits, so they can only mean the end of the
        // slice.
        if (r.position() == r.size_bits() || r.peek(23) == 0) break;
        prev = column;
        first = false;
    }
}

void Mpeg2Decoder::Impl::skipped_macroblock(int column, int row) {
    reset_dc();
    if (picture_coding_type == kPictureB) {
        // A skipped B macroblock repeats the direction and vectors of the one before it. prev_type
        // and prev_v stay as they are, so a run of skips repeats the same prediction.
        const int type = prev_type & (kMbForward | kMbBackward);
        if (type == 0) throw FormatError("MPEG-2: skipped B macroblock after intra");
        predict(column, row, type, prev_v);
    } else if (picture_coding_type == kPictureP) {
        // In a P picture a skip is a plain copy from the same place in the reference, and the next
        // coded vector is predicted from zero.
        std::memset(pmv, 0, sizeof pmv);
        const int zero[4] = {0, 0, 0, 0};
        predict(column, row, kMbForward, zero);
    } else {
        throw FormatError("MPEG-2: skipped macroblock in I picture");
    }
}

void Mpeg2Decoder::Impl::macroblock(BitReader& r, int column, int row) {
    const VlcTable& types = picture_coding_type == kPictureI   ? vlc_mb_type_i()
                            : picture_coding_type == kPictureP ? vlc_mb_type_p()
                                                               : vlc_mb_type_b();
    int type = read_vlc(r, types);
    int motion_type = 2;
    // The header fields are read in stream order: motion type, DCT type, quantiser, vectors, block
    // pattern. Without the two optional fields, frame prediction (2) and frame DCT apply.
    if ((type & (kMbForward | kMbBackward)) && !frame_pred_frame_dct) motion_type = static_cast<int>(r.read(2));
    bool field_dct = false;
    if ((type & (kMbIntra | kMbPattern)) && !frame_pred_frame_dct) field_dct = r.bit() != 0;
    if (type & kMbQuant) read_quantiser(r);

    if (type & kMbIntra) {
        // Concealment vectors are not used to predict pixels, but they must be parsed to reach the
        // blocks and to update pmv. The skipped bit is the marker after them.
        if (concealment_motion_vectors) {
            int v[2];
            motion_vector(r, 0, v);
            r.skip(1);
        } else {
            std::memset(pmv, 0, sizeof pmv);
        }
        intra_blocks(r, column, row, field_dct);
        prev_type = kMbIntra;
        return;
    }

    reset_dc();
    if (motion_type != 2) throw FormatError("MPEG-2: field/dual-prime prediction not supported");
    int v[4] = {0, 0, 0, 0};
    if (type & kMbForward) motion_vector(r, 0, v);
    if (type & kMbBackward) motion_vector(r, 1, v + 2);
    // A P macroblock without a vector still needs a prediction under its residual, so it becomes a
    // forward one with vector zero.
    if (picture_coding_type == kPictureP && !(type & kMbForward)) {
        std::memset(pmv, 0, sizeof pmv);
        type |= kMbForward;
    }
    // The prediction must be in the store before the residual blocks are added onto it.
    predict(column, row, type, v);
    prev_type = type;
    std::memcpy(prev_v, v, sizeof prev_v);
    if (type & kMbPattern) {
        const int cbp = read_vlc(r, vlc_coded_block_pattern());
        for (int k = 0; k < 6; ++k) {
            // The highest of the six bits is block 0: pattern 60 (111100) codes the four luma
            // blocks and no chroma.
            if (!(cbp & (0x20 >> k))) continue;
            nonintra_block(r);
            idct_8x8(block);
            put_block(k, column, row, field_dct, true);
        }
    }
}

void Mpeg2Decoder::Impl::intra_blocks(BitReader& r, int column, int row, bool field_dct) {
    for (int k = 0; k < 6; ++k) {
        // Blocks 0 to 3 share the luma DC predictor; block 4 uses predictor 1 and block 5
        // predictor 2.
        intra_block(r, k < 4 ? 0 : k - 3);
        idct_8x8(block);
        put_block(k, column, row, field_dct, false);
    }
}

__attribute__((always_inline)) inline bool Mpeg2Decoder::Impl::coefficient(BitWindow& r, const DctTable& table, int& run, int& level) {
    r.top_up(); // an escape, the longest code, takes 24 bits
    // Fast entries count the sign bit in their length and have it applied to the level; length 0
    // sends the code to the full table.
    const DctFast& f = table.fast[r.peek(kDctFastBits)];
    if (f.length != 0) {
        r.skip(f.length);
        if (f.run == kDctEndOfBlock) return false;
        run = f.run;
        level = f.level;
        return true;
    }
    const std::uint32_t bits = r.peek(16);
    // The layout is the one dct_fill writes: codes with a one among their first six bits are
    // looked up by 10 bits, the rest by all 16 from entry 1024 on.
    const DctEntry& e = (bits >> 10) != 0 ? table.entries[bits >> 6] : table.entries[1024 + bits];
    if (e.length == 0) throw FormatError("MPEG-2: invalid DCT code");
    if (e.run == kDctEndOfBlock) {
        r.skip(e.length);
        return false;
    }
    if (e.run == kDctEscape) {
        r.skip(6);
        run = static_cast<int>(r.read(6));
        const int l = static_cast<int>(r.read(12));
        // The level is 12-bit two's complement, so 4095 is -1. Both 0 and 2048 are forbidden
        // values, and this mask catches the two.
        if ((l & 0x7FF) == 0) throw FormatError("MPEG-2: invalid escape level");
        level = l >= 2048 ? l - 4096 : l;
        return true;
    }
    r.skip(e.length);
    level = r.read(1) ? -e.level : e.level;
    run = e.run;
    return true;
}

void Mpeg2Decoder::Impl::intra_block(BitReader& r, int component) {
    clear_block(block);
    const int size = read_vlc(r, component == 0 ? vlc_dc_size_luma() : vlc_dc_size_chroma());
    int diff = 0;
    if (size > 0) {
        const int v = static_cast<int>(r.read(size));
        // A leading zero bit marks a negative difference: with size 3, bits 101 give 5 and bits
        // 010 give 2 + 1 - 8 = -5.
        diff = v < (1 << (size - 1)) ? v + 1 - (1 << size) : v;
    }
    dc_pred[component] += diff;
    // A valid stream's DC lies in 0..2047; hostile predictors are held to the coefficient
    // range so that the transform's arithmetic stays bounded.
    const long long dc = static_cast<long long>(dc_pred[component]) * (1 << (3 - intra_dc_precision));
    block[0] = saturate_coefficient(static_cast<int>(std::clamp(dc, -2048LL, 2047LL)));
    int sum = block[0];

    const DctTable& table = intra_vlc_format ? dct_table_one() : dct_table_zero();
    const auto& scan = alternate_scan ? kAlternateScan : kZigzagScan;
    const int* w = weights(intra_weights, intra_matrix, 2);
    int i = 1, run = 0, level = 0;
    // The window reads ahead of r; commit() must hand the position back before r is used again.
    BitWindow window(r);
    while (coefficient(window, table, run, level)) {
        i += run;
        // Tested before scan and w are indexed, since runs from the stream can pass the end of the
        // block.
        if (i > 63) throw FormatError("MPEG-2: coefficient index overflow");
        const int p = scan[static_cast<std::size_t>(i)];
        // The factor 2 is already in w: level 3 with matrix 16 and scale 8 gives 3 * 256 / 32 =
        // 24. The division truncates toward zero.
        const int value = saturated(level * w[i] / 32);
        block[p] = static_cast<std::int16_t>(value);
        sum += value;
        ++i;
    }
    window.commit();
    // MPEG-2 mismatch control: the coefficient sum must be odd, so an even one flips the lowest
    // bit of the last coefficient. The sum has to use the saturated values.
    if ((sum & 1) == 0) block[63] ^= 1;
}

void Mpeg2Decoder::Impl::nonintra_block(BitReader& r) {
    clear_block(block);
    const DctTable& table = dct_table_zero();
    const auto& scan = alternate_scan ? kAlternateScan : kZigzagScan;
    const int* w = weights(non_intra_weights, non_intra_matrix, 1);
    int run = 0, level = 0;
    bool more;
    BitWindow window(r);
    // The first coefficient cannot be an end of block, so here a leading 1 is the short code for
    // level 1 or -1. Later in the block the same bits mean something else.
    if (window.peek(1) == 1) {
        window.skip(1);
        level = window.read(1) ? -1 : 1;
        run = 0;
        more = true;
    } else {
        more = coefficient(window, table, run, level);
    }
    int i = 0, sum = 0;
    while (more) {
        i += run;
        if (i >= 64) throw FormatError("MPEG-2: coefficient index overflow");
        const int p = scan[static_cast<std::size_t>(i)];
        const int sign = level > 0 ? 1 : -1;
        // Half a step is added away from zero: level 1 with matrix 16 and scale 8 gives 3 * 128 /
        // 32 = 12, level -1 gives -12.
        const int value = saturated((2 * level + sign) * w[i] / 32);
        block[p] = static_cast<std::int16_t>(value);
        sum += value;
        ++i;
        more = coefficient(window, table, run, level);
    }
    window.commit();
    if ((sum & 1) == 0) block[63] ^= 1;
}

void Mpeg2Decoder::Impl::motion_vector(BitReader& r, int s, int out[2]) {
    for (int t = 0; t < 2; ++t) {
        const int code = read_vlc(r, vlc_motion_code());
        const int f = f_code[s][t];
        if (f < 1 || f > 9) throw FormatError("MPEG-2: bad f_code");
        const int r_size = f - 1;
        int delta = 0;
        if (code != 0) {
            const int residual = r_size > 0 ? static_cast<int>(r.read(r_size)) : 0;
            // With f_code 3 there are two residual bits: code 2 and residual 3 give (1 << 2) + 3 +
            // 1 = 8.
            delta = ((std::abs(code) - 1) << r_size) + residual + 1;
            if (code < 0) delta = -delta;
        }
        int x = pmv[s][t] + delta;
        const int high = 16 << r_size, range = 32 << r_size;
        // Vectors wrap around: at f_code 3, 60 + 8 = 68 becomes -60. A delta is at most `high` in
        // size, so one correction is enough.
        if (x < -high) x += range;
        else if (x >= high) x -= range;
        pmv[s][t] = out[t] = x;
    }
}

void Mpeg2Decoder::Impl::predict(int column, int row, int type, const int v[4]) {
    if (!(type & (kMbForward | kMbBackward))) return;
    // P pictures predict from the newest reference. B pictures go forward from the older one, or
    // from the newest while there is no older.
    const int forward_ref = (picture_coding_type == kPictureP || older < 0) ? latest : older;
    const int backward_ref = latest;
    if (forward_ref < 0 || backward_ref < 0 || current < 0) throw FormatError("MPEG-2: missing reference");
    FrameStore& dst = stores[static_cast<std::size_t>(current)];
    const int W = dst.width, H = dst.height, CW = W / 2, CH = H / 2;
    const bool both = (type & kMbForward) && (type & kMbBackward);

    for (int dir = 0; dir < 2; ++dir) {
        if (!(type & (dir == 0 ? kMbForward : kMbBackward))) continue;
        const FrameStore& src = stores[static_cast<std::size_t>(dir == 0 ? forward_ref : backward_ref)];
        const int x = v[2 * dir], y = v[2 * dir + 1];
        // The backward pass averages onto what the forward pass has just written, so the order of
        // the loop matters; a lone backward prediction overwrites.
        const int average = (dir == 1 && both) ? 4 : 0;
        int sx, sy, hx, hy;
        source_axis(16 * column, x, 16, W, sx, hx);
        source_axis(16 * row, y, 16, H, sy, hy);
        kMc[0][hx + 2 * hy + average](src.y.data() + sy * W + sx, dst.y.data() + 16 * row * W + 16 * column, W);
        // Chroma vectors are halved toward zero, unlike the shift in source_axis: -3 becomes -1,
        // half a chroma sample to the left.
        const int cx = x / 2, cy = y / 2;
        source_axis(8 * column, cx, 8, CW, sx, hx);
        source_axis(8 * row, cy, 8, CH, sy, hy);
        const int src_off = sy * CW + sx, dst_off = 8 * row * CW + 8 * column;
        kMc[1][hx + 2 * hy + average](src.cb.data() + src_off, dst.cb.data() + dst_off, CW);
        kMc[1][hx + 2 * hy + average](src.cr.data() + src_off, dst.cr.data() + dst_off, CW);
    }
}

void Mpeg2Decoder::Impl::put_block(int k, int column, int row, bool field_dct, bool add) {
    FrameStore& s = stores[static_cast<std::size_t>(current)];
    std::uint8_t* dst;
    int stride;
    if (k < 4) {
        const int W = s.width;
        if (field_dct) {
            dst = s.y.data() + (16 * row + (k >> 1)) * W + 16 * column + 8 * (k & 1);
            stride = 2 * W;
        } else {
            dst = s.y.data() + (16 * row + 8 * (k >> 1)) * W + 16 * column + 8 * (k & 1);
            stride = W;
        }
    } else {
        stride = s.width / 2;
        dst = (k == 4 ? s.cb : s.cr).data() + 8 * row * stride + 8 * column;
    }
    for (int r = 0; r < 8; ++r) {
        std::uint8_t* d = dst + r * stride;
        const std::int16_t* b = block + 8 * r;
#if defined(__SSE2__)
        // Saturating adds of samples 0..255 to 16-bit values clamp exactly like the wide sum.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        if (add) v = _mm_adds_epi16(v, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), _mm_setzero_si128()));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
#else
        std::uint8_t row[8];
        for (int c = 0; c < 8; ++c) row[c] = clamp_pixel((add ? d[c] : 0) + b[c]);
        std::memcpy(d, row, 8);
#endif
    }
}

void Mpeg2Decoder::Impl::ipu_picture(const std::uint8_t* data, std::size_t size, int w, int h) {
    if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide) throw FormatError("IPU: bad size");
    const int flags = data[0];
    if (flags & 0x80) throw FormatError("IPU: MPEG-1 style blocks are not supported");
    set_size(w, h, true);
    // The still picture takes over the stores and the sequence state, so earlier references must
    // not be used again.
    older = latest = -1;
    intra_matrix = kDefaultIntraMatrix;
    make_current(0);
    stores[0].pts = 0;
    intra_dc_precision = flags & 3;
    q_scale_type = (flags & 0x40) != 0;
    intra_vlc_format = (flags & 0x20) != 0;
    alternate_scan = (flags & 0x10) != 0;
    // Needs intra_dc_precision set first. It runs once here, so DC prediction continues across
    // macroblock rows.
    reset_dc();
    quantiser_scale = 1;

    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    BitReader r(data, size + kPayloadMargin, bits);
    r.seek(8);
    for (int row = 0; row < mb_rows; ++row) {
        for (int column = 0; column < mb_columns; ++column) {
            // Every macroblock but the first is preceded by an increment of one, coded as a single
            // 1 bit.
            if ((row | column) != 0 && r.bit() == 0) throw FormatError("IPU: bad macroblock address increment");
            bool quant = false;
            if (r.bit() == 0) {
                if (r.bit() == 0) throw FormatError("IPU: bad macroblock type");
                quant = true;
            }
            const bool field_dct = (flags & 4) ? r.bit() != 0 : false;
            if (quant) read_quantiser(r);
            intra_blocks(r, column, row, field_dct);
            if (r.position() > bits) throw FormatError("IPU: picture data truncated");
        }
    }
    // Reached only when all macroblocks decoded; a throw above emits no frame.
    emit(0);
}

} // namespace torv::video
