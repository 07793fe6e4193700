/*
 * Turns the scripted drive into postures, and those postures into solved skeletons, then hashes
 * the raw patterns of both so that a changed bit shows up as a changed digest. posture_table runs
 * the drive once, replays its records in every cockpit and can hand the postures out, which is how
 * skeleton_table gets its inputs. Both count movements beside the digest, to show that the hashed
 * data was not standing still. The hashes depend on the order of cockpits, records and appended
 * members, so reordering any of them changes the digest.
 */
#include "tests/game/driver/posture_table.h"

#include "engine/base/sha256.h"
#include "game/driver/skeleton_solve.h"
#include "tests/game/driver/driver_drive.h"

#include <cstring>

namespace kelv::test {

namespace {

using namespace race::posture;
namespace ee = torv::ee;

F fl(float v) { return ee::from_host(v); }

// Copies the object's raw bytes onto the end, so T has to be trivially copyable. A change to the
// layout of an appended type changes the digest even if its values stay equal.
template <class T> void append(std::vector<std::uint8_t>& bytes, const T& v) {
    const std::size_t at = bytes.size();
    bytes.resize(at + sizeof v);
    std::memcpy(bytes.data() + at, &v, sizeof v);
}

bool same(V3 a, V3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

std::vector<Cockpit> posture_table_cockpits() {
    Cockpit base;
    base.kind = 7;
    base.seat = {fl(-0.35f), fl(0.3f), fl(0.5f)};
    base.left_foot = {fl(-0.45f), fl(0.1f), fl(-0.6f)};
    base.right_foot = {fl(-0.25f), fl(0.1f), fl(-0.6f)};
    base.wheel_centre = {fl(-0.35f), fl(0.6f), fl(-0.1f)};
    base.column = {0u, fl(0.6f), fl(0.8f)};
    base.wheel_radius = fl(0.18f);
    base.lever_angle = fl(0.2f);
    base.lever = {fl(0.0f), fl(0.35f), fl(-0.05f)};
    base.lever_grip = {fl(0.02f), fl(0.45f), fl(-0.1f)};
    base.lever_axis = {fl(0.0f), fl(0.8f), fl(-0.6f)};
    base.lever_grip_radius = fl(0.05f);
    base.shifter = {fl(0.05f), fl(0.3f), fl(0.1f)};
    base.shifter_radius = fl(0.08f);
    std::vector<Cockpit> out;
    // Six cockpits differ only in posture kind and wheel style: kinds 0 to 2 use style 0, while 3,
    // 4 and 5 use their own number.
    for (int kind = 0; kind <= 5; ++kind) {
        Cockpit c = base;
        c.posture_kind = kind;
        c.wheel_style = kind >= 3 ? kind : 0;
        out.push_back(c);
    }
    Cockpit ten = base;
    ten.kind = 10;
    ten.posture_kind = 1;
    ten.fixed_grips = true;
    ten.left_grip = {fl(-0.5f), fl(0.6f), fl(-0.1f)};
    ten.right_grip = {fl(-0.2f), fl(0.6f), fl(-0.1f)};
    ten.left_grip_dir = {0u, fl(1.0f), 0u};
    ten.right_grip_dir = {0u, fl(1.0f), 0u};
    out.push_back(ten);
    // Starts from the figure 10 cockpit, so it inherits the fixed grips and their directions as
    // well as the base measures.
    Cockpit fifteen = ten;
    fifteen.kind = 15;
    fifteen.posture_kind = 2;
    fifteen.fixed_lever = true;
    out.push_back(fifteen);
    return out;
}

PostureTable posture_table(const std::array<F, 11>& speed_table, std::vector<PostureInput>* inputs) {
    std::vector<DriverRecord> records;
    driver_drive(speed_table, &records);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The pedals are overwritten after the drive has finished, so they cannot affect its
        // motion. Throttle climbs from 0 to 89/90 and restarts, with record 45 giving 0.5; the
        // brake is 0.7 for records 220 to 289.
        records[i].throttle = fl(static_cast<float>(i % 90) / 90.0f);
        records[i].brake = i >= 220 && i < 290 ? fl(0.7f) : F{};
    }
    const std::vector<Cockpit> cockpits = posture_table_cockpits();
    std::vector<std::uint8_t> bytes;
    PostureTable out;
    // The bound is inclusive to make room for the passenger round; with eight cockpits k runs from
    // 0 to 8, and index 8 is redirected to cockpit 0.
    for (std::size_t k = 0; k <= cockpits.size(); ++k) {
        // The last round is kind 0's passenger seat.
        const Cockpit& cockpit = cockpits[k < cockpits.size() ? k : 0];
        const bool passenger = k == cockpits.size();
        // Reset for each cockpit, so a round's first swing is not compared with the end of the
        // previous round.
        V3 last_swing;
        for (const DriverRecord& r : records) {
            const PostureInput in = driving_posture(cockpit, r, V3{}, V3{}, passenger, true);
            if (inputs) inputs->push_back(in);
            append(bytes, in.controls);
            append(bytes, in.places);
            // Gaze is appended member by member and its flag as one byte, which keeps any padding
            // around them out of the hash.
            append(bytes, in.gaze.kind);
            append(bytes, in.gaze.point);
            append(bytes, static_cast<std::uint8_t>(in.has_gaze));
            ++out.postures;
            if (!same(in.controls.lever_swing, last_swing)) ++out.lever_swings;
            last_swing = in.controls.lever_swing;
            // Maps lever hand 2 to index 1 and other values to index 0; the test below excludes 0,
            // which means no lever hand.
            const int side = in.places.lever_hand == 2 ? 1 : 0;
            if (in.places.lever_hand != 0 && !passenger &&
                in.controls.elbow_lift[side].bits != r.elbow[side].bits)
                ++out.lifted_elbows;
            if (cockpit.kind == 10 && !ee::is_zero(in.controls.pelvis_lift.y)) ++out.bobs;
            if (!ee::is_zero(in.controls.foot_offsets[1].y)) ++out.foot_moves;
            if (cockpit.kind != 10 && !ee::is_zero(in.controls.foot_offsets[0].y)) ++out.clutch_moves;
        }
    }
    out.digest = torv::sha256_hex(bytes);
    return out;
}

std::array<F, 15> standard_skeleton_sizes() {
    const float s[15] = {0.3f, 0.42f, 0.42f, 0.15f, 0.1f, 0.12f, 0.12f, 0.12f, 0.06f, 0.1f, 0.1f, 0.4f, 0.28f, 0.25f, 0.08f};
    std::array<F, 15> out;
    for (int i = 0; i < 15; ++i) out[i] = fl(s[i]);
    return out;
}

SkeletonTable skeleton_table(const std::array<F, 11>& speed_table) {
    std::vector<PostureInput> inputs;
    // Called for the postures it appends to inputs; its own result is dropped.
    posture_table(speed_table, &inputs);
    const Skeleton rest = build_skeleton(standard_skeleton_sizes());
    std::vector<std::uint8_t> bytes;
    SkeletonTable out;
    Skeleton last = rest;
    for (const PostureInput& in : inputs) {
        Skeleton sk = rest;
        // The solve writes into its controls, so it gets a copy and the stored posture stays as it
        // was made.
        Controls c = in.controls;
        solve(c, sk, in.places, in.has_gaze ? &in.gaze : nullptr);
        append(bytes, sk.values);
        ++out.poses;
        if (!same(bone_end(sk.values[bone::left_hand]), bone_end(last.values[bone::left_hand]))) ++out.hand_moves;
        if (std::memcmp(&sk.values[bone::cranium].rot, &last.values[bone::cranium].rot, sizeof(Quat)) != 0)
            ++out.head_moves;
        if (!same(sk.values[bone::right_foot].pos, last.values[bone::right_foot].pos)) ++out.foot_moves;
        last = sk;
    }
    out.digest = torv::sha256_hex(bytes);
    return out;
}

} // namespace kelv::test
