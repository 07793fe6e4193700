/*
 * Checks the camera's inputs and its blending: mounts read from car files, blends between two view
 * poses, and replay scripts and camera motions parsed from files. Reader tests build a valid file
 * in memory, then cut or overwrite it to show that damaged input gives fewer mounts or none. Blend
 * tests make level poses from a heading and compare the view matrix row by row. The last test has
 * a Python script write the files, so that the readers are not checked only against this program's
 * own builders.
 */
#include "game/race/visuals/view_pose.h"

#include "engine/base/bytes.h"
#include "game/race/flow/camera_motion.h"
#include "game/race/flow/replay_script.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <string>

namespace {

using kelv::race::blend_poses;
using kelv::race::read_camera_mounts;
using kelv::race::ViewPose;
using kelv::test::MountEntry;
using torv::render::Vec3;

// The span borrows the string's memory. A temporary may be passed within one call expression, but
// the span must not be kept after it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Overwrites four bytes in place, lowest byte first; the string must already reach at + 4.
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    torv::put_le32_at({reinterpret_cast<std::uint8_t*>(b.data()), b.size()}, at, v);
}

TEST(CameraMounts, ReadsEntriesWithYAndZNegated) {
    // Each entry is x, y, z, pitch, yaw, roll, focal, flags. Only y and z change sign, so the
    // second entry's z of -3 is read as 3.
    const std::string file = kelv::test::car_file_with_mounts(
        {{0.5f, 1, 2, 3, 4, 5, 6, 7}, {-1, -2, -3, 0, 0, 0, 2, 0}});
    const auto mounts = read_camera_mounts(bytes_of(file));
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].offset.x, 0.5f);
    EXPECT_EQ(mounts[0].offset.y, -1);
    EXPECT_EQ(mounts[0].offset.z, -2);
    EXPECT_EQ(mounts[0].pitch, 3);
    EXPECT_EQ(mounts[0].yaw, 4);
    EXPECT_EQ(mounts[0].roll, 5);
    EXPECT_EQ(mounts[0].focal, 6);
    EXPECT_EQ(mounts[0].flags, 7u);
    EXPECT_EQ(mounts[1].offset.z, 3);
    EXPECT_EQ(mounts[1].flags, 0u); // kept: the camera treats it as missing
}

TEST(CameraMounts, BoundsGiveWhatFitsOrNothing) {
    const std::vector<MountEntry> five(5, MountEntry{1, 1, 1, 0, 0, 0, 2, 1});
    const std::string file = kelv::test::car_file_with_mounts(five);
    // A count past the table: only the entries in the file.
    EXPECT_EQ(read_camera_mounts(bytes_of(kelv::test::car_file_with_mounts(five, 1000))).size(), 5u);
    // A table cut inside its third entry.
    EXPECT_EQ(read_camera_mounts(bytes_of(file.substr(0, 136 + 32 * 2 + 31))).size(), 2u);
    // At most 64 are read.
    const std::vector<MountEntry> many(70, MountEntry{0, 0, 0, 0, 0, 0, 2, 1});
    // The limit applies to the entries read, not to the file: 70 stored mounts give the first 64
    // without an error.
    EXPECT_EQ(read_camera_mounts(bytes_of(kelv::test::car_file_with_mounts(many))).size(), 64u);
    // One damaged field: the four bytes at offset `at` are replaced by `value`.
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    };
    // Offset 16 holds the place of the block, here 64; the block has the mount count at 64 and the
    // table's offset at 68, so it needs 72 bytes. Placing it at size - 71 leaves it one byte
    // short. At 0xFFFFFFF0, adding 72 in 32 bits would wrap to 56 and seem to lie inside the file.
    for (const Case& c : {Case{"no_block", 16, 0}, Case{"block_past_file", 16, static_cast<std::uint32_t>(file.size() - 71)},
                          Case{"block_near_2_32", 16, 0xFFFFFFF0}, Case{"no_mounts", 64 + 64, 0},
                          Case{"table_near_2_32", 64 + 68, 0xFFFFFFF0}, Case{"magic", 0, 0x34524143 + 1}}) {
        // A fresh copy for each case, so that only one field is wrong at a time.
        std::string b = file;
        put32(b, c.at, c.value);
        EXPECT_TRUE(read_camera_mounts(bytes_of(b)).empty()) << c.name;
    }
    EXPECT_TRUE(read_camera_mounts(bytes_of(file.substr(0, 63))).empty());
    // Tries each possible cut. The table starts at 136 with 32 bytes per entry, so 231 bytes give
    // 95 / 32 = 2 mounts and 232 give 3. The test for n < 136 also keeps the unsigned subtraction
    // from wrapping.
    for (std::size_t n = 0; n <= file.size(); ++n)
        EXPECT_EQ(read_camera_mounts(bytes_of(file.substr(0, n))).size(), n < 136 ? 0 : (n - 136) / 32) << n;
}

// A level pose with the heading in radians: 0 looks along +z with right at -x, and a growing
// heading turns towards +x.
ViewPose looking(Vec3 eye, float heading, float fov) {
    ViewPose p;
    const Vec3 f{std::sin(heading), 0, std::cos(heading)};
    const Vec3 right{-f.z, 0, f.x}; // f × (0, 1, 0)
    kelv::race::set_view(p, eye, right, {0, 1, 0}, f);
    p.fov = fov;
    return p;
}

void expect_rows(const ViewPose& p, Vec3 right, Vec3 up, Vec3 back) {
    const Vec3 rows[3] = {right, up, back};
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(p.view.at(r, 0), rows[r].x, 1e-5f) << r;
        EXPECT_NEAR(p.view.at(r, 1), rows[r].y, 1e-5f) << r;
        EXPECT_NEAR(p.view.at(r, 2), rows[r].z, 1e-5f) << r;
        // The last column must be minus the row's dot product with the pose's own eye. This
        // catches a blend that moves the eye but leaves the matrix at the old place.
        EXPECT_NEAR(p.view.at(r, 3), -(rows[r].x * p.eye.x + rows[r].y * p.eye.y + rows[r].z * p.eye.z), 1e-5f) << r;
    }
}

TEST(BlendPoses, HalfwayTurnsAndMovesHalfway) {
    ViewPose a = looking({0, 1, 0}, 0, 1.0f);
    ViewPose b = looking({2, 1, 0}, 1.0f, 1.1f);
    b.haze = true;
    // The first pose keeps the default near distance of 0.1, so halfway to 0.3 is 0.2.
    b.near = 0.3f;
    b.focus = 20;
    a.focus = 10;
    // The last argument is the reach, the largest distance between the eyes that is still blended;
    // these are 2 apart. The mean of two unit vectors 1 radian apart has length cos 0.5, about
    // 0.878, so the rows need normalizing to stay a rotation.
    const ViewPose m = blend_poses(a, b, 0.5f, 3);
    EXPECT_FLOAT_EQ(m.eye.x, 1);
    EXPECT_FLOAT_EQ(m.fov, 1.05f);
    EXPECT_FLOAT_EQ(m.near, 0.2f);
    EXPECT_FLOAT_EQ(m.focus, 15);
    EXPECT_TRUE(m.haze);
    // The backward rows' mean, normalized, points half way round.
    expect_rows(m, {-std::cos(0.5f), 0, std::sin(0.5f)}, {0, 1, 0}, {-std::sin(0.5f), 0, -std::cos(0.5f)});
    // A negative t blends with 0: the first pose's place and lens, the second's flags.
    const ViewPose n = blend_poses(a, b, -2, 3);
    EXPECT_FLOAT_EQ(n.eye.x, 0);
    EXPECT_FLOAT_EQ(n.fov, 1.0f);
    EXPECT_TRUE(n.haze);
    expect_rows(n, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1});
}

TEST(BlendPoses, CutsGiveTheSecondPose) {
    const ViewPose a = looking({0, 1, 0}, 0, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        ViewPose to;
        float t;
    };
    ViewPose inside = looking({1, 1, 0}, 0, 1.0f);
    inside.inside = true;
    // Each case has one reason to cut: t at its end, eyes 3.01 apart with a reach of 3, fields of
    // view 0.25 apart (0.1 was still blended above), different inside flags, or a NaN. Comparisons
    // with NaN are false, so the blend must not take a failed "too far" check as permission.
    for (const Case& c : {Case{"done", looking({1, 1, 0}, 0.5f, 1.0f), 1},
                          Case{"beyond_reach", looking({3.01f, 1, 0}, 0, 1.0f), 0.5f},
                          Case{"lenses_apart", looking({1, 1, 0}, 0, 1.25f), 0.5f},
                          Case{"inside_differs", inside, 0.5f}, Case{"nan_eye", looking({nan, 1, 0}, 0, 1.0f), 0.5f},
                          Case{"nan_t", looking({1, 1, 0}, 0.5f, 1.0f), nan}}) {
        const ViewPose got = blend_poses(a, c.to, c.t, 3);
        // Compares bits because NaN is unequal to itself. It also demands that the second pose's
        // matrix is copied as it stands, not computed again.
        EXPECT_EQ(std::memcmp(&got.view.m, &c.to.view.m, sizeof got.view.m), 0) << c.name; // NaN-safe
        EXPECT_EQ(got.fov, c.to.fov) << c.name;
    }
}

// Files written by an independent struct script read back to the script's values.
TEST(CameraFiles, OutsideWrittenMountsAndScriptsParseToTheirValues) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // Stops here if the script fails, since the files read below would be absent.
    ASSERT_EQ(kelv::test::run_command("python3 " + std::string(KELV_RACE_TEST_DIR) + "/write_camera_files.py " +
                                      dir.path().string()),
              0);
    const auto car = kelv::test::read_bytes(dir / "mounts.car4");
    // The reader's sign change applies here too: an offset y of -1.5 stands in the file as 1.5.
    const auto mounts = read_camera_mounts(car);
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].offset.x, 0.25f);
    EXPECT_EQ(mounts[0].offset.y, -1.5f);
    EXPECT_EQ(mounts[0].offset.z, 2.0f);
    EXPECT_EQ(mounts[0].yaw, -10);
    EXPECT_EQ(mounts[0].focal, 2.5f);
    EXPECT_EQ(mounts[1].flags, 6u);
    EXPECT_EQ(mounts[2].yaw, 180);
    EXPECT_EQ(mounts[2].roll, -3);

    const auto rep = kelv::test::read_bytes(dir / "shots.rep4");
    const auto s = kelv::race::ReplayScript::parse(rep);
    EXPECT_EQ(s.lap, 1500);
    EXPECT_EQ(s.end, 900);
    EXPECT_EQ(s.variants, 2u);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[0].kind, 0x104u);
    EXPECT_TRUE(s.records[0].haze);
    EXPECT_FALSE(s.records[0].depth_of_field);
    EXPECT_EQ(s.records[0].transition, 0.75f);
    EXPECT_EQ(s.records[0].f_number, 8);
    EXPECT_EQ(s.records[0].max_fov, 100);
    EXPECT_EQ(s.records[1].f_number, 4);
    EXPECT_EQ(s.records[1].max_fov, 60);
    EXPECT_EQ(s.records[1].min_fov, 10);
    EXPECT_FLOAT_EQ(s.records[1].lens.at(0.5f), 32.5f);
    ASSERT_EQ(s.spots.size(), 1u);
    EXPECT_EQ(s.spots[0].word, 77u);
    EXPECT_EQ(s.spots[0].from, 10);
    EXPECT_EQ(s.spots[0].extra, 9.5f);
    EXPECT_EQ(s.values, (std::vector<float>{0.125f, -8}));

    const auto mot = kelv::test::read_bytes(dir / "motion.mot1");
    const auto m = kelv::race::CameraMotion::parse(mot);
    ASSERT_EQ(m.clips.size(), 2u);
    EXPECT_EQ(m.extra, 0x1234u);
    EXPECT_EQ(m.clips[0].name, "start");
    EXPECT_EQ(m.clips[1].name, "orbit");
    EXPECT_EQ(m.clips[0].length, 4.0f);
    ASSERT_EQ(m.clips[0].channels.size(), 3u);
    ASSERT_EQ(m.clips[1].channels.size(), 10u);
    // The script's own evaluation of the first channel's two Bezier pieces.
    std::ifstream expected(dir.path() / "motion.txt");
    // Counted so that an expectation file that is absent or cut short fails the test; otherwise
    // the loop would run too few times and pass.
    int lines = 0;
    for (float t = 0, want = 0; expected >> t >> want; ++lines) {
        EXPECT_NEAR(m.clips[0].channels[0].at(t), want, 1e-5f) << t;
        // Channels fill the pose in order: eye, target and up with three each, then the field of
        // view, ten in all. This clip has three, so it sets only the eye.
        const kelv::race::MotionPose p = kelv::race::motion_pose(m.clips[0], t);
        EXPECT_NEAR(p.eye_x, want, 1e-5f) << t;
        EXPECT_EQ(p.eye_y, 2.5f);
        EXPECT_EQ(p.eye_z, -7.0f);
        EXPECT_EQ(p.target_z, 1.0f); // the defaults past the clip's three channels
        EXPECT_EQ(p.up_y, 1.0f);
        EXPECT_EQ(p.fov, 0.7f);
    }
    EXPECT_EQ(lines, 6);
    // This clip has all ten channels. Its up vector and field of view differ from the defaults
    // checked above, which shows that they come from the file.
    const kelv::race::MotionPose orbit = kelv::race::motion_pose(m.clips[1], 3);
    EXPECT_EQ(orbit.target_x, 4.0f);
    EXPECT_EQ(orbit.target_z, 6.0f);
    EXPECT_EQ(orbit.up_y, 0.0f);
    EXPECT_EQ(orbit.up_z, 1.0f);
    EXPECT_EQ(orbit.fov, 0.9f);
}

} // namespace
