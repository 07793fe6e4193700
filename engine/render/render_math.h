#pragma once

#include <array>

// The renderer's matrix and vector types. Column-major storage (element (r, c) at 4c + r),
// points are column vectors multiplied on the right, right-handed coordinates, and
// projections map the near plane to depth 1 and the far plane to depth 0.
namespace torv::render {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& operator[](int i) { return m[static_cast<std::size_t>(i)]; }
    float operator[](int i) const { return m[static_cast<std::size_t>(i)]; }
    float at(int row, int column) const { return m[static_cast<std::size_t>(4 * column + row)]; }

    // this × b: b applies first. Each element accumulates with fused multiply-adds in
    // column order, so the result is the same on every compiler.
    Mat4 operator*(const Mat4& b) const;

    // Affine transform of a point; no division by w.
    Vec3 transform_point(Vec3 p) const;
};

namespace detail {
// The product through the portable fused multiply-add; operator* gives the same bits, with the
// processor's own instruction where it has one.
Mat4 portable_product(const Mat4& a, const Mat4& b);
} // namespace detail

Mat4 translate(Vec3 v);
Mat4 scale(Vec3 v);
Mat4 rotate_x(float a);
Mat4 rotate_y(float a);
Mat4 rotate_z(float a);
Mat4 rotate_quat(float w, float x, float y, float z);
Mat4 perspective(float fovy, float ratio, float near, float far);
// Edges given at distance 1 from the eye (tangents of the edge angles).
Mat4 frustum(float left, float right, float bottom, float top, float near, float far);
Mat4 look_at(Vec3 eye, Vec3 target, Vec3 up);

// A view's edges at unit distance from the eye (tangents of the edge angles).
struct Frustum {
    float left = -1.0f;
    float right = 1.0f;
    float bottom = -1.0f;
    float top = 1.0f;
};
Mat4 transpose(const Mat4& m);
// Gauss-Jordan with partial pivoting; a singular matrix gives the identity.
Mat4 inverse(const Mat4& m);

} // namespace torv::render
