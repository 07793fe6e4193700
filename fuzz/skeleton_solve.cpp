// A rest skeleton from 15 sizes and one frame's solve on it, all taken from the bytes. Byte 0:
// bit 0 a look point, bit 1 raw records; then the 15 sizes. Raw: the controls, the places and the
// gaze as their patterns (flags as 32-bit words). Otherwise the driving posture of the bytes
// that follow, laid out as the driver_posture harness's input (figure, posture kind, flags, a
// spare byte, the cockpit's 43 patterns, the record's 53, origin and angles). Missing bytes read
// as zero. Every pose must come out; the rest data never changes, and the bones of a stage that
// is off keep their rest values.
#include "game/driver/skeleton_solve.h"

#include "fuzz/support/fuzz_input.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

using namespace kelv::race::posture;

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    kelv::fuzz::FieldInput b{data, size, 1};
    SkeletonSizes sizes;
    b.fill(sizes);
    Controls controls;
    Places places;
    Gaze gaze;
    if ((data[0] & 2) != 0) {
        b.fill(controls);
        b.fill(places);
        b.fill(gaze);
    } else {
        std::uint8_t head[4];
        b.fill(head);
        Cockpit c;
        c.kind = head[0];
        c.posture_kind = static_cast<std::int8_t>(head[1]);
        c.fixed_grips = (head[2] & 1) != 0;
        c.fixed_lever = (head[2] & 2) != 0;
        struct Fields {
            V3 left_foot, right_foot, seat, wheel_centre, column;
            F wheel_radius, lever_angle;
            V3 lever, lever_grip, lever_axis;
            F lever_grip_radius;
            V3 shifter;
            F shifter_radius;
            V3 left_grip, right_grip, left_grip_dir, right_grip_dir;
        } f;
        b.fill(f);
        c.left_foot = f.left_foot, c.right_foot = f.right_foot, c.seat = f.seat, c.wheel_centre = f.wheel_centre;
        c.column = f.column, c.wheel_radius = f.wheel_radius, c.lever_angle = f.lever_angle, c.lever = f.lever;
        c.lever_grip = f.lever_grip, c.lever_axis = f.lever_axis, c.lever_grip_radius = f.lever_grip_radius;
        c.shifter = f.shifter, c.shifter_radius = f.shifter_radius, c.left_grip = f.left_grip;
        c.right_grip = f.right_grip, c.left_grip_dir = f.left_grip_dir, c.right_grip_dir = f.right_grip_dir;
        DriverRecord record;
        b.fill(record);
        V3 origin, angles;
        b.fill(origin);
        b.fill(angles);
        const PostureInput in = driving_posture(c, record, origin, angles, (head[2] & 4) != 0, (head[2] & 8) == 0);
        controls = in.controls;
        places = in.places;
        gaze = in.gaze;
    }
    const Skeleton rest = build_skeleton(sizes);
    Skeleton sk = rest;
    solve(controls, sk, places, (data[0] & 1) != 0 ? &gaze : nullptr);
    for (std::size_t i = 0; i < kSkeletonBones; ++i) {
        const Bone& a = sk.values[i];
        const Bone& r = rest.values[i];
        // The solve never changes the rest data.
        check(std::memcmp(&a.rest, &r.rest, sizeof(F) * 5) == 0);
        check(std::memcmp(&a.left_joint, &r.left_joint, sizeof(V3) * 2) == 0);
    }
    if (controls.do_legs == 0)
        for (std::size_t i : {bone::left_thigh, bone::left_shank, bone::left_foot, bone::right_thigh,
                              bone::right_shank, bone::right_foot})
            check(std::memcmp(&sk.values[i], &rest.values[i], sizeof(Bone)) == 0);
    if (controls.do_head == 0)
        for (std::size_t i : {bone::neck, bone::cranium})
            check(std::memcmp(&sk.values[i], &rest.values[i], sizeof(Bone)) == 0);
    return 0;
}
