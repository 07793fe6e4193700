/*
 * Decodes Huffman-coded sequential JPEG files with 8-bit samples into RGBA pixels, holding one row
 * of MCUs at a time. decode_jpeg builds a Decoder whose run walks the segments; tables, frame,
 * restart interval and colour hints gather in its members, so they have to come before the scan
 * segment that uses them. The scan pulls codes through BitReader, idct turns each block into
 * samples in its component's strip, and convert colours the strips into the picture before the
 * next MCU row overwrites them. Bad input that is noticed throws through fail, while entropy data
 * that ends early reads as zero bits.
 */
#include "game/menu/jpeg.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelv::menu {
namespace {

// Throws rather than returns, so callers need no error path of their own; decode_jpeg empties the
// picture while the exception passes through.
[[noreturn]] void fail(const char* message) { throw torv::FormatError(std::string("JPEG: ") + message); }

// Zigzag position to natural (row-major) position.
constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The scaled transform's factors: 1 for u = 0, cos(u x pi / 16) x sqrt(2) otherwise.
constexpr std::array<double, 8> kScale = {1.0,         1.387039845, 1.306562965, 1.175875602,
                                          1.0,         0.785694958, 0.541196100, 0.275899379};

using Vec4 = float __attribute__((vector_size(16)));

// Huffman codes of up to kLookBits bits resolve in one lookup of the next kLookBits bits.
constexpr int kLookBits = 10;

// Turns the value bits that follow a code into a signed number. A leading 0 bit means negative:
// with size 3, the bits 101 give 5, and 010 give 2 - 8 + 1 = -5. Size 0 has no bits and means 0;
// it returns early because the shift by size - 1 would be negative.
std::int32_t extend(std::uint32_t value, int size) {
    if (size == 0) return 0;
    if (value < (1u << (size - 1))) return static_cast<std::int32_t>(value) - (1 << size) + 1;
    return static_cast<std::int32_t>(value);
}

// A canonical Huffman table: codes of one length are consecutive numbers, so a limit and an offset
// per length are enough to find a symbol. Short codes go through `fast`, longer ones through
// decode_long.
struct Huffman {
    // By the next kLookBits bits: the code's length (0 when longer), its symbol and, when
    // the symbol's value bits (its low four bits count them) fit in the same bits, the
    // value extended and kWhole set in the length.
    struct Fast {
        std::int16_t value = 0;
        std::uint8_t symbol = 0;
        std::uint8_t length = 0;
    };
    // Lies above the length bits: a stored length is at most kLookBits, so `length & 31` gives it
    // back without the flag.
    static constexpr std::uint8_t kWhole = 0x80;
    std::array<Fast, 1 << kLookBits> fast{};
    // One past the last code of each length. Index 0 is unused, as codes have 1 to 16 bits.
    std::array<std::int32_t, 17> limit{};
    // Added to a code of that length, gives its place in `symbols`. With one code of length 2 and
    // two of length 3, the codes are 00, 010 and 011; offset[3] is 1 - 2 = -1, so code 3 finds
    // symbol 2.
    std::array<std::int32_t, 17> offset{};
    std::array<std::uint8_t, 256> symbols{};
    std::int32_t count = 0;
    // Stays false until a segment fills the table; the scan refuses components that refer to such
    // a table.
    bool defined = false;
};

// One colour plane. The frame header sets the identifier, sampling factors and quantisation index,
// the scan header the Huffman indices, and scan() sizes the strip and builds `scaled`.
struct Component {
    std::uint8_t id = 0;
    int h = 1, v = 1;
    int quant = 0;
    int dc = 0, ac = 0;
    // The running DC value: blocks store the difference from the component's previous block. It
    // goes back to 0 at each restart.
    std::int32_t predictor = 0;
    // The samples of one row of MCUs.
    std::vector<std::uint8_t> strip;
    // Bytes from one sample row of the strip to the next: whole MCUs, so it may be wider than the
    // component's share of the picture.
    std::size_t stride = 0;
    // The quantisation table times the transform's scale factors, in natural order.
    alignas(16) std::array<float, 64> scaled{};
};

// Bits most significant first; markers and the end of the file read as zero bytes.
class BitReader {
public:
    // `pos` is the first byte of entropy data, just past the scan header. The reader keeps a view,
    // so the file's bytes have to outlive it.
    BitReader(std::span<const std::uint8_t> data, std::size_t pos) : data_(data), pos_(pos) {}

    // At least 32 bits in the buffer afterwards.
    void ensure() {
        // A refill leaves 57 to 64 bits. That covers the longest code of 16 bits together with the
        // 15 value bits a symbol can ask for, so one ensure() serves a whole code.
        if (count_ < 32) refill();
    }
    // After ensure(), n from 1 to 32.
    std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(buffer_ >> (count_ - n)) & ((1u << n) - 1); }
    // Does not check that n bits are there; callers skip what they have just peeked at after
    // ensure().
    void skip(int n) { count_ -= n; }
    std::uint32_t bits(int n) {
        if (n == 0) return 0;
        ensure();
        count_ -= n;
        return static_cast<std::uint32_t>(buffer_ >> count_) & ((1u << n) - 1);
    }

    // Moves past the next restart marker and empties the buffer.
    void restart() {
        // Bits left over before a restart marker are padding, and the data after the marker starts
        // on a byte boundary, so nothing in the buffer may carry over.
        buffer_ = 0;
        count_ = 0;
        const std::size_t size = data_.size();
        // Reading does not move past a marker, so the search from `pos_` cannot miss one that was
        // already reached. Data left unread before the marker is stepped over.
        std::size_t i = pos_;
        while (i + 1 < size && !(data_[i] == 0xFF && data_[i + 1] >= 0xD0 && data_[i + 1] <= 0xD7)) ++i;
        // Without a further marker the position goes to the end, and the rest of the picture
        // decodes from zero bits.
        pos_ = i + 1 < size ? i + 2 : size;
    }

private:
    void refill() {
        // Whole bytes at once while none of them is FF.
        if (pos_ <= data_.size() && data_.size() - pos_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data_.data() + pos_, 8);
            // A byte is FF when its complement is zero.
            const std::uint64_t inverted = ~word;
            // Tests all eight bytes at once: subtracting 1 from a zero byte borrows into its top
            // bit. An FF needs the slow path, since it is either a stuffed FF 00 pair or a marker.
            const bool has_ff = ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
            if (!has_ff) {
                // Takes as many whole bytes as fit: with 20 bits held, (64 - 20) / 8 = 5 bytes,
                // giving 60 bits. The eight bytes were read ahead, but `pos_` moves by the five
                // used.
                const int take = (64 - count_) / 8;
                const std::uint64_t big = torv::byte_swap(word);
                // With an empty buffer all eight bytes are taken, and a shift by 64 would be
                // undefined, hence the separate case.
                buffer_ = take == 8 ? big : (buffer_ << (8 * take)) | (big >> (64 - 8 * take));
                count_ += 8 * take;
                pos_ += static_cast<std::size_t>(take);
                return;
            }
        }
        // Byte by byte near an FF or the end. At a marker or past the end `byte` stays 0 and
        // `pos_` stands still, so zeros keep coming until restart() moves on.
        while (count_ <= 56) {
            std::uint64_t byte = 0;
            if (pos_ < data_.size()) {
                const std::uint8_t b = data_[pos_];
                if (b != 0xFF) {
                    byte = b;
                    ++pos_;
                } else if (pos_ + 1 < data_.size() && data_[pos_ + 1] == 0) {
                    byte = 0xFF;
                    pos_ += 2;
                }
            }
            buffer_ = buffer_ << 8 | byte;
            count_ += 8;
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_;
    // The low `count_` bits are the unread ones, the next bit on top. Bits already used remain
    // above them, which is why readers mask what they shift out.
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

// A symbol whose code is longer than kLookBits bits, after ensure(): at each length a code
// below the limit whose symbol index lies inside the list is taken. Shorter lengths cannot
// match: every code of theirs is in the lookup, and the codes are prefix-free.
int decode_long(BitReader& in, const Huffman& table) {
    // Sixteen bits cover the longest code; each length then looks at the top `length` of them.
    const std::uint32_t next = in.peek(16);
    for (int length = kLookBits + 1; length <= 16; ++length) {
        const std::int32_t code = static_cast<std::int32_t>(next >> (16 - length));
        if (code < table.limit[length]) {
            const std::int32_t index = code + table.offset[length];
            if (index >= 0 && index < table.count) {
                // The code is consumed here, unlike with the lookup, where the caller skips it.
                // Callers therefore must not skip its length again.
                in.skip(length);
                return table.symbols[static_cast<std::size_t>(index)];
            }
        }
    }
    fail("bad code");
}

// The one-dimensional scaled transform (Arai, Agui and Nakajima) of eight values, on four
// columns at once.
inline void idct8(Vec4 (&x)[8]) {
    // The even inputs: a four-point transform on x[0], x[2], x[4] and x[6]. The usual final
    // scaling is missing here because it is already multiplied into the quantisation entries.
    const Vec4 t10 = x[0] + x[4];
    const Vec4 t11 = x[0] - x[4];
    const Vec4 t13 = x[2] + x[6];
    const Vec4 t12 = (x[2] - x[6]) * 1.414213562f - t13;
    const Vec4 e0 = t10 + t13;
    const Vec4 e3 = t10 - t13;
    const Vec4 e1 = t11 + t12;
    const Vec4 e2 = t11 - t12;

    // The odd inputs, with five multiplications. o6, o5 and o4 are each built from the one before,
    // so their order matters.
    const Vec4 z13 = x[5] + x[3];
    const Vec4 z10 = x[5] - x[3];
    const Vec4 z11 = x[1] + x[7];
    const Vec4 z12 = x[1] - x[7];
    const Vec4 o7 = z11 + z13;
    const Vec4 o11 = (z11 - z13) * 1.414213562f;
    const Vec4 z5 = (z10 + z12) * 1.847759065f;
    const Vec4 o10 = z12 * 1.082392200f - z5;
    const Vec4 o12 = z10 * -2.613125930f + z5;
    const Vec4 o6 = o12 - o7;
    const Vec4 o5 = o11 - o6;
    const Vec4 o4 = o10 + o5;

    x[0] = e0 + o7;
    x[7] = e0 - o7;
    x[1] = e1 + o6;
    x[6] = e1 - o6;
    x[2] = e2 + o5;
    x[5] = e2 - o5;
    // o4 comes out with the opposite sign to the other odd terms, so here the sum belongs to the
    // later output and the difference to the earlier one.
    x[4] = e3 + o4;
    x[3] = e3 - o4;
}

// Interleaves pairs of rows, then joins the halves: t0 is a0 b0 a1 b1 and t2 is c0 d0 c1 d1, so
// the new `a` is a0 b0 c0 d0, the old first column.
inline void transpose4(Vec4& a, Vec4& b, Vec4& c, Vec4& d) {
    const Vec4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Vec4 t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Vec4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Vec4 t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// lo[r] holds columns 0-3 of row r, hi[r] columns 4-7: the block transposed in place.
inline void transpose8(Vec4 (&lo)[8], Vec4 (&hi)[8]) {
    transpose4(lo[0], lo[1], lo[2], lo[3]);
    transpose4(hi[4], hi[5], hi[6], hi[7]);
    transpose4(hi[0], hi[1], hi[2], hi[3]);
    transpose4(lo[4], lo[5], lo[6], lo[7]);
    // The four quarters are transposed in themselves by now; the top right and bottom left ones
    // still have to trade places.
    for (int i = 0; i < 4; ++i) std::swap(hi[i], lo[4 + i]);
}

// Eight samples: each value plus 128.5, limited to 0 to 255 and truncated.
inline void store(Vec4 lo, Vec4 hi, std::uint8_t* out) {
    // 128 undoes the level shift of the samples and the half makes the truncation round: a value
    // of 20 becomes 148.5 and is stored as 148.
    lo += 128.5f;
    hi += 128.5f;
#if defined(__SSE2__)
    // Limited before the conversion, which gives INT_MIN for values past the int range.
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(255.0f);
    const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(lo, zero), top)),
                                          _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(hi, zero), top)));
    // The words are packed with themselves, and the low eight bytes are the samples wanted.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
#else
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(std::clamp(lo[i], 0.0f, 255.0f));
        out[4 + i] = static_cast<std::uint8_t>(std::clamp(hi[i], 0.0f, 255.0f));
    }
#endif
}

// The inverse transform of coefficients already multiplied by their scaled quantisation
// entries, columns first. `rows` has bit v set when row v may hold a value other than 0
// (bit 0 always); those rows are set back to zeros.
void idct(std::array<float, 64>& f, unsigned rows, std::uint8_t* out, std::size_t stride) {
    const Vec4 zero = {0, 0, 0, 0};
    Vec4 lo[8], hi[8];
    // Loads a row and clears it in the same step. Clearing just the rows named in `rows` leaves
    // the block zero for the next one, provided the caller sets the bit of each row it writes.
    const auto take = [&](int r) {
        float* row = &f[static_cast<std::size_t>(r) * 8];
        std::memcpy(&lo[r], row, sizeof(Vec4));
        std::memcpy(&hi[r], row + 4, sizeof(Vec4));
        std::memcpy(row, &zero, sizeof(Vec4));
        std::memcpy(row + 4, &zero, sizeof(Vec4));
    };
    // Common for flat blocks. With x[0] alone non-zero, idct8 gives x[0] in all eight outputs, so
    // copying the row replaces the column pass with the same result.
    if (rows == 1) {
        // Only the first row: every row of the column pass is that row.
        take(0);
        for (int r = 1; r < 8; ++r) {
            lo[r] = lo[0];
            hi[r] = hi[0];
        }
    } else {
        for (int r = 0; r < 8; ++r) {
            if ((rows >> r & 1) != 0) {
                take(r);
            } else {
                lo[r] = zero;
                hi[r] = zero;
            }
        }
        idct8(lo);
        idct8(hi);
    }
    // idct8 works down columns, so the row pass is done by turning the block over, transforming
    // again and turning it back.
    transpose8(lo, hi);
    idct8(lo);
    idct8(hi);
    transpose8(lo, hi);
    for (int y = 0; y < 8; ++y) store(lo[y], hi[y], out + static_cast<std::size_t>(y) * stride);
}

// One row of RGBA pixels from full-width rows of Y, Cb and Cr samples.
void ycc_row(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint32_t* out, std::size_t w) {
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 centre = _mm_set1_ps(128.0f);
    const __m128 kr = _mm_set1_ps(1.402f);
    const __m128 kb = _mm_set1_ps(1.772f);
    const __m128 kgb = _mm_set1_ps(-0.344136f);
    const __m128 kgr = _mm_set1_ps(-0.714136f);
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
    // Sixteen pixels at a time while that many are left; the scalar loop below finishes the row,
    // or does it whole without SSE2.
    for (; j + 16 <= w; j += 16) {
        const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + j));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + j));
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + j));
        const __m128i y16[2] = {_mm_unpacklo_epi8(vy, zero), _mm_unpackhi_epi8(vy, zero)};
        const __m128i b16[2] = {_mm_unpacklo_epi8(vb, zero), _mm_unpackhi_epi8(vb, zero)};
        const __m128i r16[2] = {_mm_unpacklo_epi8(vr, zero), _mm_unpackhi_epi8(vr, zero)};
        __m128i red[4], green[4], blue[4];
        // Each quarter is four pixels: q >> 1 picks the low or high eight words, q & 1 the half of
        // those.
        for (int q = 0; q < 4; ++q) {
            const auto widen = [&](const __m128i (&v)[2]) {
                const __m128i half16 = v[q >> 1];
                return _mm_cvtepi32_ps((q & 1) == 0 ? _mm_unpacklo_epi16(half16, zero) : _mm_unpackhi_epi16(half16, zero));
            };
            const __m128 fy = widen(y16);
            const __m128 fb = _mm_sub_ps(widen(b16), centre);
            const __m128 fr = _mm_sub_ps(widen(r16), centre);
            red[q] = _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(fy, _mm_mul_ps(kr, fr)), half));
            green[q] = _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_add_ps(fy, _mm_mul_ps(fb, kgb)), _mm_mul_ps(kgr, fr)), half));
            blue[q] = _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(fy, _mm_mul_ps(kb, fb)), half));
        }
        // Saturating packs limit to 0 to 255; a value in (-1, 0) truncates to 0 as well.
        const __m128i r8 = _mm_packus_epi16(_mm_packs_epi32(red[0], red[1]), _mm_packs_epi32(red[2], red[3]));
        const __m128i g8 = _mm_packus_epi16(_mm_packs_epi32(green[0], green[1]), _mm_packs_epi32(green[2], green[3]));
        const __m128i b8 = _mm_packus_epi16(_mm_packs_epi32(blue[0], blue[1]), _mm_packs_epi32(blue[2], blue[3]));
        // Interleaving bytes and then words puts R, G, B, A in memory order, the same layout as
        // the scalar path's 0xFF000000 | blue << 16 | green << 8 | red on a little-endian
        // processor.
        const __m128i rg_lo = _mm_unpacklo_epi8(r8, g8);
        const __m128i rg_hi = _mm_unpackhi_epi8(r8, g8);
        const __m128i ba_lo = _mm_unpacklo_epi8(b8, alpha);
        const __m128i ba_hi = _mm_unpackhi_epi8(b8, alpha);
        __m128i* dst = reinterpret_cast<__m128i*>(out + j);
        _mm_storeu_si128(dst, _mm_unpacklo_epi16(rg_lo, ba_lo));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(rg_lo, ba_lo));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(rg_hi, ba_hi));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(rg_hi, ba_hi));
    }
#endif
    // Rounds, limits and truncates like the vector path. The sums below also add their terms in
    // the same order, so a pixel's colour does not hinge on which path drew it.
    const auto channel = [](float value) { return static_cast<std::uint32_t>(std::clamp(value + 0.5f, 0.0f, 255.0f)); };
    for (; j < w; ++j) {
        const float fy = y[j];
        const float fb = static_cast<float>(cb[j]) - 128.0f;
        const float fr = static_cast<float>(cr[j]) - 128.0f;
        // For Y 100, Cb 128 and Cr 228, fr is 100: red is 240.7, cut to 240, green 29.09, cut to
        // 29, and blue stays 100.
        const std::uint32_t red = channel(fy + 1.402f * fr);
        const std::uint32_t green = channel(fy + fb * -0.344136f + -0.714136f * fr);
        const std::uint32_t blue = channel(fy + 1.772f * fb);
        out[j] = 0xFF000000u | blue << 16 | green << 8 | red;
    }
}

// For components that already hold red, green and blue: the samples are packed as they are, with
// full alpha.
void rgb_row(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, std::uint32_t* out, std::size_t w) {
    for (std::size_t j = 0; j < w; ++j) out[j] = 0xFF000000u | std::uint32_t{b[j]} << 16 | std::uint32_t{g[j]} << 8 | r[j];
}

void grey_row(const std::uint8_t* y, std::uint32_t* out, std::size_t w) {
    // The multiplication copies the byte into three channels: 0x80 becomes 0x808080.
    for (std::size_t j = 0; j < w; ++j) out[j] = 0xFF000000u | std::uint32_t{y[j]} * 0x010101u;
}

// Decodes one file into one picture and is meant for a single run(): the component list and
// greatest sampling factors build up and are not reset. It keeps a view of the file and a
// reference to the picture, so both have to outlive it.
class Decoder {
public:
    Decoder(std::span<const std::uint8_t> file, JpegPicture& picture) : data_(file), picture_(picture) {}

    void run() {
        if (data_.size() < 4 || data_[0] != 0xFF || data_[1] != 0xD8) fail("no picture");
        std::size_t i = 2;
        // Finds the next FF, then passes any further FFs, which may pad a marker; the first other
        // byte is the marker's code. Stray bytes between segments are passed over too.
        for (;;) {
            while (i < data_.size() && data_[i] != 0xFF) ++i;
            while (i < data_.size() && data_[i] == 0xFF) ++i;
            if (i >= data_.size()) fail("no scan");
            const std::uint8_t marker = data_[i++];
            // These markers stand alone, with no length after them, so reading one would take
            // unrelated bytes as a segment size.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
            if (marker == 0xD9) fail("no scan");
            if (data_.size() - i < 2) fail("cut short");
            // The length counts its own two bytes but not the marker: 67 means a payload of 65
            // bytes, enough for one 8-bit quantisation table and its head byte.
            const std::size_t length = static_cast<std::size_t>(data_[i]) << 8 | data_[i + 1];
            if (length < 2 || length > data_.size() - i) fail("cut short");
            const std::span<const std::uint8_t> payload = data_.subspan(i + 2, length - 2);
            // Moves on before the segment is handled, so for the scan `i` is already the first
            // byte of entropy data.
            i += length;
            switch (marker) {
            case 0xDB: quant_tables(payload); break;
            case 0xC4: huffman_tables(payload); break;
            case 0xC0:
            case 0xC1: frame(payload); break;
            // Progressive, lossless and arithmetic-coded frames, which the block loop in scan()
            // cannot read.
            case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB:
            case 0xCD: case 0xCE: case 0xCF: fail("not a baseline picture");
            case 0xDD:
                if (payload.size() >= 2) restart_interval_ = static_cast<std::uint32_t>(payload[0]) << 8 | payload[1];
                break;
            case 0xE8: focus(payload); break;
            case 0xEE: adobe(payload); break;
            // The first scan is the whole picture, so nothing after it is read, including later
            // segments.
            case 0xDA: scan(payload, i); return;
            default: break;
            }
        }
    }

private:
    // One segment may hold several tables, each a head byte with 64 or 128 bytes behind it. A
    // table with a number seen before replaces the old one.
    void quant_tables(std::span<const std::uint8_t> p) {
        std::size_t at = 0;
        while (at < p.size()) {
            const std::uint8_t head = p[at++];
            const bool wide = (head >> 4) != 0;
            const std::size_t bytes = wide ? 128 : 64;
            if (p.size() - at < bytes) fail("quantization table cut short");
            std::array<float, 64>& table = quant_[head & 3];
            for (std::size_t k = 0; k < 64; ++k) {
                const std::uint32_t value = wide ? (std::uint32_t{p[at + 2 * k]} << 8 | p[at + 2 * k + 1]) : p[at + k];
                // Values arrive in zigzag order and are stored by row and column: the third one, k
                // = 2, goes to position 8, the start of the second row.
                table[kZigzag[k]] = static_cast<float>(value);
            }
            at += bytes;
        }
    }

    // Reads tables of 16 length counts followed by their symbols, as many as the segment holds,
    // and assigns the codes in order. A rest of fewer than 17 bytes cannot hold a head and counts
    // and is ignored.
    void huffman_tables(std::span<const std::uint8_t> p) {
        if (p.size() < 17) return;
        std::size_t at = 0;
        while (p.size() - at >= 17) {
            const std::uint8_t head = p[at++];
            Huffman& table = (head < 16 ? dc_ : ac_)[head & 3];
            // Starts empty, so lookup entries of an earlier table with the same number cannot
            // survive.
            table = Huffman{};
            std::array<int, 17> counts{};
            std::int32_t total = 0;
            for (int length = 1; length <= 16; ++length) {
                counts[length] = p[at + static_cast<std::size_t>(length) - 1];
                total += counts[length];
            }
            // `symbols` has room for 256, and the sum of sixteen byte counts can be far greater,
            // so this has to come before the symbols are stored.
            if (total > 256 || p.size() - at < 16 + static_cast<std::size_t>(total)) fail("Huffman table cut short");
            at += 16;
            std::int32_t code = 0;
            std::int32_t k = 0;
            for (int length = 1; length <= 16; ++length) {
                // Taken before the codes of this length are handed out, while `k` and `code` still
                // belong to its first code.
                table.offset[length] = k - code;
                for (int c = 0; c < counts[length]; ++c) {
                    // More codes than the length can hold: their lookup entries would lie
                    // past the table.
                    if (code >= (1 << length)) fail("Huffman table cut short");
                    const std::uint8_t symbol = p[at + static_cast<std::size_t>(k)];
                    table.symbols[static_cast<std::size_t>(k)] = symbol;
                    if (length <= kLookBits) fill_fast(table, code, length, symbol);
                    ++code;
                    ++k;
                }
                table.limit[length] = code;
                // The next length continues from the following code with a 0 bit added: after 00
                // comes 01, which becomes 010.
                code <<= 1;
            }
            at += static_cast<std::size_t>(total);
            table.count = total;
            table.defined = true;
        }
    }

    // Fills the entries whose index begins with the code. Code 2 of length 3 leaves seven free
    // bits and so owns entries 256 to 383.
    static void fill_fast(Huffman& table, std::int32_t code, int length, std::uint8_t symbol) {
        const int shift = kLookBits - length;
        const int size = symbol & 15;
        for (int e = 0; e < (1 << shift); ++e) {
            Huffman::Fast& entry = table.fast[static_cast<std::size_t>(code << shift | e)];
            entry.symbol = symbol;
            entry.length = static_cast<std::uint8_t>(length);
            // The value bits follow the code directly, so they are the top `size` of the free
            // bits. For length 3 and size 2 that is (e >> 5) & 3. Size 0 fits too and stores the
            // value 0.
            if (length + size <= kLookBits) {
                const std::uint32_t bits = static_cast<std::uint32_t>(e >> (shift - size)) & ((1u << size) - 1);
                entry.value = static_cast<std::int16_t>(extend(bits, size));
                entry.length |= Huffman::kWhole;
            }
        }
    }

    // Reads precision, height, width and the components. Height comes before width in the segment.
    void frame(std::span<const std::uint8_t> p) {
        if (p.size() < 6 || p[0] != 8) fail("not 8 bits");
        const std::int32_t height = p[1] << 8 | p[2];
        const std::int32_t width = p[3] << 8 | p[4];
        picture_.height = height;
        picture_.width = width;
        const std::size_t count = p[5];
        if ((count != 1 && count != 3) || p.size() < 6 + 3 * count) fail("unknown components");
        if (width < 1 || width > kJpegMaxSide || height < 1 || height > kJpegMaxSide) fail("unknown size");
        for (std::size_t c = 0; c < count; ++c) {
            Component comp;
            comp.id = p[6 + 3 * c];
            // One byte holds both factors: 0x21 means two blocks across and one down per MCU. Zero
            // is refused, since the factors size the strips, and the greatest ones serve as
            // divisors.
            comp.h = p[7 + 3 * c] >> 4;
            comp.v = p[7 + 3 * c] & 15;
            if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4) fail("unknown sampling");
            // Just an index: the table is looked up when the scan starts, so it may come after the
            // frame header.
            comp.quant = p[8 + 3 * c] & 3;
            max_h_ = std::max(max_h_, comp.h);
            max_v_ = std::max(max_v_, comp.v);
            components_.push_back(std::move(comp));
        }
    }

    // An application segment with six numbers for the picture. One that does not match is ignored
    // rather than refused, as others may use the same marker. The 41 bytes are the 17 before the
    // numbers plus 6 x 4.
    void focus(std::span<const std::uint8_t> p) {
        if (p.size() < 41 || std::memcmp(p.data(), kJpegFocusTag.data(), kJpegFocusTag.size()) != 0 || p[8] != 0 ||
            p[13] != 3)
            return;
        const torv::ByteView view(p);
        JpegPicture::Focus record;
        for (std::size_t k = 0; k < 6; ++k) record.values[k] = view.u32(17 + 4 * k);
        picture_.focus = record;
    }

    void adobe(std::span<const std::uint8_t> p) {
        // The transform byte follows the five letters and three two-byte fields. The optional
        // keeps a stated 0 apart from no segment at all.
        if (p.size() >= 12 && std::memcmp(p.data(), "Adobe", 5) == 0) adobe_transform_ = p[11];
    }

    // Three components hold red, green and blue when an Adobe segment says transform 0, or
    // when there is none and their identifiers are 'R', 'G' and 'B'.
    bool rgb() const {
        if (components_.size() != 3) return false;
        if (adobe_transform_) return *adobe_transform_ == 0;
        return components_[0].id == 'R' && components_[1].id == 'G' && components_[2].id == 'B';
    }

    void scan(std::span<const std::uint8_t> p, std::size_t entropy) {
        // The one scan has to carry all the components, interleaved; a file that spreads them over
        // several scans is refused. Each takes two bytes after the count.
        if (components_.empty() || p.empty() || p[0] != components_.size() || p.size() <= 2 * components_.size())
            fail("unknown scan");
        for (std::size_t s = 0; s < components_.size(); ++s) {
            const std::uint8_t id = p[1 + 2 * s];
            const std::uint8_t tables = p[2 + 2 * s];
            for (Component& comp : components_)
                if (comp.id == id) {
                    comp.dc = (tables >> 4) & 3;
                    comp.ac = tables & 3;
                }
        }
        // In a scan of one component the blocks follow each other row by row, one per MCU,
        // whatever its sampling factors say. Keeping a factor of 2 here would put blocks in the
        // wrong places.
        if (components_.size() == 1) {
            components_[0].h = components_[0].v = 1;
            max_h_ = max_v_ = 1;
        }
        // MCUs needed to cover the picture, rounded up: a width of 100 with a greatest factor of 2
        // takes (100 + 15) / 16 = 7, or 112 samples.
        const std::size_t across = (static_cast<std::size_t>(picture_.width) + 8 * max_h_ - 1) / (8 * max_h_);
        const std::size_t down = (static_cast<std::size_t>(picture_.height) + 8 * max_v_ - 1) / (8 * max_v_);
        // Counts the samples of the full planes in 64 bits, although just one MCU row of them is
        // held, and limits the work before the pixels are allocated.
        std::uint64_t total = 0;
        for (const Component& comp : components_)
            total += std::uint64_t{across} * 8 * comp.h * down * 8 * comp.v;
        if (total > kJpegMaxPlaneBytes) fail("unknown size");
        for (Component& comp : components_) {
            comp.stride = across * 8 * static_cast<std::size_t>(comp.h);
            if (!dc_[comp.dc].defined || !ac_[comp.ac].defined) fail("no Huffman table");
        }
        for (Component& comp : components_) {
            comp.strip.resize(comp.stride * 8 * static_cast<std::size_t>(comp.v));
            // Folds the transform's scale factors and its division by 8 into the table, so each
            // coefficient needs one multiplication. Entry 0 becomes q / 8.
            const std::array<float, 64>& q = quant_[comp.quant];
            for (std::size_t at = 0; at < 64; ++at)
                comp.scaled[at] = static_cast<float>(double(q[at]) * kScale[at >> 3] * kScale[at & 7] / 8.0);
        }
        const std::size_t w = static_cast<std::size_t>(picture_.width);
        picture_.pixels.resize(w * static_cast<std::size_t>(picture_.height));
        // Spread rows, each with room for a last 16 samples at once; the third is the
        // neutral Cr of a two-component picture.
        rows_stride_ = (w + 15) / 16 * 16;
        rows_.resize(3 * rows_stride_);
        if (components_.size() == 2) std::memset(rows_.data() + 2 * rows_stride_, 128, w);
        rgb_ = rgb();

        BitReader in(data_, entropy);
        // All zeros before each block: the transform clears what the block set.
        alignas(16) std::array<float, 64> block{};
        // Counts MCUs over the whole picture, since restart intervals run on across row ends.
        std::size_t mcu = 0;
        for (std::size_t my = 0; my < down; ++my) {
            for (std::size_t mx = 0; mx < across; ++mx, ++mcu) {
                // A marker stands between intervals, not before the first MCU, hence the test for
                // 0. An interval of 0 means no restarts.
                if (restart_interval_ != 0 && mcu != 0 && mcu % restart_interval_ == 0) {
                    in.restart();
                    for (Component& comp : components_) comp.predictor = 0;
                }
                for (Component& comp : components_) {
                    const Huffman& dc = dc_[comp.dc];
                    const Huffman& ac = ac_[comp.ac];
                    const float* q = comp.scaled.data();
                    for (int by = 0; by < comp.v; ++by) {
                        for (int bx = 0; bx < comp.h; ++bx) {
                            in.ensure();
                            std::int32_t diff;
                            // The DC code gives the number of bits of the difference. Three cases
                            // follow: code and value both in the lookup, the code alone, or a code
                            // too long for it.
                            const Huffman::Fast first = dc.fast[in.peek(kLookBits)];
                            if ((first.length & Huffman::kWhole) != 0) {
                                in.skip((first.length & 31) + (first.symbol & 15));
                                diff = first.value;
                            } else {
                                int s;
                                if (first.length != 0) {
                                    in.skip(first.length);
                                    s = first.symbol & 15;
                                } else {
                                    s = decode_long(in, dc) & 15;
                                }
                                diff = extend(in.bits(s), s);
                            }
                            // Added as unsigned because damaged data could push a signed sum past
                            // its range, which is undefined; this one wraps.
                            comp.predictor = static_cast<std::int32_t>(static_cast<std::uint32_t>(comp.predictor) +
                                                                       static_cast<std::uint32_t>(diff));
                            // A predictor of 10 with a quantisation entry of 16 gives 10 x 16 / 8
                            // = 20, which alone makes a flat block of 148.
                            block[0] = static_cast<float>(comp.predictor) * q[0];
                            unsigned rows = 1;
                            for (int k = 1; k < 64;) {
                                in.ensure();
                                const Huffman::Fast e = ac.fast[in.peek(kLookBits)];
                                // 0 for a long code, which decode_long has already consumed, so
                                // the skips below then pass over nothing twice.
                                const int code_length = e.length & 31;
                                const int symbol = e.length != 0 ? e.symbol : decode_long(in, ac);
                                // The high four bits count the zeros before the coefficient, the
                                // low four its value bits. At k = 1, symbol 0x23 skips two places
                                // to k = 3, which is position 16, and sets bit 2 of `rows`.
                                const int run = symbol >> 4;
                                const int size = symbol & 15;
                                if (size == 0) {
                                    in.skip(code_length);
                                    // Without value bits, a run of 15 stands for sixteen zeros and
                                    // the block goes on; other runs end it, leaving the remaining
                                    // coefficients zero.
                                    if (run != 15) break;
                                    k += 16;
                                    continue;
                                }
                                k += run;
                                // Stops before `k` is used as an index, as damaged data may name a
                                // place past the 64th.
                                if (k > 63) {
                                    in.skip(code_length);
                                    break;
                                }
                                std::int32_t value;
                                if ((e.length & Huffman::kWhole) != 0) {
                                    in.skip(code_length + size);
                                    value = e.value;
                                } else {
                                    in.skip(code_length);
                                    value = extend(in.bits(size), size);
                                }
                                const std::size_t natural = kZigzag[static_cast<std::size_t>(k)];
                                block[natural] = static_cast<float>(value) * q[natural];
                                // Has to go with each write to the block: idct treats rows without
                                // their bit as zero and does not clear them.
                                rows |= 1u << (natural >> 3);
                                ++k;
                            }
                            const std::size_t row = static_cast<std::size_t>(by) * 8;
                            // Blocks of one MCU lie side by side in the strip: with h = 2, MCU 3
                            // and its second block start at column (3 x 2 + 1) x 8 = 56.
                            const std::size_t col = (mx * static_cast<std::size_t>(comp.h) + static_cast<std::size_t>(bx)) * 8;
                            idct(block, rows, comp.strip.data() + row * comp.stride + col, comp.stride);
                        }
                    }
                }
            }
            // Has to run before the next MCU row is decoded, which writes over the same strips.
            convert(my);
        }
    }

    // The sample row of component c for picture row i of MCU row `my`, at full width: the
    // nearest sample, column (j x its factor) / greatest factor. A spread row is kept in
    // `rows_` for the picture rows that share it.
    const std::uint8_t* spread(std::size_t c, std::size_t i, std::size_t my) {
        const Component& comp = components_[c];
        // Scales the picture row to the component's rows, then takes off those of earlier MCU
        // rows. With v = 1 of 2, row 21 in MCU row 1 is 21 / 2 - 8 = 2.
        const std::size_t local =
            i * static_cast<std::size_t>(comp.v) / static_cast<std::size_t>(max_v_) - my * 8 * static_cast<std::size_t>(comp.v);
        const std::uint8_t* line = comp.strip.data() + local * comp.stride;
        // No copy is needed: the strip covers whole MCUs at the greatest factor, so the line has
        // at least the picture's width.
        if (comp.h == max_h_) return line;
        const std::size_t w = static_cast<std::size_t>(picture_.width);
        std::uint8_t* scratch = rows_.data() + c * rows_stride_;
        // With halved rows, two picture rows in turn ask for the same line, and the second reuses
        // the first one's work. The address identifies the line just within one MCU row, so
        // convert() forgets it at the start.
        if (spread_from_[c] == line) return scratch;
        spread_from_[c] = line;
        // The common factor of one half: each sample is doubled, which the byte interleave does
        // for sixteen pixels at a time.
        if (comp.h * 2 == max_h_) {
            std::size_t j = 0;
#if defined(__SSE2__)
            for (; j + 16 <= w; j += 16) {
                const __m128i half = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + j / 2));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + j), _mm_unpacklo_epi8(half, half));
            }
#endif
            for (; j < w; ++j) scratch[j] = line[j >> 1];
        } else {
            const std::size_t h = static_cast<std::size_t>(comp.h);
            const std::size_t mh = static_cast<std::size_t>(max_h_);
            for (std::size_t j = 0; j < w; ++j) scratch[j] = line[j * h / mh];
        }
        return scratch;
    }

    // The picture rows of MCU row `my`, from the strips.
    void convert(std::size_t my) {
        const std::size_t w = static_cast<std::size_t>(picture_.width);
        const std::size_t band = 8 * static_cast<std::size_t>(max_v_);
        // The last MCU row may reach below the picture: at height 100 with bands of 16, the
        // seventh covers rows 96 to 99.
        const std::size_t end = std::min(static_cast<std::size_t>(picture_.height), (my + 1) * band);
        spread_from_ = {}; // the strips hold a new row of MCUs
        for (std::size_t i = my * band; i < end; ++i) {
            std::uint32_t* out = picture_.pixels.data() + i * w;
            const std::uint8_t* c0 = spread(0, i, my);
            if (components_.size() == 1) {
                grey_row(c0, out, w);
                continue;
            }
            const std::uint8_t* c1 = spread(1, i, my);
            // Two frame headers of one component each make two components: the missing Cr
            // counts as 128, no colour difference.
            const std::uint8_t* c2 = components_.size() > 2 ? spread(2, i, my) : rows_.data() + 2 * rows_stride_;
            if (rgb_)
                rgb_row(c0, c1, c2, out, w);
            else
                ycc_row(c0, c1, c2, out, w);
        }
    }

    std::span<const std::uint8_t> data_;
    JpegPicture& picture_;
    // A table no segment defines stays zero, so a component that uses it comes out as 128
    // throughout.
    std::array<std::array<float, 64>, 4> quant_{};
    std::array<Huffman, 4> dc_{};
    std::array<Huffman, 4> ac_{};
    std::uint32_t restart_interval_ = 0;
    std::optional<std::uint8_t> adobe_transform_;
    bool rgb_ = false;
    std::vector<Component> components_;
    // Three rows of `rows_stride_` bytes, one for each of the first three components, used when a
    // line has to be widened.
    std::vector<std::uint8_t> rows_;
    std::size_t rows_stride_ = 0;
    // The strip line each row of `rows_` was widened from; null when it holds none.
    std::array<const std::uint8_t*, 3> spread_from_{};
    int max_h_ = 1;
    int max_v_ = 1;
};

} // namespace

// Takes a caller's picture so that its pixel storage can be used again for the next file. The old
// pixels stay in place until the scan resizes them, while size and focus are reset first.
void decode_jpeg(std::span<const std::uint8_t> file, JpegPicture& picture) {
    picture.width = 0;
    picture.height = 0;
    picture.focus.reset();
    try {
        // The Huffman lookups are large: on the heap, not on a worker's stack.
        const auto decoder = std::make_unique<Decoder>(file, picture);
        decoder->run();
    } catch (...) {
        // The frame header may have set a size before a later part failed, so the picture is
        // emptied: callers see either a full picture or none. The exception then goes on
        // unchanged.
        picture.width = 0;
        picture.height = 0;
        picture.pixels.clear();
        picture.focus.reset();
        throw;
    }
}

// For single pictures: allocates fresh pixels for each call and throws just as the other form
// does.
JpegPicture decode_jpeg(std::span<const std::uint8_t> file) {
    JpegPicture picture;
    decode_jpeg(file, picture);
    return picture;
}

} // namespace kelv::menu
