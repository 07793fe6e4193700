/*
 * Builds, multiplies and inverts the column-major matrices that place models and project views.
 * The builders start from the identity a default Mat4 holds, or from zeros for the two
 * projections, and write the elements that differ. Products share one fused multiply-add loop;
 * x86-64 builds with GNU extensions compile it a second time with FMA instructions and pick one
 * form at run time. That choice is the sole state kept between calls.
 */
#include "engine/render/render_math.h"

#include <cmath>
#include <utility>

namespace torv::render {

namespace {

// A default Mat4 is the identity, whose last element of 1 would add to w; projections need w to be
// -z alone.
Mat4 zero_matrix() {
    Mat4 r;
    r.m.fill(0.0f);
    return r;
}

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 normalise(Vec3 v) {
    float length = std::sqrt(dot(v, v));
    // The test also fails for NaN, so a zero or NaN length hands the vector back undivided.
    if (length > 0.0f) return {v.x / length, v.y / length, v.z / length};
    return v;
}

} // namespace

namespace {

// The same sums either way: a fused multiply-add is exact whichever instruction or library
// call performs it.
inline Mat4 fused_product(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum = std::fma(a.at(row, k), b.at(k, c), sum);
            r[4 * c + row] = sum;
        }
    }
    return r;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Built for processors with FMA instructions, chosen at run time: the baseline build calls
// libm for each fused multiply-add.
__attribute__((target("fma"))) Mat4 product_with_fma_instructions(const Mat4& a, const Mat4& b) {
    return fused_product(a, b);
}

using Product = Mat4 (*)(const Mat4&, const Mat4&);
Product chosen_product() {
    // The static is initialised once, on the first product, and later calls read the stored
    // pointer.
    static const Product product = [] {
        __builtin_cpu_init(); // may run before the library's own start-up code
        return __builtin_cpu_supports("fma") ? product_with_fma_instructions : detail::portable_product;
    }();
    return product;
}
#endif

} // namespace

Mat4 detail::portable_product(const Mat4& a, const Mat4& b) { return fused_product(a, b); }

Mat4 Mat4::operator*(const Mat4& b) const {
#if defined(__x86_64__) && defined(__GNUC__)
    return chosen_product()(*this, b);
#else
    return fused_product(*this, b);
#endif
}

// The bottom row is ignored, so this suits affine matrices and not projections.
Vec3 Mat4::transform_point(Vec3 p) const {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
            m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Mat4 translate(Vec3 v) {
    Mat4 r;
    r[12] = v.x;
    r[13] = v.y;
    r[14] = v.z;
    return r;
}

Mat4 scale(Vec3 v) {
    Mat4 r;
    r[0] = v.x;
    r[5] = v.y;
    r[10] = v.z;
    return r;
}

Mat4 rotate_x(float a) {
    float c = std::cos(a), s = std::sin(a);
    Mat4 r;
    r[5] = c;
    r[6] = s;
    r[9] = -s;
    r[10] = c;
    return r;
}

Mat4 rotate_y(float a) {
    float c = std::cos(a), s = std::sin(a);
    Mat4 r;
    r[0] = c;
    r[2] = -s;
    r[8] = s;
    r[10] = c;
    return r;
}

Mat4 rotate_z(float a) {
    float c = std::cos(a), s = std::sin(a);
    Mat4 r;
    r[0] = c;
    r[1] = s;
    r[4] = -s;
    r[5] = c;
    return r;
}

Mat4 rotate_quat(float w, float x, float y, float z) {
    Mat4 r;
    r[0] = 1 - 2 * (y * y + z * z);
    r[1] = 2 * (x * y + w * z);
    r[2] = 2 * (x * z - w * y);
    r[4] = 2 * (x * y - w * z);
    r[5] = 1 - 2 * (x * x + z * z);
    r[6] = 2 * (y * z + w * x);
    r[8] = 2 * (x * z + w * y);
    r[9] = 2 * (y * z - w * x);
    r[10] = 1 - 2 * (x * x + y * y);
    return r;
}

Mat4 perspective(float fovy, float ratio, float near, float far) {
    float f = 1.0f / std::tan(fovy / 2.0f);
    Mat4 r = zero_matrix();
    r[0] = f / ratio;
    r[5] = f;
    // With near 1 and far 101 this is 0.01 and r[14] is 1.01. At z = -1, depth is (-0.01 + 1.01) /
    // 1 = 1; at z = -101 it is (-1.01 + 1.01) / 101 = 0.
    r[10] = near / (far - near);
    r[11] = -1.0f;
    r[14] = near * far / (far - near);
    return r;
}

Mat4 frustum(float left, float right, float bottom, float top, float near, float far) {
    Mat4 r = zero_matrix();
    r[0] = 2.0f / (right - left);
    // Shifts an off-centre view. For left -1 and right 3, r[0] and r[8] are both 0.5, so x = 3 at
    // z = -1 gives 1.5 - 0.5 = 1, the right edge.
    r[8] = (left + right) / (right - left);
    r[5] = 2.0f / (top - bottom);
    r[9] = (bottom + top) / (top - bottom);
    r[10] = near / (far - near);
    r[11] = -1.0f;
    r[14] = near * far / (far - near);
    return r;
}

// The view direction becomes -z. up needs no unit length but must not be parallel to the
// direction, or the cross product has no side axis to give.
Mat4 look_at(Vec3 eye, Vec3 target, Vec3 up) {
    Vec3 f = normalise({target.x - eye.x, target.y - eye.y, target.z - eye.z});
    Vec3 s = normalise(cross(f, up));
    Vec3 u = cross(s, f);
    Mat4 r;
    r[0] = s.x;
    r[4] = s.y;
    r[8] = s.z;
    r[1] = u.x;
    r[5] = u.y;
    r[9] = u.z;
    r[2] = -f.x;
    r[6] = -f.y;
    r[10] = -f.z;
    r[12] = -dot(s, eye);
    r[13] = -dot(u, eye);
    r[14] = dot(f, eye);
    return r;
}

Mat4 transpose(const Mat4& m) {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) r[4 * c + row] = m.at(c, row);
    return r;
}

Mat4 inverse(const Mat4& m) {
    // The left half starts as m and the right half as the identity; row operations that turn the
    // left into the identity turn the right into the inverse.
    float a[4][8];
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c) {
            a[row][c] = m.at(row, c);
            a[row][c + 4] = row == c ? 1.0f : 0.0f;
        }
    }
    for (int i = 0; i < 4; ++i) {
        int pivot = i;
        for (int row = i + 1; row < 4; ++row)
            if (std::fabs(a[row][i]) > std::fabs(a[pivot][i])) pivot = row;
        // Written as a negated comparison so that a NaN pivot also ends in the identity.
        if (!(std::fabs(a[pivot][i]) >= 1e-12f)) return Mat4{};
        if (pivot != i) std::swap(a[pivot], a[i]);
        float inv = 1.0f / a[i][i];
        for (int c = 0; c < 8; ++c) a[i][c] *= inv;
        for (int row = 0; row < 4; ++row) {
            if (row == i || a[row][i] == 0.0f) continue;
            float factor = a[row][i];
            for (int c = 0; c < 8; ++c) a[row][c] -= factor * a[i][c];
        }
    }
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) r[4 * c + row] = a[row][c + 4];
    return r;
}

} // namespace torv::render
