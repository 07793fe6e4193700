// The posture's arc sine, arc tangent, rotation and slerp against python3's double-precision
// math module and a few lines of quaternion algebra, over 10,000 seeded arguments each.

#include "game/driver/posture_rotations.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;

constexpr int kArguments = 10000;
// Absolute, and applied to each component on its own: near 1.0, where a float's step is about
// 1.2e-7, it leaves room for some sixteen steps.
constexpr double kTolerance = 2e-6;

// The bit pattern goes to the script instead of a decimal, so both sides start from exactly the
// same argument: 1.0 is sent as 3F800000.
std::string hex(F v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v.bits);
    return text;
}

TEST(PostureOutside, AgreesWithPythonsDoubleMath) {
    if (!kelv::test::require_program("python3")) return;
    std::mt19937 rng(197);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), ten(-10.0, 10.0), two(-2.0, 2.0), frac(0.0, 1.0);
    auto fl = [](double v) { return ee::from_host(static_cast<float>(v)); };
    // Draws a point in the cube and redraws until its squared length lies between 0.01 and 1, so
    // directions are spread evenly and the division never meets a tiny length. (0.9, 0.9, 0, 0)
    // has 1.62 and is drawn again.
    auto unit_quat = [&] {
        double c[4], n = 0;
        do {
            n = 0;
            for (double& x : c) {
                x = unit(rng);
                n += x * x;
            }
        } while (n < 0.01 || n > 1);
        n = std::sqrt(n);
        return Quat{fl(c[0] / n), fl(c[1] / n), fl(c[2] / n), fl(c[3] / n)};
    };
    std::ostringstream lines;
    // Row i holds our answer to line i of the request, so each line written needs its push_back in
    // the same order: four rows a pass, of one, one, three and four values.
    std::vector<std::vector<F>> ours;
    for (int i = 0; i < kArguments; ++i) {
        const F x = fl(unit(rng));
        lines << "asin " << hex(x) << "\n";
        ours.push_back({asin(x)});
        const F y = fl(ten(rng)), xx = fl(ten(rng));
        lines << "atan2 " << hex(y) << " " << hex(xx) << "\n";
        ours.push_back({atan2(y, xx)});
        const Quat q = unit_quat();
        const V3 v{fl(two(rng)), fl(two(rng)), fl(two(rng))};
        lines << "rotate " << hex(q.x) << " " << hex(q.y) << " " << hex(q.z) << " " << hex(q.w) << " " << hex(v.x) << " "
              << hex(v.y) << " " << hex(v.z) << "\n";
        const V3 r = rotate(q, v);
        ours.push_back({r.x, r.y, r.z});
        const Quat p = unit_quat(), s = unit_quat();
        const F t = fl(frac(rng));
        lines << "slerp " << hex(p.x) << " " << hex(p.y) << " " << hex(p.z) << " " << hex(p.w) << " " << hex(s.x) << " "
              << hex(s.y) << " " << hex(s.z) << " " << hex(s.w) << " " << hex(t) << "\n";
        const Quat m = slerp(p, s, t);
        ours.push_back({m.x, m.y, m.z, m.w});
    }
    kelv::test::TempDir dir;
    const std::string in = (dir.path() / "arguments.txt").string(), out = (dir.path() / "results.txt").string();
    // The temporary stream closes at the end of this statement, which puts the whole text in the
    // file before the script opens it.
    std::ofstream(in) << lines.str();
    ASSERT_EQ(kelv::test::run_command("python3 " KELV_DRIVER_TEST_DIR "/posture_outside.py " + in + " > " + out), 0);
    std::ifstream results(out);
    std::string line;
    std::size_t row = 0;
    double worst = 0;
    int failures = 0;
    while (std::getline(results, line) && failures < 10) {
        ASSERT_LT(row, ours.size());
        std::istringstream values(line);
        for (const F mine : ours[row]) {
            double theirs = 0;
            ASSERT_TRUE(values >> theirs) << row;
            const double error = std::fabs(ee::to_double(mine) - theirs);
            worst = std::max(worst, error);
            if (error > kTolerance) {
                ADD_FAILURE() << "row " << row << " (" << line << "): ours " << ee::to_double(mine);
                ++failures;
            }
        }
        ++row;
    }
    // Catches a script that stopped early; leaving the loop at ten failures makes this fail too,
    // unless those came in the last row.
    EXPECT_EQ(row, ours.size());
    RecordProperty("worst_error", std::to_string(worst));
}

} // namespace
} // namespace kelv::race::posture
