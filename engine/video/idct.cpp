#include "engine/video/idct.h"

#include <cstring>

// Eight lanes of 32 bits: one AVX2 register where the processor has it (chosen at load time),
// two SSE2 registers otherwise.
#if defined(__x86_64__) && (defined(__clang__) ? __clang_major__ >= 14 : defined(__GNUC__))
#define KELV_IDCT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KELV_IDCT_CLONES
#endif

namespace torv::video {

namespace {

// Unsigned arithmetic wraps where hostile coefficients would overflow 32 bits; for every
// input of a valid stream it equals the signed computation.
using V = std::uint32_t __attribute__((vector_size(32)));
using VI = std::int32_t __attribute__((vector_size(32)));
using VS = std::int16_t __attribute__((vector_size(16)));

constexpr std::uint32_t neg(std::uint32_t c) { return 0u - c; }

// The one-dimensional transform of x[0..7], one independent transform per lane.
__attribute__((always_inline)) inline void transform(const V x[8], V out[8]) {
    V z1 = (x[2] + x[6]) * 4433u;
    const V t2 = z1 - x[6] * 15137u;
    const V t3 = z1 + x[2] * 6270u;
    const V t0 = (x[0] + x[4]) << 13;
    const V t1 = (x[0] - x[4]) << 13;
    const V e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;

    V o0 = x[7], o1 = x[5], o2 = x[3], o3 = x[1];
    const V z5 = (o0 + o1 + o2 + o3) * 9633u;
    z1 = (o0 + o3) * neg(7373);
    const V z2 = (o1 + o2) * neg(20995);
    const V z3 = (o0 + o2) * neg(16069) + z5;
    const V z4 = (o1 + o3) * neg(3196) + z5;
    o0 = o0 * 2446u + z1 + z3;
    o1 = o1 * 16819u + z2 + z4;
    o2 = o2 * 25172u + z2 + z3;
    o3 = o3 * 12299u + z1 + z4;

    out[0] = e0 + o3;
    out[7] = e0 - o3;
    out[1] = e1 + o2;
    out[6] = e1 - o2;
    out[2] = e2 + o1;
    out[5] = e2 - o1;
    out[3] = e3 + o0;
    out[4] = e3 - o0;
}

// In place: lane j of vector i becomes lane i of vector j.
__attribute__((always_inline)) inline void transpose(V m[8]) {
    V a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = __builtin_shufflevector(m[i], m[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        a[i + 1] = __builtin_shufflevector(m[i], m[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4)
        for (int j = 0; j < 2; ++j) {
            b[i + 2 * j] = __builtin_shufflevector(a[i + j], a[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            b[i + 2 * j + 1] = __builtin_shufflevector(a[i + j], a[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (int j = 0; j < 4; ++j) {
        m[j] = __builtin_shufflevector(b[j], b[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        m[j + 4] = __builtin_shufflevector(b[j], b[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Rows as lanes: y[i] holds output i of every row.
__attribute__((always_inline)) inline void rows(const std::int16_t block[64], V y[8]) {
    V x[8];
    for (int r = 0; r < 8; ++r) {
        VS row;
        std::memcpy(&row, block + 8 * r, sizeof row);
        x[r] = reinterpret_cast<V>(__builtin_convertvector(row, VI));
    }
    transpose(x); // x[k] holds coefficient k of every row
    transform(x, y);
    for (int i = 0; i < 8; ++i) y[i] = reinterpret_cast<V>(reinterpret_cast<VI>(y[i] + 1024u) >> 11);
}

} // namespace

void idct_row_pass(const std::int16_t block[64], std::int32_t work[64]) {
    V y[8];
    rows(block, y);
    transpose(y);
    for (int r = 0; r < 8; ++r) std::memcpy(work + 8 * r, &y[r], sizeof(V));
}

KELV_IDCT_CLONES void idct_8x8(std::int16_t block[64]) {
    V y[8], out[8];
    rows(block, y);
    // Columns as lanes: input k of column c is output c of row k.
    transpose(y);
    transform(y, out);
    for (int i = 0; i < 8; ++i) {
        const VS s = __builtin_convertvector(reinterpret_cast<VI>(out[i] + 131072u) >> 18, VS);
        std::memcpy(block + 8 * i, &s, sizeof s);
    }
}

} // namespace torv::video
