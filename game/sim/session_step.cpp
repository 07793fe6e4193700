// The session's step: the step set of the session's model chosen once a step (the full
// edition's, the Forelap edition's, or the plain one without a model), each a row of named
// stages over shared ones (inputs and pad frames, poses and the collision pass, the chassis
// stage with the road contact).

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/base/saturate.h"
#include "engine/sim/collide/car_body.h"
#include "game/sim/collide/step_all.h"
#include "game/sim/rules/aids.h"
#include "game/sim/rules/attitude.h"
#include "game/sim/rules/brake_heat.h"
#include "game/sim/rules/driver_input.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/kinds.h"
#include "game/sim/rules/moods.h"
#include "game/sim/rules/pad_rumble.h"
#include "game/sim/rules/prep.h"
#include "game/sim/rules/speed_part.h"
#include "game/sim/rules/steer_command.h"
#include "game/sim/rules/sway.h"
#include "game/sim/rules/tire.h"
#include "game/sim/rules/tire_prep.h"
#include "game/sim/rules/view_follow.h"
#include "game/sim/rules/view_jolt.h"
#include "game/sim/session.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace kelv::sim {

// take_pose carries these four fields over from a stored pose while the rest of NearExtra stays
// the car's own. 44 is eleven 4-byte words in, so a change of the struct's layout stops the build
// here.
static_assert(offsetof(rules::NearExtra, threat_closing) == 44 && offsetof(rules::NearExtra, near_byte) == 48 &&
              offsetof(rules::NearExtra, course_rate) == 52 && offsetof(rules::NearExtra, speed_part_state) == 56);

using torv::ee::F;
using namespace torv::ee;

namespace {

// A little below 1/60 (0.016667), so a frame time of 1/60 that lost a bit in rounding still buys a
// whole step. The step then takes off the full 1/60, and step() sets the tiny negative rest back
// to 0.
constexpr std::uint32_t kStepMin = 0x3C886595;  // 0.01665
constexpr std::uint32_t kStepBack = 0xBC888889; // -1/60
// Four seconds of steps. Time beyond that stays in the accumulator: a call with 5 seconds runs 240
// steps and leaves about one second to the next call.
constexpr int kMaxStepsPerCall = 240;
constexpr std::uint32_t kFive = 0x40A00000u;
using torv::ee::constants::kOne;
constexpr std::uint32_t kLineSteer = 0x3F2AACD9u;  // 0.6667
constexpr std::uint32_t kSteerShare = 0x40747648u; // 3.8197
constexpr std::uint32_t kHalfNormal = 0x3EFFFFFFu; // below 0.5

// Above 1 gives 1, below 0 gives 0; NaN passes.
float clamp_unit(float v) { return v > 1.0f ? 1.0f : v < 0.0f ? 0.0f : v; }

// Pad words are fixed point with 4096 as 1.0: 0.5 gives 2048. The callers clamp to 1 first, so the
// 16-bit saturation is not reached by ordinary input.
std::int16_t pad_word(float v) { return torv::saturate_round<std::int16_t>(static_cast<double>(v) * 4096.0); }

// The race inputs' aid byte: 2 on a dirt course (kinds 2 and 3), else 0; the Forelap pad
// steering, steering force and tyre effects read it in place of the course kind.
std::uint8_t aid_byte(const Session& s) { return s.race_inputs.aid_inputs.aid_class; }

// Writes by byte offset because pad_frame picks the target field at run time. The offset must
// leave two bytes inside the frame.
void put16(rules::PadFrame& f, std::size_t at, std::uint16_t v) {
    torv::put_le16_at({reinterpret_cast<std::uint8_t*>(&f), sizeof f}, at, v);
}

// Stands in for cars the caller gave no input, and is the start value of the scratch input a posed
// car's hook gets.
const race::CarInput kDefaultInput{};

} // namespace

// Builds the pad's frame from a car's analog input. shift_bits remembers which shift buttons were
// down at the last call (bit 0 up, bit 1 down), so a button held for three steps gives shift 1, 0,
// 0. Call it once a step for a car: a second call would see the press as old and lose it.
rules::PadFrame pad_frame(const race::CarInput& in, std::uint8_t& shift_bits) {
    rules::PadFrame f;
    f.analog = in.reverse == 1 ? 15 : 7;
    f.steer_source = 3;
    const bool up = in.shift_up != 0, down = in.shift_down != 0;
    // A press counts when the button was up at the last call. If both buttons go down in the same
    // step, up wins and the down press is used up too, since both bits are stored below.
    const bool new_up = up && (shift_bits & 1) == 0;
    const bool new_down = down && (shift_bits & 2) == 0;
    f.shift = new_up ? 1 : new_down ? -1 : 0;
    shift_bits = static_cast<std::uint8_t>((up ? 1 : 0) | (down ? 2 : 0));
    // The pad's steering runs the other way from the input's: 0.25 becomes -1024. Values past 1
    // either way stop at 4096.
    const float steer = -in.steer;
    f.steer = pad_word(steer > 1.0f ? 1.0f : steer < -1.0f ? -1.0f : steer);
    const auto throttle = static_cast<std::uint16_t>(pad_word(clamp_unit(in.throttle)));
    // One pedal value, two places: with reverse asked for (analog 15) it goes to byte 12,
    // otherwise to byte 8. The test must match the analog value set above.
    put16(f, f.analog == 15 ? 12 : 8, throttle);
    f.brake = static_cast<std::uint16_t>(pad_word(clamp_unit(in.brake)));
    f.side_brake = in.aux;
    return f;
}

// Turns frame time into fixed steps of 1/60 s and keeps the rest for the next call. With an empty
// accumulator, 0.04 s runs two steps and leaves about 0.0067; 0.05 s runs three. All the steps of
// one call get the same inputs, so a shift button held through them counts as one press.
void Session::step(std::span<const race::CarInput> inputs, float seconds) {
    step_work.step_accumulator += seconds;
    const float least = std::bit_cast<float>(kStepMin);
    const float back = std::bit_cast<float>(kStepBack);
    for (int k = 0; k < kMaxStepsPerCall && step_work.step_accumulator >= least; ++k) {
        step_once(inputs);
        step_work.step_accumulator += back;
    }
    // A NaN fails the loop's comparison and would stay in the sum for good, so no later call could
    // step. Clearing it here lets the next call start afresh; the small negative rest of the last
    // step goes the same way.
    if (step_work.step_accumulator < 0 || std::isnan(step_work.step_accumulator)) step_work.step_accumulator = 0;
}

// Runs one step with the cars held, whatever the accumulator holds. begin_step reads the flag, so
// it must be set before step_once. The step is not added to step_count, but a running countdown
// still goes down by one. The flag is false on return, even if it was set before.
void Session::hold_once(std::span<const race::CarInput> inputs, const InputHook& input_hook,
                        const AfterCollision& after_collision) {
    hold = true;
    step_once(inputs, input_hook, after_collision);
    hold = false;
}

// Gives a car back to its driver after the start. The Forelap tables are tested first, the same
// order as in step_set, so the release fits the steps that follow. Without a model nothing
// happens, and an index outside the session is ignored.
void Session::release_start(int car) {
    if (car < 0 || static_cast<std::size_t>(car) >= sim_cars.size()) return;
    const auto i = static_cast<std::size_t>(car);
    if (forelap_model.forelap_tables) {
        sim_cars[i].driver_kind = rules::driver_kind::kPad;
        publish(i);
    } else if (rules_on) {
        rules::release(sim_cars[i], extras[i], true);
        // release may change the driver kind, so the published flag is brought in line now and
        // does not wait for the next step.
        states[i].computer_driven = sim_cars[i].driver_kind == rules::driver_kind::kComputer ? 1 : 0;
    }
}

namespace {

using rules::driver_kind::kComputer;
using rules::driver_kind::kPaced;
using rules::driver_kind::kPad;
using rules::driver_kind::kStopped;
using rules::gearbox_kind::kHybrid;

// ---- The chassis stage of each step set ----

// The shared opening: hub offsets, speed ramp and the road contact.
const rules::WheelLayout& chassis_open(Session& s, std::size_t i, const rules::WheelLayout& layout) {
    torv::sim::exact::Car& car = s.sim_cars[i];
    // The hub offsets are worked out ahead of the ground contact and again in chassis_axes,
    // because the attitude stage runs in between and the first set would then be out of date.
    rules::hub_offsets_xy(car, layout);
    rules::speed_ramp(car, layout);
    s.ground_contact(car, s.car_extras[i]);
    return layout;
}

// The shared middle: the hubs again and the body's axes.
void chassis_axes(torv::sim::exact::Car& car, const rules::WheelLayout& layout) {
    // Must run after the attitude stage of the model: the axes come from the car's pitch, roll and
    // heading as they stand now.
    rules::hub_offsets_z(car, layout);
    rules::hub_offsets_xy(car, layout);
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
}

// Brings one car from its place after the collision pass to its finished body state. The road
// contact comes first, then suspension and attitude, which build on it; the axes are renewed
// before the ground frame, the speeds and the wheel spin. Not for posed cars: take_pose has
// already given them a finished state, which this would overwrite.
void chassis_full(Session& s, std::size_t i) {
    torv::sim::exact::Car& car = s.sim_cars[i];
    const rules::WheelLayout& layout = chassis_open(s, i, s.wheel_layouts[i]);
    sim::Extra& extra = s.extras[i];
    rules::BodyExtra& body = extra.body;
    rules::terrain(car, body, layout);
    // suspension needs three figures that live in different parts of the car's record, so they are
    // gathered here from the steer, aid and phase parts.
    rules::SuspensionCar pack;
    pack.damp_figure = extra.steer.axle_weight;
    pack.mode = extra.aid.car_category;
    pack.stop_count = extra.phase.mood[rules::mood_at::stopped_steps];
    rules::suspension(car, body, extra.chassis, layout, s.rules_tables.body, pack);
    // A heading set in the controls takes the place of the car's own for the hold test. When
    // attitude_hold answers true, the ordinary attitude stage is skipped for this step.
    const F heading = s.controls.attitude_headings[i] ? *s.controls.attitude_headings[i] : car.heading;
    if (!rules::attitude_hold(car, body, heading))
        rules::attitude(car, body, extra.chassis, extra.tire, layout, s.rules_tables.body);
    rules::bump_nudge(car, body, layout);
    rules::pad_rumble(car, layout, extra.rumble);
    // The second of the rumble figures is the one the car itself carries; chassis_forelap takes
    // the same one.
    car.rumble = extra.rumble[1];
    rules::ForceRace race;
    race.rough = rules::course_kind::dirt(s.course_kind) ? 1 : 0;
    // The control list may be shorter than the car list. A car past its end keeps the strength and
    // damping that ForceRace starts with.
    if (i < s.controls.steer_forces.size()) {
        race.strength = static_cast<std::uint16_t>(s.controls.steer_forces[i][0]);
        race.damping = static_cast<std::uint16_t>(s.controls.steer_forces[i][1]);
    }
    rules::steer_force(car, extra, layout, s.rules_tables.force, s.rules_tables.steer, race);
    car.steer_force = extra.steer_force_byte;
    rules::slide_effects(car, layout, s.rules_tables.slide, s.course_kind);
    rules::engine_sound(car, s.rules_tables.feel, extra.drive.d.kind, rules::draw_mode(car, 0, 0, 0));
    rules::effects_reset(car, layout, rules::draw_mode(car, 0, 0, 0));
    rules::view_follow(car, extra.view, s.rules_tables.feel);
    chassis_axes(car, layout);
    rules::ground_frame(car, layout);
    rules::speeds(car, extra.speed, layout, s.speed_tables[i], extra.body.lean_term);
    const rules::SpeedTables& t = s.speed_tables[i];
    // The car's category byte is its special kind: 6 marks a special car.
    const std::uint8_t special = extra.aid.car_category;
    // Takes the speed table's follow figures and the lean state, and comes after speeds, which has
    // just worked on the same car with the same table.
    rules::wheel_spin(car, extra.start.spins, layout, t.pose_lift, special, extra.body.lean_state, t.throttle_follow,
                      t.brake_follow);
    std::array<rules::TireEmit, 4> out{};
    // The array has room for four entries, so the returned count is bounded before it is used as
    // an index; a negative count emits nothing.
    const int emitted = std::clamp(rules::tire_emits(car, layout, special, out), 0, 4);
    // The list is shared by all cars of the step. begin_step empties it, and take_pose has already
    // added the posed cars' entries by now.
    for (int k = 0; k < emitted; ++k) s.step_work.emissions.push_back(out[static_cast<std::size_t>(k)]);
    rules::sway(car, extra.view, s.rules_tables.feel, extra.sway_input);
}

// The Forelap counterpart of chassis_full, in the same order but over car_parts and feel_parts. It
// has no attitude hold, adds no tyre emissions and runs no sway. The Forelap tables must be set,
// since they are dereferenced without a test.
void chassis_forelap(Session& s, std::size_t i) {
    torv::sim::exact::Car& car = s.sim_cars[i];
    const rules::WheelLayout& layout = chassis_open(s, i, s.forelap_model.car_parts[i].layout);
    forelap::CarPart& part = s.forelap_model.car_parts[i];
    forelap::FeelPart& feel = s.forelap_model.feel_parts[i];
    forelap::terrain(car, part);
    forelap::suspension(car, part, *s.forelap_model.forelap_tables);
    forelap::attitude(car, part.layout, *s.forelap_model.forelap_tables, part.side_force);
    forelap::bump_nudge(car, part);
    forelap::pad_rumble(car, part.layout, s.extras[i].rumble);
    car.rumble = s.extras[i].rumble[1];
    forelap::steer_force(car, feel.force, part, s.forelap_model.forelap_force, forelap::steer_tables(*s.forelap_model.forelap_tables),
                         aid_byte(s), 0);
    // steer_force leaves its result in the feel part; the car gets a copy, as it does from the
    // steer force byte in chassis_full.
    car.steer_force = feel.force.level;
    forelap::tire_effects(car, part.layout, s.forelap_model.forelap_slide, aid_byte(s));
    // The full edition's engine sound and view follow over the Forelap feel tables; neither
    // writes a field a Forelap stage reads.
    rules::engine_sound(car, s.forelap_model.forelap_feel, car.p.d.kind, 3);
    rules::effects_reset(car, layout, static_cast<int>(forelap::draw_mode(car, 0, 0)));
    rules::view_follow(car, s.extras[i].view, s.forelap_model.forelap_feel);
    chassis_axes(car, layout);
    forelap::ground_frame(car);
    const rules::SpeedTables& t = s.forelap_model.forelap_speed[i];
    forelap::speeds(car, feel, layout, t, s.forelap_model.forelap_step.condition);
    // The special kind comes from the car's own parameters here and from the aid record in
    // chassis_full. A zero stands where the full edition passes its lean state.
    rules::wheel_spin(car, s.extras[i].start.spins, layout, t.pose_lift, car.p.special, F{}, t.throttle_follow,
                      t.brake_follow);
}

// Reads its layout from the Forelap car parts although no Forelap tables are set, while
// ground_contact then uses wheel_layouts and extras. All three lists therefore need an entry for
// every car, even without a model.
void chassis_plain(Session& s, std::size_t i) {
    const rules::WheelLayout& layout = chassis_open(s, i, s.forelap_model.car_parts[i].layout);
    chassis_axes(s.sim_cars[i], layout);
}

// What one step hands its stages: the cars' inputs and aid strengths, and the hold.
struct StepCars {
    // Lives for one step. It holds references into the session's work lists, so their memory is
    // used again from step to step, and the car list must not be resized while a StepCars exists.
    Session& s;
    // May be shorter than the car list; take_input leaves the default input for the cars beyond
    // its end.
    std::span<const race::CarInput> given;
    const Session::InputHook& input_hook;
    std::size_t n;
    // Fixed at the start of the step, so the countdown reaching 0 in end_step does not turn a held
    // step into a counted one.
    bool held;
    // The step's own copy of the inputs. The input hook may change an entry, and the drive stage
    // then sees the change.
    std::vector<race::CarInput>& in;
    // Null means no strengths for the car. The others point into the session's controls, which
    // must keep their entries until the step ends.
    std::vector<const std::array<F, 3>*>& strength;

    // A car past the end of the posed list counts as not posed.
    bool posed(std::size_t i) const { return i < s.published.posed.size() && s.published.posed[i] != 0; }
    // Bit 0 alone marks a computer's input; other bits are ignored.
    bool computer(std::size_t i) const { return (in[i].computer & 1) != 0; }
};

// Opens a step. It is held while the hold flag is set or a countdown runs: a countdown of 3 gives
// three held steps, and the fourth is the first that adds to step_count.
StepCars begin_step(Session& s, std::span<const race::CarInput> inputs, const Session::InputHook& input_hook) {
    const bool held = s.hold || s.countdown != 0;
    s.race_inputs.hold_input = held ? 1 : 0;
    s.step_work.emissions.clear();
    StepCars c{s, inputs, input_hook, s.sim_cars.size(), held, s.step_work.step_inputs, s.step_work.step_strengths};
    // assign overwrites old entries too, so a car without an input this step does not go on with
    // last step's pedals.
    c.in.assign(c.n, kDefaultInput);
    c.strength.assign(c.n, nullptr);
    return c;
}

// A car's input and aid strengths for the step.
void take_input(StepCars& c, std::size_t i) {
    if (i < c.given.size()) c.in[i] = c.given[i];
    // Strengths go to cars with a computer's input or with a driver kind other than the pad. A car
    // driven by pad keeps null, even if the controls hold strengths for it.
    if ((c.computer(i) || c.s.sim_cars[i].driver_kind != kPad) && c.s.controls.aid_strengths[i])
        c.strength[i] = &*c.s.controls.aid_strengths[i];
}

// The pad frame of an unposed car's input; a posed car's hook sees a scratch input and the
// car is skipped (false).
bool pad_frame_of(StepCars& c, std::size_t i, rules::PadFrame& frame) {
    // The hook is called for a posed car as well, but what it writes is dropped, because the pose
    // decides that car's state.
    if (c.posed(i)) {
        if (c.input_hook) {
            race::CarInput scratch = kDefaultInput;
            c.input_hook(i, scratch);
        }
        return false;
    }
    const race::CarInput& input = c.in[i];
    // Raw pad bytes win over the analog values. On that path the shift bits are left alone, since
    // the frame brings its own shift.
    frame = input.pad_bytes ? rules::PadFrame::from_bytes(input.pad_bytes) : pad_frame(input, c.s.car_extras[i].shift_bits);
    return true;
}

// The pedals, reverse and shift requests of an input driven directly.
void direct_pedals(torv::sim::exact::Car& car, const race::CarInput& input, const rules::WheelLayout& layout) {
    // Both throttle fields get the same value, limited to 0 to 1. The brake goes through
    // brake_pedal because it needs the wheel layout.
    const F t = from_host(clamp_unit(input.throttle));
    car.throttle = t;
    car.throttle_pedal = t;
    rules::brake_pedal(car, layout, from_host(clamp_unit(input.brake)));
    car.reverse_req = static_cast<std::int8_t>(input.reverse);
    // Zero means the input has nothing to say about the lockout, so one already running is left to
    // go on.
    if (input.shift_lockout != 0) car.shift_lockout = input.shift_lockout;
    car.shift_req = 0;
    if (car.driver_kind == kStopped) car.handbrake = F{kOne};
}

// The clutch request of a car driven directly: open while held or stopped, else by the
// engine speed against the idle or the shift speed.
void clutch_rule(torv::sim::exact::Car& car, std::int32_t shift_speed) {
    // Two thresholds keep the clutch from flickering. A closed clutch opens below idle; an open
    // one closes above three quarters of the shift speed. With a shift speed of 6000 it closes
    // from 4501 rpm on, and then stays closed until the engine falls below idle. F{} asks for
    // open, one for closed.
    if (car.race_hold != 0 || car.hold != 0 || car.driver_kind == kStopped) {
        car.clutch_req = F{};
    } else if (car.clutch != 0) {
        car.clutch_req = car.rpm < static_cast<std::int32_t>(car.p.e.idle) ? F{} : F{kOne};
    } else {
        car.clutch_req = car.rpm > (3 * shift_speed) / 4 ? F{kOne} : F{};
    }
}

// The posed cars take their poses; then the collision pass.
void poses_and_collision(StepCars& c, const Session::AfterCollision& after_collision) {
    // The poses must be in place before the pass, so the other cars meet the posed ones where they
    // now are. The callback runs once the results are back in the cars and before proximity and
    // chassis use them.
    for (std::size_t i = 0; i < c.n; ++i)
        if (c.posed(i)) c.s.take_pose(i);
    c.s.collide();
    if (after_collision) after_collision();
}

// The countdown goes down after the stages have run, so a countdown of 1 still holds the whole of
// its step. Held steps do not add to step_count.
void end_step(StepCars& c) {
    if (c.s.countdown != 0) --c.s.countdown;
    if (!c.held) ++c.s.step_count;
}

// ---- The full edition's stages ----

void prep_full(StepCars& c) {
    // First stage of the full set, run for all cars before any input is taken. save_previous comes
    // ahead of the other rules, so it keeps the car as the last step left it.
    Session& s = c.s;
    const rules::Surfaces& surfaces = s.rules_tables.bump.surface_flag;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (c.posed(i)) continue;
        take_input(c, i);
        torv::sim::exact::Car& car = s.sim_cars[i];
        sim::Extra& extra = s.extras[i];
        const rules::WheelLayout& layout = s.wheel_layouts[i];
        rules::save_previous(car, layout);
        rules::layout7_step(car, extra);
        rules::moods(car, extra, s.rule_state.mood_tables, layout, surfaces, 0);
        rules::start_hold(car, c.held, s.controls.start_holds[i]);
        // The session's pit-hold mark hides the hold from the pit step and gives it back; any
        // other hold (a start kind's, a loaded record's, the pad's pit answer) counts down.
        const bool marked = i < s.controls.pit_hold_marks.size() && s.controls.pit_hold_marks[i] != 0;
        // On a marked car prep sees a hold of 0, and whatever it writes there is replaced by the
        // kept value. A marked hold of 120 is still 120 after the step; without the mark prep gets
        // the 120 itself.
        const std::uint16_t kept = car.hold;
        if (marked) car.hold = 0;
        rules::prep(car, extra, layout, s.rules_tables, c.strength[i], nullptr);
        if (marked) car.hold = kept;
    }
}

// Turns each unposed car's input into driver requests. The frame and the computer flag are taken
// before the hook runs, so a hook's change to throttle or steering does not reach the pad frame.
// It does reach the control value, the direct pedals and, in drive_full, the steering angle.
void inputs_full(StepCars& c) {
    Session& s = c.s;
    for (std::size_t i = 0; i < c.n; ++i) {
        rules::PadFrame frame;
        if (!pad_frame_of(c, i, frame)) continue;
        torv::sim::exact::Car& car = s.sim_cars[i];
        race::CarInput& input = c.in[i];
        const bool computer = c.computer(i);
        const rules::WheelLayout& layout = s.wheel_layouts[i];
        sim::Extra& extra = s.extras[i];
        if (c.input_hook) c.input_hook(i, input);
        // The masses follow the fuel now in the car, so they are renewed each step before the
        // drive stage uses the car.
        rules::masses(car, extra.drive.fuel, extra.chassis.mass_with_fuel, extra.body.body_mass_with_fuel);
        rules::keep_fuel_copies(extra.drive.fuel, extra.start, extra.aid);
        // A car without a computer's input gets 0. load_bodies relies on this: of the pad cars,
        // those with control 0 may be nudged.
        car.control = computer ? static_cast<std::int8_t>(input.control) : 0;
        rules::post_mail(frame, s.pad_mail[i], car.control, !computer);
        rules::InputRace race;
        race.course_kind = s.course_kind;
        race.line_heading = s.controls.line_headings[i] ? *s.controls.line_headings[i] : F{};
        // The pad tables' line word (pad_saved with a line heading) comes with their reader.
        const rules::PadTables& pad = s.rules_tables.pad;
        rules::InputHooks hooks;
        // driver_input decides whether these callbacks run. They capture this iteration's locals
        // by reference, so the hooks must not outlive the loop body. The common clutch rule goes
        // first and the hybrid's request second, so the hybrid has the last word.
        hooks.drive_clutch = [&extra](torv::sim::exact::Car& car) {
            clutch_rule(car, extra.drive.first_down_rpm);
            if (extra.drive.d.kind == kHybrid) rules::hybrid_clutch_request(car);
        };
        hooks.direct_drive = [&input, &layout](torv::sim::exact::Car& car) {
            car.full_throttle = 1;
            direct_pedals(car, input, layout);
        };
        rules::driver_input(car, extra, layout, pad, s.rules_tables.steer, race, hooks, frame);
        rules::stop_count(car, extra);
    }
}

// Steers, then works out slip, aids and the car's dynamics, in that order, because each uses what
// the one before left in the car or its tyre record. It runs before the collision pass, which
// picks up the resulting motion.
void drive_full(StepCars& c) {
    Session& s = c.s;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (c.posed(i)) continue;
        torv::sim::exact::Car& car = s.sim_cars[i];
        const race::CarInput& input = c.in[i];
        const bool computer = c.computer(i);
        sim::Extra& extra = s.extras[i];
        // NaN means no angle was given, and the steering from the input stage stands. A given
        // angle is held within the car's lock: 0.8 with a lock of 0.5 becomes 0.5. steer_level
        // must follow, as load_bodies hands it to the collision pass.
        if (!std::isnan(input.steer_angle)) {
            const float m = to_host(car.p.max_lock);
            car.steer_cmd = from_host(std::clamp(input.steer_angle, -m, m));
            extra.input.steer_level = mul(rules::steer_unit(car.steer_cmd), F{kLineSteer});
        }
        const rules::WheelLayout& layout = s.wheel_layouts[i];
        rules::wheel_steer(car, extra.steer, extra.tire, layout, s.rules_tables.steer);
        rules::slip_ratios(car, extra.tire, layout, s.rules_tables.slip);
        // Aid settings apply to computer inputs, and to other cars not driven by pad as long as
        // they are not held. In the remaining cases aids gets null.
        const torv::sim::exact::Aids* settings =
            s.aids[i] && (computer || (car.driver_kind != kPad && car.hold == 0)) ? &*s.aids[i] : nullptr;
        // aid_race is shared by the whole session, so this car's pace speed has to be written
        // right before its own aids call.
        s.rule_state.aid_race.pace_speed = s.controls.start_speeds[i];
        rules::aids(car, extra.aid, extra.tire, extra.drive, layout, s.rules_tables.aid, s.rule_state.aid_race, settings);
        rules::dynamics(car, extra, layout, s.rules_tables, c.strength[i]);
        rules::brake_heat(car, layout, s.rules_tables.heat_consts, extra.brake_factors);
        // Runs before the collision pass, which hands this step's new hits to rules::hit; clearing
        // later would lose them.
        rules::clear_hit(extra.phase);
    }
    for (std::size_t i = 0; i < c.n; ++i)
        if (!c.posed(i)) rules::hit_steps(s.extras[i].phase);
}

// Compares the cars in pairs after the collision pass, when all positions are settled. Posed cars
// are in the list so that others notice them.
void proximity_full(StepCars& c) {
    Session& s = c.s;
    std::vector<rules::NearCar>& near = s.step_work.step_near;
    near.resize(c.n);
    // The pointers are taken anew each step, since an earlier set would dangle if the car or
    // extras list had been reallocated.
    for (std::size_t i = 0; i < c.n; ++i) near[i] = {&s.sim_cars[i], &s.extras[i].near};
    rules::proximity(near, s.step_work.near_pairs, from_host(s.road->lap_length()), 0, s.japan);
    // A posed car is left out because take_pose has just restored its speed part state from the
    // pose.
    for (std::size_t i = 0; i < c.n; ++i)
        if (!c.posed(i))
            rules::speed_part(s.sim_cars[i], s.extras[i].near, s.extras[i].body.x1077, s.extras[i].chassis.aero_term);
}

// The last stage before end_step. Wear and flaps follow the chassis because they use its finished
// state. Posed cars skip the rules but are still published, as take_pose has changed them.
void chassis_and_outputs_full(StepCars& c) {
    Session& s = c.s;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (!c.posed(i)) {
            chassis_full(s, i);
            torv::sim::exact::Car& car = s.sim_cars[i];
            rules::tire_wear(car, s.extras[i].wear, s.extras[i].tire, s.wheel_layouts[i], s.rules_tables.wear);
            rules::flaps(car, s.wheel_layouts[i], s.flaps_random);
        }
        s.publish(i);
    }
}

// ---- The Forelap edition's stages ----

// The stage log, kept only while a test turns it on.
void log_stage(const char* stage, std::size_t car) {
    // Entries look like "prep 0". For the proximity and collision stages the number is the count
    // of cars, not an index.
    if (forelap::logging_calls()) forelap::calls().push_back(std::string(stage) + " " + std::to_string(car));
}

// Does the work of prep_full with the Forelap rules; the hold reaches them as a plain 1 or 0, with
// no pit-hold mark.
void prep_forelap(StepCars& c) {
    Session& s = c.s;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (c.posed(i)) continue;
        log_stage("prep", i);
        take_input(c, i);
        torv::sim::exact::Car& car = s.sim_cars[i];
        rules::save_previous(car, s.forelap_model.car_parts[i].layout);
        forelap::prep(car, s.forelap_model.car_parts[i], s.forelap_model.feel_parts[i], s.forelap_model.forelap_step, c.held ? 1 : 0, s.race_inputs.wear);
    }
}

// Same part as inputs_full. Here the choice between pad and direct driving is made in this
// function and not through callbacks.
void inputs_forelap(StepCars& c) {
    Session& s = c.s;
    for (std::size_t i = 0; i < c.n; ++i) {
        rules::PadFrame frame;
        if (!pad_frame_of(c, i, frame)) continue;
        log_stage("pad", i);
        torv::sim::exact::Car& car = s.sim_cars[i];
        race::CarInput& input = c.in[i];
        const bool computer = c.computer(i);
        const rules::WheelLayout& layout = s.forelap_model.car_parts[i].layout;
        if (c.input_hook) c.input_hook(i, input);
        car.control = computer ? static_cast<std::int8_t>(input.control) : 0;
        // The Forelap rules take a frame type of their own, so the fields are copied over. Its
        // brake is signed; a brake built by pad_frame is at most 4096 and keeps its value.
        torv::sim::exact::PadFrame pad;
        pad.pad_flags = frame.analog;
        pad.pad_kind = frame.steer_source;
        pad.pad_shift = frame.shift;
        pad.pad_steer = frame.steer;
        pad.pad_throttle = frame.accel;
        pad.pad_brake = static_cast<std::int16_t>(frame.brake);
        pad.pad_reverse = frame.reverse;
        pad.pad_handbrake = static_cast<std::int16_t>(frame.side_brake);
        // A car driven by computer still has its pad looked at first. The input's pedals come
        // second, so they overwrite what the pad may have set.
        if (computer || car.driver_kind == kComputer) {
            forelap::pad_watched(car, pad, *s.forelap_model.forelap_tables, s.forelap_model.car_parts[i].body_kind);
            direct_pedals(car, input, layout);
            // direct_pedals can put the handbrake on but not take it off, so it is set here for
            // both cases.
            car.handbrake = car.driver_kind == kStopped ? F{kOne} : F{};
            // A hybrid uses its own request alone here, while inputs_full runs the common rule
            // before it.
            if (car.p.d.kind == kHybrid)
                rules::hybrid_clutch_request(car);
            else
                clutch_rule(car, car.p.d.up_rpm);
        } else {
            forelap::driver_input_pad(car, pad, aid_byte(s), s.forelap_model.car_parts[i].layout, *s.forelap_model.forelap_tables,
                                      s.forelap_model.car_parts[i].body_kind);
        }
    }
}

// The Forelap drive stage, in the same order as drive_full. Unlike there, a given steering angle
// is not limited to the lock at this point.
void drive_forelap(StepCars& c) {
    Session& s = c.s;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (c.posed(i)) continue;
        log_stage("drive", i);
        torv::sim::exact::Car& car = s.sim_cars[i];
        const race::CarInput& input = c.in[i];
        const bool computer = c.computer(i);
        if (!std::isnan(input.steer_angle)) {
            car.steer_cmd = from_host(input.steer_angle);
            forelap::ai_steer_pct(car);
        }
        forelap::CarPart& part = s.forelap_model.car_parts[i];
        forelap::wheel_steer(car, part, *s.forelap_model.forelap_tables);
        forelap::slip_ratios(car, part.tire, part.layout, *s.forelap_model.forelap_tables);
        // The settings are copied into the car, so they stay there in later steps; drive_full
        // passes a pointer for the one call.
        if ((computer || car.driver_kind != kPad) && s.aids[i]) car.ai.aids = *s.aids[i];
        forelap::AidRace race;
        race.loose = s.rule_state.dirt ? 1 : 0;
        race.limit = s.rule_state.aid_race.speed_limit;
        race.cap = s.rule_state.aid_race.penalty_limit;
        forelap::FeelPart& feel = s.forelap_model.feel_parts[i];
        // Set by collide in steps, so a penalty of 5 seconds starts at 300 and runs out after 300
        // drive stages, held ones included. The speed cap is on while it runs. A paced car is not
        // capped, and its count stands still.
        if (car.driver_kind != kPaced && feel.penalty != 0) {
            race.cap_on = 1;
            --feel.penalty;
        }
        forelap::aids(car, part, s.forelap_model.forelap_aid, race);
        forelap::dynamics(car, part, s.rules_tables.class_grip, *s.forelap_model.forelap_tables);
        forelap::brake_heat(car, part.layout, s.race_inputs.brake_heat);
        forelap::clear_hit(car);
    }
}

// Runs after the collision pass over all cars at once. part_step then takes posed cars as well,
// unlike the speed part in proximity_full.
void proximity_forelap(StepCars& c) {
    Session& s = c.s;
    log_stage("proximity", c.n);
    forelap::proximity(s.sim_cars, s.forelap_model.forelap_near);
    for (std::size_t i = 0; i < c.n; ++i) {
        log_stage("part", i);
        forelap::part_step(s.sim_cars[i], s.forelap_model.car_parts[i], s.forelap_model.feel_parts[i]);
    }
}

// Wear is worked out before the wear flags, which read the same car part. As in the full set,
// posed cars are published without the rules.
void chassis_and_outputs_forelap(StepCars& c) {
    Session& s = c.s;
    for (std::size_t i = 0; i < c.n; ++i) {
        if (!c.posed(i)) {
            log_stage("chassis", i);
            chassis_forelap(s, i);
            log_stage("wear", i);
            torv::sim::exact::Car& car = s.sim_cars[i];
            forelap::tire_wear(car, s.forelap_model.car_parts[i], s.race_inputs.wear);
            forelap::wear_flags(car, s.forelap_model.car_parts[i], s.race_inputs.wear, s.rule_state.pit_rule);
            forelap::flaps(car, s.forelap_model.car_parts[i], s.forelap_model.forelap_step, s.forelap_model.forelap_random);
        }
        s.publish(i);
    }
}

// ---- Without a model (rules off, no Forelap tables): the cars only meet the ground ----

void prep_plain(StepCars& c) {
    for (std::size_t i = 0; i < c.n; ++i)
        if (!c.posed(i)) take_input(c, i);
}

void inputs_plain(StepCars& c) {
    // The frame itself is dropped. What the call leaves behind is the shift bits, which keep
    // following the buttons, and the hook call for posed cars.
    for (std::size_t i = 0; i < c.n; ++i) {
        rules::PadFrame frame;
        (void)pad_frame_of(c, i, frame);
    }
}

void chassis_and_outputs_plain(StepCars& c) {
    for (std::size_t i = 0; i < c.n; ++i) {
        if (!c.posed(i)) chassis_plain(c.s, i);
        c.s.publish(i);
    }
}

} // namespace

// The Forelap tables win over rules_on when both are present. ground_contact and collide test the
// tables themselves, so the model must not change in the middle of a step.
Session::StepSet Session::step_set() const {
    if (forelap_model.forelap_tables) return StepSet::forelap;
    return rules_on ? StepSet::full : StepSet::plain;
}

void Session::step_once(std::span<const race::CarInput> inputs, const InputHook& input_hook,
                        const AfterCollision& after_collision) {
    switch (step_set()) {
    case StepSet::full:
        step_full(inputs, input_hook, after_collision);
        return;
    case StepSet::forelap:
        step_forelap(inputs, input_hook, after_collision);
        return;
    case StepSet::plain:
        step_plain(inputs, input_hook, after_collision);
        return;
    }
}

// Each stage finishes for all cars before the next begins. The collision pass needs every car's
// motion from the drive stage, proximity needs the places after the collisions, and the chassis
// needs both. Swapping stages would let some cars see others a step old.
void Session::step_full(std::span<const race::CarInput> inputs, const InputHook& input_hook,
                        const AfterCollision& after_collision) {
    StepCars c = begin_step(*this, inputs, input_hook);
    prep_full(c);
    inputs_full(c);
    drive_full(c);
    poses_and_collision(c, after_collision);
    proximity_full(c);
    chassis_and_outputs_full(c);
    end_step(c);
}

void Session::step_forelap(std::span<const race::CarInput> inputs, const InputHook& input_hook,
                           const AfterCollision& after_collision) {
    StepCars c = begin_step(*this, inputs, input_hook);
    prep_forelap(c);
    inputs_forelap(c);
    drive_forelap(c);
    poses_and_collision(c, after_collision);
    proximity_forelap(c);
    chassis_and_outputs_forelap(c);
    end_step(c);
}

// Has no drive and no proximity stage, so the cars get no engine, steering or aid work between
// their input and the collision pass.
void Session::step_plain(std::span<const race::CarInput> inputs, const InputHook& input_hook,
                         const AfterCollision& after_collision) {
    StepCars c = begin_step(*this, inputs, input_hook);
    prep_plain(c);
    inputs_plain(c);
    poses_and_collision(c, after_collision);
    chassis_and_outputs_plain(c);
    end_step(c);
}

// Runs the chassis stage of one car outside a whole step. It does not clear the emission list or
// publish the car; both are left to the caller.
void Session::chassis(std::size_t i) {
    switch (step_set()) {
    case StepSet::full:
        chassis_full(*this, i);
        return;
    case StepSet::forelap:
        chassis_forelap(*this, i);
        return;
    case StepSet::plain:
        chassis_plain(*this, i);
        return;
    }
}

// Asks the road below a point and fills one wheel's ground record. On a miss nothing but the miss
// mark changes: height, normal and segment keep their last values, so the next query starts from
// the last place that was found.
bool Session::road_record(const RoadGround& road, bool japan, const F* point, torv::sim::exact::Ground& g,
                          GroundHit& hit) {
    // The record's last answer is where the road query starts.
    if (!road.query(point, hit, g.seg)) {
        g.miss = 1;
        return false;
    }
    g.miss = 0;
    g.height = from_host(hit.height);
    g.attr_a = from_host(hit.attr_a);
    g.attr_b = from_host(hit.attr_b);
    g.normal = {from_host(hit.normal[0]), from_host(hit.normal[1]), from_host(hit.normal[2])};
    g.plane_d = from_host(hit.plane_d);
    g.seg = ground_ref(hit);
    g.material = hit.surface;
    g.x32 = 0;
    // The record keeps bit 0 alone; ground_contact takes the full flags from the hit.
    g.flags = hit.flags & 1u;
    // Masking the sign bit compares the size of y. A normal with y under 0.5, for a unit vector a
    // slope of more than 60 degrees, is replaced by straight up: 0.49 is replaced, 0.5 stays.
    // Height and plane_d keep the road's values. The japan setting turns this off.
    if (!japan && (g.normal.y.bits & 0x7FFFFFFFu) <= kHalfNormal) g.normal = {F{}, F{kOne}, F{}};
    return true;
}

// Finds the road under a car's four wheels and passes it on to the wheels, the bump rules and the
// session's record of the car. chassis_open calls it in all three step sets.
void Session::ground_contact(torv::sim::exact::Car& car, Extra& record) {
    // The car's index is believed if that slot really is this very object. Otherwise the list is
    // searched by address, so a copy of a car matches nothing and the function returns without
    // touching it.
    std::size_t i = car.index < sim_cars.size() && &sim_cars[car.index] == &car ? car.index : sim_cars.size();
    for (std::size_t k = 0; i == sim_cars.size() && k < sim_cars.size(); ++k)
        if (&sim_cars[k] == &car) i = k;
    if (i == sim_cars.size()) return; // not a car of this session
    if (forelap_model.forelap_tables) {
        // Without a course ground the wheels' records stay as they were, and the loop below still
        // copies them to the session's record.
        if (course_ground)
            forelap::ground_contact(car, forelap_model.car_parts[i], *course_ground, race_inputs.bumps, (rule_state.pit_rule.on & 1) != 0);
        for (std::size_t k = 0; k < 4; ++k) {
            record.ground_flags[k] = car.g[k].flags;
            record.ground_material[k] = car.g[k].material;
        }
        return;
    }
    sim::Extra& extra = extras[i];
    const rules::WheelLayout& layout = wheel_layouts[i];
    rules::query_points(car, extra.body, layout);
    std::array<std::uint8_t, 4> surfaces{};
    for (std::size_t k = 0; k < 4; ++k) {
        torv::sim::exact::Ground& g = car.g[k];
        auto& w = car.w[k];
        // The query starts 5 units above the wheel's own height, so a wheel that has sunk a little
        // below the surface still has the road beneath its point.
        const F point[3] = {g.x, add(g.h, F{kFive}), g.z};
        GroundHit hit;
        if (!road_record(*road, japan, point, g, hit)) {
            // On a miss the bump is cleared and the wheel keeps its last ground height and
            // surface. Its entry in surfaces stays 0 for road_bumps.
            w.bump = F{};
            continue;
        }
        record.ground_flags[k] = hit.flags;
        record.ground_material[k] = hit.surface;
        // Both heights start equal at the bare road; road_bumps runs after the loop, when all four
        // wheels have theirs.
        w.ground0 = g.height;
        w.ground = g.height;
        w.surface = surface_index(hit.surface, hit.flags);
        w.x25 = 0;
        w.surface_flags = g.flags;
        surfaces[k] = w.surface;
    }
    rules::road_bumps(car, layout, rules_tables.bump, surfaces, record.ground_material);
    rules::course_out(car, extra, layout, rules_tables.bump.surface_flag);
    // Bit 0x10 is rebuilt each time: cleared here, then set again if at least one wheel found road
    // with flag bit 0. A wheel that missed does not count, since its flags are old.
    car.x535 = static_cast<std::uint8_t>(car.x535 & ~0x10u);
    car.road_seg = car.g[0].seg;
    for (const auto& g : car.g)
        if (g.miss == 0 && (g.flags & 1) != 0) car.x535 |= 0x10;
}

// Runs the collision pass over all cars and shares the results out. The Forelap model works on the
// cars directly; the other sets go through bodies, filled by load_bodies and read back by
// read_bodies.
void Session::collide() {
    const std::size_t n = sim_cars.size();
    if (forelap_model.forelap_tables) {
        log_stage("collision", n);
        step_work.forelap_hits.clear();
        if (!forelap_model.collision) return;
        forelap_model.collision->step(sim_cars, step_work.forelap_contacts, &step_work.forelap_hits);
        // The smaller of the two counts is used, so neither list is read past its end.
        for (std::size_t i = 0; i < std::min(n, step_work.forelap_contacts.size()); ++i) {
            car_extras[i].contact_strength = step_work.forelap_contacts[i].strength;
            car_extras[i].contact_kind = step_work.forelap_contacts[i].kind;
            car_extras[i].contact_other = step_work.forelap_contacts[i].other;
        }
        for (Extra& r : car_extras) r.hit = {};
        for (const collide::Hit& h : step_work.forelap_hits) {
            if (h.car < 0 || static_cast<std::size_t>(h.car) >= n) continue;
            // Car hits on parts of a class above 2 do not count towards the figures. Of the rest
            // the strongest is kept, in slot 0 for hit kind 0 and slot 1 for other kinds.
            if (h.kind == rules::kCarHit && rules::part_class(h.part) > 2) continue;
            float& figure = car_extras[static_cast<std::size_t>(h.car)].hit[h.kind == 0 ? 0 : 1];
            figure = std::max(figure, to_host(h.strength));
        }
        for (const collide::Hit& h : step_work.forelap_hits) {
            if (h.car < 0 || static_cast<std::size_t>(h.car) >= n) continue;
            forelap::FeelPart& feel = forelap_model.feel_parts[static_cast<std::size_t>(h.car)];
            // hit_penalty is told whether a penalty already runs, so a second hit in the same step
            // sees the first one's. The time goes from seconds to steps; coming from a single rule
            // byte, it is at most 255 * 60 = 15300 and fits 16 bits.
            if (forelap::hit_penalty(sim_cars[static_cast<std::size_t>(h.car)], rule_state.hit_rules, h.kind, h.part, h.strength,
                                     feel.penalty != 0))
                feel.penalty = static_cast<std::uint16_t>(rule_state.hit_rules.penalty_time * 60);
        }
        return;
    }
    load_bodies();
    step_work.hits.clear();
    step_work.contacts.clear();
    // Without the rules no hit list is asked for. It stays empty, so read_bodies finds its
    // contacts from the bodies alone.
    collide::step_all(bodies, step_work.car_ins, *walls, rules_on ? &step_work.hits : nullptr);
    read_bodies();
}

// Copies the cars' motion and settings into the collision bodies. It must run right before the
// pass, after poses and drive have set the motion.
void Session::load_bodies() {
    const std::size_t n = sim_cars.size();
    auto is_posed = [&](std::size_t i) { return i < published.posed.size() && published.posed[i] != 0; };
    for (std::size_t i = 0; i < n; ++i) {
        torv::sim::exact::Car& car = sim_cars[i];
        collide::Body& b = bodies[i];
        collide::CarIn& c = step_work.car_ins[i];
        torv::sim::collide::exact::take_motion(b, car);
        c.dt = car.dt;
        c.ghost = car.ghost != 0 ? 1 : 0;
        c.may_nudge = car.control == 0 && car.driver_kind == rules::driver_kind::kPad ? 1 : 0;
        if (rules_on) {
            c.steer = extras[i].input.steer_level;
        } else {
            // Without the rules no steer level is kept, so it is made from the steering command:
            // 0.1 gives 0.38, and anything from about 0.262 up gives 1.
            const F v = mul(car.steer_cmd, F{kSteerShare});
            const F one{kOne};
            c.steer = one < v ? one : v < -one ? -one : v;
        }
        // A pointer into the car list, so the list must not be reallocated before the pass is
        // done.
        c.rumble_out = &car.hit_rumble;
        if (is_posed(i)) {
            // A posed car already stands at the end of its step. Its body is set back by one step
            // of its velocity: at 60 units a second and a dt of 1/60 it starts 1 unit back.
            // read_bodies does not copy the body's place to the car, so the pose stands.
            b.pos_x = sub(b.pos_x, mul(car.vel.x, car.dt));
            b.pos_y = sub(b.pos_y, mul(car.vel.y, car.dt));
            b.pos_z = sub(b.pos_z, mul(car.vel.z, car.dt));
            b.heading = sub(b.heading, mul(car.yaw_rate, car.dt));
            // Corner marks of an earlier pass are wiped, since read_bodies searches them for the
            // car that was touched.
            for (auto& p : b.points) {
                p.flags = 0;
                p.other = 0;
            }
            c.may_nudge = 0;
        }
    }
}

// Brings the results of the pass back: contact points, hit figures, the hit rules, then motion and
// contact for each car. The hit rules run while the cars still have their motion from before the
// pass.
void Session::read_bodies() {
    const std::size_t n = sim_cars.size();
    auto is_posed = [&](std::size_t i) { return i < published.posed.size() && published.posed[i] != 0; };
    for (const collide::Hit& h : step_work.hits) {
        // Contact points come from car hits on parts 8 and up with a known other car. The y values
        // change sign on the way out.
        if (h.kind != rules::kCarHit || h.part < 8 || h.other < 0) continue;
        step_work.contacts.push_back({h.car, h.other,
                            {to_host(h.at_x), -to_host(h.at_y), to_host(h.dir_x), -to_host(h.dir_y)}});
    }
    for (Extra& r : car_extras) r.hit = {};
    for (const collide::Hit& h : step_work.hits) {
        if (h.car < 0 || static_cast<std::size_t>(h.car) >= n) continue;
        if (h.kind == rules::kCarHit && rules::part_class(h.part) > 2) continue;
        float& figure = car_extras[static_cast<std::size_t>(h.car)].hit[h.kind == 0 ? 0 : 1];
        figure = std::max(figure, to_host(h.strength));
    }
    for (const collide::Hit& h : step_work.hits) {
        // A posed car's state comes from its pose, so the hit rules leave it alone; its figures
        // above are still filled.
        if (h.car < 0 || static_cast<std::size_t>(h.car) >= n || is_posed(static_cast<std::size_t>(h.car))) continue;
        const auto c = static_cast<std::size_t>(h.car);
        rules::hit(sim_cars[c], extras[c], rule_state.mood_tables, rule_state.hit_rules, rules::Judge::race, &rule_state.judge_count, h.kind, h.part,
                   h.strength);
    }
    // An index names a touched car if it lies in the session, is not the car itself and that car
    // also reports a car contact.
    auto names_car = [&](std::int32_t j, std::size_t i) {
        return j >= 0 && static_cast<std::size_t>(j) < n && static_cast<std::size_t>(j) != i &&
               bodies[static_cast<std::size_t>(j)].car_contact != 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        torv::sim::exact::Car& car = sim_cars[i];
        const collide::Body& b = bodies[i];
        if (rules_on) {
            // Must come before the velocity is written back: the body has the velocity after the
            // pass and the car still the one before it.
            rules::view_jolt(car, {b.in_vel_x, b.in_vel_y, b.in_vel_z}, extras[i].view,
                             rules::jolt_limits(rules_tables.feel, course_kind));
        }
        if (!is_posed(i)) {
            car.pos = {b.pos_x, b.pos_y, b.pos_z};
            car.vel = {b.in_vel_x, b.in_vel_y, b.in_vel_z};
            car.heading = b.heading;
            car.yaw_rate = b.in_yaw_rate;
        }
        Extra& r = car_extras[i];
        if (b.car_contact != 0 || b.wall_contact != 0) {
            const F one{kOne};
            // The strength is capped at 1. When a car touches both a car and a wall, the kind is
            // 2, for the car.
            r.contact_strength = to_host(one < b.impact ? one : b.impact);
            r.contact_kind = b.car_contact != 0 ? 2 : 1;
        } else {
            r.contact_strength = 0;
            r.contact_kind = 0;
        }
        r.contact_other = -1;
        if (b.car_contact == 0) continue;
        const std::int32_t own = b.pair_other;
        // The body names one partner, but touching is not always mutual. Say 0 names 1, 1 names 2
        // and 2 names 1. Car 0 takes 1 here, because 1 does not name it back. Car 1 and its
        // partner 2 name each other, so the search below decides, and it finds car 0 first.
        if (names_car(own, i) && bodies[static_cast<std::size_t>(own)].pair_other != static_cast<std::int32_t>(i)) {
            r.contact_other = own; // (a)
            continue;
        }
        for (std::size_t j = 0; j < n && r.contact_other < 0; ++j)
            if (names_car(static_cast<std::int32_t>(j), i) && bodies[j].pair_other == static_cast<std::int32_t>(i))
                r.contact_other = static_cast<std::int32_t>(j); // (b)
        if (r.contact_other >= 0) continue;
        // With no partner from the pair entries, the first corner marked as lying on another car
        // decides.
        for (const auto& p : b.points)
            if ((p.flags & torv::sim::collide::kCornerOnCar) != 0 && names_car(p.other, i)) {
                r.contact_other = p.other; // (c)
                break;
            }
        if (r.contact_other < 0 && names_car(own, i)) r.contact_other = own; // (d)
    }
}

// Puts a waiting pose into the car, once: later steps without a new pose leave the car as it is.
// The whole car is overwritten, then what belongs to this session is put back, such as its index,
// laps, rank and finish.
void Session::take_pose(std::size_t i) {
    if (i >= published.poses.size() || !published.poses[i].pending) return;
    Pose& p = published.poses[i];
    p.pending = false;
    torv::sim::exact::Car& car = sim_cars[i];
    const torv::sim::exact::Car kept = car;
    car = p.car;
    // The index must be this session's own: ground_contact finds the car by it, and the emissions
    // below are labelled with it.
    car.index = kept.index;
    car.f3e4 = kept.f3e4;
    car.ghost = kept.ghost;
    car.laps = kept.laps;
    car.lap_base = kept.lap_base;
    car.finished = kept.finished;
    car.rank = kept.rank;
    car.hit_rumble = kept.hit_rumble;
    car.time_scale = kept.time_scale;
    car.best_lap = kept.best_lap;
    sim::Extra& extra = extras[i];
    // Saved before extra is overwritten; the same holds for judged_out, which stays this session's
    // verdict.
    const rules::NearExtra near = extra.near;
    const std::uint8_t finished = extra.phase.judged_out;
    extra = p.extra;
    // The proximity state stays but for the three words and the 16-bit word after its first
    // eleven words, which take the stored values.
    const rules::NearExtra stored = extra.near;
    extra.near = near;
    extra.near.threat_closing = stored.threat_closing;
    extra.near.near_byte = stored.near_byte;
    extra.near.course_rate = stored.course_rate;
    extra.near.speed_part_state = stored.speed_part_state;
    extra.phase.judged_out = finished;
    Extra& r = car_extras[i];
    r.ground_flags = p.record.ground_flags;
    r.ground_material = p.record.ground_material;
    // A wheel's rest value is taken from the pose as long as none is set, so one already set is
    // not replaced.
    for (std::size_t k = 0; k < 4; ++k)
        if (!r.rest_set[k]) {
            r.rest[k] = p.record.rest[k];
            r.rest_set[k] = p.record.rest_set[k];
        }
    // Copied by value, so the pose keeps its own labels while the step's list gets this car's
    // index. begin_step has already emptied the list, so these entries last through the step.
    for (rules::TireEmit e : p.emissions) {
        e.car = car.index;
        step_work.emissions.push_back(e);
    }
}

} // namespace kelv::sim
