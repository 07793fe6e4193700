/*
 * Drives the camera director through table loading, shot choice, the poses of its shot kinds and
 * picture grading. load() copies checked tables out of a program image, reset() sets the seed and
 * the car to film, and step() picks a shot on a cut and writes its pose. A shot that cannot begin
 * gives way to a round shot; a pose that cannot be made ends the shot and leaves the caller's pose
 * alone. The fixtures build a World of callbacks that point back into them, so a fixture must
 * outlive its World. Choices are random, hence the loops over many seeds.
 */
#include "game/race/flow/dive_director.h"

#include "game/race/flow/drive_camera.h"
#include "game/race/flow/picture_settings.h"
#include "game/race/flow/replay_script.h"
#include "game/sim/state/simulation.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace kelv::test {
namespace {

using namespace kelv::race;
using kelv::sim::Release;

// Distances by which the Japanese tables lie lower than the US ones. The first serves addresses
// below 0x622700 (thresholds and weights), the second the grades from there on: 0x6210A8 becomes
// 0x618608 and 0x622700 becomes 0x619C58.
constexpr std::uint32_t kJpLow = 0x8AA0, kJpHigh = 0x8AA8;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Good tables, written at the release's addresses: every word through `at`.
struct Layout {
    std::vector<DiveDirector::Grade> grades, rare;
    // Thresholds must rise strictly and start above 0 for a load to accept them; the bad-table
    // cases below break both rules.
    std::array<float, 3> pick{0.5f, 0.8f, 1.5f};
    std::array<std::array<float, 9>, 3> weights{};

    Layout() {
        // One or two values change with the row number, so a grade read from the wrong row does
        // not compare equal.
        for (int r = 0; r < 21; ++r) grades.push_back({1.0f + r * 0.01f, 0.9f, 0.8f, 0.1f * r / 21, 1.1f, 0.7f});
        for (int r = 0; r < 12; ++r) rare.push_back({0.5f, 0.6f + r * 0.01f, 0.7f, -0.2f, 1.3f, 1.9f});
        // A row must sum to 1. Here 0.5 + 8 * 0.0625 is exactly 1 in binary floating point, and
        // the heavy weight sits at a different index in each row so that swapped rows show.
        for (std::size_t row = 0; row < 3; ++row)
            for (std::size_t i = 0; i < 9; ++i) weights[row][i] = i == row ? 0.5f : 0.0625f;
    }

    void put(FakeProgram& p, bool jp) const {
        // Addresses are written down for the US release and moved here for the Japanese one. The
        // split at 0x622700 matters, because the two groups are moved by amounts that differ by 8
        // bytes.
        const auto at = [jp](std::uint32_t us) { return !jp ? us : us < 0x622700 ? us - kJpLow : us - kJpHigh; };
        const auto put_grade = [&](std::uint32_t address, const DiveDirector::Grade& g) {
            // stored red, green, blue, saturation, brightness, contrast
            const float stored[6] = {g[0], g[1], g[2], g[5], g[3], g[4]};
            for (std::uint32_t i = 0; i < 6; ++i) p.put32(at(address + 4 * i), bits(stored[i]));
        };
        // A grade takes 6 words, 24 bytes. The 21 common ones fill 504 bytes, 0x1F8, so the rare
        // ones at 0x6228F8 follow with no gap.
        for (std::uint32_t r = 0; r < grades.size(); ++r) put_grade(0x622700 + 24 * r, grades[r]);
        for (std::uint32_t r = 0; r < rare.size(); ++r) put_grade(0x6228F8 + 24 * r, rare[r]);
        for (std::uint32_t i = 0; i < 3; ++i) p.put32(at(0x6210A8 + 4 * i), bits(pick[i]));
        // The rows start 40 bytes apart but hold 9 words, 36 bytes, so one word between them is
        // left unwritten. Reading the 27 weights as one run would shift the second and third rows.
        const std::uint32_t rows[3] = {0x6210B8, 0x6210E0, 0x621108};
        for (std::uint32_t row = 0; row < 3; ++row)
            for (std::uint32_t i = 0; i < 9; ++i) p.put32(at(rows[row] + 4 * i), bits(weights[row][i]));
    }
};

void expect_tables(const DiveDirector::Tables& got, const Layout& want) {
    EXPECT_EQ(got.grades, want.grades);
    EXPECT_EQ(got.rare_grades, want.rare);
    EXPECT_EQ(got.pick, want.pick);
    EXPECT_EQ(got.weights, want.weights);
}

struct Image {
    std::shared_ptr<const torv::CoreImage> image;
    std::vector<sim::ReleaseCode> records;
};

// The image named as the release by test records.
Image named(FakeProgram p, Release release) {
    // The word has to be in place before p.image() builds the image, since the release record is
    // then made from that image. The range runs to 0x623000 to take in the last rare grade, which
    // ends at 0x622A18.
    p.put32(0x100000, 0x12345678);
    Image n{p.image(0x100000, 0x623000), {}};
    n.records = {record_for(*n.image, release, {{{0x100000, 0x100010}, {0x100000, 0x100008}, {0x100004, 0x100010}}})};
    return n;
}

bool load(DiveDirector& d, const Image& n) {
    return d.load(n.image->memory, n.image->load, std::span<const sim::ReleaseCode>(n.records));
}

TEST(DiveTables, BeforeAnyLoad) {
    const DiveDirector d;
    EXPECT_TRUE(d.tables().grades.empty());
    EXPECT_TRUE(d.tables().rare_grades.empty());
    EXPECT_EQ(d.tables().pick, (std::array<float, 3>{0.7f, 0.95f, 2.0f}));
    // With every weight at 0 a pick falls through to a point shot, which the DivePoint tests use
    // to get point shots from a director without tables.
    for (const auto& row : d.tables().weights)
        for (float w : row) EXPECT_EQ(w, 0.0f);
}

TEST(DiveTables, ReadInTheirOrderForEachRelease) {
    const Layout want;
    for (const Release r : {Release::us, Release::europe, Release::japan}) {
        FakeProgram p;
        want.put(p, r == Release::japan);
        DiveDirector d;
        ASSERT_TRUE(load(d, named(p, r))) << int(r);
        expect_tables(d.tables(), want);
    }
    // Tables at the US places do not read as the JP release's, nor the reverse.
    for (const bool jp : {false, true}) {
        // The release named by the records decides which addresses are read. The tables are
        // present in this image, but at the other release's places, so the load must refuse
        // instead of searching for them.
        FakeProgram p;
        want.put(p, jp);
        DiveDirector d;
        EXPECT_FALSE(load(d, named(p, jp ? Release::us : Release::japan))) << jp;
    }
}

TEST(DiveTables, BadTablesFailAndKeepTheOldOnes) {
    const Layout good;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(Layout&)> spoil;
    };
    // A case changes one thing in a good layout. The limits are strict: a grade of exactly 10 or
    // -10 is already refused, and a row summing to 0.999 is too. The case without a spoil function
    // is the one that must load.
    const Case cases[] = {
        {"weights sum 0.999", [](Layout& t) { t.weights[1] = {0.999f, 0, 0, 0, 0, 0, 0, 0, 0}; }},
        {"weights sum exactly 1", nullptr},
        {"weight of 10", [](Layout& t) { t.weights[2][8] = 10.0f; }},
        {"negative weight", [](Layout& t) { t.weights[0][3] = -0.01f; }},
        {"NaN weight", [nan](Layout& t) { t.weights[0][0] = nan; }},
        {"grade of 10", [](Layout& t) { t.grades[20][5] = 10.0f; }},
        {"rare grade of -10", [](Layout& t) { t.rare[11][3] = -10.0f; }},
        {"NaN grade", [nan](Layout& t) { t.grades[0][1] = nan; }},
        {"infinite rare grade", [inf](Layout& t) { t.rare[5][0] = inf; }},
        {"first threshold 0", [](Layout& t) { t.pick[0] = 0.0f; }},
        {"thresholds equal", [](Layout& t) { t.pick[1] = t.pick[2]; }},
        {"NaN threshold", [nan](Layout& t) { t.pick[2] = nan; }},
    };
    for (const Case& c : cases) {
        Layout bad = good;
        bool fails = c.spoil != nullptr;
        if (c.spoil) c.spoil(bad);
        else bad.weights[1] = {0.5f, 0.25f, 0.125f, 0.125f, 0, 0, 0, 0, 0};
        // Two programs are loaded in turn into the same director, because a failure is judged by
        // what it leaves behind: all of the first tables, with nothing taken from the second.
        FakeProgram first, second;
        good.put(first, false);
        bad.put(second, false);
        DiveDirector d;
        ASSERT_TRUE(load(d, named(first, Release::us)));
        EXPECT_EQ(load(d, named(second, Release::us)), !fails) << c.what;
        expect_tables(d.tables(), fails ? good : bad);
    }
}

TEST(DiveTables, ImageCutAnywhereReadsNothing) {
    const Layout want;
    FakeProgram p;
    want.put(p, false);
    const auto whole = p.image(0x620000, 0x623000);
    DiveDirector d;
    ASSERT_TRUE(d.load(whole->memory, whole->load));
    // One byte missing at either end, or a base past the tables, and the load fails.
    const std::uint32_t end = 0x6228F8 + 12 * 24;
    FakeProgram other;
    Layout changed = want;
    // Other thresholds than the first image's, so the last check can tell that the tables really
    // came from the second image.
    changed.pick = {0.1f, 0.2f, 0.3f};
    changed.put(other, false);
    const auto second = other.image(0x620000, 0x623000);
    const auto b2 = std::span<const std::uint8_t>(second->memory);
    EXPECT_FALSE(d.load(b2.first(end - 1 - 0x620000), 0x620000));
    // The thresholds at 0x6210A8 are the lowest table. Starting the memory and its base one byte
    // later cuts off their first byte while the rest stays at the right addresses.
    EXPECT_FALSE(d.load(b2.subspan(0x10A8 + 1), 0x6210A8 + 1));
    // From this base, 0x3000 bytes of image run past the top of the 32-bit address space. An end
    // worked out as base plus size wraps round to 0x2000, so the range check must not be fooled by
    // it.
    EXPECT_FALSE(d.load(b2, 0xFFFFF000u));
    EXPECT_FALSE(d.load({}, 0));
    // Ending exactly after the last rare grade is enough: the end is exclusive, and no byte beyond
    // 0x622A18 is needed.
    EXPECT_TRUE(d.load(b2.first(end - 0x620000), 0x620000));
    EXPECT_EQ(d.tables().pick, changed.pick);
}

TEST(DiveRoll, EasesAndClamps) {
    DiveDirector::Roll r;
    r.from = 2.0f;
    r.to = -2.0f;
    r.duration = 0.5f;
    EXPECT_EQ(r.at(0.0f), 2.0f);
    EXPECT_EQ(r.at(0.25f), 0.0f); // linear by default
    EXPECT_EQ(r.at(0.5f), -2.0f);
    EXPECT_EQ(r.at(3.0f), -2.0f);
    EXPECT_EQ(r.at(-1.0f), 2.0f);
    r.duration = 0.0f; // a zero duration jumps at once and divides by nothing
    EXPECT_EQ(r.at(0.01f), -2.0f);
    r.duration = std::nanf("");
    // A NaN duration fails ordinary comparisons, so it can slip past a test for zero. The angle
    // still has to be finite because it goes into a view matrix.
    EXPECT_TRUE(std::isfinite(r.at(0.3f)));
    // A curve overshooting 1 is held at the end value.
    r.duration = 1.0f;
    r.ease = EaseCurve(0.1f, 0.5f, 0.1f, 0.5f);
    for (float t = 0; t <= 1.0f; t += 0.05f) {
        const float v = r.at(t);
        EXPECT_TRUE(v <= 2.0f && v >= -2.0f) << t;
    }
}

using torv::render::Vec3;

void expect_near(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// The rotation rows of the view are the camera's axes in the world: 0 is right, 1 is up and 2 is
// back, which points against the looking direction.
Vec3 row(const ViewPose& p, int r) { return {p.view.at(r, 0), p.view.at(r, 1), p.view.at(r, 2)}; }

TEST(DiveView, AnglesGiveTheAxes) {
    struct Case { float yaw, pitch, roll; Vec3 right, up, back; };
    // Angles are in degrees. Yaw 0 looks along -z, and a positive pitch looks down: at 30 the back
    // row rises by sin 30 = 0.5. Looking straight down leaves no sideways direction to derive from
    // the world's up, so that row checks the substitute.
    const Case cases[] = {
        {0, 0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {180, 0, 0, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  // looks along +z
        {90, 0, 0, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},    // looks along +x
        {0, 90, 0, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},    // straight down: the fallback right
        {0, 30, 0, {1, 0, 0}, {0, 0.8660254f, -0.5f}, {0, 0.5f, 0.8660254f}},
        {0, 0, 90, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        ViewPose p;
        p.fov = 0.7f;
        set_view(p, {1, 2, 3}, c.yaw, c.pitch, c.roll);
        expect_near(row(p, 0), c.right, "right");
        expect_near(row(p, 1), c.up, "up");
        expect_near(row(p, 2), c.back, "back");
        expect_near(p.eye, {1, 2, 3}, "eye");
        // The view takes the eye to the origin.
        expect_near(p.view.transform_point({1, 2, 3}), {0, 0, 0}, "translation");
        // set_view() writes view and eye but must leave the field of view, which a caller may have
        // set before it.
        EXPECT_EQ(p.fov, 0.7f);
    }
}

TEST(DiveView, ClearEyeKeepsAnEyeWithinTwoMetresAndPullsAFarOneIn) {
    DiveDirector d;
    DiveDirector::World w;
    w.count = 1;
    // Counting the queries pins the cost of the search as well as its result.
    int calls = 0;
    // Everything beyond 6.45 m from the target along +x is hidden.
    w.blocked = [&](Vec3 a, Vec3 b) { ++calls; return std::fabs(b.x - a.x) > 6.45f; };
    EXPECT_EQ(d.clear_eye(w, {0, 0, 0}, {1, 0, 0}).x, 1.0f); // hidden but within 2 m
    EXPECT_EQ(d.clear_eye(w, {0, 0, 0}, {5, 0, 0}).x, 5.0f); // not hidden
    EXPECT_EQ(d.pull(), 0.0f);
    calls = 0;
    // The search halves the line from target to eye six times and keeps the farthest fraction
    // found clear, so it ends within 10 / 64, about 0.16 m, of the obstacle. The queries use the
    // full line; the factor 0.95 is applied afterwards to keep a margin: 10 * 0.95 * 0.640625 is
    // about 6.09 m.
    const Vec3 pulled = d.clear_eye(w, {0, 0, 0}, {10, 0, 0});
    EXPECT_EQ(calls, 7); // the eye, then six halvings
    // 0.5 clear, 0.75 hidden, 0.625 clear, 0.6875 hidden, 0.65625 hidden, 0.640625 clear.
    EXPECT_FLOAT_EQ(pulled.x, 10 * 0.95f * 0.640625f);
    // pull() reports whether the last clear_eye() had to move the eye: 1.4 after a pull, and 0
    // again once an eye is left where it was.
    EXPECT_EQ(d.pull(), 1.4f);
    // 0.5 clear, 0.75 and 0.625 hidden, 0.5625 and 0.59375 clear, 0.609375 hidden: the lower
    // end of the last interval.
    w.blocked = [](Vec3 a, Vec3 b) { return std::fabs(b.x - a.x) > 6.0f; };
    EXPECT_FLOAT_EQ(d.clear_eye(w, {0, 0, 0}, {10, 0, 0}).x, 10 * 0.95f * 0.59375f);
    // Always hidden: 2 m from the target.
    w.blocked = [](Vec3, Vec3) { return true; };
    // No fraction is clear here, so the search would end at the target itself. The floor of 2 m
    // along the line keeps the eye out of the car.
    EXPECT_FLOAT_EQ(d.clear_eye(w, {0, 1, 0}, {0, 1, 40}).z, 2.0f);
    // Without a blocked query nothing counts as hidden, and the eye stays at its full distance.
    w.blocked = nullptr;
    EXPECT_EQ(d.clear_eye(w, {0, 0, 0}, {0, 0, 40}).z, 40.0f);
    EXPECT_EQ(d.pull(), 0.0f);
}

TEST(DiveView, AheadOfAsksTheWorldThenFollowsTheVelocity) {
    DiveDirector d;
    CarState s;
    s.velocity = {10, 0, -2};
    DiveDirector::Car car;
    car.state = &s;
    car.body = torv::render::translate({1, 2, 3});
    DiveDirector::World w;
    w.count = 1;
    // Without a recorded answer the place is the body's position plus velocity times time: (1, 2,
    // 3) + 0.5 * (10, 0, -2) = (6, 2, 2). A missing callback and an empty answer must lead to this
    // same fallback.
    expect_near(d.ahead_of(w, car, 0.5f), {6, 2, 2}, "no ahead");
    w.ahead = [](std::size_t, float) { return std::optional<Vec3>{}; };
    expect_near(d.ahead_of(w, car, 0.5f), {6, 2, 2}, "past the recording");
    // Returning the arguments as a position shows that the car's index and the time reach the
    // callback unchanged.
    w.ahead = [](std::size_t c, float t) { return std::optional<Vec3>{Vec3{float(c), t, 0}}; };
    expect_near(d.ahead_of(w, car, 0.5f), {0, 0.5f, 0}, "recorded");
}

// A scripted world of standing cars along x, 4.5 m box, facing -z.
struct Cars {
    std::vector<CarState> states;
    std::vector<bool> has_state;
    std::function<bool(Vec3, Vec3)> blocked;
    std::function<bool(Vec3, float, float&)> ground;

    explicit Cars(std::size_t n) : states(n), has_state(n, true) {}
    // The car callback reads this object at each call, so later changes to states and has_state
    // are seen. blocked and ground are copied here, so they must be set before world() is called.
    DiveDirector::World world() const {
        DiveDirector::World w;
        w.count = states.size();
        w.car = [this](std::size_t i) {
            DiveDirector::Car c;
            c.state = has_state[i] ? &states[i] : nullptr;
            c.body = torv::render::translate({10.0f * float(i), 0, 0});
            c.box_min = {-0.9f, 0.0f, -2.2f};
            c.box_max = {0.9f, 1.3f, 2.3f};
            return c;
        };
        w.blocked = blocked;
        w.ground = ground;
        return w;
    }
};

// Tables whose short, middle and long rows each pick one round variant, with grades.
DiveDirector loaded(std::array<int, 3> pick_per_row) {
    Layout t;
    for (std::size_t row = 0; row < 3; ++row) {
        t.weights[row] = {};
        // The index chooses the kind of shot: 1 to 3 give round variants 0 to 2, and 5 gives fixed
        // variant 1. A single weight of 1 also meets the rule that a row sums to 1.
        t.weights[row][std::size_t(pick_per_row[row])] = 1.0f;
    }
    FakeProgram p;
    t.put(p, false);
    DiveDirector d;
    const auto image = p.image(0x620000, 0x623000);
    // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns a director.
    EXPECT_TRUE(d.load(image->memory, image->load));
    return d;
}

TEST(DiveDirector, KeepsTheGivenCarForFourSecondsThenDrawsOnCuts) {
    Cars cars(4);
    const auto w = cars.world();
    DiveDirector d;
    d.reset(12345, 2);
    ViewPose pose;
    // 240 frames at 60 a second are the four seconds. A cut is asked for on every one of them, so
    // the car is held by time and not for want of cuts.
    for (int f = 0; f < 240; ++f) {
        ASSERT_TRUE(d.step(w, true, 1.0f, pose)) << f;
        ASSERT_EQ(d.focus_car(), 2u) << f;
        ASSERT_TRUE(d.cut());
    }
    std::array<int, 4> seen{};
    for (int f = 0; f < 400; ++f) {
        ASSERT_TRUE(d.step(w, true, 1.0f, pose));
        ++seen[d.focus_car()];
    }
    // 400 draws over 4 cars give about 100 each; the bound of 50 leaves room for chance but
    // catches a car that is hardly ever drawn.
    for (int c : seen) EXPECT_GT(c, 50);
    // A focus past the cars is brought to the last.
    d.reset(7, 99);
    // No cut is passed, yet a shot starts: after reset() there is none to go on with, so the first
    // step has to choose one.
    ASSERT_TRUE(d.step(w, false, 1.0f, pose));
    EXPECT_EQ(d.focus_car(), 3u);
}

TEST(DiveDirector, ShotLengthPicksTheWeightsRow) {
    Cars cars(1);
    const auto w = cars.world();
    DiveDirector d = loaded({1, 2, 3});
    // The middle row takes both of its limits: 2 and 7.8 belong to it, 1.99 is short and 7.81 is
    // long. Lengths below 0.1 s, and NaN, are brought to 0.1 before the row is chosen.
    struct Case { float length, shot; int variant; };
    for (const Case c : {Case{0.05f, 0.1f, 0}, Case{1.99f, 1.99f, 0}, Case{2.0f, 2.0f, 1}, Case{7.8f, 7.8f, 1},
                         Case{7.81f, 7.81f, 2}, Case{std::nanf(""), 0.1f, 0}}) {
        for (std::uint32_t seed = 1; seed < 30; ++seed) {
            d.reset(seed, 0);
            ViewPose pose;
            ASSERT_TRUE(d.step(w, true, c.length, pose));
            ASSERT_EQ(d.kind(), ShotKind::round);
            ASSERT_EQ(d.round_variant(), c.variant) << c.length;
            ASSERT_EQ(d.shot_length(), c.shot) << c.length;
        }
    }
}

TEST(DiveDirector, NoCarsNothingToFilm) {
    Cars cars(0);
    DiveDirector d;
    d.reset(5, 3);
    ViewPose pose;
    pose.fov = 0.3f;
    EXPECT_FALSE(d.step(cars.world(), true, 1.0f, pose));
    EXPECT_EQ(d.kind(), ShotKind::none);
    // With no cars there is no last car to bring the focus to, so it keeps the value given to
    // reset().
    EXPECT_EQ(d.focus_car(), 3u);
    EXPECT_EQ(pose.fov, 0.3f);
}

TEST(DiveDirector, ACarWithoutStateEndsTheShot) {
    Cars cars(1);
    cars.has_state[0] = false;
    const auto w = cars.world();
    DiveDirector d;
    d.reset(9, 0);
    ViewPose pose;
    pose.fov = 0.3f;
    EXPECT_FALSE(d.step(w, true, 1.0f, pose));
    EXPECT_EQ(d.kind(), ShotKind::none);
    // begin_round() and begin_above() return nothing to check, so a car without state shows up
    // when the pose is asked for.
    d.begin_round(w, 1, 0);
    EXPECT_FALSE(d.round_pose(w, pose));
    d.begin_above();
    EXPECT_FALSE(d.above_pose(w, pose));
    EXPECT_EQ(pose.fov, 0.3f);
}

TEST(DiveDirector, GradesSwitchOnOnlyWithTables) {
    Cars cars(1);
    const auto w = cars.world();
    ViewPose pose;
    DiveDirector bare;
    bare.reset(3, 0);
    EXPECT_FALSE(bare.grading());
    for (int i = 0; i < 20; ++i) bare.step(w, true, 1, pose);
    EXPECT_FALSE(bare.grading());
    DiveDirector d = loaded({1, 1, 1});
    d.reset(3, 0);
    EXPECT_FALSE(d.grading());
    // reset() clears the grading state but not the loaded tables, so one load serves many replays.
    EXPECT_TRUE(d.tables().grades.size() == 21); // kept across the reset
    std::array<int, 3> kinds{};
    for (int i = 0; i < 2000; ++i) {
        d.step(w, true, 1, pose);
        // The grade kind indexes three counters and must stay within 0 to 2. Over 2000 cuts all
        // three have to turn up more than 100 times.
        ++kinds[std::size_t(d.grade_kind())];
        for (float v : d.current_grade()) ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_TRUE(d.grading());
    for (int k : kinds) EXPECT_GT(k, 100);
}

// The y part of the back row is the sine of the pitch, so 0.5 gives 30 degrees. The factor turns
// radians into degrees.
float pitch_of(const ViewPose& p) { return std::asin(p.view.at(2, 1)) * 57.295776f; }

TEST(DiveDirector, RoundShotsKeepTheirEyeClearAndAboveTheGround) {
    Cars cars(1);
    ViewPose pose;
    // Variant 2 holds its orbit place: the eye stays put over a standing car.
    for (std::uint32_t seed = 2; seed < 12; ++seed) {
        const auto w = cars.world();
        DiveDirector d;
        d.reset(seed, 0);
        d.begin_round(w, 4, 2);
        ASSERT_TRUE(d.round_pose(w, pose));
        const Vec3 eye = pose.eye;
        // These steps carry no cut, so they continue the shot that begin_round() started and do
        // not choose another.
        for (int f = 0; f < 100; ++f) {
            ASSERT_TRUE(d.step(w, false, 4, pose));
            ASSERT_EQ(pose.eye.x, eye.x);
            ASSERT_EQ(pose.eye.z, eye.z);
        }
    }
    // Always blocked: 2 m from the target. High ground: 0.2 m above it, the pitch held at 40.
    cars.blocked = [](Vec3, Vec3) { return true; };
    cars.ground = [](Vec3, float, float& out) { out = 50.0f; return true; };
    // A new World is needed here, since the one built earlier holds copies of the empty blocked
    // and ground callbacks.
    const auto w = cars.world();
    for (std::uint32_t seed = 2; seed < 12; ++seed) {
        DiveDirector d;
        d.reset(seed, 0);
        d.begin_round(w, 4, 0);
        for (int f = 0; f < 60; ++f) {
            ASSERT_TRUE(d.round_pose(w, pose));
            EXPECT_GE(pose.eye.y, 50.2f - 1e-4f);
            // Lifted to 50 m while staying near the car sideways, the eye would have to look
            // almost straight down. The pitch stops at 40 degrees instead, so the car may leave
            // the picture.
            EXPECT_NEAR(pitch_of(pose), 40.0f, 1e-3f);
            EXPECT_EQ(d.pull(), 1.4f);
        }
    }
}

TEST(DiveDirector, AboveShotStartsOnTheDampersResetValue) {
    Cars cars(1);
    const auto w = cars.world();
    DiveDirector d;
    d.reset(77, 0);
    ViewPose pose;
    d.begin_above();
    ASSERT_TRUE(d.above_pose(w, pose));
    const float first = d.yaw_damper().angle;
    EXPECT_GE(first, 0.0f);
    EXPECT_LT(first, 360.0f);
    ASSERT_TRUE(d.above_pose(w, pose));
}


bool same_grade(const PostGrade& a, const PostGrade& b) {
    // Compares exactly, without tolerance, since a scene's grade must be handed back untouched and
    // not worked out again.
    return a.enabled == b.enabled && a.black == b.black && a.white == b.white && a.curve == b.curve &&
           a.saturation == b.saturation && a.table_enabled == b.table_enabled && a.table == b.table;
}

TEST(DiveDirector, GradeIsTheScenesUntilGradingThenTheCurrentGradeCappedAt220) {
    Cars cars(1);
    const auto w = cars.world();
    PostGrade scene;
    scene.black = 0.25f;
    scene.curve = {0.1f, 0.2f, 0.3f};
    DiveDirector d = loaded({1, 1, 1});
    d.reset(41, 0);
    // Loaded tables alone do not start grading. Until a shot has been chosen the scene's own grade
    // passes through.
    EXPECT_TRUE(same_grade(d.grade(scene), scene));
    ViewPose pose;
    int graded = 0;
    for (int i = 0; i < 200; ++i) {
        // The first frame is a cut, so grading is on from the start. The six frames between cuts
        // must keep it on and stay in line with current_grade().
        d.step(w, i % 7 == 0, 1, pose);
        ASSERT_TRUE(d.grading());
        const auto& c = d.current_grade();
        // Tables hold red, green, blue and three further values, passed on in Grade order. The
        // last argument caps the table, which the byte loop below confirms: no entry goes over
        // 220.
        const PostGrade want = correction_grade({c[0], c[1], c[2]}, c[3], c[4], c[5], 220.0f);
        const PostGrade got = d.grade(scene);
        EXPECT_EQ(got.enabled, 1);
        EXPECT_EQ(got.black, want.black);
        EXPECT_EQ(got.white, want.white);
        EXPECT_EQ(got.curve, want.curve);
        EXPECT_EQ(got.saturation, want.saturation);
        EXPECT_EQ(got.table, want.table);
        for (const auto& entry : got.table)
            for (const auto byte : entry) ASSERT_LE(byte, 220);
        graded += d.grade_kind() != 0;
    }
    EXPECT_GT(graded, 0);
}

// One car driving along +z at 20 m/s from the course distance 0 over a 1000 m lap.
struct Driving {
    CarState state;
    std::vector<CameraMount> mounts;
    ReplayScript script;
    bool with_state = true;
    float lap = 1000.0f;
    std::function<bool(Vec3, float, float&)> ground;
    std::function<std::optional<Vec3>(std::size_t, float)> ahead;

    Driving() {
        state.velocity = {0, 0, 20};
        state.speed = 20;
    }
    void advance() {
        // Position and course distance move by the same 20 / 60 = 0.333 m a frame. Point shots
        // choose spots by distance but aim by position, so letting the two drift apart would film
        // the wrong place.
        state.position[2] += 20.0f / 60.0f;
        state.distance += 20.0f / 60.0f;
    }
    // State, mounts and with_state are read afresh at each car call, so a test can change them
    // under a World it already holds. lap, ground and ahead are copied now and must be set first.
    DiveDirector::World world() const {
        DiveDirector::World w;
        w.count = 1;
        w.car = [this](std::size_t) {
            DiveDirector::Car c;
            c.state = with_state ? &state : nullptr;
            c.body = torv::render::translate({state.position[0], state.position[1], state.position[2]});
            c.box_min = {-0.9f, 0.0f, -2.2f};
            c.box_max = {0.9f, 1.3f, 2.3f};
            c.mounts = mounts;
            return c;
        };
        w.script = &script;
        w.lap_length = lap;
        w.ground = ground;
        w.ahead = ahead;
        return w;
    }
};

ReplaySpot spot_at(float x, float from, float to) {
    ReplaySpot s;
    s.x = x;
    s.y = 3;
    // The spot stands level with the middle of its range. As the car starts at z = 0 and distance
    // 0, course distances and z values are the same here.
    s.z = (from + to) / 2;
    s.from = from;
    s.to = to;
    return s;
}

TEST(DivePoint, NoUsableSpotBecomesARoundShot) {
    struct Case {
        const char* what;
        std::function<void(Driving&)> spoil;
    };
    const Case cases[] = {
        {"no spots", [](Driving& c) { c.script.spots.clear(); }},
        {"lap length 0", [](Driving& c) { c.lap = 0; }},
        {"lap length NaN", [](Driving& c) { c.lap = std::nanf(""); }},
        {"no car state", [](Driving& c) { c.with_state = false; }},
        // Left behind (the car is at 200 m) and over 500 m away.
        {"only spots left or far", [](Driving& c) { c.script.spots = {spot_at(5, 0, 100), spot_at(5, 800, 900)}; }},
        {"a spot of NaN range", [](Driving& c) { c.script.spots = {spot_at(5, std::nanf(""), 250)}; }},
    };
    for (const Case& c : cases) {
        Driving car;
        car.state.distance = 200;
        // This spot is usable as it stands, since the car at 200 m is inside its range of 190 to
        // 260. A refusal therefore comes from what the case spoils.
        car.script.spots = {spot_at(5, 190, 260)};
        c.spoil(car);
        DiveDirector d;
        d.reset(3, 0);
        EXPECT_FALSE(d.begin_point(car.world(), 3)) << c.what;
    }
    // Without a script, all weights 0 (every pick a point shot): round shots.
    Driving car;
    auto w = car.world();
    w.script = nullptr;
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
        DiveDirector d;
        d.reset(seed, 0);
        ViewPose pose;
        ASSERT_TRUE(d.step(w, true, 3, pose));
        ASSERT_EQ(d.kind(), ShotKind::round) << seed;
    }
    // With a usable spot the same director films from it.
    car.script.spots = {spot_at(5, 30, 90)};
    int point = 0;
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
        DiveDirector d;
        d.reset(seed, 0);
        ViewPose pose;
        ASSERT_TRUE(d.step(car.world(), true, 3, pose));
        if (d.kind() == ShotKind::point) {
            ++point;
            EXPECT_EQ(pose.eye.x, 5.0f);
            EXPECT_EQ(pose.eye.z, 60.0f);
        }
    }
    // Nearly all of the 39 seeds must give point shots; without this count the checks inside the
    // loop could pass without having run.
    EXPECT_GT(point, 35);
}

TEST(DivePoint, SpotsLeftBehindAreNeverTakenAndFarOnesSkipped) {
    Driving car;
    car.state.distance = 200;
    // Left behind, too far, then the one to take (also reached over the lap's end).
    car.script.spots = {spot_at(1, 0, 150), spot_at(2, 720, 800), spot_at(3, 250, 320)};
    for (std::uint32_t seed = 1; seed < 200; ++seed) {
        DiveDirector d;
        d.reset(seed, 0);
        ASSERT_TRUE(d.begin_point(car.world(), 4));
        ASSERT_EQ(d.spot().x, 3.0f) << seed;
    }
    // Near the lap's end, a spot whose range spans the start line counts the car as inside it.
    car.state.distance = 990;
    // On a 1000 m lap the distance 990 is the same place as -10, which lies inside -50 to 60.
    // Comparing 990 directly would put the car far past the spot.
    car.script.spots = {spot_at(1, -50, 60)};
    DiveDirector d;
    d.reset(8, 0);
    ASSERT_TRUE(d.begin_point(car.world(), 3));
    EXPECT_EQ(d.spot().x, 1.0f);
}

TEST(DivePoint, PicksTheBestSecondAndThirdBySevenTenthsAQuarterAndTheRest) {
    Driving car;
    // Equal scores keep the script order: the first spot is the best.
    car.script.spots = {spot_at(1, 20, 100), spot_at(2, 20, 100), spot_at(3, 20, 100)};
    std::array<int, 3> taken{};
    const int n = 4000;
    for (int seed = 0; seed < n; ++seed) {
        DiveDirector d;
        // Neighbouring seeds give neighbouring first draws. Multiplying by a large odd number,
        // with unsigned wrap-around, spreads them so that the shares below can be measured.
        d.reset(std::uint32_t(seed) * 2654435761u + 3, 0);
        ASSERT_TRUE(d.begin_point(car.world(), 3));
        ++taken[std::size_t(d.spot().x) - 1];
    }
    // With 4000 draws the standard deviation of the 0.70 share is about 0.007, so a tolerance of
    // 0.03 is some four deviations wide.
    EXPECT_NEAR(taken[0] / double(n), 0.70, 0.03);
    EXPECT_NEAR(taken[1] / double(n), 0.25, 0.03);
    EXPECT_NEAR(taken[2] / double(n), 0.05, 0.015);
    // One candidate is always taken; a worse score ranks below a better one ahead of it.
    car.script.spots = {spot_at(7, 20, 100)};
    for (std::uint32_t seed = 1; seed < 100; ++seed) {
        DiveDirector d;
        d.reset(seed, 0);
        ASSERT_TRUE(d.begin_point(car.world(), 3));
        ASSERT_EQ(d.spot().x, 7.0f);
    }
    car.script.spots = {spot_at(1, 300, 400), spot_at(2, 20, 100)};
    int best = 0;
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
        DiveDirector d;
        d.reset(seed, 0);
        ASSERT_TRUE(d.begin_point(car.world(), 3));
        best += d.spot().x == 2.0f;
    }
    // The nearer spot is second in the script but should score best and be taken about seven times
    // in ten. The bound of 0.6 would fail if script order decided.
    EXPECT_GT(best, 399 * 0.6);
}

// Turns a pose's field of view in radians back into the director's lens angle in degrees. A field
// of view of 0.7 gives tan(0.35) / 1.4556166 = 0.2508, and so a lens of about 28.2 degrees.
float lens_of(float fov) { return 2.0f * std::atan(std::tan(fov / 2.0f) / 1.4556166f) * 57.295776f; }

TEST(DivePoint, LensStaysInItsRangeAndMovesByLittleEachFrame) {
    // Spots near the road, far off it (targets below 2 degrees) and next to the car's line in the
    // middle of the range (targets past 70).
    struct Case { float x, start; };
    int zoomed = 0;
    for (std::uint32_t seed = 1; seed < 1200; ++seed) {
        const Case c = std::array<Case, 3>{Case{8, 10}, Case{400, 10}, Case{1, 70}}[seed % 3];
        Driving car;
        car.state.distance = c.start;
        car.state.position[2] = c.start;
        car.script.spots = {spot_at(c.x, 20, 120)};
        const auto w = car.world();
        DiveDirector d;
        d.reset(seed * 2654435761u + 3, 0);
        ASSERT_TRUE(d.begin_point(w, 5));
        ViewPose pose;
        float before = 0;
        for (int f = 0; f < 300; ++f) {
            ASSERT_TRUE(d.step(w, false, 5, pose)) << seed << " " << f;
            const float lens = d.point_lens();
            if (f == 0) {
                ASSERT_GE(lens, 2.0f);
                // A zoom shot may open wider than the usual 70 degrees, up to 90, and then has to
                // close in.
                ASSERT_LE(lens, d.zoom() ? 90.0f : 70.0f);
                zoomed += d.zoom();
            } else {
                // From frame to frame the lens may shrink to 0.91 of its size or grow to 1.03,
                // with a little slack for rounding. A zoom from 90 therefore needs at least three
                // frames to get under 70: 81.9, 74.5, 67.8.
                ASSERT_GE(lens, 0.91f * before * (1 - 1e-6f)) << seed << " " << f;
                ASSERT_LE(lens, 1.03f * before * (1 + 1e-6f)) << seed << " " << f;
            }
            ASSERT_NEAR(lens_of(pose.fov), lens, 1e-2f);
            if (f > 200) { ASSERT_GE(lens, 2.0f * 0.999f) << seed << " " << f; }
            ASSERT_TRUE(pose.depth_of_field);
            ASSERT_TRUE(std::isfinite(pose.focus) && pose.focus >= 0.001f);
            for (float v : pose.view.m) ASSERT_TRUE(std::isfinite(v));
            before = lens;
            car.advance();
        }
        // Long after the zoom springs in, the lens is back within the targets' range.
        ASSERT_LE(d.point_lens(), 70.0f * 1.03f) << seed;
    }
    // Without a single zoom among the seeds the 90 degree start would have gone untested.
    EXPECT_GT(zoomed, 0);
}

TEST(DiveFixed, AStandingCarsVariantOneFailsAndBecomesARoundShot) {
    Cars cars(1);
    const auto w = cars.world();
    DiveDirector direct;
    direct.reset(5, 0);
    // Variant 1 sets its eye beside the path ahead of the car, and a standing car has no path to
    // set it by.
    EXPECT_FALSE(direct.begin_fixed(w, 3, 1));
    // The sixth weight alone picks fixed shots of variant 1.
    DiveDirector d = loaded({5, 5, 5});
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
        d.reset(seed, 0);
        ViewPose pose;
        ASSERT_TRUE(d.step(w, true, 3, pose));
        ASSERT_EQ(d.kind(), ShotKind::round) << seed;
    }
}

TEST(DiveFixed, EyeSitsOnNearGroundAndHoldsStill) {
    struct Case {
        const char* what;
        std::function<bool(Vec3, float, float&)> ground;
        bool placed;
    };
    // Ground is accepted within about 5 m of the car's level, above or below: 5 m up passes, 6 m
    // up and 5.5 m down do not. A query that never answers, or answers NaN, leaves no place for
    // the eye, while having no query at all is allowed.
    const Case cases[] = {
        {"no ground query", nullptr, true},
        {"ground 2 m below", [](Vec3, float, float& h) { h = -2.0f; return true; }, true},
        {"ground 5 m above", [](Vec3, float, float& h) { h = 5.0f; return true; }, true},
        {"ground never answers", [](Vec3, float, float&) { return false; }, false},
        {"a cliff 5.5 m below", [](Vec3, float, float& h) { h = -5.5f; return true; }, false},
        {"ground 6 m above", [](Vec3, float, float& h) { h = 6.0f; return true; }, false},
        {"NaN ground", [](Vec3, float, float& h) { h = std::nanf(""); return true; }, false},
    };
    for (const Case& c : cases) {
        for (int variant = 0; variant < 3; ++variant) {
            int placed = 0;
            for (std::uint32_t seed = 1; seed < 60; ++seed) {
                Driving car;
                car.ground = c.ground;
                const auto w = car.world();
                DiveDirector d;
                d.reset(seed, 0);
                // Some seeds may find no place even on good ground, so a refusal is skipped here
                // and the count is judged after the loop.
                if (!d.begin_fixed(w, 3, variant)) continue;
                ++placed;
                ASSERT_EQ(d.kind(), ShotKind::fixed);
                // Without a ground query the height is measured from 0, the level the car drives
                // at.
                float base = 0;
                if (c.ground) c.ground(d.fixed_eye(), 3, base);
                ASSERT_GE(d.fixed_eye().y, base + 0.1f) << c.what;
                ASSERT_LE(d.fixed_eye().y, base + 1.7f) << c.what;
                ASSERT_GE(d.fixed_lens(), 50.0f);
                ASSERT_LE(d.fixed_lens(), 80.0f);
                ViewPose pose;
                ASSERT_TRUE(d.step(w, false, 3, pose));
                const Vec3 eye = pose.eye;
                // w reads the car's state at each call, so the next step sees the car moved on.
                // The eye must stay exactly where it was and only the aim may follow.
                car.advance();
                ASSERT_TRUE(d.step(w, false, 3, pose));
                ASSERT_EQ(pose.eye.x, eye.x);
                ASSERT_EQ(pose.eye.y, eye.y);
                ASSERT_EQ(pose.eye.z, eye.z);
                EXPECT_NEAR(lens_of(pose.fov), d.fixed_lens(), 1e-3f);
            }
            if (c.placed) EXPECT_GT(placed, 0) << c.what << " " << variant;
            else EXPECT_EQ(placed, 0) << c.what << " " << variant;
        }
    }
}

TEST(DiveFixed, VariantOneStartsWithTheCarInThePicture) {
    // Short shots put the eye close ahead, where the car can start outside the picture.
    std::array<int, 2> placed{};
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
        // Odd seeds get 3 s and even seeds 0.5 s, and placed[] is indexed the same way: placed[1]
        // counts long shots, placed[0] short ones.
        const float length = seed % 2 ? 3.0f : 0.5f;
        Driving car;
        const auto w = car.world();
        DiveDirector d;
        d.reset(seed * 2654435761u + 3, 0);
        if (!d.begin_fixed(w, length, 1)) continue;
        ++placed[seed % 2];
        const Vec3 eye = d.fixed_eye();
        // The yaw that would look from the eye straight at the car at the origin, in set_view()'s
        // terms. With the eye at z = 10 and x = 0, atan2 gives 180 degrees and the yaw is 0,
        // looking along -z.
        const float to_car = 180.0f - 57.295776f * std::atan2(0.0f - eye.x, 0.0f - eye.z);
        // Brings the difference into -180 to 180, or angles either side of 0 would seem far apart.
        // For 350 and 10: 340 + 540 = 880, modulo 360 is 160, less 180 is -20.
        float off = std::fmod(to_car - d.fixed_yaw() + 540.0f, 360.0f) - 180.0f;
        ASSERT_LE(std::fabs(off), d.fixed_lens() / 2 + 1e-3f) << seed;
        // Beside the path 2 to 7 m, ahead of the car.
        ASSERT_GE(std::fabs(eye.x), 2.0f * 0.4f - 1e-4f);
        ASSERT_LE(std::fabs(eye.x), 7.0f + 1e-4f);
        ASSERT_GT(eye.z, 0.0f);
    }
    EXPECT_GT(placed[1], 150);
    EXPECT_GT(placed[0], 20);
    // The upper bound matters as much as the lower one: of 199 short shots some must be refused,
    // which shows that the picture test is at work.
    EXPECT_LT(placed[0], 180);
}

std::vector<CameraMount> mounts_all(std::uint32_t flags) {
    // The index in this list is the view number, so 26 entries are needed to reach view 25.
    std::vector<CameraMount> m(26);
    for (auto& mount : m) {
        mount.offset = {0.2f, 1.1f, 0.3f};
        mount.focal = 1.5f;
        mount.flags = flags;
    }
    return m;
}

TEST(DiveBoard, ViewsComeFromTheCarsMounts) {
    // Without mounts: the in-car view and the default mount only, with their own lens.
    std::array<int, 2> plain{};
    for (std::uint32_t seed = 1; seed < 200; ++seed) {
        Driving car;
        DiveDirector d;
        d.reset(seed * 2654435761u + 3, 0); // spread: near seeds start near in the draws
        d.begin_on_board(car.world(), 3);
        ASSERT_EQ(d.kind(), ShotKind::on_board);
        ASSERT_TRUE(d.board_view() == 0 || d.board_view() == 5) << d.board_view();
        ++plain[d.board_view() == 5];
        ASSERT_GE(d.board_lens(), 60.0f);
        ASSERT_LE(d.board_lens(), 80.0f);
    }
    EXPECT_GT(plain[0], 20);
    EXPECT_GT(plain[1], 20);
    // Every mount present: mount views 3 to 25 save 5 and 20; only 14 to 17 roll between two angles.
    std::array<int, 26> seen{};
    int moving = 0;
    for (std::uint32_t seed = 1; seed < 3000; ++seed) {
        Driving car;
        car.mounts = mounts_all(1);
        DiveDirector d;
        d.reset(seed * 2654435761u + 3, 0); // spread: near seeds start near in the draws
        d.begin_on_board(car.world(), 3);
        const int v = d.board_view();
        ASSERT_TRUE(v == 0 || (v >= 3 && v <= 25 && v != 20)) << v;
        ++seen[std::size_t(v)];
        if (v != 0 && v != 5) {
            // Mount views report no lens of the shot's own, unlike views 0 and 5, which draw one
            // between 60 and 80 degrees.
            ASSERT_EQ(d.board_lens(), 0.0f);
            ASSERT_FALSE(d.behind());
        }
        // A roll with equal ends is a steady tilt and is allowed on other views too. Only one
        // whose ends differ counts as moving.
        if (d.rolling() && d.roll().from != d.roll().to) {
            ASSERT_TRUE(v >= 14 && v <= 17) << v;
            ++moving;
        }
    }
    EXPECT_GT(moving, 0);
    for (int v = 3; v <= 25; ++v)
        if (v != 5 && v != 20) { EXPECT_GT(seen[std::size_t(v)], 0) << v; }
    // Mounts without flag bit 1 are not offered.
    for (std::uint32_t seed = 1; seed < 200; ++seed) {
        Driving car;
        car.mounts = mounts_all(2);
        DiveDirector d;
        d.reset(seed * 2654435761u + 3, 0); // spread: near seeds start near in the draws
        d.begin_on_board(car.world(), 3);
        ASSERT_TRUE(d.board_view() == 0 || d.board_view() == 5);
    }
}

TEST(DiveBoard, AMissingMountFilmsFromTheInCarView) {
    int checked = 0;
    for (std::uint32_t seed = 1; seed < 400 && checked < 5; ++seed) {
        Driving car;
        car.mounts = mounts_all(1);
        DiveDirector d;
        d.reset(seed * 2654435761u + 3, 0); // spread: near seeds start near in the draws
        d.begin_on_board(car.world(), 3);
        // Views 0 and 5 need no mount, and a rolling shot would be turned away from the plain
        // in-car view compared below, so neither can serve here.
        if (d.board_view() == 0 || d.board_view() == 5 || d.rolling()) continue;
        // The car loses its mounts after the shot began.
        car.mounts.clear();
        ViewPose pose;
        ASSERT_TRUE(d.step(car.world(), false, 3, pose));
        DriveCamera camera;
        // The expected view comes from a camera of its own, taken through one reset and one step
        // of 1/60 s. Exact equality holds only if the director's camera has gone through the same
        // steps.
        camera.reset(car.state);
        camera.step(car.state, 1.0f / 60.0f);
        const ViewPose want = camera.pose(car.state, torv::render::translate({0, 0, 0}), {}, kInCarView, false);
        EXPECT_EQ(pose.eye.x, want.eye.x);
        EXPECT_EQ(pose.eye.y, want.eye.y);
        EXPECT_EQ(pose.eye.z, want.eye.z);
        EXPECT_EQ(pose.view.m, want.view.m);
        EXPECT_EQ(pose.fov, want.fov);
        ++checked;
    }
    // The loop skips unsuitable seeds, so this makes sure that five real comparisons took place.
    EXPECT_EQ(checked, 5);
}

TEST(DiveBoard, RollTurnsTheViewAboutItsAxis) {
    int checked = 0;
    for (std::uint32_t seed = 1; seed < 400 && checked < 5; ++seed) {
        Driving car;
        DiveDirector d;
        d.reset(seed * 2654435761u + 3, 0); // spread: near seeds start near in the draws
        d.begin_on_board(car.world(), 3);
        // A roll ending at 0 could leave nothing to measure in the tilt check below.
        if (!d.rolling() || d.roll().to == 0.0f) continue;
        ViewPose pose;
        ASSERT_TRUE(d.step(car.world(), false, 3, pose));
        // Turned right and up stay unit and square to the unturned back row.
        const Vec3 r = row(pose, 0), u = row(pose, 1), b = row(pose, 2);
        EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z, 1.0f, 1e-4f);
        EXPECT_NEAR(r.x * u.x + r.y * u.y + r.z * u.z, 0.0f, 1e-4f);
        EXPECT_NEAR(r.x * b.x + r.y * b.y + r.z * b.z, 0.0f, 1e-4f);
        // The eye still maps to the view's origin: the translation turned with the rows.
        expect_near(pose.view.transform_point(pose.eye), {0, 0, 0}, "eye");
        // The roll angle between the turned right and the level one.
        const float tilt = std::asin(std::clamp(r.y, -1.0f, 1.0f)) * 57.295776f;
        // A level camera's right row has y = 0, so any height in it comes from the roll, and its
        // arcsine is the angle.
        EXPECT_GT(std::fabs(tilt), 0.01f);
        ++checked;
    }
    EXPECT_EQ(checked, 5);
}

TEST(DiveShots, AnEyeTooFarOutToDrawEndsTheShotAndLeavesThePose) {
    Driving car;
    // Finite, but the view's translation overflows.
    car.script.spots = {spot_at(3e38f, 0, 100)};
    // 3e38 is still below the largest float, about 3.4e38, so the spot passes as finite. Moving
    // the eye to the origin adds products of such values, and that sum goes over the limit.
    car.script.spots[0].z = -3e38f;
    const auto w = car.world();
    DiveDirector d;
    d.reset(5, 0);
    ASSERT_TRUE(d.begin_point(w, 3));
    ViewPose pose;
    pose.fov = 0.3f;
    // The pose has to be checked before it is handed over: a refusal must leave the caller's field
    // of view and eye as they were.
    EXPECT_FALSE(d.step(w, false, 3, pose));
    EXPECT_EQ(d.kind(), ShotKind::none);
    EXPECT_EQ(pose.fov, 0.3f);
    EXPECT_EQ(pose.eye.x, 0.0f);
}

TEST(DiveShots, EveryPoseOperationFailsWithoutAState) {
    Driving car;
    car.script.spots = {spot_at(5, 30, 90)};
    car.mounts = mounts_all(1);
    const auto w = car.world();
    DiveDirector d;
    d.reset(11, 0);
    ASSERT_TRUE(d.begin_point(w, 3));
    // w stays valid and sees the change, because its car callback reads with_state each time. This
    // is how a car loses its state in the middle of a shot.
    car.with_state = false;
    ViewPose pose;
    pose.fov = 0.3f;
    EXPECT_FALSE(d.point_pose(w, pose));
    EXPECT_FALSE(d.begin_point(w, 3));
    EXPECT_FALSE(d.begin_fixed(w, 3, 0));
    EXPECT_FALSE(d.begin_fixed(w, 3, 2));
    d.begin_on_board(w, 3);
    EXPECT_FALSE(d.on_board_pose(w, pose));
    EXPECT_EQ(pose.fov, 0.3f);
    // The single pose calls above just report failure; step() also closes the shot, so the kind
    // goes back to none.
    EXPECT_FALSE(d.step(w, false, 3, pose));
    EXPECT_EQ(d.kind(), ShotKind::none);
}

} // namespace
} // namespace kelv::test
