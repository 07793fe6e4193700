/*
 * Drives the car model object as a script would, writing, reading and calling its members by name,
 * and compares the outcome with the plain fields of its `motion`. Writes land in `motion` at once,
 * as targets, speeds or flags, while eased movement waits for `motion.step()`, which the tests
 * call by hand. The model motion calls depend on time instead, taken from a clock that the tests
 * set through `tick`.
 */
#include "game/menu_actors/car_model.h"
#include "game/menu/script_args.h"
#include "game/script/vm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kelv::menu::CarModelObject;
using kelv::menu::make_car_model_object;
using kelv::script::Kind;
using kelv::script::Value;

class CarModel : public testing::Test {
protected:
    // `at` fails on a name that is not registered, so a misspelt member stops the test and cannot
    // pass as a new entry.
    void write(const std::string& name, const Value& v) { car->members.at(name)->set(vm, v); }
    Value read(const std::string& name) { return car->members.at(name)->get(vm); }
    Value call(const std::string& name, std::vector<Value> args = {}) { return vm.call(car->get(name), args); }
    static Value f(float v) { return kelv::menu::args::of_float(v); }
    float read_float(const std::string& name) { return *kelv::menu::args::number_of(read(name)); }

    kelv::script::Vm vm;
    std::uint64_t tick = 0;
    // The lambda keeps `this` and reads `tick` when called, so assigning `tick` in a test moves
    // the car's clock. gtest builds a new fixture per test, so it starts at 0 again.
    std::shared_ptr<CarModelObject> car = make_car_model_object([this] { return tick; });
};

TEST_F(CarModel, RegistersTheTwentyMembers) {
    EXPECT_EQ(car->class_name, "MCarModel");
    for (const char* name : {"motion", "tx", "ty", "tz", "rx", "ry", "rz", "alpha", "posInterpolateSpeed",
                             "additionalModelScale", "rotInterpolateSpeed", "alphaInterpolateSpeed", "independent",
                             "fadein", "transparentRatio", "warp", "playModelMotion", "stopModelMotion",
                             "setModelMotionLoop", "isPlayingModelMotion"})
        EXPECT_TRUE(car->members.count(name)) << name;
    // With the twenty names found above, this count rules out any further member.
    EXPECT_EQ(car->members.size(), 20u);
}

TEST_F(CarModel, MotionTwoTurnsTowardTheTargetYawByAFifth) {
    write("motion", Value::of_int(2));
    write("ry", Value::of_int(90));
    EXPECT_EQ(read("motion").kind, Kind::integer);
    EXPECT_EQ(read("motion").integer, 2);
    // `ry` reads back the target just written, not the yaw, which moves at the first step: 0 + 90
    // * 0.2 = 18, then 18 + 72 * 0.2 = 32.4.
    EXPECT_FLOAT_EQ(read_float("ry"), 90);
    car->motion.step();
    EXPECT_FLOAT_EQ(car->motion.yaw, 18);
    car->motion.step();
    EXPECT_FLOAT_EQ(car->motion.yaw, 18 + 72 * 0.2f);
    // A fraction is cut, not rounded, so 1.9 gives mode 1. A text is ignored, even "2".
    write("motion", f(1.9f));
    EXPECT_EQ(car->motion.mode, 1);
    write("motion", Value::string("2"));
    EXPECT_EQ(car->motion.mode, 1);
}

TEST_F(CarModel, NumberMembersTakeOnlyNumbers) {
    write("rx", f(12.5f));
    write("rx", Value::string("30"));
    EXPECT_FLOAT_EQ(car->motion.target_rotation[0], 12.5f);
    write("tz", Value::of_int(-3));
    write("posInterpolateSpeed", f(0.5f));
    write("additionalModelScale", f(2));
    write("rotInterpolateSpeed", f(0.25f));
    write("alpha", f(0.5f));
    EXPECT_FLOAT_EQ(car->motion.target_position[2], -3);
    EXPECT_FLOAT_EQ(car->motion.position_ease, 0.5f);
    EXPECT_FLOAT_EQ(car->motion.model_scale, 2);
    EXPECT_FLOAT_EQ(car->motion.rotation_ease, 0.25f);
    EXPECT_FLOAT_EQ(car->motion.alpha_target, 0.5f);
    EXPECT_FLOAT_EQ(read_float("tz"), -3);
}

TEST_F(CarModel, AlphaEaseStopsTheLinearFadeUntilFadeinOrANewCar) {
    write("alphaInterpolateSpeed", f(0.25f));
    // Writing the ease zeroes the linear step, so the next step covers a quarter of the way from 0
    // to 1.
    EXPECT_EQ(car->motion.alpha_step, 0);
    EXPECT_FLOAT_EQ(read_float("alphaInterpolateSpeed"), 0.25f);
    car->motion.step();
    EXPECT_FLOAT_EQ(car->motion.alpha, 0.25f);
    write("alphaInterpolateSpeed", Value::string("x"));
    EXPECT_EQ(car->motion.alpha_ease, 0.25f);
    write("fadein", Value::of_int(0));
    EXPECT_FLOAT_EQ(car->motion.alpha_step, -1.0f / 120);
    EXPECT_EQ(car->motion.alpha_target, 0);
    // Clears the linear step again, so that the positive step checked below has to come from
    // `set_car`.
    write("alphaInterpolateSpeed", f(0.5f));
    const float p[3] = {0, 0, 0};
    car->motion.set_car(p, p);
    EXPECT_FLOAT_EQ(car->motion.alpha_step, 1.0f / 120);
}

TEST_F(CarModel, TransparentRatioOfATextIsOpaque) {
    write("transparentRatio", f(0.25f));
    EXPECT_FLOAT_EQ(car->motion.alpha, 0.25f);
    // Unlike in the number members, a text is not ignored here: it replaces the 0.25 by 1.
    write("transparentRatio", Value::string("half"));
    EXPECT_EQ(car->motion.alpha, 1);
    EXPECT_EQ(car->motion.alpha_target, 1);
    EXPECT_EQ(read("fadein").kind, Kind::nil);
    EXPECT_EQ(read("transparentRatio").kind, Kind::nil);
}

TEST_F(CarModel, IndependentAndWarp) {
    write("independent", Value::string("3")); // a text is true by its number
    EXPECT_TRUE(car->motion.independent);
    EXPECT_EQ(read("independent").integer, 1);
    write("tx", f(5));
    write("rz", f(7));
    car->motion.spin_speed = 3;
    EXPECT_EQ(call("warp").kind, Kind::nil);
    EXPECT_EQ(car->motion.position[0], 5);
    EXPECT_EQ(car->motion.rotation_z, 7);
    EXPECT_EQ(car->motion.spin_speed, 0);
}

TEST_F(CarModel, ModelMotionClock) {
    call("playModelMotion");
    EXPECT_EQ(call("isPlayingModelMotion").integer, 0); // nothing loaded
    EXPECT_EQ(call("isPlayingModelMotion").kind, Kind::integer);
    call("stopModelMotion");
    car->motion.has_model_motion = true;
    car->motion.motion_end = 1;
    EXPECT_EQ(call("isPlayingModelMotion").integer, 0);
    tick = 100;
    // Without an argument the loop is off, so at tick 161, 61 ticks after the start, the motion
    // has ended.
    call("setModelMotionLoop");
    call("playModelMotion");
    EXPECT_EQ(call("isPlayingModelMotion").integer, 1);
    tick = 161; // past the end of a clock that does not loop
    EXPECT_EQ(call("isPlayingModelMotion").integer, 0);
    call("stopModelMotion");
    // Stopping stores the ticks since the start, 161 - 100, even though the motion had already
    // ended.
    EXPECT_EQ(car->motion.motion_clock.elapsed, 61u);
    call("setModelMotionLoop", {Value::of_int(1)});
    call("playModelMotion");
    tick = 400;
    EXPECT_EQ(call("isPlayingModelMotion").integer, 1);
}

TEST_F(CarModel, AnEmptyClockCountsTickZero) {
    auto other = make_car_model_object({});
    other->motion.has_model_motion = true;
    other->motion.motion_end = 1;
    vm.call(other->get("playModelMotion"));
    EXPECT_EQ(other->motion.motion_clock.started, 0u);
    EXPECT_EQ(vm.call(other->get("isPlayingModelMotion")).integer, 1);
}

} // namespace
