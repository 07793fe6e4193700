// The computer driver's decisions against their plain transcription on seeded random cars,
// courses, stop zones and inputs (both patterns of each release-bound constant and both
// sides of the rules read), the plan's calls in order, the decision cases as tables, and
// four computer cars lapping a course built in code.

#include "engine/third_game_exact/driver_input.h"

#include "engine/base/fnv1a.h"
#include "engine/third_game_exact/corner_speed.h"
#include "engine/third_game_exact/race_field.h"
#include "engine/third_game_exact/race_tick.h"
#include "tests/engine/third_game_exact/driver_plain.h"
#include "tests/engine/third_game_exact/input_cars.h"
#include "tests/support/ai_courses.h"
#include "tests/support/minimal_exact_race.h"
#include "tests/support/race_course_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;
using torv::sim::Rule;
namespace ee = torv::ee;
namespace dp = kelv::test::driver_plain;

// Both constants are single-precision bit patterns, 1.0 and the nearest value to 1/60, so that
// tests can compare results by their bits without going through a host conversion.
constexpr F kOne{0x3F800000u};
constexpr F kSixtieth{0x3C888889u};

// Copies the whole object representation, padding included, which a member-wise copy need not do.
// The byte comparisons below start from two such copies, so a difference afterwards comes from the
// code under test.
Car copy_of(const Car& c) {
    Car d;
    std::memcpy(static_cast<void*>(&d), &c, sizeof c);
    return d;
}

// A course plan that writes down each call, by slot.
struct LogPlan : CoursePlan {
    // Mutable because most of the logged methods are const in the base and have to stay so to
    // override it.
    mutable std::string log;
    using CoursePlan::CoursePlan;

    // Each override writes its mark before it calls the base, so the string gives the order in
    // which calls were entered, and the base's answer passes through unchanged.
    const StopZone* stop_zone() const override {
        log += 'z';
        return CoursePlan::stop_zone();
    }
    F braking(Car& car) override {
        log += 'b';
        return CoursePlan::braking(car);
    }
    F target(const Car& car, int line, int section, F distance, F& x, F& y) const override {
        log += 't' + std::to_string(line);
        return CoursePlan::target(car, line, section, distance, x, y);
    }
    F line_heading(const Car& car, int line, int section, F position) const override {
        log += 'h';
        return CoursePlan::line_heading(car, line, section, position);
    }
    void speed_control(Car& car, F target_speed, F gain) const override {
        log += 's';
        CoursePlan::speed_control(car, target_speed, gain);
    }
    bool request_line(Car& car, int line, bool force) const override {
        // The lower-case 'r' is searched for later to count lane requests, so no other method may
        // use that letter.
        log += 'r' + std::to_string(line);
        return CoursePlan::request_line(car, line, force);
    }
    void replan(Car& car) const override {
        log += 'p';
        CoursePlan::replan(car);
    }
    int lane_left(int line, int section, F position) const override {
        log += 'l';
        return CoursePlan::lane_left(line, section, position);
    }
    int lane_right(int line, int section, F position) const override {
        // Upper case keeps this apart from the 'r' of request_line; with the same letter a mere
        // look at the right lane would count as a request.
        log += 'R';
        return CoursePlan::lane_right(line, section, position);
    }
    F lap_length() const override {
        log += 'L';
        return CoursePlan::lap_length();
    }
    int stop_count() const override {
        log += 'n';
        return CoursePlan::stop_count();
    }
    F stop_distance(int i) const override {
        log += 'd';
        return CoursePlan::stop_distance(i);
    }
};

// Draws random cars, rules, zones and inputs from one seeded sequence. Adding, removing or
// reordering a draw shifts the values that follow it, and with them the counts the tests set lower
// bounds on.
struct Rig : kelv::test::InputRandom {
    using InputRandom::InputRandom;

    torv::sim::Behaviour rules() {
        torv::sim::Behaviour b = torv::sim::own_behaviour(static_cast<torv::sim::Program>(u(8)));
        b.steps_per_second = u(3) == 0 ? 50 : 60;
        // Half of the time a listed rule gets a release of its own, so a car can mix the behaviour
        // of several releases. Code that read the wrong rule would pass if all the rules always
        // followed one program.
        for (Rule r : {Rule::soft_doubles, Rule::angle_wrap, Rule::driver_input_phase, Rule::ai_outputs, Rule::ai_decision,
                       Rule::ai_traffic, Rule::ai_braking, Rule::float_to_double, Rule::atan2f, Rule::pad_control_frame,
                       Rule::driveline_block})
            if (u(2) == 0) b.overrides[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(u(8));
        return b;
    }

    // A car near the course's circle of `radius`, heading roughly along it or anywhere.
    Car ai_car(float radius) {
        Car c = InputRandom::car();
        c.emulation = rules();
        // Repeated entries are weights: control 2, the computer driver, comes up four times in
        // seven, which leaves the other kinds enough rounds to check that they are left alone.
        c.control = static_cast<std::int8_t>(pick({0, 1, 2, 2, 2, 2, 3}));
        c.driver_kind = static_cast<std::uint8_t>(pick({0, 0, 0, 1, 3, 4, 5, 6, 7, 8}));
        c.hold = static_cast<std::uint16_t>(u(8) == 0 ? u(20) : 0);
        c.race_hold = static_cast<std::uint8_t>(u(8) == 0 ? 1 : 0);
        c.blip = static_cast<std::uint8_t>(u(2));
        c.p.d.up_rpm = static_cast<std::uint16_t>(3000 + u(5000));
        c.p.e.rev_limit = static_cast<std::uint16_t>(u(30) == 0 ? 0 : 5000 + u(4000));
        c.p.d.gears = static_cast<std::uint8_t>(u(8));
        for (auto& g : c.p.d.gear_speed) g = f(0, 0.05f);
        c.gear = static_cast<std::uint8_t>(u(6));
        // One time in ten the index is drawn from the whole byte range, well past an ordinary
        // field.
        c.index = static_cast<std::uint8_t>(u(10) == 0 ? u(256) : u(8));
        c.rank = static_cast<std::int8_t>(static_cast<int>(u(12)) - 1);
        c.laps = static_cast<std::int16_t>(u(4));
        // The angle runs over one turn in thousandths, and the distance is the arc it covers. A
        // draw of 500 gives t = π and a distance of π × radius, on the opposite side of the ring.
        const float t = static_cast<float>(u(1000)) / 1000.0f * 6.2831853f;
        c.f3e4 = from_host(t * radius);
        const float off = static_cast<float>(static_cast<int>(u(21)) - 10);
        c.pos.x = from_host((radius + off) * std::cos(t));
        c.pos.y = from_host((radius + off) * std::sin(t));
        // At angle t the ring's tangent is (−sin t, cos t), which is also how a heading becomes a
        // velocity below, so heading t drives along the ring. Three times in four the car is
        // within 1 radian of that (20 × 0.05), otherwise it points anywhere.
        c.heading = u(4) == 0 ? f(-3.2f, 3.2f) : from_host(t + static_cast<float>(static_cast<int>(u(41)) - 20) * 0.05f);
        c.speed = u(3) == 0 ? f(-10, 10) : f(-10, 60);
        const float h = to_host(c.heading);
        c.vel = {from_host(-std::sin(h) * to_host(c.speed)), from_host(std::cos(h) * to_host(c.speed)), f(-1, 1)};
        // One car in four gets a velocity unrelated to its heading and speed, so that it slides
        // sideways or moves against its nose.
        if (u(4) == 0) c.vel = {f(-20, 20), f(-20, 20), f(-1, 1)};
        c.yaw_rate = f(-1, 1);
        c.pitch_rate = f(-0.2f, 0.2f);
        c.roll_rate = f(-0.2f, 0.2f);
        // The comma keeps both assignments under the one condition: velocity and all three turn
        // rates vanish together, while the speed field keeps its drawn value.
        if (u(5) == 0) c.vel = {F{}, F{}, F{}}, c.yaw_rate = c.pitch_rate = c.roll_rate = F{};
        for (auto& tr : c.p.tire) {
            tr.grip = f(0, 2);
            for (auto& m : tr.mu) m = f(0, 1.5f);
            tr.brake_peak = f(0, 2);
            table(tr.load_curve, 0, 2);
            tr.peak_slip = f(0, 0.4f);
        }
        for (auto& i : c.p.tire_index) i = static_cast<std::uint8_t>(u(6));
        c.p.top_speed = f(20, 90);
        c.p.weight = f(500, 2000);
        c.p.width = {f(0.1f, 0.4f), f(0.1f, 0.4f)};
        c.p.brake_coef = f(0, 0.05f);
        c.p.cam_offset = {f(0, 2), f(0, 2)};
        for (auto& w : c.w) {
            w.wear_grip = f(0.5f, 1);
            w.surface = static_cast<std::uint8_t>(u(4) == 0 ? raw() : u(16));
        }
        Driver& ai = c.ai;
        ai.front_weight = f(0, 1);
        ai.downforce = f(0, 0.002f);
        ai.speed_scale = f(0.5f, 1.5f);
        ai.speed_offset = f(-5, 5);
        ai.brake_factor = f(0.5f, 2);
        ai.throttle_scale = f(0, 1.2f);
        ai.look_speed = f(0, 0.1f);
        ai.look_min = f(5, 20);
        ai.look_max = f(20, 80);
        ai.yaw_gain = f(0, 10);
        ai.sat_throttle = f(0, 2);
        ai.sat_brake = f(0, 2);
        ai.corner_bonus = f(0, 5);
        ai.steer_rate = u(4) == 0 ? from_host(1000) : f(0, 5);
        ai.pit_speed = f(5, 25);
        ai.bonus_ticks = static_cast<std::int32_t>(u(200)) - 10;
        ai.state = static_cast<std::uint8_t>(u(3));
        ai.line = static_cast<std::uint8_t>(pick({6, 6, 6, 1, 2, 3, 4}));
        ai.prev_line = static_cast<std::uint8_t>(pick({6, 1, 2}));
        ai.mode = static_cast<std::uint8_t>(u(7));
        ai.next_kind = static_cast<std::uint8_t>(u(4));
        ai.pit_limit = static_cast<std::uint8_t>(u(2));
        ai.arc_ticks = static_cast<std::uint16_t>(u(6) == 0 ? raw() : u(300));
        ai.v_cur = f(0, 60);
        ai.v_next = f(0, 60);
        ai.blend = u(2) == 0 ? F{} : f(-0.2f, 1);
        ai.cooldown = static_cast<std::int16_t>(u(3) == 0 ? 0 : static_cast<int>(u(200)) - 5);
        ai.steer = f(-0.5f, 0.5f);
        ai.throttle = f(0, 1);
        ai.brake = f(0, 1);
        ai.shift_lock = static_cast<std::int16_t>(u(3) == 0 ? raw() : 0);
        ai.stop = static_cast<std::int8_t>(pick({0, 0, 1, 2, 3}));
        ai.status = static_cast<std::int8_t>(pick({0, 1, 2, 3, 4, 5, -1}));
        ai.contact = u(2) == 0 ? F{} : f(0, 1);
        for (auto& z : ai.zone) z = static_cast<std::uint8_t>(u(5) == 0 ? 1 : 0);
        c.p.max_lock = f(0, 0.8f);
        c.steer_pct = static_cast<std::int8_t>(raw());
        c.shift_lockout = static_cast<std::uint8_t>(raw());
        c.x535 = static_cast<std::uint8_t>(u(4) == 0 ? 0x10 : 0);
        // This comes last because it overwrites speed, lateral speed, velocity and turn rates; a
        // later draw of any of these would move the car off the constant again.
        edges(c);
        return c;
    }

    // Either pattern of a release-bound constant, signed at random.
    F pattern(std::string_view name) {
        // Magnitude and sign are drawn separately, so a comparison is met with the early or the
        // late bits and from either side of zero. A name that is not in the table falls through to
        // plain zero.
        for (const dp::Pattern& p : dp::kPatterns)
            if (p.name == name) return F{(u(2) ? p.late : p.early) | (u(2) ? 0x80000000u : 0u)};
        return F{};
    }

    // Two values, the first near `want`, whose root of the sum of squares is `want` exactly
    // (`want` and 0 when none is found).
    static void root_pair(F want, F& a, F& b) {
        // Searches at most 64 × 16 pairs: b climbs in steps of 1/65536 while a goes down from want
        // one representable value at a time. Squaring and rooting round, so a = want with b = 0
        // need not give want back, and a tiny b can make up the loss.
        for (std::uint32_t i = 0; i < 64; ++i) {
            b = ee::mul(ee::from_int(static_cast<std::int32_t>(i)), F{0x37800000u}); // i / 65536
            for (std::uint32_t d = 0; d < 16; ++d) {
                a = F{want.bits - d};
                // The root is never negative, so the sign bit of want is masked off before
                // comparing. A negative want therefore gives a negative a whose root is its
                // magnitude.
                if (ee::sqrt(ee::add(ee::mul(a, a), ee::mul(b, b))).bits == (want.bits & 0x7FFFFFFFu)) return;
            }
        }
        a = want;
        b = F{};
    }

    // Now and then a speed, ground speed or turn rate standing on a constant it is compared
    // with, in either release's pattern.
    void edges(Car& c) {
        // Three of the six outcomes change the car and the rest leave it as drawn, so exact
        // boundary values appear often without crowding out ordinary ones.
        switch (u(6)) {
        case 0:
            c.speed = pattern(pick({0, 1}) ? "2 km/h" : pick({0, 1}) ? "3 km/h" : "30 km/h");
            break;
        case 1:
            root_pair(pattern(pick({0, 1}) ? "1 km/h" : "10 km/h"), c.speed, c.lat_speed);
            break;
        case 2:
            // The vertical speed is cleared first, so that a ground speed taken over two or three
            // components comes to the same exact value.
            c.vel.z = F{};
            root_pair(pattern(pick({0, 1}) ? "5 km/h" : "0.25 km/h"), c.vel.x, c.vel.y);
            // The rates are cleared so that the car counts as not turning, and half of the time
            // the yaw and roll pair is then put exactly on the turn-rate limit. Pitch stays zero,
            // or it would add to that root.
            c.yaw_rate = c.roll_rate = c.pitch_rate = F{};
            if (u(2)) root_pair(pattern("3 deg/s"), c.yaw_rate, c.roll_rate);
            break;
        default: break;
        }
    }

    StopZone zone(float lap) {
        StopZone z;
        z.active = static_cast<std::uint8_t>(u(4) == 0 ? 0 : 1);
        for (auto& s : z.stops) s = static_cast<std::uint8_t>(u(4));
        z.start = from_host(static_cast<float>(u(1000)) / 1000.0f * lap);
        z.length = f(0, 100);
        z.cars = static_cast<std::int32_t>(pick({0, 4, 8, 32, 200, -3}));
        // Most stop points lie within the lap. One in six is drawn from a lap before the start to
        // two laps after it, which exercises the handling of distances outside the course. The car
        // count above likewise includes a negative value.
        for (auto& d : z.distance) d = u(6) == 0 ? f(-lap, 2 * lap) : from_host(static_cast<float>(u(1000)) / 1000.0f * lap);
        return z;
    }

    AiInputs inputs() {
        AiInputs in;
        in.start_ticks = u(30);
        // About a quarter of the clocks fall below 6000, a quarter from 6000 to 14999 and the rest
        // anywhere below 60000, so rules that begin at a certain clock are met before and after
        // their start.
        in.clock = pick({0, 1, 2, 3}) == 0 ? u(6000) : u(3) == 0 ? 6000 + u(9000) : u(60000);
        in.reverse_now = u(6) == 0 ? 1 : 0;
        in.may_reverse = u(2);
        in.may_rejoin = u(2);
        in.category = static_cast<std::uint8_t>(pick({0, 1, 2, 255}));
        in.race_kind = static_cast<std::uint8_t>(pick({0, 10, 60, 200}));
        return in;
    }
};

// Runs the driver and its plain transcription from identical cars and compares the cars, the plan
// calls and the stop zones. Equality alone would also hold if no car ever reached a decision, so
// the counters record how often the interesting branches were taken.
TEST(DriverInput, EqualsThePlainRulesOnRandomCarsCoursesAndZones) {
    Rig rig(31840u);
    int decided = 0, reversed = 0, braked = 0, traffic = 0, stops = 0, kinds[10] = {};
    const Rule rules[] = {Rule::angle_wrap, Rule::driver_input_phase, Rule::ai_outputs, Rule::ai_decision,
                          Rule::ai_traffic, Rule::ai_braking, Rule::soft_doubles};
    std::uint32_t sides[std::size(rules)] = {};
    for (int round = 0; round < 30000; ++round) {
        const float radius = 60.0f + static_cast<float>(rig.u(100));
        AiCourse course = kelv::test::ring_course(radius, 8 + static_cast<int>(rig.u(30)), rig.raw());
        // The course gets its own draw of rules, apart from the car's, so reading a rule from the
        // wrong one of the two can change the result.
        course.behaviour = rig.rules();
        // Each run gets its own zone. If they shared one, whatever the first run wrote to it would
        // already be there for the second; the copies are compared after both have finished.
        StopZone zone = rig.zone(to_host(course.course_length)), their_zone = zone;
        const bool with_zone = rig.u(3) != 0;
        WearParams wear{};
        wear.wear_scale = rig.u(2) ? F{} : from_host(10000);
        const Car start = rig.ai_car(radius);
        const PadConstants k = rig.constants();
        const ThirdPadFrame pad = rig.frame();
        const AiInputs in = rig.inputs();
        const auto category = course_category(in.category);
        LogPlan mine(&course, wear, with_zone ? &zone : nullptr), theirs(&course, wear, with_zone ? &their_zone : nullptr);
        Car fast = copy_of(start), slow = copy_of(start);
        driver_input(fast, k, pad, category, in, mine);
        dp::driver(slow, k, pad, category, in, theirs);
        // The named difference is checked first because its text tells which field went wrong. The
        // byte comparison after it covers the whole object.
        ASSERT_EQ(first_difference(fast, slow), "") << round;
        ASSERT_TRUE(kelv::test::same_bytes(fast, slow)) << round;
        // The cars can agree even though the plan was asked in another order or about another
        // line. Comparing the logs makes the sequence of calls part of the contract.
        ASSERT_EQ(mine.log, theirs.log) << round;
        ASSERT_TRUE(zone == their_zone) << round;
        decided += mine.log.find('t') != std::string::npos;
        reversed += fast.ai.reverse;
        braked += fast.ai.brake.bits == kOne.bits;
        traffic += mine.log.find('r') != std::string::npos;
        stops += start.ai.stop != fast.ai.stop;
        // Sets one bit per release that a rule followed, counting just the rounds that reached a
        // decision: a rule on release 3 sets 0x08. The final check for 0xFF thus requires all
        // eight releases, 0 to 7, of each listed rule.
        if (mine.log.find('t') != std::string::npos)
            for (std::size_t r = 0; r < std::size(rules); ++r) sides[r] |= 1u << static_cast<int>(start.emulation.follows(rules[r]));
        // Counts the changes into a state, by the new state, so the checks on 0, 1 and 2 show that
        // each of them was entered from another one.
        if (fast.ai.state != start.ai.state) ++kinds[fast.ai.state];
    }
    // These lower bounds guard the generator rather than the driver. If a change to the draws
    // makes a branch rare, the test fails here instead of passing with little left to compare.
    EXPECT_GT(decided, 10000);
    EXPECT_GT(reversed, 300);
    EXPECT_GT(braked, 1000);
    EXPECT_GT(traffic, 150);
    EXPECT_GT(stops, 100);
    EXPECT_GT(kinds[0], 100);
    EXPECT_GT(kinds[1], 100);
    EXPECT_GT(kinds[2], 100);
    for (std::size_t r = 0; r < std::size(rules); ++r) EXPECT_EQ(sides[r], 0xFFu) << "every release of rule " << r;
}

// Checks the four building blocks by themselves, on states that the whole driver might seldom hand
// them. Both copies are renewed from the start car before each part, so no part works on what the
// one before it left.
TEST(DriverInput, PartsEqualThePlainRules) {
    Rig rig(31841u);
    for (int round = 0; round < 20000; ++round) {
        const Car start = rig.ai_car(100);
        Car fast = copy_of(start), slow = copy_of(start);
        const std::uint32_t ticks = rig.u(40);
        ai_hold(fast, ticks);
        dp::hold(slow, ticks);
        ASSERT_TRUE(kelv::test::same_bytes(fast, slow)) << round;
        const F s = rig.f(-1, 1);
        fast = copy_of(start), slow = copy_of(start);
        ai_stop(fast, s);
        dp::stop(slow, s);
        ASSERT_TRUE(kelv::test::same_bytes(fast, slow)) << round;
        fast = copy_of(start), slow = copy_of(start);
        ai_gear_hint(fast);
        dp::gear_hint(slow);
        ASSERT_TRUE(kelv::test::same_bytes(fast, slow)) << round;
        fast = copy_of(start), slow = copy_of(start);
        ai_outputs(fast);
        dp::outputs(slow);
        ASSERT_TRUE(kelv::test::same_bytes(fast, slow)) << round;
    }
}

// A plan whose target point is given: the heading error then stands exactly on an angle the
// decision compares it with.
struct AimedPlan : CoursePlan {
    // The test sets these before the run, and target hands them out whatever line, section or
    // distance it is asked for. The distance is returned unchanged.
    F x, y;
    using CoursePlan::CoursePlan;
    F target(const Car&, int, int, F distance, F& tx, F& ty) const override {
        tx = x;
        ty = y;
        return distance;
    }
};

// (x, y) whose heading from a car at heading 0 is exactly `angle`, or false.
bool aim_at(const torv::sim::Behaviour& b, F angle, F& x, F& y) {
    // With y fixed at 1 the heading is the arc tangent of −x, so x starts at −tan(angle); for 45
    // degrees that is about −1. The host's tangent and the console-style atan2 round differently,
    // so the start is only near the answer and the loop walks the rest.
    y = kOne;
    const double t = std::tan(static_cast<double>(to_host(angle)));
    F nx = from_host(static_cast<float>(-t));
    // Moves one representable value per turn, at most 4000 of them. Some angles may have no x that
    // gives exactly their bits, and the bound ends the search for those.
    for (int i = 0; i < 4000; ++i) {
        const F h = atan2(b, F{nx.bits ^ 0x80000000u}, y);
        if (h.bits == angle.bits) {
            x = nx;
            return true;
        }
        // -x grows with the angle.
        const bool more = ee::compare(h, angle) < 0;
        // Adding 1 to a float's bits makes its magnitude larger. If the angle must grow, x must
        // fall, which is a larger magnitude for a negative x and a smaller one for a positive x;
        // hence +1 when the two flags agree. Adding 0xFFFFFFFF is −1 modulo 2^32.
        const bool negative = (nx.bits >> 31) != 0;
        nx.bits += (more == negative) ? 1u : 0xFFFFFFFFu;
    }
    // On failure x has not been written and y has, so the caller must not use the point.
    return false;
}

TEST(DriverInput, HeadingErrorsOnTheAngleLimitsEqualThePlainRules) {
    Rig rig(31842u);
    const AiCourse course = kelv::test::ring_course(100, 24, 7);
    int aimed = 0, tried = 0;
    for (const char* name : {"10 deg", "20 deg", "40 deg", "45 deg", "60 deg", "80 deg"}) {
        for (int round = 0; round < 3000; ++round) {
            Car start = rig.ai_car(100);
            // aim_at works out its point for a car at heading 0, so any other heading would take
            // the error off the limit.
            start.heading = F{};
            if (rig.u(2)) start.ai.state = 1; // where the fixed steering compares with 20 degrees
            if (rig.u(2)) start.ai.steer_rate = from_host(1000); // the steering lands on its target
            const F angle = rig.pattern(name);
            AimedPlan mine(&course, WearParams{}), theirs(&course, WearParams{});
            ++tried;
            // A miss skips the round before the inputs are drawn, and the check at the end
            // requires more than three quarters of the 18000 tries to have hit.
            if (!aim_at(start.emulation, angle, mine.x, mine.y)) continue;
            ++aimed;
            theirs.x = mine.x;
            theirs.y = mine.y;
            start.ai.blend = F{};
            const AiInputs in = rig.inputs();
            const PadConstants k = rig.constants();
            const ThirdPadFrame pad = rig.frame();
            Car fast = copy_of(start), slow = copy_of(start);
            driver_input(fast, k, pad, course_category(in.category), in, mine);
            dp::driver(slow, k, pad, course_category(in.category), in, theirs);
            ASSERT_EQ(first_difference(fast, slow), "") << name << " " << round;
            ASSERT_TRUE(kelv::test::same_bytes(fast, slow)) << name << " " << round;
        }
    }
    EXPECT_GT(aimed, tried * 3 / 4);
}

// ---- the decision cases ----

// A plain computer car on the ring course's main line, driving along it at `speed`.
struct Scene {
    AiCourse course = kelv::test::ring_course(100, 24, 0);
    // The plan is given the address of this scene's own course, so course has to be declared
    // first, and a scene should be used where it was made: a copied plan would still refer to the
    // course of the first scene.
    CoursePlan plan{&course, WearParams{}};
    Car car{};
    AiInputs in{};

    // The default speed is 50 km/h in metres per second, 50 ÷ 3.6.
    explicit Scene(int release = 0, float speed = 13.888889f) {
        car.emulation = torv::sim::own_behaviour(static_cast<torv::sim::Program>(release));
        car.control = 2;
        car.dt = kSixtieth;
        car.p.d.up_rpm = 6000;
        car.p.e.rev_limit = 8000;
        car.p.e.idle = 900;
        car.rpm = 4000;
        for (auto& t : car.p.tire) {
            // Plain tyres: a grip of 1 throughout and a one-point load curve, so that no tyre
            // scaling blurs the expected numbers. The peak slip of 0.2 comes back as the steering
            // clamp in the yaw test.
            t.peak_slip = from_host(0.2f);
            t.grip = kOne;
            t.mu.fill(kOne);
            t.brake_peak = kOne;
            t.load_curve.n = 1;
            t.load_curve.y[0] = kOne;
        }
        car.p.top_speed = from_host(60);
        car.p.weight = from_host(1000);
        car.p.width = {kOne, kOne};
        car.p.cam_offset = {kOne, kOne};
        car.p.max_lock = from_host(0.6f);
        car.x535 = 0x10;
        Driver& ai = car.ai;
        ai.brake_factor = kOne;
        ai.throttle_scale = kOne;
        ai.front_weight = from_host(0.5f);
        ai.speed_scale = kOne;
        // With both bounds at 15, a look-ahead kept between them is 15 at whatever speed. That is
        // the distance the wide-error test passes to target to find the point the driver aims at.
        ai.look_min = from_host(15);
        ai.look_max = from_host(15);
        ai.steer_rate = from_host(100);
        ai.yaw_gain = kOne;
        ai.sat_throttle = from_host(0.5f);
        ai.sat_brake = from_host(0.25f);
        place(0.5f, speed);
        ai_set_line(car, course, plan.wear, 6);
        in.clock = 20000; // past the early look-ahead

    }

    // On the ring at angle t (radians), moving along it at v.
    void place(float t, float v) {
        // The ring's radius is 100, so t = 0.5 gives a distance of 50, a position near (87.8,
        // 47.9) and a heading of 0.5.
        car.f3e4 = from_host(t * 100);
        car.pos = {from_host(100 * std::cos(t)), from_host(100 * std::sin(t)), F{}};
        car.heading = from_host(t);
        move(v);
    }
    // Changes speed and velocity and leaves the place alone. The velocity follows the heading at
    // the time of the call, so a test that turns the car must call this afterwards, or the car
    // keeps moving in its old direction.
    void move(float v) {
        car.speed = from_host(v);
        const float h = to_host(car.heading);
        car.vel = {from_host(-std::sin(h) * v), from_host(std::cos(h) * v), F{}};
    }
    // Runs one driver step on this scene's car with default pad constants and an empty pad frame,
    // so the outcome depends on the car, the inputs and the plan alone.
    F step() {
        driver_input(car, PadConstants{}, ThirdPadFrame{}, in.category, in, plan);
        return car.ai.steer;
    }
};

float deg(F a) { return to_host(a) * 57.29578f; }

TEST(DriverCases, AHeldCarAimsItsRevsWithTwelveStepsToGoAndBlipsBefore) {
    struct Row {
        int release, rank;
        std::uint32_t ticks;
        float throttle; // < 0: a blip
    };
    // The aimed throttle is 0.625 less 0.002 per rank: rank 3 gives 0.619 and rank 5 gives 0.615.
    // Twelve ticks still aim and thirteen blip, which places the boundary.
    const Row rows[] = {{0, 0, 12, 0.625f}, {0, 3, 12, 0.619f}, {6, 5, 12, 0.615f}, {0, 0, 0, 0.625f},
                        {0, 0, 13, -1},     {0, 2, 40, -1},     {6, 0, 13, -1}};
    for (const Row& r : rows) {
        Scene s(r.release);
        s.car.race_hold = 1;
        s.car.rank = static_cast<std::int8_t>(r.rank);
        // 6000 lies above fifteen sixteenths of the upshift mark (5625), so in the blip rows the
        // throttle has to fall. For rank 0 it goes from 0.5 to 0.5 − 10/60, about 0.333.
        s.car.rpm = 6000;
        // Steering and brake start away from zero so that the checks below show a held car
        // clearing them, not merely leaving them alone.
        s.car.steer_cmd = from_host(0.3f);
        s.car.brake_pedal = kOne;
        s.in.start_ticks = r.ticks;
        s.car.ai.throttle = from_host(0.5f);
        s.step();
        if (r.throttle >= 0) {
            EXPECT_NEAR(to_host(s.car.ai.throttle), r.throttle, 1e-6f) << r.rank << " " << r.ticks;
        } else {
            // Above the upper mark with the blip set or not: the throttle falls by dt × (10 − 0.4 r).
            EXPECT_NEAR(to_host(s.car.ai.throttle), 0.5f - (10.0f - 0.4f * r.rank) / 60.0f, 1e-6f) << r.ticks;
        }
        EXPECT_EQ(s.car.brake_pedal.bits, 0u);
        EXPECT_EQ(s.car.steer_cmd.bits, 0u);
        EXPECT_EQ(s.car.throttle.bits, s.car.ai.throttle.bits);
    }
    // Below three quarters of the upshift mark the blip starts and climbs to fifteen sixteenths.
    Scene s;
    // Here the other hold field keeps the car. Three quarters of 6000 is 4500, so 4000 revs start
    // the blip and the throttle rises by 5/60 in one step.
    s.car.hold = 40;
    s.car.rpm = 4000;
    s.car.ai.throttle = from_host(0.2f);
    s.step();
    EXPECT_EQ(s.car.blip, 1);
    EXPECT_NEAR(to_host(s.car.ai.throttle), 0.2f + 5.0f / 60.0f, 1e-6f);
    // 5600 is still below the upper mark of 5625, so the blip goes on; exactly 5625 ends it.
    // Between the two marks the blip keeps its earlier value.
    s.car.rpm = 5600;
    s.step();
    EXPECT_EQ(s.car.blip, 1);
    s.car.rpm = 5625;
    s.step();
    EXPECT_EQ(s.car.blip, 0);
}

TEST(DriverCases, APadCarIsNeverSteeredButGetsItsGearHint) {
    Scene s;
    s.car.control = 0;
    s.car.driver_kind = 0;
    s.car.p.d.gears = 5;
    // Falling values, 0.06 for index 0 down to 0.02 for index 4, so that the five gears cover
    // different speeds and the lookup has a real choice.
    for (int g = 0; g < 8; ++g) s.car.p.d.gear_speed[static_cast<std::size_t>(g)] = from_host(0.01f * (6 - g));
    s.car.ai.v_next = from_host(10);
    s.car.ai.v_cur = from_host(10);
    s.car.ai.next_kind = 0;
    s.car.ai.mode = 3;
    // The ring's heading here is 0.5, so the car is 1.5 radians off. Had a decision been made, the
    // steering would hardly have stayed at the 0.3 set below.
    s.car.heading = from_host(2.0f); // far off the line
    s.car.ai.steer = from_host(0.3f);
    s.step();
    EXPECT_EQ(s.car.ai.steer.bits, from_host(0.3f).bits) << "no decision";
    EXPECT_EQ(s.car.ai.gear_hint, static_cast<std::int8_t>(gear_for_speed(s.car, from_host(10))));
    // The expected hint comes from gear_for_speed itself, so this bound is needed to show that a
    // real gear was found and not the −1 that means no hint.
    EXPECT_GE(s.car.ai.gear_hint, 1);
    EXPECT_EQ(s.car.ai.gear_braking, 1);
    // Slower than the hint speed: no hint.
    s.move(5);
    s.step();
    EXPECT_EQ(s.car.ai.gear_hint, -1);
    EXPECT_EQ(s.car.ai.gear_braking, 0);
    // Control 3 or more only sets full_throttle.
    s.car.control = 3;
    s.car.full_throttle = 0;
    // The car is copied just before the step and one field is changed in the expectation, so the
    // byte comparison proves that nothing else in the car was touched.
    const Car before = copy_of(s.car);
    s.step();
    Car expect = copy_of(before);
    expect.full_throttle = 1;
    EXPECT_TRUE(kelv::test::same_bytes(s.car, expect));
}

TEST(DriverCases, AWideHeadingErrorBrakesThenReversesWithTheSteeringNegated) {
    struct Row {
        int state;
        float error_deg, speed_kmh;
        float steer_deg, throttle, brake;
        int reverse, state_after;
    };
    // In state 0 an error of 70 degrees at 50 km/h steers 30 degrees towards the target under full
    // brake. At −7 km/h the car reverses under full throttle with the steering negated, and at 1.9
    // km/h it reverses with the wheels straight. Past 80 degrees at speed the state becomes 2.
    const Row rows[] = {
        {0, 70, 50, 30, 0, 1, 0, 0},   {0, -70, 50, -30, 0, 1, 0, 0}, {0, 70, -7, -30, 1, 0, 1, 0},
        {0, 70, 1.9f, 0, 1, 0, 1, 0},  {0, 85, 50, 30, 0, 1, 0, 2},   {0, 15, 50, 22.5f, -1, 0, 0, 0},
        // Within the reversing limit while still rolling back: brake, then rejoin.
        {1, 30, -15, -30, 0, 1, 0, 2}, {1, 34, -15, -30, 0, 1, 0, 2}, {1, 36, -15, -30, 1, 0, 1, 1},
        {1, 50, -40, -30, 0, 1, 0, 2},  {1, 61, -40, -30, 1, 0, 1, 1},
    };
    for (int release : {0, 6}) {
        for (const Row& r : rows) {
            Scene s(release, r.speed_kmh / 3.6f);
            s.car.ai.state = static_cast<std::uint8_t>(r.state);
            // The target lies ahead on the line; turn the car away from it by the error.
            F x, y;
            // The point is asked for while the car still stands as placed. The heading to it is
            // atan2(−x, y), as in aim_at, so taking the error off that heading leaves exactly the
            // error between car and target: positive when the target's heading is the greater.
            s.plan.target(s.car, 6, s.car.ai.next, from_host(15), x, y);
            const float h = to_host(atan2(s.car.emulation, -x, y));
            s.car.heading = from_host(h - r.error_deg / 57.29578f);
            // Repeated after the turn so that the velocity points along the new heading; the
            // scene's constructor set it for the old one.
            s.move(r.speed_kmh / 3.6f);
            s.car.yaw_rate = from_host(h); // no yaw demand left over in the forward case
            s.step();
            const std::string what = std::to_string(release) + " " + std::to_string(r.state) + " " +
                                     std::to_string(r.error_deg) + " " + std::to_string(r.speed_kmh);
            // A negative throttle in a row leaves steering, throttle and brake unchecked, so the
            // 15-degree row tests just that the car goes on without reversing or changing state.
            if (r.throttle >= 0) {
                EXPECT_NEAR(deg(s.car.ai.steer), r.steer_deg, 1e-3f) << what;
                EXPECT_EQ(to_host(s.car.ai.throttle), r.throttle) << what;
                EXPECT_EQ(to_host(s.car.ai.brake), r.brake) << what;
            }
            EXPECT_EQ(s.car.ai.reverse, r.reverse) << what;
            EXPECT_EQ(s.car.reverse_req, r.reverse) << what;
            EXPECT_EQ(s.car.ai.state, r.state_after) << what;
        }
    }
}

TEST(DriverCases, TheReversingLimitIsThirtyFiveDegreesAtFifteenAndSixtyBeyondThirty) {
    // In state 1 the car drives forward (and so leaves reversing) once the error is within
    // the limit.
    struct Row {
        float speed_kmh, error_deg;
        bool forward;
    };
    // Pairs half a degree either side fix the limit: 34.5 passes and 35.5 fails at −15 km/h, so it
    // is 35 there; 59.5 and 60.5 do the same for 60 at −45. Forward at 5 km/h the limit is 10
    // degrees.
    const Row rows[] = {{-15, 34.5f, true}, {-15, 35.5f, false}, {-29, 56.0f, true}, {-31, 59.5f, true},
                        {-45, 59.5f, true}, {-45, 60.5f, false}, {5, 9.5f, true},    {5, 10.5f, false}};
    for (const Row& r : rows) {
        Scene s(0, r.speed_kmh / 3.6f);
        s.car.ai.state = 1;
        F x, y;
        s.plan.target(s.car, 6, s.car.ai.next, from_host(10), x, y);
        const float h = to_host(atan2(s.car.emulation, -x, y));
        s.car.heading = from_host(h - r.error_deg / 57.29578f);
        s.move(r.speed_kmh / 3.6f);
        s.step();
        // Leaving state 1 is the sign of driving forward, whichever state comes next.
        EXPECT_EQ(s.car.ai.state != 1, r.forward) << r.speed_kmh << " " << r.error_deg;
    }
}

TEST(DriverCases, AYawBeyondThePeakSlipClampsAndCutsTheThrottleAboveFirstGear) {
    struct Row {
        std::uint8_t category, gear;
        bool clamped, cut;
    };
    // The two effects are independent. Category 2 lifts the clamp but keeps the cut, and first
    // gear lifts the cut but keeps the clamp, so the four rows cover each combination.
    const Row rows[] = {{0, 3, true, true}, {0, 1, true, false}, {2, 3, false, true}, {2, 1, false, false}};
    for (const Row& r : rows) {
        Scene s(0, 20);
        s.in.category = r.category;
        s.car.gear = r.gear;
        s.car.ai.yaw_gain = from_host(0.35f); // a saturation G between 1 and 5
        s.car.ai.steer_rate = from_host(1000);
        s.car.yaw_rate = from_host(-1); // turning hard the wrong way
        s.car.ai.mode = 0;              // full throttle before the cut
        s.car.ai.next_kind = 0;
        s.step();
        const float steer = to_host(s.car.ai.steer);
        EXPECT_EQ(std::fabs(steer - 0.2f) < 1e-6f, r.clamped) << steer;
        // Unclamped steering must come out above 0.2. Otherwise the row would merely show that the
        // demand never reached the limit.
        EXPECT_GT(steer, 0.2f - 1e-6f);
        // G = f ÷ m with f = (r − ω) × gain; the cut is 1 − (G − 1) × 0.5, the brake (G − 1) × 0.25.
        if (r.cut) {
            EXPECT_LT(to_host(s.car.ai.throttle), 1.0f);
            EXPECT_GT(to_host(s.car.ai.brake), 0.0f);
            // Both from the same G − 1: throttle 1 − 2 × brake (at least 0) while the brake is below 1.
            const float brake = to_host(s.car.ai.brake);
            EXPECT_LT(brake, 1.0f);
            // With the factors 0.5 and 0.25 from the scene, G = 2 gives throttle 0.5 and brake
            // 0.25, and G = 3 gives throttle 0 and brake 0.5. Comparing the two with each other
            // avoids working out G here.
            EXPECT_NEAR(to_host(s.car.ai.throttle), std::max(0.0f, 1.0f - 2.0f * brake), 1e-5f);
        } else {
            EXPECT_EQ(to_host(s.car.ai.throttle), 1.0f);
            EXPECT_EQ(to_host(s.car.ai.brake), 0.0f);
        }
    }
}

TEST(DriverCases, TrafficStartsOnceTheClockPassesFiveThousandAndAHundredAPlace) {
    struct Row {
        int rank;
        std::uint32_t clock;
        bool traffic;
    };
    // The clock runs at three counts to the unit in the test's name, so rank 0 waits for more than
    // 3 × 5000 = 15000 and each place adds 300. 15000 itself is still too early and 15003 is
    // enough. Rank −1 starts 300 sooner, so 14703 already counts.
    const Row rows[] = {{0, 15000, false}, {0, 15003, true}, {1, 15300, false}, {1, 15303, true},
                        {3, 15900, false}, {3, 15903, true}, {-1, 14703, true}};
    for (const Row& r : rows) {
        Scene s;
        s.car.rank = static_cast<std::int8_t>(r.rank);
        s.in.clock = r.clock;
        s.car.ai.mode = 0;
        s.car.ai.next_kind = 0;
        // The cooldown is the witness: traffic handling takes one off it, so 6 afterwards means it
        // ran and 7 means it was skipped.
        s.car.ai.cooldown = 7;
        s.step();
        EXPECT_EQ(s.car.ai.cooldown == 6, r.traffic) << r.rank << " " << r.clock;
    }
}

TEST(DriverCases, TrafficChangesLanesAroundNeighbours) {
    struct Row {
        std::uint8_t zones;     // bits 0..4 of the neighbour cells
        int release;            // of the traffic rule
        float contact, blend;
        int line_after, cooldown_after;
        float throttle_after;
    };
    // The ring's lanes: 2 on the left of line 6, 1 on its right.
    const Row rows[] = {
        {0, 6, 0, 0, 6, 0, 1.0f},       {0b00001, 6, 0.5f, 0, 2, 180, 1.0f}, {0b00011, 6, 0.5f, 0, 1, 180, 1.0f},
        {0b00111, 6, 0.5f, 0, 6, 0, 0.5f}, {0b01000, 6, 0, 0, 1, 0, 1.0f},  {0b10000, 6, 0, 0, 2, 0, 1.0f},
        {0b11000, 6, 0, 0, 6, 0, 1.0f}, {0b00001, 0, 0.5f, 0, 2, 30, 1.0f},  {0b00001, 6, 0.5f, 0.5f, 6, 0, 0.5f},
        {0b00001, 0, 0.5f, 0.5f, 2, 30, 1.0f},
    };
    for (const Row& r : rows) {
        Scene s;
        // Overrides the traffic rule alone and leaves the rest of the scene on its own release, so
        // the difference between 180 and 30 ticks of cooldown comes from this rule.
        s.car.emulation.overrides[static_cast<std::size_t>(Rule::ai_traffic)] = static_cast<std::uint8_t>(r.release);
        for (int z = 0; z < 5; ++z) s.car.ai.zone[static_cast<std::size_t>(z)] = (r.zones >> z) & 1u;
        s.car.ai.contact = from_host(r.contact);
        s.car.ai.throttle = kOne;
        s.car.ai.blend = from_host(r.blend);
        s.car.ai.status = 0;
        // Called directly, so neither the clock gate nor the throttle decision comes between the
        // row and its result.
        ai_traffic(s.car, s.plan);
        const std::string what = std::to_string(r.zones) + " " + std::to_string(r.release);
        EXPECT_EQ(s.car.ai.line, r.line_after) << what;
        EXPECT_EQ(s.car.ai.cooldown, r.cooldown_after) << what;
        EXPECT_FLOAT_EQ(to_host(s.car.ai.throttle), r.throttle_after) << what;
    }
}

TEST(DriverCases, StopsDriveOnWithoutAZoneAndApproachTheirPoint) {
    struct Row {
        int rule43, stop;
        bool zone;
        float gap, speed_kmh;
        int stop_after;
        float target_kmh; // the corner speed the driver holds; < 0: the section's own
    };
    // Without a zone, release 6 drops the stop and drives on, while release 0 keeps standing.
    // While approaching, a point 30 m away drops the stop, and at 10 m the car holds 10 km/h, or 0
    // if it comes at 20. It counts as arrived (stop 2) when it is both close and nearly still: 0.2
    // m at 0.5 km/h will do, 0.2 m at 5 km/h will not.
    const Row rows[] = {
        {6, 2, false, 0, 0, 0, -1},     {6, 2, true, 0, 0, 2, 0},        {0, 2, false, 0, 0, 2, 0},
        {6, 1, true, 30, 5, 0, -1},     {6, 1, true, 10, 5, 1, 10},      {6, 1, true, 10, 20, 1, 0},
        {6, 1, true, 0.2f, 0.5f, 2, 0}, {6, 1, true, 0.2f, 5, 1, 0},     {6, 1, true, -30, 5, 1, 0},
        {6, 3, true, 10, 5, 3, 0},
    };
    const F kmh2{0x3F0E38E4u};
    for (const Row& r : rows) {
        Scene s(0, r.speed_kmh / 3.6f);
        s.car.emulation.overrides[static_cast<std::size_t>(Rule::ai_decision)] = static_cast<std::uint8_t>(r.rule43);
        StopZone zone;
        zone.active = 1;
        zone.cars = 4;
        zone.stops[0] = 3; // the car's laps are 0
        // The gap is counted from the car's own distance of 50: a gap of 10 puts the point at 60,
        // and −30 puts it at 20, already behind the car.
        zone.distance[0] = ee::add(s.car.f3e4, from_host(r.gap));
        s.plan.zone = r.zone ? &zone : nullptr;
        s.car.ai.stop = static_cast<std::int8_t>(r.stop);
        s.car.ai.mode = 1;
        s.step();
        const std::string what = std::to_string(r.stop) + " " + std::to_string(r.gap) + " " + std::to_string(r.speed_kmh);
        EXPECT_EQ(s.car.ai.stop, r.stop_after) << what;
        // The section's own speed is read after the step, because the step may have changed it.
        // The other two targets are 10 km/h and zero, in metres per second.
        const F target = r.target_kmh < 0 ? s.car.ai.v_cur : r.target_kmh == 10 ? F{0x4031C71Du} : F{};
        // The driver aims 2 km/h below the target, so a target of 10 is driven as 8. The throttle
        // is worked out with the driver's own function, so what these rows check is the choice of
        // target speed, not the throttle curve.
        const F want = ai_throttle_for(s.car.speed, ee::sub(target, kmh2), from_host(0.75f), from_host(-0.5f), false);
        EXPECT_EQ(s.car.ai.throttle.bits, want.bits) << what;
    }
}

TEST(DriverCases, AStoppingCarUnderKindFiveCoastsAndParks) {
    struct Row {
        int kind;
        float speed;
        int kind_after;
        float brake;
    };
    // While moving, kind 5 rolls without brakes and kinds 6 and 7 brake fully. At a standstill all
    // three turn into kind 8, which lets go of the brake and pulls the handbrake.
    const Row rows[] = {{5, 10, 5, 0}, {6, 10, 6, 1}, {7, 10, 7, 1}, {5, 0, 8, 0}, {6, 0, 8, 0}, {7, 0, 8, 0}};
    for (const Row& r : rows) {
        Scene s(0, r.speed);
        s.car.driver_kind = static_cast<std::uint8_t>(r.kind);
        s.step();
        EXPECT_EQ(s.car.driver_kind, r.kind_after) << r.kind << " " << r.speed;
        EXPECT_EQ(to_host(s.car.ai.brake), r.brake) << r.kind << " " << r.speed;
        EXPECT_EQ(s.car.ai.throttle.bits, 0u);
        EXPECT_EQ(s.car.handbrake.bits, r.kind_after == 8 ? kOne.bits : 0u) << "a parked car holds its handbrake";
    }
}

TEST(DriverCases, OutputsInACornerModeSlewToTheTargetAndLandOnIt) {
    struct Row {
        int mode;
        float pedal, target;
        std::vector<float> steps;
    };
    const float d = 1.0f / 60;
    // Modes 1 and 2 move the pedal by at most 1/60 per step: from 0 it passes 0.0167 and 0.0333
    // and reaches 0.05 on the third step, then stays there. Modes 0 and 3 jump to the target at
    // once.
    const Row rows[] = {{1, 0.0f, 0.05f, {d, 2 * d, 0.05f, 0.05f}},
                        {2, 0.1f, 0.0f, {0.1f - d, 0.1f - 2 * d, 0.1f - 3 * d, 0.1f - 4 * d, 0.1f - 5 * d, 0.0f}},
                        {0, 0.0f, 0.7f, {0.7f}},
                        {3, 0.9f, 0.1f, {0.1f}}};
    for (const Row& r : rows) {
        Scene s;
        s.car.ai.mode = static_cast<std::uint8_t>(r.mode);
        s.car.throttle_pedal = from_host(r.pedal);
        for (float want : r.steps) {
            s.car.ai.throttle = from_host(r.target);
            ai_outputs(s.car);
            EXPECT_NEAR(to_host(s.car.throttle_pedal), want, 1e-6f) << r.mode;
            EXPECT_EQ(s.car.throttle.bits, s.car.throttle_pedal.bits);
        }
        // Compared by bits, since a pedal that only added up sixtieths could end a rounding error
        // away from the target.
        EXPECT_EQ(s.car.throttle_pedal.bits, from_host(r.target).bits) << "lands exactly";
    }
    // Below rule 42's release 3 the lock ratio in percent, keeping its low byte.
    Scene s;
    s.car.emulation.overrides[static_cast<std::size_t>(Rule::ai_outputs)] = 0;
    s.car.ai.steer = from_host(0.25f);
    s.car.p.max_lock = from_host(0.5f);
    ai_outputs(s.car);
    EXPECT_EQ(s.car.steer_pct, 50);
    s.car.p.max_lock = from_host(0.0625f);
    ai_outputs(s.car);
    // 0.25 of a lock of 0.0625 is 400 percent. The low byte of that is 144, which reads as −112 in
    // a signed byte.
    EXPECT_EQ(s.car.steer_pct, static_cast<std::int8_t>(400 & 0xFF));
    s.car.emulation.overrides[static_cast<std::size_t>(Rule::ai_outputs)] = 3;
    // 7 is a marker no calculation here would give; finding it again shows that release 3 does not
    // write the field.
    s.car.steer_pct = 7;
    ai_outputs(s.car);
    EXPECT_EQ(s.car.steer_pct, 7);
}

TEST(DriverCases, CourseCategoryAndGearHintClear) {
    // 255 is the one value tested that maps to 0; its neighbour 254 passes through, so the rule is
    // not a range check.
    EXPECT_EQ(course_category(255), 0);
    EXPECT_EQ(course_category(2), 2);
    EXPECT_EQ(course_category(254), 254);
    Driver d;
    d.gear_hint = 3;
    d.gear_braking = 1;
    ai_gear_hint_clear(d);
    EXPECT_EQ(d.gear_hint, -1);
    EXPECT_EQ(d.gear_braking, 0);
}

// ---- the plan ----

TEST(CoursePlan, AnswersFromTheCourseAndNeutrallyWithoutOne) {
    AiCourse course = kelv::test::ring_course(100, 24, 0);
    course.lines[4] = {course.lines[6][2], course.lines[6][3], course.lines[6][4]};
    const CoursePlan plan(&course, WearParams{});
    EXPECT_EQ(plan.lap_length().bits, course.course_length.bits);
    EXPECT_EQ(plan.stop_count(), 3);
    EXPECT_EQ(plan.stop_distance(1).bits, course.lines[6][3].distance.bits);
    // Indices just below and just above the three stops give zero instead of reading outside the
    // line.
    EXPECT_EQ(plan.stop_distance(-1).bits, 0u);
    EXPECT_EQ(plan.stop_distance(3).bits, 0u);
    EXPECT_EQ(plan.lane_left(6, 0, from_host(10)), 2);
    EXPECT_EQ(plan.lane_right(6, 0, from_host(10)), 1);
    EXPECT_EQ(plan.lane_left(3, 0, from_host(10)), -1);
    Car car{};
    car.f3e4 = from_host(100);
    car.ai.line = 6;
    // The first section ahead is found from the car's distance and line, so both are set before
    // the call.
    plan.replan(car);
    EXPECT_GT(car.ai.next, 0);
    EXPECT_TRUE(plan.request_line(car, 2, false));
    EXPECT_EQ(car.ai.line, 2);
    // A blend of 1 marks a lane change that has just begun; the line number has already switched
    // to the new one.
    EXPECT_EQ(car.ai.blend.bits, kOne.bits);

    // A plan without a course must be harmless to a caller: a braking factor of 1, no lanes (−1),
    // no stops, and requests refused even when forced.
    CoursePlan none;
    Car c{};
    EXPECT_EQ(none.braking(c).bits, kOne.bits);
    EXPECT_FALSE(none.request_line(c, 6, true));
    EXPECT_EQ(none.lane_left(6, 0, F{}), -1);
    EXPECT_EQ(none.stop_count(), 0);
    EXPECT_EQ(none.stop_distance(0).bits, 0u);
    EXPECT_EQ(none.lap_length().bits, 0u);
    EXPECT_EQ(none.stop_zone(), nullptr);
}

// The flow's replan hook replans each car on its own line: when the first car finishes a
// battle the other players' cars go to the autopilot and are placed on their lines again.
TEST(CoursePlan, TheFlowsReplanHookKeepsEachCarOnItsOwnLine) {
    kelv::test::MinimalRace fixture;
    // Two courses are at work: the strip serves the flow, which looks for lap-line crossings, and
    // the ring holds the lines the cars are replanned on. The ring distances are set by hand and
    // do not match the positions on the strip.
    const std::shared_ptr<const RaceCourse> strip = RaceCourse::load(kelv::test::lap_strip_course_file(4), fixture.program);
    const AiCourse ring = kelv::test::ring_course(100, 24, 0);
    CoursePlan plan(&ring, WearParams{});
    std::vector<Car> cars(3);
    std::array<std::int32_t, kFlowCars> order{};
    for (int i = 0; i < 3; ++i) {
        Car& c = cars[static_cast<std::size_t>(i)];
        c.index = static_cast<std::uint8_t>(i);
        order[static_cast<std::size_t>(i)] = i;
        c.pos = {from_host(1.5f + 2.0f * static_cast<float>(i)), from_host(-60), F{}};
        c.laps = 1;
    }
    // Cars 0 and 1 stand 150 m and 230 m along lines 2 and 6, placed nowhere yet.
    cars[0].ai.line = 2;
    cars[1].ai.line = 6;
    cars[0].f3e4 = from_host(150);
    cars[1].f3e4 = from_host(230);
    // Car 2 is on the last of the two race laps and half a metre short of the line at y = −100.
    // Moving it to −100.5 before the flow runs makes it finish.
    cars[2].laps = 2;
    cars[2].pos.y = from_host(-99.5f);
    cars[2].f3e4 = from_host(99.5f);
    RaceFlow flow;
    std::vector<RaceEvent> events;
    std::vector<PitEvent> pit_events;
    FlowStep step;
    step.inputs.conductor = static_cast<std::uint8_t>(Conductor::battle_split);
    step.inputs.course = strip->query.get();
    step.inputs.race_laps = 2;
    step.flow = &flow;
    order[0] = 2;
    // Just the finishing car goes through the flow, so whatever happens to cars 0 and 1 comes from
    // its finish and the replan hook, not from a flow step of their own.
    step.order = std::span<const int>(order.data(), 1); // only car 2 runs its flow
    const std::array<std::uint8_t, 3> no_contact{};
    step.contact = no_contact;
    step.wall_contact = no_contact;
    step.events = &events;
    step.pit_events = &pit_events;
    const Car before0 = copy_of(cars[0]), before1 = copy_of(cars[1]);
    cars[2].pos.y = from_host(-100.5f);
    // race_flow_car reads the progress from the position; the car crosses the lap line.
    tick_flow(cars, step, plan);
    ASSERT_EQ(cars[2].finished, 1) << "the battle's first car home";
    ASSERT_EQ(cars[0].control, 2);
    ASSERT_EQ(cars[1].control, 2);
    // The expectation is built without the flow: the old car, control 2, and a direct replan on
    // its own line. Any other field the hook changed would show in the comparison.
    Car want0 = copy_of(before0), want1 = copy_of(before1);
    want0.control = want1.control = 2;
    ai_replan(want0, ring, WearParams{});
    ai_replan(want1, ring, WearParams{});
    EXPECT_EQ(cars[0].ai.line, 2);
    EXPECT_EQ(cars[1].ai.line, 6);
    // Distance 230 lies further round the ring than 150, so the next sections must differ. They
    // would not if both cars had been replanned from one car's distance.
    EXPECT_GT(cars[1].ai.next, cars[0].ai.next);
    EXPECT_EQ(first_difference(cars[0], want0), "");
    EXPECT_EQ(first_difference(cars[1], want1), "");
}

// ---- four cars lapping ----

// A plain point-mass move of a car under its controls, in console floats: throttle and brake
// change the speed, the steering the heading, and the course distance follows the ring.
void move_car(Car& c, float radius) {
    // The brake works against the direction of travel, so it also slows a car that is rolling
    // backwards. Reverse gear gives 3 m/s² where forward gives 4.
    const F accel = ee::sub(ee::mul(c.throttle, from_host(c.reverse_req != 0 ? -3.0f : 4.0f)),
                            ee::mul(c.brake_pedal, from_host(c.speed > F{} ? 8.0f : -8.0f)));
    // The factor is a simple drag. At full throttle the speed settles where 4/60 per step makes up
    // the loss, near 66.6 m/s.
    c.speed = ee::mul(ee::add(c.speed, ee::mul(accel, c.dt)), from_host(0.999f));
    // The path's curvature is steer ÷ 2.5, so holding a ring of radius 120 takes a steering angle
    // of about 0.021.
    c.yaw_rate = ee::div(ee::mul(c.speed, c.steer_cmd), from_host(2.5f));
    c.heading = angle_wrap(ee::add(c.heading, ee::mul(c.yaw_rate, c.dt)), c.emulation.release);
    c.vel.x = ee::mul(-ee::sin(c.heading), c.speed);
    c.vel.y = ee::mul(ee::cos(c.heading), c.speed);
    c.pos.x = ee::add(c.pos.x, ee::mul(c.vel.x, c.dt));
    c.pos.y = ee::add(c.pos.y, ee::mul(c.vel.y, c.dt));
    F t = ee::atan2(c.pos.y, c.pos.x);
    // atan2 answers between −π and π, and the course distance must run from 0 to a full lap. An
    // angle of −π/2 becomes 3π/2, or about 565 m at radius 120. Taking the distance from the
    // position each step keeps errors from piling up.
    if (t < F{}) t = ee::add(t, F{0x40C90FDBu});
    c.f3e4 = ee::mul(t, from_host(radius));
    c.rpm = static_cast<std::int16_t>(1000 + ee::to_int(ee::mul(c.speed, from_host(120))));
}

TEST(DriverRun, FourComputerCarsLapTheRingAndTheirDriverBlocksArePinned) {
    const float radius = 120;
    const AiCourse course = kelv::test::ring_course(radius, 32, 7);
    std::vector<Car> cars(4);
    for (int i = 0; i < 4; ++i) {
        Car& c = cars[static_cast<std::size_t>(i)];
        c.emulation = torv::sim::own_behaviour(i < 2 ? torv::sim::Program::ntsc_u : torv::sim::Program::ombrel_third_asia);
        c.index = static_cast<std::uint8_t>(i);
        c.rank = static_cast<std::int8_t>(i);
        kelv::test::ring_driver(c);
        c.dt = kSixtieth;
        for (auto& t : c.p.tire) {
            t.load_curve.n = 1;
            t.load_curve.y[0] = kOne;
        }
        c.p.top_speed = from_host(40);
        Driver& ai = c.ai;
        ai.corner_bonus = from_host(1);
        ai.bonus_ticks = 120;
        // The cars start 0.3 radians apart, 36 m at this radius, with car 0 in front and car 3 at
        // the start line.
        const float t = 0.3f * static_cast<float>(3 - i);
        c.f3e4 = from_host(t * radius);
        c.pos = {ee::mul(from_host(radius), ee::cos(from_host(t))), ee::mul(from_host(radius), ee::sin(from_host(t))), F{}};
        c.heading = from_host(t);
        c.gear = 1;
        // Odd cars start in lane 1 and even ones on the main line, so the run includes the return
        // from a lane that is checked at the end.
        ai_set_line(c, course, WearParams{}, i % 2 == 0 ? 6 : 1);
        ai_gear_hint_clear(c.ai);
    }
    std::vector<float> travelled(4, 0.0f), prev(4);
    for (int i = 0; i < 4; ++i) prev[static_cast<std::size_t>(i)] = to_host(cars[static_cast<std::size_t>(i)].f3e4);
    const float lap = to_host(course.course_length);
    std::uint32_t clock = 0;
    std::vector<int> sections(4, 0), braking(4, 0), corner(4, 0);
    for (int n = 0; n < 600; ++n) {
        // A fresh plan each step, so nothing a plan stores can carry over; what persists is in the
        // cars. All four decide before any of them moves.
        CoursePlan plan(&course, WearParams{});
        for (std::size_t i = 0; i < 4; ++i) {
            AiInputs in;
            in.clock = clock;
            in.may_rejoin = 1;
            in.may_reverse = 1;
            const std::uint8_t next = cars[i].ai.next;
            driver_input(cars[i], PadConstants{}, ThirdPadFrame{}, 0, in, plan);
            sections[i] += cars[i].ai.next != next;
            braking[i] += cars[i].ai.status == 2;
            corner[i] += cars[i].ai.status >= 3;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            move_car(cars[i], radius);
            float d = to_host(cars[i].f3e4) - prev[i];
            // Crossing the start line makes the distance jump by a lap. With a lap of about 754,
            // going from 753 to 2 reads as −751, and adding the lap gives the true 3 m. The other
            // branch undoes a crossing in reverse.
            if (d < -lap / 2) d += lap;
            if (d > lap / 2) d -= lap;
            travelled[i] += d;
            prev[i] = to_host(cars[i].f3e4);
            const float r = std::hypot(to_host(cars[i].pos.x), to_host(cars[i].pos.y));
            ASSERT_NEAR(r, radius, 12.0f) << "car " << i << " left the ring at step " << n;
        }
        // Fifty counts per sixtieth of a second. Traffic handling for rank 0 begins beyond 15000,
        // that is after 300 of the 600 steps, so the second half of the run includes it.
        clock += 50;
    }
    std::uint64_t hash = torv::kFnv1aBasis;
    std::vector<std::uint8_t> image(kImageSize);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_GT(travelled[i], 100.0f) << "car " << i << " made progress";
        EXPECT_GT(to_host(cars[i].speed), 10.0f) << i;
        EXPECT_GE(sections[i], 6) << i;
        EXPECT_GT(corner[i], 50) << i;
        store_image(cars[i], image);
        // Hashes 176 bytes of each stored image and feeds each car's result into the next, so the
        // order of the cars matters as well as their bytes.
        hash = torv::fnv1a64(std::span<const std::uint8_t>(image).subspan(3796, 3972 - 3796), hash);
    }
    for (std::size_t i = 1; i < 4; i += 2) EXPECT_EQ(cars[i].ai.line, 6) << "traffic brought the lane cars back";
    // Pins the run to the bit. A change in the driver, in move_car, in the ring or in the starting
    // values above can alter the hash; the message prints the new one in hexadecimal.
    EXPECT_EQ(hash, 0xba793ba81f1d9040ull) << std::hex << hash;
}

} // namespace
