/*
 * Builds and blends camera poses and decodes the camera mounts of a car file. set_view turns an
 * eye and three axes into a view matrix; blend_poses mixes two such matrices axis by axis and
 * hands the result back to set_view. read_camera_mounts checks each record's bounds before
 * camera_mount_at decodes it.
 */
#include "game/race/visuals/view_pose.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

using torv::render::Vec3;

namespace {

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(float s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + t * (b - a); }
float lerp(float a, float b, float t) { return a + t * (b - a); }

Vec3 row(const torv::render::Mat4& m, int r) { return {m.at(r, 0), m.at(r, 1), m.at(r, 2)}; }

// The matrix is stored by columns, so row 1 fills elements 1, 5 and 9; the translation in 12 to 14
// is left alone.
void put_row(torv::render::Mat4& m, int r, Vec3 v) {
    m[r] = v.x;
    m[4 + r] = v.y;
    m[8 + r] = v.z;
}

// A vector of almost no length, or with NaN in it, comes back unchanged rather than divided by
// zero.
Vec3 normalized_if_long(Vec3 v) {
    const float n = std::sqrt(dot(v, v));
    return n > 1e-9f ? (1.0f / n) * v : v;
}

} // namespace

// The axes are stored as given, so they must already be of unit length and perpendicular. Eye (0,
// 0, 5) looking along (0, 0, -1) gives back (0, 0, 1) and a translation z of -5, which puts the
// origin 5 in front.
void set_view(ViewPose& pose, Vec3 eye, Vec3 right, Vec3 up, Vec3 forward) {
    const Vec3 back = -1.0f * forward;
    pose.eye = eye;
    pose.view = {};
    put_row(pose.view, 0, right);
    put_row(pose.view, 1, up);
    put_row(pose.view, 2, back);
    pose.view[12] = -dot(right, eye);
    pose.view[13] = -dot(up, eye);
    pose.view[14] = -dot(back, eye);
}

void set_shot(ViewPose& pose, Vec3 eye, const torv::render::Mat4& view, float fov) {
    pose.eye = eye;
    pose.view = view;
    pose.fov = fov;
    pose.near = 0.1f;
    pose.depth_of_field = false;
    pose.focus = 100.0f;
    pose.f_number = 8.0f;
}

CameraMount camera_mount_at(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    const torv::ByteView view(bytes);
    CameraMount m;
    m.offset = {view.f32(at), -view.f32(at + 4), -view.f32(at + 8)};
    m.pitch = view.f32(at + 12);
    m.yaw = view.f32(at + 16);
    m.roll = view.f32(at + 20);
    m.focal = view.f32(at + 24);
    m.flags = view.u32(at + 28);
    return m;
}

// Slots with flags 0 are kept, so an index in the result is the slot's number in the file.
std::vector<CameraMount> read_camera_mounts(std::span<const std::uint8_t> file) {
    std::vector<CameraMount> mounts;
    const torv::ByteView view(file);
    if (file.size() < 64 || !torv::has_magic(file, "CAR4")) return mounts;
    const std::uint64_t info = view.u32(16);
    // 72 bytes cover the last field read, the table offset at 68.
    if (info == 0 || !view.has(info, 72)) return mounts;
    const std::uint64_t count = std::min<std::uint64_t>(view.u32(info + 64), kMaxCameraMounts);
    const std::uint64_t table = view.u32(info + 68);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = table + 32 * i;
        if (!view.has(at, 32)) break;
        mounts.push_back(camera_mount_at(file, at));
    }
    return mounts;
}

ViewPose blend_poses(const ViewPose& from, const ViewPose& to, float t, float reach) {
    const Vec3 gap = to.eye - from.eye;
    // Written as "not within" so that NaN eyes or lenses cut rather than blend.
    if (!(t < 1) || from.inside != to.inside || !(std::sqrt(dot(gap, gap)) <= reach) ||
        !(std::fabs(to.fov - from.fov) <= 0.2f))
        return to;
    const float a = std::max(t, 0.0f);
    // Fields not blended below, such as haze and f_number, take the target's values at once.
    ViewPose out = to;
    out.eye = lerp(from.eye, to.eye, a);
    out.fov = lerp(from.fov, to.fov, a);
    out.near = lerp(from.near, to.near, a);
    out.focus = lerp(from.focus, to.focus, a);
    const Vec3 back = normalized_if_long(lerp(row(from.view, 2), row(to.view, 2), a));
    Vec3 up = lerp(row(from.view, 1), row(to.view, 1), a);
    // Mixed axes are no longer perpendicular: the part of up that lies along back is removed, so
    // back keeps its direction.
    up = normalized_if_long(up - dot(up, back) * back);
    Vec3 right = cross(up, back);
    // A mirrored view keeps its handedness: the cross product is turned round when it points
    // against the mixed right axis.
    if (dot(right, lerp(row(from.view, 0), row(to.view, 0), a)) < 0) right = -1.0f * right;
    set_view(out, out.eye, right, up, -1.0f * back);
    return out;
}

} // namespace kelv::race
