/*
 * Tests how pad states and driving inputs become the frame the exact race reads, in which pedal
 * channels run from 0 to 4096 and steering from -4096 to 4096, positive to the left. The pad tests
 * build a pad, a human and a synthetic program, pass them to exact_pad_frame and read the words of
 * the frame. Expected values come from hand reckoning, from a Python script, or from
 * nearest_by_scan, which searches model_curve for the channel value that best matches a pressure.
 * The last test covers exact_inputs_frame, which takes floats and no program.
 */
#include "engine/third_game_race/human_pad.h"

#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_physics/pedal_curve.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace {

using torv::PadAxis;
using torv::PadButton;
using torv::PadState;
using torv::race::exact_inputs_frame;
using torv::race::exact_pad_frame;
using torv::race::ExactHuman;
using torv::sim::exact::ProgramData;
using torv::sim::exact::ThirdPadFrame;
namespace ee = torv::ee;

using Table = ProgramData::Table;

// The controller settings zero: no pedal floor, curves of kind 0, a flat stick curve.
ProgramData plain_program() { return ProgramData::synthetic(torv::sim::Program::ntsc_u); }

// Pedal floor 10 %, a square-law throttle of 60 % and a square-root brake of 40 %.
ProgramData curved_program() {
    // The pokes go in pairs after the floor: 44 and 45 are the kind and percentage of the throttle
    // curve, 48 and 49 those of the brake. The two curves differ so that a channel read through
    // the wrong one gives a wrong value.
    ProgramData p = plain_program();
    p.poke(Table::controller_settings, 6, 10);
    p.poke(Table::controller_settings, 44, 1);
    p.poke(Table::controller_settings, 45, 60);
    p.poke(Table::controller_settings, 48, 2);
    p.poke(Table::controller_settings, 49, 40);
    return p;
}

// The defaults give an ordinary pad with refined reading. A pad_option of 1 selects the console's
// coarser reading, and a wheel_type other than 0 brings in the pedal curves.
ExactHuman human(std::uint8_t wheel_type = 0, std::uint8_t pad_option = 0) {
    ExactHuman h;
    h.wheel_type = wheel_type;
    h.pad_option = pad_option;
    return h;
}

// Sets the button's bit and its pressure together, since a pressure of 0 on a held button means
// full pressure, not released.
PadState pressed(PadButton b, std::uint8_t pressure) {
    PadState pad;
    pad.buttons = torv::pad_bit(b);
    pad.pressure[static_cast<std::size_t>(b)] = pressure;
    return pad;
}

// The curve of a channel as the console gives it: the floor, then the pedal curve.
float model_curve(int v, ee::F floor, const torv::sim::exact::PedalCurve* curve) {
    // The floor lifts the low end and leaves full travel at 1: with a floor of 0.1, v = 0 gives
    // 0.1, 2048 gives 0.55 and 4096 gives 1. The sums stay in ee arithmetic, in this order,
    // because a different rounding could move the nearest channel value by one.
    const ee::F x = ee::from_host(static_cast<float>(v) / 4096.0f);
    const ee::F one = ee::F{0x3F800000u};
    const ee::F rest = ee::sub(one, x);
    const ee::F floored = ee::mul(rest, floor);
    const ee::F f = ee::add(floored, x);
    return ee::to_host(curve ? torv::sim::exact::pedal_curve(*curve, f) : f);
}

// The nearest channel value by a full scan: the value whose curve is nearest to the
// pressure, the upper one on a tie, among those at or above the first that reaches it.
int nearest_by_scan(std::uint8_t pressure, ee::F floor, const torv::sim::exact::PedalCurve* curve) {
    // A held button of pressure 0 is searched for as 255, which is full.
    const float p = static_cast<float>(pressure == 0 ? 255 : pressure) / 255.0f;
    int first = 4096;
    // The scan starts at 1, so a held button never comes out as 0. With the 10 % floor and no
    // pedal curve, pressure 17 (0.067) is already reached at v = 1, which is the answer.
    for (int v = 1; v <= 4096; ++v) {
        if (!(model_curve(v, floor, curve) < p)) {
            first = v;
            break;
        }
    }
    // The strict comparison gives a tie to the upper value, and first >= 2 keeps the result at 1
    // or more. For pressure 128 on a flat curve the target is 128 / 255 x 4096 = 2056.03, so first
    // is 2057 and the nearer 2056 is returned.
    if (first >= 2 && p - model_curve(first - 1, floor, curve) < model_curve(first, floor, curve) - p) return first - 1;
    return first;
}

TEST(HumanPad, PressedCrossOfPressureZeroIsFullPressure) {
    const ProgramData program = plain_program();
    const ThirdPadFrame f = exact_pad_frame(pressed(PadButton::Cross, 0), human(), program);
    EXPECT_EQ(f.cross, 4096);
    // Bits 1 to 4 must all be set, even though only Cross is held.
    EXPECT_EQ(f.present & 0x1E, 0x1E);
    EXPECT_EQ(exact_pad_frame(pressed(PadButton::Cross, 128), human(), program).cross, 2056);
    EXPECT_EQ(exact_pad_frame(PadState{}, human(), program).cross, 0);
}

TEST(HumanPad, EveryChannelFindsTheNearestValueOfItsCurve) {
    const ProgramData program = curved_program();
    const auto constants = torv::sim::exact::pad_constants(program);
    struct Channel {
        PadButton button;
        // A pointer to member, so that one loop can read a different word of the frame for each
        // button.
        std::uint16_t ThirdPadFrame::*word;
        const torv::sim::exact::PedalCurve* curve; // with a pedal curve (wheel_type not 0)
    };
    // Triangle shares the throttle curve, and Circle has no pedal curve with any wheel type.
    const Channel channels[] = {{PadButton::Cross, &ThirdPadFrame::cross, &constants.throttle_curve},
                                {PadButton::Square, &ThirdPadFrame::square, &constants.brake_curve},
                                {PadButton::Triangle, &ThirdPadFrame::triangle, &constants.throttle_curve},
                                {PadButton::Circle, &ThirdPadFrame::circle, nullptr}};
    // With wheel type 0 the expected curve is null, but the pedal floor still applies.
    for (std::uint8_t wheel_type : {0, 2}) {
        for (const Channel& c : channels) {
            for (int pressure : {0, 1, 17, 64, 128, 200, 254, 255}) {
                const auto pr = static_cast<std::uint8_t>(pressure);
                const ThirdPadFrame f = exact_pad_frame(pressed(c.button, pr), human(wheel_type), program);
                EXPECT_EQ(f.*c.word, nearest_by_scan(pr, constants.pedal_floor, wheel_type ? c.curve : nullptr))
                    << "button " << int(c.button) << " pressure " << pressure << " wheel type " << int(wheel_type);
            }
        }
    }
}

TEST(HumanPad, TheConsoleReadingWithoutRefinements) {
    const ProgramData program = plain_program();
    PadState pad = pressed(PadButton::Cross, 128);
    pad.set_axis(PadAxis::LX, -0.3f);
    const ThirdPadFrame kept = exact_pad_frame(pad, human(0, 1), program);
    const ThirdPadFrame refined = exact_pad_frame(pad, human(0, 0), program);
    // The console doubles the pressure byte, caps it at 256 and scales by 16; the stick curve
    // of zeros steers full left.
    EXPECT_EQ(kept.cross, 16 * 256);
    // The refined reading of the same stick is proportional: -0.3 x -4096 = 1228.8, rounded to
    // 1229.
    EXPECT_EQ(kept.steer, 4096);
    EXPECT_EQ(refined.cross, 2056);
    EXPECT_EQ(refined.steer, static_cast<std::int16_t>(std::lround(-0.3f * -4096.0f)));
    EXPECT_EQ(kept.steer_kind, 2);
}

TEST(HumanPad, SteeringByKind) {
    const ProgramData program = plain_program();
    struct Case {
        float lx;
        std::int16_t steer;
    };
    // A wheel: the position from the fine axis, steering from it.
    for (const Case& c : {Case{-1.0f, 4096}, Case{1.0f, -4096}, Case{0.0f, 0}, Case{0.5f, -2048}, Case{-7.0f, 4096},
                          Case{9.0f, -4096}}) {
        // The fine axis is written directly after set_axis, so that -7 and 9 stay out of range
        // there and the frame must hold them to full lock.
        PadState pad;
        pad.set_axis(PadAxis::LX, c.lx);
        pad.fine[0] = c.lx; // outside -1 .. 1 too
        const ThirdPadFrame f = exact_pad_frame(pad, human(1), program);
        EXPECT_EQ(f.steer_kind, 4);
        EXPECT_EQ(f.steer, c.steer) << c.lx;
    }
    // Pressure buttons: left less right, scaled to 4096 at full pressure.
    PadState pad;
    pad.buttons = torv::pad_bit(PadButton::Left) | torv::pad_bit(PadButton::Right);
    pad.pressure[static_cast<std::size_t>(PadButton::Left)] = 0; // full
    pad.pressure[static_cast<std::size_t>(PadButton::Right)] = 51;
    const ThirdPadFrame f = exact_pad_frame(pad, human(), program);
    EXPECT_EQ(f.steer_kind, 3);
    EXPECT_EQ(f.steer, 3277); // (255 - 51) x 4096 / 255 = 3276.8
    // Right alone is (0 - 255) x 4096 / 255 = -4096; a button that is not held counts as 0.
    EXPECT_EQ(exact_pad_frame(pressed(PadButton::Right, 255), human(), program).steer, -4096);
}

TEST(HumanPad, AWheelTurnedFullyLeftIsAtPositionZero) {
    // Position 0 is at or below 56: the console's own wheel steering is full left too.
    const ProgramData program = plain_program();
    PadState pad;
    pad.set_axis(PadAxis::LX, -1.0f);
    EXPECT_EQ(exact_pad_frame(pad, human(1, 1), program).steer, 4096);
    // The pedals read as released bytes when up, pressed bytes when down.
    PadState pedals = pressed(PadButton::Cross, 255);
    // The doubled byte 510 is capped at 406, and 406 x 16 - 2400 = 4096, so a pedal fully down
    // still reaches exactly full scale.
    EXPECT_EQ(exact_pad_frame(pedals, human(1, 1), program).cross, (std::min(2 * 255, 406) * 16 - 2400));
    EXPECT_EQ(exact_pad_frame(PadState{}, human(1, 1), program).cross, 0);
}

TEST(HumanPad, AnyPadStateGivesADefinedFrame) {
    const ProgramData program = curved_program();
    std::mt19937 random(17);
    // Converting NaN, an infinity or 1e30 to an integer type is undefined in C++, so the reading
    // has to bound such values before it converts them.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 2.0f, -0.0f};
    for (int n = 0; n < 400; ++n) {
        PadState pad;
        pad.buttons = static_cast<std::uint16_t>(random());
        for (auto& p : pad.pressure) p = static_cast<std::uint8_t>(random());
        for (auto& a : pad.axes) a = static_cast<std::uint8_t>(random());
        for (auto& f : pad.fine) f = odd[random() % std::size(odd)];
        for (std::uint8_t wheel_type : {0, 1, 3}) {
            for (std::uint8_t option : {0, 1}) {
                const ThirdPadFrame f = exact_pad_frame(pad, human(wheel_type, option), program);
                // Steering is signed and needs its magnitude checked; the channels are unsigned,
                // so an upper bound is enough.
                EXPECT_LE(std::abs(f.steer), 4096);
                for (std::uint16_t w : {f.cross, f.square, f.triangle, f.circle}) EXPECT_LE(w, 4096);
            }
        }
    }
}

TEST(HumanPad, TheAcceleratorMatchesAnOutsideSearch) {
    if (kelv::test::run_command("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const auto out = kelv::test::command_output("python3 '" KELV_RACE_TEST_DIR "/presented_reference.py' accel");
    ASSERT_EQ(out.status, 0);
    const ProgramData program = plain_program();
    std::istringstream lines(out.out);
    int pressure = 0, accel = 0, count = 0;
    while (lines >> pressure >> accel) {
        const auto f = exact_pad_frame(pressed(PadButton::Cross, static_cast<std::uint8_t>(pressure)), human(), program);
        EXPECT_EQ(f.cross, accel) << pressure;
        ++count;
    }
    // Bad or short output ends the loop early without failing a comparison, so the count proves
    // that all 256 rows were compared.
    EXPECT_EQ(count, 256);
}

TEST(HumanPad, FramesFromControlInputs) {
    torv::sim::ControlInputs in;
    in.steer = 2.0f;
    in.throttle = -0.5f;
    in.brake = 0.25f;
    // With both shifts held, up wins: the frame carries 1. Down alone, further below, gives 255,
    // which is -1 as a byte.
    in.shift_up = in.shift_down = true;
    ThirdPadFrame f = exact_inputs_frame(in, false);
    EXPECT_EQ(f.steer, -4096);
    EXPECT_EQ(f.cross, 0);
    EXPECT_EQ(f.square, 1024);
    EXPECT_EQ(f.shift, 1);
    EXPECT_EQ(f.present, 0x1F);
    EXPECT_EQ(f.steer_kind, 2);
    EXPECT_EQ(f.triangle, 0);
    EXPECT_EQ(f.circle, 0);

    torv::sim::ControlInputs full;
    full.steer_kind = 3;
    full.throttle = full.brake = 1.0f;
    // The handbrake and the true second argument are set together, and both triangle and circle
    // must then read full; with neither, above, both are 0.
    full.handbrake = true;
    full.steer = -3.0f;
    full.shift_down = true;
    f = exact_inputs_frame(full, true);
    EXPECT_EQ(f.steer_kind, 3);
    EXPECT_EQ(f.cross, 4096);
    EXPECT_EQ(f.square, 4096);
    EXPECT_EQ(f.triangle, 4096);
    EXPECT_EQ(f.circle, 4096);
    EXPECT_EQ(f.steer, 4096);
    EXPECT_EQ(f.shift, 255);

    struct Case {
        float steer, throttle;
        std::int16_t frame_steer;
        std::uint16_t cross;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values round to the nearest step: 0.0001 x 4096 = 0.41 gives 0 and 0.00013 x 4096 = 0.53
    // gives 1. NaN gives 0 for steering and throttle alike.
    for (const Case& c : {Case{0.5f, 0.5f, -2048, 2048}, Case{-0.0001f, 0.0001f, 0, 0}, Case{0.00013f, 0.00013f, -1, 1},
                          Case{nan, nan, 0, 0}}) {
        torv::sim::ControlInputs k;
        k.steer = c.steer;
        k.throttle = c.throttle;
        const ThirdPadFrame g = exact_inputs_frame(k, false);
        EXPECT_EQ(g.steer, c.frame_steer) << c.steer;
        EXPECT_EQ(g.cross, c.cross) << c.throttle;
    }
}

} // namespace
