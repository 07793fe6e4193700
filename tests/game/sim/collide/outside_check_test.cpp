// python3 checks the responses and the pair sweep from the outside: struct reads the
// constants' bit patterns against their decimals; in doubles, the contact point's normal
// velocity after a wall hit is -0.05 times its value before, the pair sweep finds the same
// earliest corner, edge and time on random moving and turning pairs away from ties, and a pair
// response keeps the sum of the momenta.

#include "game/sim/collide/pair.h"
#include "game/sim/collide/wall_response.h"

#include "engine/base/ee_math.h"
#include "engine/sim/collide/body_ops.h"
#include "engine/sim/collide/form.h"
#include "engine/sim/collide/pair.h"
#include "engine/sim/collide/wall_response.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using torv::ee::F;
using torv::sim::collide::exact::WallPt;
namespace core = torv::sim::collide::exact;
namespace full = kelv::sim::collide;
namespace k = torv::sim::collide::k;

F f(double v) { return torv::ee::from_host(static_cast<float>(v)); }
double d(F v) { return torv::ee::to_double(v); }

// Seventeen significant digits bring a double back exactly, so the script works on the same
// values. No newline is added: one record may be joined from several calls, and the caller ends
// the line.
std::string row(std::initializer_list<double> values) {
    std::string out;
    char buf[40];
    for (double v : values) {
        std::snprintf(buf, sizeof buf, "%.17g ", v);
        out += buf;
    }
    return out;
}

// Writes the rows and the script side by side and runs the script with the rows' path as its
// argument. The result is the command's status, so 0 means that the script found nothing wrong.
// The directory object lives until the command has returned.
int run_python(const std::string& script, const std::string& rows) {
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "rows.txt", rows);
    kelv::test::write_file(dir / "check.py", script);
    return kelv::test::run_command("python3 " + (dir / "check.py").string() + " " + (dir / "rows.txt").string());
}

// Each line is a name, eight hex digits and a decimal. The pattern is read as a big-endian float,
// and the decimal may differ from it by at most one unit, taken as the distance to the next
// pattern up.
const char* kConstants = R"py(import struct, sys
bad = 0
for line in open(sys.argv[1]):
    name, pattern, decimal = line.split()
    value = struct.unpack('>f', bytes.fromhex(pattern))[0]
    want = float(decimal)
    ulp = abs(struct.unpack('>f', struct.pack('>I', int(pattern, 16) + 1))[0] - value)
    if abs(value - want) > ulp:
        bad += 1
        print('%s: %s is %.9g, not %s' % (name, pattern, value, decimal))
sys.exit(1 if bad else 0)
)py";

TEST(OutsideCheck, ConstantPatternsMatchTheirDecimals) {
    // Where the program is not available the test returns here, before any rows are made.
    if (!kelv::test::require_program("python3")) return;
    const struct {
        const char* name;
        std::uint32_t bits;
        const char* decimal;
    } constants[] = {
        {"wall_impulse", k::wall_impulse, "-1.05"},     {"pair_impulse", k::pair_impulse, "-1.5"},
        {"wall_strength", k::wall_strength, "100000"},  {"pair_strength", k::pair_strength, "15000"},
        {"wall_jolt", k::wall_jolt, "50000"},           {"jolt_floor", k::jolt_floor, "0.19999999"},
        {"quarter", k::quarter, "0.25"},                {"level_gap", k::level_gap, "4.0"},
        {"half", k::half, "0.5"},                       {"one", k::one, "1.0"},
        {"two", k::two, "2.0"},
    };
    std::string rows;
    for (const auto& c : constants) {
        char buf[96];
        // The zero padding matters: the script unpacks exactly four bytes, so a pattern must have
        // all eight digits.
        std::snprintf(buf, sizeof buf, "%s %08X %s\n", c.name, c.bits, c.decimal);
        rows += buf;
    }
    EXPECT_EQ(run_python(kConstants, rows), 0);
}

// The tolerance is 1e-4 of the normal speed, or of a hundredth of the contact point's speed
// for grazing contacts. Rows: kind (0 point, 1 corner), heading, the lever (corner in the car frame, or the wall
// corner relative to the centre in the world), the normal (wall direction d, or the edge
// normal in the car frame), velocity and yaw rate before and after.
const char* kNormalSpeed = R"py(import math, sys
bad = rows = 0
for line in open(sys.argv[1]):
    v = [float(t) for t in line.split()]
    kind, h, lx, ly, a, b, vx0, vy0, w0, vx1, vy1, w1 = v
    c, s = math.cos(h), math.sin(h)
    if kind == 0:
        rx, ry = c * lx - s * ly, s * lx + c * ly
        nx, ny = -b, a
    else:
        rx, ry = lx, ly
        nx, ny = c * a - s * b, s * a + c * b
    before = (vx0 - w0 * ry) * nx + (vy0 + w0 * rx) * ny
    after = (vx1 - w1 * ry) * nx + (vy1 + w1 * rx) * ny
    rows += 1
    # Relative to the normal speed, or to a hundredth of the contact's speed for grazing
    # contacts, whose normal speed is a difference of much larger console values.
    speed = math.hypot(vx0 - w0 * ry, vy0 + w0 * rx)
    if abs(after + 0.05 * before) > 1e-4 * max(abs(before), 1e-2 * speed):
        bad += 1
        if bad < 10:
            print('row %d: before %.9g after %.9g' % (rows, before, after))
print('%d rows, %d differ' % (rows, bad))
sys.exit(1 if bad or rows < 1000 else 0)
)py";

// The smallest course a core body can hold: one wall point at index 0. It offers no candidates and
// no road segment, because the tests here call the responses directly with the hit already filled
// in and never search for one.
class OneWall final : public core::Course {
public:
    const WallPt* walls() const override { return pts.data(); }
    std::size_t wall_count() const override { return pts.size(); }
    void wall_candidates(F, F, F, F, int, std::vector<int>&) const override {}
    bool linked(int, int) const override { return true; }
    int road_segment(F, F, int) const override { return -1; }
    // One zeroed point to start with, and the test overwrites its x and z for each case.
    std::vector<WallPt> pts = std::vector<WallPt>(1);
};

// The impulse factor is -1.05, so a normal speed v becomes v - 1.05 v. A contact closing at 10 m/s
// leaves at 0.5 m/s the other way. The velocity compared is that of the contact point, which
// includes the yaw rate's share, and not that of the car's centre.
TEST(OutsideCheck, WallHitsLeaveMinusFivePercentOfTheNormalSpeed) {
    if (!kelv::test::require_program("python3")) return;
    std::mt19937 rng(1181);
    auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::string rows;
    for (int i = 0; i < 4000; ++i) {
        // The lowest bit of i picks the response and the next one the form, so each of the four
        // combinations gets 1000 of the 4000 cases.
        const bool point = i % 2 == 0, use_full = (i / 2) % 2 == 0;
        OneWall course;
        course.pts[0].x = f(u(-3, 3));
        course.pts[0].z = f(u(-3, 3));
        kelv::course::Runway r;
        full::Walls walls(r, nullptr);
        // The runway is empty, so its points are replaced by the course's. Both forms then see the
        // same wall.
        walls.points = course.pts;
        // Generic because the two body types share these field names. It runs after build, which
        // fills in the outline, mass and inertia that the response needs.
        auto setup = [&](auto& b) {
            b.from_heading = f(u(-4, 4));
            b.from_x = f(u(-1, 1));
            b.from_y = f(u(-1, 1));
            b.vel_x = f(u(-40, 40));
            b.vel_y = f(u(-40, 40));
            b.vel_z = f(u(-2, 2));
            b.yaw_rate = f(u(-3, 3));
            b.t_end = f(1);
            // Works from the start pose, so it has to come after the position and heading are set.
            torv::sim::collide::ops::start_points(b);
            // The direction comes from one angle so that it has unit length. The script turns it
            // into a normal without scaling it.
            const double a = u(-4, 4);
            b.hit_corner_index = static_cast<int>(rng() % 8);
            b.hit_dir_x = f(std::cos(a));
            b.hit_dir_y = f(std::sin(a));
            b.hit_wall = 0;
            // The hit corner and the hit edge are both filled in for every case, though
            // point_response is recorded by the corner and corner_response by the edge. Wall index
            // 0 is the only one the course has.
            b.hit_edge = static_cast<int>(rng() % 8);
            b.edges[b.hit_edge].wall = 0;
        };
        // Writes twelve numbers in the order in which the script unpacks them. The lever, normal
        // and heading come from the state before the response, and only the last three numbers
        // from the state after it.
        auto record = [&](const auto& before, const auto& after) {
            if (point) {
                // Edge kc starts at corner kc, so its x0 and y0 are that corner in the car's
                // frame. The script turns them by the heading.
                const int kc = before.hit_corner_index;
                rows += row({0, d(before.from_heading), d(before.edges[kc].x0), d(before.edges[kc].y0), d(before.hit_dir_x),
                             d(before.hit_dir_y), d(before.vel_x), d(before.vel_y), d(before.yaw_rate), d(after.vel_x),
                             d(after.vel_y), d(after.yaw_rate)});
            } else {
                const auto& e = before.edges[before.hit_edge];
                // The wall point is in world axes, where the body's y is minus the wall's z, hence
                // the sign. Subtracting the body's position gives the lever from its centre, which
                // the script uses without turning.
                rows += row({1, d(before.from_heading), d(course.pts[0].x) - d(before.from_x), -d(course.pts[0].z) - d(before.from_y),
                             d(e.nx), d(e.ny), d(before.vel_x), d(before.vel_y), d(before.yaw_rate), d(after.vel_x),
                             d(after.vel_y), d(after.yaw_rate)});
            }
            rows += "\n";
        };
        const double mass = u(600, 2500), yaw = u(500, 5000);
        if (use_full) {
            full::Body b;
            full::build(b, 0, f(u(1.5, 2.5)), f(u(1.5, 2.5)), f(u(1.4, 2.0)), f(mass), f(yaw));
            setup(b);
            // Copied first, because the response changes the velocities in place.
            const full::Body before = b;
            if (point) full::point_response(b, walls, nullptr);
            else full::corner_response(b, walls, nullptr);
            record(before, b);
        } else {
            core::Body b;
            // One of eight behaviours at random, as the remaining five percent has to hold under
            // each of them.
            b.behaviour = torv::sim::own_behaviour(static_cast<torv::sim::Program>(rng() % 8));
            core::build(b, f(u(1.5, 2.5)), f(u(1.5, 2.5)), f(u(1.4, 2.0)), f(mass), f(yaw), 0);
            setup(b);
            // The core form finds its walls through this pointer, while the full form is handed
            // them as an argument.
            b.course = &course;
            const core::Body before = b;
            if (point) core::fn::point_response(b, nullptr);
            else core::fn::corner_response(b, nullptr);
            record(before, b);
        }
    }
    // The script also fails with fewer than 1000 rows, so an empty or cut-off file cannot pass.
    EXPECT_EQ(run_python(kNormalSpeed, rows), 0);
}

// Rows: a's pose (from x, y, heading; to x, y, heading), t_done, t_end, box (min x, min y,
// max x, max y, w, h), move x, y, reach; its eight edges (x0 y0 x1 y1 nx ny d); the same pose,
// box and moves of b and its eight corners; then ours: corner, edge, time (-1 -1 2 for none).
const char* kSweep = R"py(import math, sys
agree = ties = hits = rows = bad = 0
for line in open(sys.argv[1]):
    v = [float(t) for t in line.split()]
    rows += 1
    a = v[0:16]; edges = [v[16 + 7 * j: 23 + 7 * j] for j in range(8)]
    o = 72
    b = v[o:o + 15]; corners = [v[o + 15 + 2 * i: o + 17 + 2 * i] for i in range(8)]
    ours = v[o + 31:o + 34]
    afx, afy, afh, atx, aty, ath, t_done, t_end, aminx, aminy, amaxx, amaxy, aw, ah, amx, amy = a
    bfx, bfy, bfh, btx, bty, bth, bminx, bminy, bmaxx, bmaxy, bw, bh, bmx, bmy, reach = b
    tie = False
    wx, wy = bmaxx - aminx, bmaxy - aminy
    found = None
    if not (wx < 0 or wy < 0 or bw + aw < wx or bh + ah < wy):
        for m in (wx, wy, bw + aw - wx, bh + ah - wy):
            if abs(m) < 1e-4: tie = True
        vx, vy = bmx - amx, bmy - amy
        vv = vx * vx + vy * vy
        px, py = bfx - afx, bfy - afy
        s = -px * vx - py * vy
        if s > 0:
            if vv != 0 and s < vv:
                t = s / vv
                cx, cy = px + vx * t, py + vy * t
            else:
                cx, cy = px + vx, py + vy
        else:
            cx, cy = px, py
        d2 = cx * cx + cy * cy
        if abs(d2 - reach) < 1e-4 * reach: tie = True
        if d2 <= reach:
            c0, s0 = math.cos(-afh), math.sin(-afh)
            c1, s1 = math.cos(-ath), math.sin(-ath)
            ox0, oy0 = c0 * px - s0 * py, s0 * px + c0 * py
            qx, qy = btx - atx, bty - aty
            ox1, oy1 = c1 * qx - s1 * qy, s1 * qx + c1 * qy
            h0, h1 = bfh - afh, bth - ath
            cands = []
            for i, (lx, ly) in enumerate(corners):
                X0 = lx * math.cos(h0) - ly * math.sin(h0) + ox0
                Y0 = lx * math.sin(h0) + ly * math.cos(h0) + oy0
                X1 = lx * math.cos(h1) - ly * math.sin(h1) + ox1
                Y1 = lx * math.sin(h1) + ly * math.cos(h1) + oy1
                dX, dY = X1 - X0, Y1 - Y0
                for j, (x0, y0, x1, y1, nx, ny, dd) in enumerate(edges):
                    e1 = X1 * nx + Y1 * ny + dd
                    e0 = X0 * nx + Y0 * ny + dd
                    k0 = (x0 - X0) * dY - (y0 - Y0) * dX
                    k1 = (x1 - X0) * dY - (y1 - Y0) * dX
                    for q in (e0, e1, k0, k1):
                        if abs(q) < 1e-5: tie = True
                    if e1 > 0 or e0 < 0: continue
                    if (k0 < 0 and k1 < 0) or (k0 > 0 and k1 > 0): continue
                    u = e0 / (e0 - e1) if e0 != e1 else 1.0
                    T = (t_end - t_done) * u + t_done
                    if T < 0 or T > 1: continue
                    cands.append((T, i, j))
            if cands:
                cands.sort()
                found = cands[0]
                if len(cands) > 1 and cands[1][0] - cands[0][0] < 1e-4 and cands[1][1:] != cands[0][1:]: tie = True
    if tie:
        ties += 1
        continue
    if found is None:
        ok = ours[0] < 0
    else:
        hits += 1
        ok = ours[0] == found[1] and ours[1] == found[2] and abs(ours[2] - found[0]) < 1e-4
    if ok:
        agree += 1
    else:
        bad += 1
        if bad < 10: print('row %d: python %s, ours %s' % (rows, found, ours))
print('%d rows: %d agree (%d hits), %d near ties, %d differ' % (rows, agree, hits, ties, bad))
sys.exit(1 if bad or hits < 500 else 0)
)py";

// Even cases use the full form and odd ones the core form, 3000 each. Near ties are left out,
// since console rounding and doubles may rightly choose differently there. The script asks for at
// least 500 real hits, so agreement on misses alone is not enough.
TEST(OutsideCheck, PairSweepAgreesWithDoublesAwayFromTies) {
    if (!kelv::test::require_program("python3")) return;
    std::mt19937 rng(1191);
    auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::string rows;
    for (int i = 0; i < 6000; ++i) {
        const bool use_full = i % 2 == 0;
        auto make = [&](auto& v) {
            // Sized before any reference is taken, because growing the vector later would leave b
            // dangling.
            v.resize(2);
            for (int n = 0; n < 2; ++n) {
                auto& b = v[n];
                // The two builds take the body's index in different places, last for the core form
                // and second for the full one, so they cannot share a call.
                if constexpr (std::is_same_v<std::decay_t<decltype(b)>, core::Body>) {
                    b.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_asia);
                    core::build(b, f(u(1.5, 2.5)), f(u(1.5, 2.5)), f(u(1.4, 2.0)), f(1200), f(1500), n);
                } else {
                    full::build(b, n, f(u(1.5, 2.5)), f(u(1.5, 2.5)), f(u(1.4, 2.0)), f(1200), f(1500));
                }
                // The first body sits at the origin and the second within 5 m of it on each axis,
                // close enough for many pairs to meet.
                b.from_x = f(n ? u(-5, 5) : 0);
                b.from_y = f(n ? u(-5, 5) : 0);
                b.from_heading = f(u(-std::numbers::pi, std::numbers::pi));
                // At 150 m/s a step of 1/60 s covers 2.5 m, more than a car's width, so corners
                // can go well into or through the other outline within one step.
                b.vel_x = f(u(-150, 150));
                b.vel_y = f(u(-150, 150));
                b.yaw_rate = f(u(-6, 6));
                b.dt = f(1.0 / 60);
                // About one body in three starts with part of the step already used. A crossing
                // halfway along the rest then counts from there: with t_done 0.6 and t_end 1 it is
                // at 0.8.
                b.t_done = f(rng() % 3 == 0 ? u(0, 0.6) : 0);
                b.t_end = f(1);
                // Both calls read the pose, velocity and times set above, so they come last for
                // each body.
                torv::sim::collide::ops::start_points(b);
                torv::sim::collide::ops::end_pose(b);
            }
            // Needs both bodies built. The sweep's distance check and the dumped reach_sq[1] rest
            // on it.
            if constexpr (std::is_same_v<std::decay_t<decltype(v[0])>, core::Body>) core::pair_tables(v);
            else full::pair_tables(v);
        };
        // The order and number of the values are a contract with the script's slices: 16 for the
        // first body, 8 edges of 7 up to 72, then 15 for the second body, 16 for its corners and 3
        // for our result, 106 in all. A value added here moves every later index there.
        auto dump = [&](auto& v) {
            const auto& a = v[0];
            const auto& b = v[1];
            rows += row({d(a.from_x), d(a.from_y), d(a.from_heading), d(a.to_x), d(a.to_y), d(a.to_heading), d(a.t_done),
                         d(a.t_end), d(a.box_min_x), d(a.box_min_y), d(a.box_max_x), d(a.box_max_y), d(a.box_w), d(a.box_h),
                         d(a.move_x), d(a.move_y)});
            for (const auto& e : a.edges) rows += row({d(e.x0), d(e.y0), d(e.x1), d(e.y1), d(e.nx), d(e.ny), d(e.d)});
            rows += row({d(b.from_x), d(b.from_y), d(b.from_heading), d(b.to_x), d(b.to_y), d(b.to_heading), d(b.box_min_x),
                         d(b.box_min_y), d(b.box_max_x), d(b.box_max_y), d(b.box_w), d(b.box_h), d(b.move_x), d(b.move_y),
                         d(a.reach_sq[1])});
            // The start of each edge is a corner, so the eight starts are the second body's whole
            // outline.
            for (const auto& e : b.edges) rows += row({d(e.x0), d(e.y0)});
            // The result is kept on the first body: its own edge and the second body's corner.
            // Without a hit the corner is -1, which is what the script looks for, and the time 2
            // lies outside the step's 0 to 1.
            if (a.hit_pair) rows += row({static_cast<double>(a.pair_corner), static_cast<double>(a.pair_edge), d(a.hit_time)});
            else rows += row({-1, -1, 2});
            rows += "\n";
        };
        if (use_full) {
            std::vector<full::Body> v;
            make(v);
            // The first index is the body whose edges are tested and the second the one whose
            // corners are, matching the a and b that dump writes.
            full::pair_sweep(v, 0, 1);
            dump(v);
        } else {
            std::vector<core::Body> v;
            make(v);
            core::fn::pair_sweep(v, 0, 1);
            dump(v);
        }
    }
    EXPECT_EQ(run_python(kSweep, rows), 0);
}

// Rows: both bodies' inverse masses, then both velocities before and after.
const char* kMomentum = R"py(import sys
bad = rows = 0
for line in open(sys.argv[1]):
    ima, imb, ax0, ay0, bx0, by0, ax1, ay1, bx1, by1 = [float(t) for t in line.split()]
    rows += 1
    for p0, p1, scale in ((ax0 / ima + bx0 / imb, ax1 / ima + bx1 / imb, abs(ax0 / ima) + abs(bx0 / imb) + abs(ax1 / ima) + abs(bx1 / imb)),
                          (ay0 / ima + by0 / imb, ay1 / ima + by1 / imb, abs(ay0 / ima) + abs(by0 / imb) + abs(ay1 / ima) + abs(by1 / imb))):
        if abs(p1 - p0) > 1e-5 * scale:
            bad += 1
            if bad < 10: print('row %d: %.9g becomes %.9g' % (rows, p0, p1))
print('%d rows, %d differ' % (rows, bad))
sys.exit(1 if bad or rows < 1000 else 0)
)py";

// Whatever impulse the response works out, it must act on both bodies equally and in opposite
// directions. The script compares the summed momentum on each axis before and after, with a
// tolerance of 1e-5 of the sizes involved.
TEST(OutsideCheck, PairResponsesKeepTheMomentum) {
    if (!kelv::test::require_program("python3")) return;
    std::mt19937 rng(1192);
    auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::string rows;
    for (int i = 0; i < 4000; ++i) {
        // Builds a random pair, applies the response passed in and writes one row. The response is
        // a parameter because the two forms keep theirs in different namespaces.
        auto run = [&](auto& v, auto&& respond) {
            v.resize(2);
            for (int n = 0; n < 2; ++n) {
                auto& b = v[n];
                if constexpr (std::is_same_v<std::decay_t<decltype(b)>, core::Body>) {
                    b.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_asia);
                    core::build(b, f(u(1.5, 2.5)), f(u(1.5, 2.5)), f(u(1.4, 2.0)), f(u(600, 2500)), f(u(500, 5000)), n);
                } else {
                    full::build(b, n, f(u(1.5, 2.5)), f(u(1.5, 2.5)), f(u(1.4, 2.0)), f(u(600, 2500)), f(u(500, 5000)));
                }
                b.from_x = f(u(-5, 5));
                b.from_y = f(u(-5, 5));
                b.from_heading = f(u(-4, 4));
                b.vel_x = f(u(-60, 60));
                b.vel_y = f(u(-60, 60));
                b.yaw_rate = f(u(-4, 4));
            }
            // The contact is invented: edge, corner and point need not fit the two poses, since
            // momentum has to be kept for any contact. It is stored on body 0, the index passed to
            // the response.
            v[0].pair_other = 1;
            v[0].pair_edge = static_cast<int>(rng() % 8);
            v[0].pair_corner = static_cast<int>(rng() % 8);
            v[0].pair_x = f(u(-2, 2));
            v[0].pair_y = f(u(-2, 2));
            // Copies both bodies, as the response changes the velocities of each.
            const auto before = v;
            respond(v);
            // The script divides a velocity by the inverse mass to get momentum: 6 m/s with an
            // inverse mass of 1/1200 is 7200. Taking the stored inverse, and not the mass drawn,
            // keeps its rounding out of the comparison.
            rows += row({d(v[0].inv_mass), d(v[1].inv_mass), d(before[0].vel_x), d(before[0].vel_y), d(before[1].vel_x),
                         d(before[1].vel_y), d(v[0].vel_x), d(v[0].vel_y), d(v[1].vel_x), d(v[1].vel_y)});
            rows += "\n";
        };
        if (i % 2) {
            std::vector<full::Body> v;
            run(v, [](auto& w) { full::pair_response(w, 0, nullptr); });
        } else {
            std::vector<core::Body> v;
            run(v, [](auto& w) { core::fn::pair_response(w, 0, nullptr); });
        }
    }
    EXPECT_EQ(run_python(kMomentum, rows), 0);
}

} // namespace
