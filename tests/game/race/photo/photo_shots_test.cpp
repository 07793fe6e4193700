/*
 * Checks the list of camera places that make_shots builds from a ShotScene, and the angle helpers
 * that go with it. The tests read the returned vector by position: entry 0 is the replay camera,
 * the roadside places follow in the order given, and random places around the car come last, up to
 * 64 entries. The ground and sight callbacks are lambdas, some of which record their calls, so a
 * test can also check how often and with what arguments they were asked. Expected values are
 * worked by hand, taken from a second run, or computed by a Python script that models the random
 * places.
 */
#include "game/race/photo/photo_shots.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race::photo;
using torv::render::look_at;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A car at (10, 1, 20) facing +z, seen by a replay camera 6 m behind and 2 m up.
ShotScene car_scene() {
    ShotScene s;
    s.subject = {10, 1, 20};
    s.side = {1, 0, 0};
    s.forward = {0, 0, 1};
    s.half_width = 0.9f;
    s.front = 2.1f;
    // The rear is the longer end, so the R0 of RandomPlacesAroundTheCar comes from it: hypot(2.3,
    // 0.9) is about 2.47.
    s.rear = 2.3f;
    s.eye = {10, 3, 14};
    s.view = look_at(s.eye, s.subject, {0, 1, 0});
    s.fov = 0.7f;
    s.seed = 12345;
    return s;
}

std::function<bool(float, float, float, float&)> flat_ground(float height) {
    // The height is captured by value, so the function stays usable after flat_ground returns. It
    // reports ground at any point and ignores where the search starts.
    return [height](float, float, float, float& h) {
        h = height;
        return true;
    };
}

std::vector<RoadsideSpot> spots(int n) {
    std::vector<RoadsideSpot> v;
    // x carries the index, so a test can tell from a shot's position which spot it came from. The
    // flags are 0, which keeps the ground out of the height range.
    for (int i = 0; i < n; ++i) v.push_back({0, {static_cast<float>(i), 4, -30}});
    return v;
}

TEST(MakeShots, ListSizesByScene) {
    struct Case {
        const char* name;
        int roadside;
        bool ground;
        bool sight;
        std::size_t shots;
        // At most 63 of the given places are taken, because entry 0 belongs to the replay camera.
        std::size_t from_roadside;
    };
    const Case cases[] = {
        {"replay_only", 0, false, false, 1, 0},
        {"sight_without_ground", 0, false, true, 1, 0},
        {"flat_ground_fills", 0, true, false, 64, 0},
        {"roadside_then_random", 10, true, true, 64, 10},
        {"roadside_without_ground", 10, false, false, 11, 10},
        {"sixty_three_places", 63, true, true, 64, 63},
        {"seventy_places", 70, true, false, 64, 63},
        {"thousands_of_places", 5000, true, false, 64, 63},
    };
    for (const Case& c : cases) {
        ShotScene s = car_scene();
        s.roadside = spots(c.roadside);
        if (c.ground) s.ground = flat_ground(0);
        // Declared inside the loop so that each case counts from zero. The lambda returns its
        // target unchanged, which leaves the place where it was drawn.
        int sights = 0;
        if (c.sight) s.sight = [&sights](const Vec3&, const Vec3& to) {
            ++sights;
            return to;
        };
        const auto shots = make_shots(s);
        ASSERT_EQ(shots.size(), c.shots) << c.name;
        for (std::size_t i = 1; i <= c.from_roadside; ++i)
            EXPECT_EQ(shots[i].position.x, static_cast<float>(i - 1)) << c.name << " shot " << i;
        // The random group asks the sight once an attempt, 64 - n attempts.
        if (c.sight) {
            // Ten roadside places leave 64 − 1 − 10 = 53 attempts, and 63 leave none. In
            // sight_without_ground the count is still 63 although the list ends with one entry:
            // the sight is asked even when no ground function exists to accept a place.
            EXPECT_EQ(sights, c.from_roadside + 1 < 64 ? 64 - 1 - c.from_roadside : 0) << c.name;
        }
    }
}

// Bit 4 of the flags decides whether a roadside camera may move up and down. With the bit set and
// ground found at g, the range runs from g + 0.4 to the larger of g + 3 and the place's own
// height. Otherwise both ends equal the place's height. The flags 4 | 1 and 3 show that the lower
// bits play no part in this.
TEST(MakeShots, RoadsideHeights) {
    struct Case {
        const char* name;
        std::int32_t flags;
        bool has_ground;
        bool finds;
        float place_y;
        float low;
        float high;
    };
    // Ground at 2 below every place: heights 2.4 to max(5, P.y).
    const Case cases[] = {
        {"flag_over_ground", 4, true, true, 4, 2.4f, 5},
        {"flag_over_ground_high_place", 4 | 1, true, true, 9, 2.4f, 9},
        {"flag_without_ground_function", 4, false, false, 4, 4, 4},
        {"flag_ground_missing", 4, true, false, 4, 4, 4},
        {"no_flag", 3, true, true, 4, 4, 4},
    };
    for (const Case& c : cases) {
        ShotScene s = car_scene();
        s.roadside = {{c.flags, {0, c.place_y, -30}}};
        std::vector<Vec3> asked;
        if (c.has_ground) s.ground = [&](float x, float z, float y, float& h) {
            // The callback receives x, z and then the start height, while the record is stored as
            // x, y, z so that it compares directly with the place.
            asked.push_back({x, y, z});
            h = 2;
            return c.finds && z < -29;  // only below the roadside place
        };
        const auto shots = make_shots(s);
        ASSERT_GE(shots.size(), 2u) << c.name;
        const Shot& r = shots[1];
        EXPECT_EQ(r.flags, c.flags) << c.name;
        EXPECT_FLOAT_EQ(r.height_min, c.low) << c.name;
        EXPECT_FLOAT_EQ(r.height_max, c.high) << c.name;
        EXPECT_EQ(r.position.y, c.place_y) << c.name;
        if (c.has_ground && (c.flags & 4)) {
            ASSERT_FALSE(asked.empty()) << c.name;
            // The roadside place is handled before the random ones, so the first question is the
            // one about it, and the search starts at the place's own height.
            EXPECT_EQ(asked[0].x, 0) << c.name;
            EXPECT_EQ(asked[0].y, c.place_y) << c.name;
            EXPECT_EQ(asked[0].z, -30) << c.name;
        }
    }
}

// The view is sized from the distance. At 10 m, 2 atan(0.8) is 77.32°. At 470 m the formula gives
// 1.95°, which is raised to 2. At 0.05 m the distance is first raised to 0.1, and the resulting
// angle of nearly 180° is cut to 83.2.
TEST(MakeShots, FramingByDistance) {
    struct Case {
        const char* name;
        float away;
        float distance;
        float fov;
    };
    // 2 atan(8 / d) in degrees, clamped to [2, 83.2]; worked by hand.
    const Case cases[] = {
        {"nearly_at_the_car", 0.05f, 0.1f, 83.2f},
        {"ten_metres", 10, 10, 77.31962f},
        {"four_hundred_metres", 400, 400, 2.291525f},
        {"just_inside_the_narrowest", 458, 458, 2.001396f},
        {"beyond_the_narrowest", 470, 470, 2},
        {"far_away", 5000, 5000, 2},
    };
    for (const Case& c : cases) {
        ShotScene s = car_scene();
        // Level with the car, straight ahead of it.
        s.roadside = {{0, {10, 1, 20 + c.away}}};
        const auto shots = make_shots(s);
        // car_scene sets no ground function, so no random place is accepted and the list holds
        // just the replay camera and this spot.
        ASSERT_EQ(shots.size(), 2u) << c.name;
        const Shot& r = shots[1];
        EXPECT_NEAR(r.distance, c.distance, c.distance * 1e-6f) << c.name;
        EXPECT_NEAR(r.fov, c.fov, 2e-4f) << c.name;
        EXPECT_EQ(r.focus_distance, r.distance) << c.name;
        // Looking back along −z toward the car: heading 0, pitch lowered by 0.45 half views.
        EXPECT_NEAR(r.yaw, 0, 1e-4f) << c.name;
        // A negative pitch looks up, which puts the car below the centre of the picture. At ten
        // metres this is −0.45 · 77.32 / 2 = −17.4, and the tilt floor is then 17.4 − 90 = −72.6.
        EXPECT_NEAR(r.pitch, -0.45f * r.fov / 2, 1e-4f) << c.name;
        // difference(0, wrap360(pitch)) − 90 for a small upward pitch.
        EXPECT_NEAR(r.tilt_min, -r.pitch - 90, 1e-4f) << c.name;
        EXPECT_EQ(r.tilt_max, 41.6f) << c.name;
        EXPECT_EQ(r.max_fov, 83.2f) << c.name;
        EXPECT_EQ(r.min_fov, 2.0f) << c.name;
        // Through the tables of ShotCamera these starting indexes read as 2.8, 0.008 s, 0 stops
        // and 5500 K.
        EXPECT_EQ(r.aperture_index, 5) << c.name;
        EXPECT_EQ(r.shutter_index, 3) << c.name;
        EXPECT_EQ(r.exposure_index, 10) << c.name;
        EXPECT_EQ(r.white_index, 6) << c.name;
    }
}

TEST(MakeShots, TiltFloorOfSteepShots) {
    // Looking down or up steeply, difference(0, wrap360(pitch)) − 90 is −pitch − 90.
    ShotScene s = car_scene();
    s.roadside = {{0, {10, 41, 20.5f}}, {0, {10, -60, 25}}};
    const auto shots = make_shots(s);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_GT(shots[1].pitch, 85);
    EXPECT_LT(shots[2].pitch, -85);
    // The floor and the pitch add up to −90 on both sides of level. A pitch of 86 gives −176. A
    // pitch of −86 wraps to 274, whose difference from 0 folds to 86, and the floor is −4.
    for (const Shot* r : {&shots[1], &shots[2]}) EXPECT_NEAR(r->tilt_min, -r->pitch - 90, 1e-3f);
}

// The heading and pitch come from the view matrix, not from the line to the car: along_plus_z_up
// looks at a point that is not the subject. The field of view arrives in radians, so 0.7 becomes
// 40.1°, and 2.0, which is 114.6°, is cut to 83.2.
TEST(MakeShots, ReplayCameraShot) {
    struct Case {
        const char* name;
        Vec3 eye;
        Vec3 target;
        float fov;
        float yaw;
        float pitch;
        float fov_degrees;
    };
    const Case cases[] = {
        // Looking along −z is heading 0; along +x heading 90; downward is a positive pitch.
        {"along_minus_z", {10, 1, 30}, {10, 1, 20}, 0.7f, 0, 0, 40.10706f},
        {"along_plus_x_down", {0, 11, 20}, {10, 1, 20}, 1.0f, 90, 45, 57.2958f},
        {"along_minus_x", {20, 1, 20}, {10, 1, 20}, 2.0f, 270, 0, 83.2f},
        {"along_plus_z_up", {10, 1, 10}, {10, 4, 13}, 1.2f, 180, -45, 68.75496f},
    };
    for (const Case& c : cases) {
        ShotScene s = car_scene();
        s.eye = c.eye;
        s.view = look_at(c.eye, c.target, {0, 1, 0});
        s.fov = c.fov;
        const auto shots = make_shots(s);
        ASSERT_EQ(shots.size(), 1u) << c.name;
        const Shot& r = shots[0];
        EXPECT_EQ(r.flags, 0) << c.name;
        EXPECT_EQ(r.position.x, c.eye.x) << c.name;
        EXPECT_EQ(r.position.y, c.eye.y) << c.name;
        EXPECT_EQ(r.position.z, c.eye.z) << c.name;
        // A heading of 0 may come back as a value just under 360. Shifting by half a degree before
        // the wrap and back afterwards turns 359.9999 into −0.0001, which the tolerance accepts.
        EXPECT_NEAR(wrap360(r.yaw + 0.5f) - 0.5f, c.yaw, 1e-3f) << c.name;
        EXPECT_NEAR(r.pitch, c.pitch, 1e-3f) << c.name;
        EXPECT_NEAR(r.fov, c.fov_degrees, 1e-3f) << c.name;
        // Equal ends of the height range pin the replay shot to the height of its eye.
        EXPECT_EQ(r.height_min, c.eye.y) << c.name;
        EXPECT_EQ(r.height_max, c.eye.y) << c.name;
        // The distance runs to the subject at (10, 1, 20), not to the point looked at. In
        // along_plus_z_up it is 10, while the target is only about 4.2 away.
        const float dx = 10 - c.eye.x, dy = 1 - c.eye.y, dz = 20 - c.eye.z;
        EXPECT_NEAR(r.distance, std::sqrt(dx * dx + dy * dy + dz * dz), 1e-4f) << c.name;
    }
}

TEST(MakeShots, ReplayShotDistanceHasAFloor) {
    ShotScene s = car_scene();
    s.eye = {10, 1.02f, 20.03f};
    // The eye is about 0.036 from the subject, which is raised to the floor of 0.1.
    EXPECT_EQ(make_shots(s)[0].distance, 0.1f);
}

std::vector<Vec3> random_places(const ShotScene& s) {
    std::vector<Vec3> v;
    const auto shots = make_shots(s);
    // Skips the replay camera and the roadside places. This relies on every given roadside place
    // having been taken, so a scene passed here may hold at most 63.
    for (std::size_t i = 1 + s.roadside.size(); i < shots.size(); ++i) v.push_back(shots[i].position);
    return v;
}

TEST(MakeShots, SeedsChooseThePlaces) {
    ShotScene s = car_scene();
    s.ground = flat_ground(0);
    s.seed = 77;
    const auto a = random_places(s);
    const auto b = random_places(s);
    ASSERT_EQ(a.size(), 63u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].z, b[i].z);
    }
    s.seed = 78;
    const auto other = random_places(s);
    int same = 0;
    for (std::size_t i = 0; i < a.size(); ++i) same += a[i].x == other[i].x ? 1 : 0;
    // Two seeds may agree on a coordinate by chance, so a couple of matches are tolerated.
    EXPECT_LT(same, 3);
    // Seed 0 must give the same places as seed 1, while seed 2 must differ from them.
    s.seed = 0;
    const auto zero = random_places(s);
    s.seed = 1;
    const auto one = random_places(s);
    for (std::size_t i = 0; i < zero.size(); ++i) {
        EXPECT_EQ(zero[i].x, one[i].x);
        EXPECT_EQ(zero[i].z, one[i].z);
    }
    s.seed = 2;
    EXPECT_NE(random_places(s)[0].x, one[0].x);
}

TEST(MakeShots, EveryAttemptDrawsTwice) {
    // Ground only on one side of the car: the refused attempts still use their draws, so the
    // places that stay are the same as those of the run over ground everywhere.
    ShotScene s = car_scene();
    s.ground = flat_ground(0);
    const auto all = random_places(s);
    s.ground = [](float x, float, float, float& h) {
        h = 0;
        // The car stands at x = 10, so this refuses the attempts that land on its far side.
        return x < 10;
    };
    const auto left = random_places(s);
    std::vector<Vec3> expected;
    for (const Vec3& p : all)
        if (p.x < 10) expected.push_back(p);
    // Both bounds guard the comparison itself: if nearly all of the 63 places fell on one side,
    // the refused attempts would hardly be exercised.
    ASSERT_GT(expected.size(), 10u);
    ASSERT_LT(expected.size(), 53u);
    ASSERT_EQ(left.size(), expected.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        EXPECT_EQ(left[i].x, expected[i].x) << i;
        EXPECT_EQ(left[i].z, expected[i].z) << i;
    }
}

TEST(MakeShots, RandomPlacesAroundTheCar) {
    // Every place lies between R0 + 0.2 and R0 + 8.2 of the car, 0.8 up unless the ground
    // below caps it at 3 above, aims at the car, and asks the sight from 0.8 above it.
    ShotScene s = car_scene();
    // With the car at 5 the wanted height is 5.8, but ground at 1.5 caps it at 4.5. The lower end
    // of the range is 1.5 + 0.4 = 1.9.
    s.subject.y = 5;
    std::vector<Vec3> froms;
    s.sight = [&froms](const Vec3& from, const Vec3& to) {
        froms.push_back(from);
        return to;
    };
    s.ground = flat_ground(1.5f);
    const auto shots = make_shots(s);
    ASSERT_EQ(shots.size(), 64u);
    const float r0 = std::hypot(2.3f, 0.9f);
    for (std::size_t i = 1; i < shots.size(); ++i) {
        const Shot& r = shots[i];
        const float dx = r.position.x - 10, dz = r.position.z - 20;
        const float flat = std::sqrt(dx * dx + dz * dz);
        EXPECT_GE(flat, r0 + 0.2f - 1e-4f) << i;
        EXPECT_LE(flat, r0 + 8.2f + 1e-4f) << i;
        EXPECT_EQ(r.position.y, 4.5f) << i;
        EXPECT_FLOAT_EQ(r.height_min, 1.9f) << i;
        EXPECT_FLOAT_EQ(r.height_max, 4.5f) << i;
        EXPECT_EQ(r.flags, 0) << i;
        // The heading's looking direction (sin, −cos) points at the car.
        const float yaw = r.yaw * 3.14159265f / 180;
        // The dot product of the looking direction with the vector to the car, divided by that
        // vector's length, is the cosine of the angle between them, so 1 means dead on.
        EXPECT_NEAR((std::sin(yaw) * -dx - std::cos(yaw) * -dz) / flat, 1, 1e-5f) << i;
    }
    ASSERT_EQ(froms.size(), 63u);
    EXPECT_EQ(froms[0].x, 10);
    EXPECT_FLOAT_EQ(froms[0].y, 5.8f);
    EXPECT_EQ(froms[0].z, 20);
}

TEST(MakeShots, SightMovesThePlace) {
    ShotScene s = car_scene();
    s.ground = flat_ground(0);
    // Halfway back to the car.
    s.sight = [](const Vec3& from, const Vec3& to) {
        return Vec3{(from.x + to.x) / 2, (from.y + to.y) / 2, (from.z + to.z) / 2};
    };
    // Both runs share one seed and the sight uses up no draws, so entry i of one list pairs with
    // entry i of the other. A place drawn at x = 14 moves to 12.
    const auto moved = make_shots(s);
    s.sight = nullptr;
    const auto plain = make_shots(s);
    ASSERT_EQ(moved.size(), plain.size());
    for (std::size_t i = 1; i < moved.size(); ++i) {
        EXPECT_NEAR(moved[i].position.x, (10 + plain[i].position.x) / 2, 1e-4f) << i;
        EXPECT_NEAR(moved[i].position.z, (20 + plain[i].position.z) / 2, 1e-4f) << i;
    }
}

struct ModelCase {
    const char* name;
    std::uint32_t seed;
    int roadside;
    Vec3 subject;
    float heading;  // radians, of the car's forward axis from +z toward +x
    // The ground function reports nothing at x = cut and beyond, so 1e9 leaves ground under every
    // place.
    float half, front, rear, ground, cut;
};

// Feeds the same scene to photo_places.py and to make_shots, then compares the random places in
// order. The script writes five numbers a place: x, y, z and the two ends of the height range.
// Without python3 the test returns early.
TEST(MakeShots, RandomPlacesMatchAnOutsideModel) {
    if (!require_program("python3")) return;
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/photo_places.py";
    TempDir dir;
    const ModelCase cases[] = {
        {"seed_zero_alone", 0, 0, {0, 0, 0}, 0, 0.9f, 2.1f, 2.3f, -0.5f, 1e9f},
        {"turned_car", 0x89ABCDEFu, 0, {-120.5f, 14.25f, 311.75f}, 0.6f, 0.95f, 2.4f, 1.9f, 13, 1e9f},
        {"after_roadside", 4242, 20, {55, 3, -8}, -2.2f, 1.0f, 1.5f, 2.5f, 2.9f, 1e9f},
        {"ground_on_one_side", 987654321u, 5, {3, 1, 4}, 1.0f, 0.8f, 2, 2, 0, 3},
        {"last_free_place", 99, 62, {1, 1, 1}, 0, 0.9f, 2, 2, 0, 1e9f},
    };
    for (const ModelCase& c : cases) {
        ShotScene s;
        s.subject = c.subject;
        // Heading 0 gives forward +z and side +x, the same axes as in car_scene.
        s.forward = {std::sin(c.heading), 0, std::cos(c.heading)};
        s.side = {std::cos(c.heading), 0, -std::sin(c.heading)};
        s.half_width = c.half;
        s.front = c.front;
        s.rear = c.rear;
        s.eye = {c.subject.x, c.subject.y + 2, c.subject.z - 6};
        s.view = look_at(s.eye, c.subject, {0, 1, 0});
        s.fov = 0.7f;
        s.seed = c.seed;
        s.roadside = spots(c.roadside);
        const float g = c.ground, cut = c.cut;
        s.ground = [g, cut](float x, float, float, float& h) {
            h = g;
            return x < cut;
        };
        const std::string out = (dir / "places.txt").string();
        char args[512];
        // Nine significant digits are enough to carry a float through text unchanged, so the
        // script starts from the same values. The y parts of the side and forward axes are zero
        // and are not passed. The trailing redirect joins up with the output path appended below.
        std::snprintf(args, sizeof args, " %u %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g > ", c.seed,
                      1 + c.roadside, c.subject.x, c.subject.y, c.subject.z, s.side.x, s.side.z, s.forward.x, s.forward.z,
                      c.half, c.front, c.rear, c.ground, c.cut);
        ASSERT_EQ(run_command("python3 " + script + args + out), 0) << c.name;
        std::istringstream model(read_file(dir / "places.txt"));
        const auto shots = make_shots(s);
        // Random places start after the replay camera and the roadside ones. The same sum goes to
        // the script, so last_free_place, with 62 spots, leaves it one entry to fill.
        std::size_t i = 1 + static_cast<std::size_t>(c.roadside);
        float x, y, z, low, high;
        std::size_t lines = 0;
        // Reading stops at the end of the output or at the first thing that is not a number. The
        // checks after the loop therefore ask for at least one line and for no shot left over.
        while (model >> x >> y >> z >> low >> high) {
            ++lines;
            ASSERT_LT(i, shots.size()) << c.name;
            const Shot& r = shots[i++];
            EXPECT_NEAR(r.position.x, x, 1e-4f) << c.name << " place " << lines;
            EXPECT_NEAR(r.position.y, y, 1e-4f) << c.name << " place " << lines;
            EXPECT_NEAR(r.position.z, z, 1e-4f) << c.name << " place " << lines;
            EXPECT_NEAR(r.height_min, low, 1e-5f) << c.name << " place " << lines;
            EXPECT_NEAR(r.height_max, high, 1e-5f) << c.name << " place " << lines;
        }
        EXPECT_GT(lines, 0u) << c.name;
        EXPECT_EQ(i, shots.size()) << c.name;
    }
}

TEST(AngleHelpers, Table) {
    struct Case {
        const char* name;
        float got;
        float want;
    };
    // A full turn backwards wraps to 360, not 0, so both ends of the range can occur. A negative
    // shutter value is one over its size, −250 giving 0.004 s, a positive one counts hundredths,
    // 150 giving 1.5 s, and 0 means one second. The lowest int has no positive counterpart, yet
    // must still give 2 to the power −31.
    const Case cases[] = {
        {"wrap_minus_360", wrap360(-360), 360},
        {"wrap_720", wrap360(720), 0},
        {"wrap_minus_30", wrap360(-30), 330},
        {"wrap_370", wrap360(370), 10},
        {"wrap_minus_730", wrap360(-730), 350},
        {"wrap_359_5", wrap360(359.5f), 359.5f},
        {"difference_350_10", difference(350, 10), -20},
        {"difference_minus_170_170", difference(-170, 170), 20},
        {"difference_10_350", difference(10, 350), 20},
        {"difference_half_turn", difference(180, 0), 180},
        {"shutter_minus_250", shutter_seconds(-250), 0.004f},
        {"shutter_150", shutter_seconds(150), 1.5f},
        {"shutter_0", shutter_seconds(0), 1},
        {"shutter_lowest", shutter_seconds(std::numeric_limits<int>::min()), 0x1p-31f},
        {"yaw_along_minus_z", yaw_of({0, 0, -1}), 0},
        {"yaw_along_plus_x", yaw_of({1, 0, 0}), 90},
        {"yaw_along_plus_z", yaw_of({0, 0, 1}), 180},
        {"yaw_along_minus_x", yaw_of({-1, 0, 0}), 270},
        {"pitch_down", pitch_of({0, -1, 1}), 45},
        {"pitch_up", pitch_of({3, 4, 0}), -53.13010f},
    };
    // The absolute part of the tolerance is needed for rows that expect 0, where the relative part
    // vanishes.
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, std::fabs(c.want) * 2e-6f + 1e-5f) << c.name;
}

TEST(AngleHelpers, YawKeepsItsConstantsAndIsNotWrapped) {
    // Straight down −z from just left of the axis: π + π in the console's constants, exactly.
    const float pi = std::bit_cast<float>(0x40490FDBu);
    const float degrees = std::bit_cast<float>(0x42652EE6u);
    // The sign of the zero matters: atan2(−0, −1) is −π, so π minus it gives a whole turn, whereas
    // +0 would give a heading of 0.
    const float left = yaw_of({-0.0f, 0, -1});
    EXPECT_EQ(left, (pi + pi) * degrees);
    EXPECT_GT(left, 360);
    EXPECT_EQ(yaw_of({1, 0, 1}), (pi - std::atan2(1.0f, 1.0f)) * degrees);
    // The negative factor makes a downward direction a positive pitch.
    EXPECT_EQ(pitch_of({1, -2, 1}), std::atan2(-2.0f, std::sqrt(2.0f)) * -degrees);
}

TEST(AngleHelpers, LargeValuesStillFold) {
    // 4221223424 less 360 times its rounded turns is −256: the second rule folds it to 104.
    EXPECT_EQ(wrap360(4221223424.0f), 104);
    for (const float a : {1e9f, 3.0e7f, -1e9f, -3.0e7f, 123456.78f, -987654.3f, 7637769728.0f}) {
        const float w = wrap360(a);
        // At 7637769728 neighbouring floats lie 512 apart, more than a whole turn, so only the
        // range of the result is checked.
        EXPECT_GE(w, 0) << a;
        EXPECT_LE(w, 360) << a;
    }
}

TEST(MakeShots, BadScenes) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*spoil)(ShotScene&);
    };
    const Case cases[] = {
        {"nan_subject", [](ShotScene& s) { s.subject.x = kNan; }},
        {"infinite_subject", [](ShotScene& s) { s.subject = {kInf, -kInf, kInf}; }},
        {"nan_eye", [](ShotScene& s) { s.eye.y = kNan; }},
        {"nan_view", [](ShotScene& s) { s.view[2] = kNan; }},
        {"nan_axes", [](ShotScene& s) { s.side = {kNan, 0, kNan}; }},
        {"infinite_forward", [](ShotScene& s) { s.forward = {0, 0, kInf}; }},
        {"nan_half_width", [](ShotScene& s) { s.half_width = kNan; }},
        {"infinite_lengths", [](ShotScene& s) { s.front = kInf; s.rear = -kInf; }},
        {"nan_fov", [](ShotScene& s) { s.fov = kNan; }},
        {"infinite_fov", [](ShotScene& s) { s.fov = -kInf; }},
        {"ground_never_found", [](ShotScene& s) { s.ground = [](float, float, float, float&) { return false; }; }},
        {"ground_nan", [](ShotScene& s) {
             // Reports success with a height that is no number, so the return value alone must not
             // decide whether the height is used.
             s.ground = [](float, float, float, float& h) {
                 h = kNan;
                 return true;
             };
         }},
        {"sight_nan", [](ShotScene& s) { s.sight = [](const Vec3&, const Vec3&) { return Vec3{kNan, kNan, kNan}; }; }},
        {"nan_places", [](ShotScene& s) {
             s.roadside.assign(3000, RoadsideSpot{4, {kNan, 1, kInf}});
             s.roadside.push_back({4, {1, 2, 3}});
         }},
        {"many_places", [](ShotScene& s) { s.roadside.assign(10000, RoadsideSpot{4, {1, 2, 3}}); }},
    };
    for (const Case& c : cases) {
        ShotScene s = car_scene();
        // Set before the scene is spoiled, so that a case can replace the ground function.
        s.ground = flat_ground(0);
        c.spoil(s);
        const auto shots = make_shots(s);
        ASSERT_GE(shots.size(), 1u) << c.name;
        ASSERT_LE(shots.size(), 64u) << c.name;
        for (const Shot& r : shots) {
            EXPECT_TRUE(std::isfinite(r.position.x) && std::isfinite(r.position.y) && std::isfinite(r.position.z)) << c.name;
            EXPECT_TRUE(std::isfinite(r.yaw) && std::isfinite(r.pitch)) << c.name;
            // A NaN compares false, so this check and the next also fail on one.
            EXPECT_TRUE(r.fov <= 83.2f) << c.name;
            EXPECT_TRUE(r.distance >= 0.1f) << c.name;
        }
    }
}

} // namespace
} // namespace kelv::test
