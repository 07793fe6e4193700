/*
 * Builds the computer drivers of a race from course and program data, then runs them alongside the
 * session's simulation step. begin_step refreshes places, the sideways filter, course rates and
 * driver positions from the read-only car view. step then writes time scales and driver flags to
 * the session and hands it two callbacks: per_car, which turns a driver's decision into that car's
 * input, and proximity. Drivers, places, near and the filter vectors share the car index, and a
 * car without a driver has a null slot. The view has to be set before the lines are built, and a
 * driver's position before replan.
 */
#include "game/sim/ai/field.h"
#include "engine/base/ee_constants.h"
#include "game/sim/ai/forelap_context.h"

#include "engine/base/volume.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"
#include "game/disc/disc.h"
#include "game/program/program.h"
#include "game/sim/session.h"
#include "game/sim/record/spec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kelv::sim::ai {

using torv::ee::F;
using torv::ee::add;
using torv::ee::compare;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::to_host;

namespace {

using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
using torv::ee::constants::kHundredth; // 0.01
using torv::ee::constants::kTen;
using torv::ee::constants::kSixty;
// These bits are 200.0, the spring constant of the sideways filter in begin_step.
constexpr F k200{0x43480000u};
using torv::ee::constants::kTwenty;
constexpr std::uint32_t kSurfaceAvoid = 0x622430u;

// Host progress of a car: laps × lap length + distance; NaN and infinite progress sort last.
double progress(const race::CarState& s, float lap) {
    const double p = std::fma(static_cast<double>(s.crossings), static_cast<double>(lap), static_cast<double>(s.distance));
    // A NaN would break the strict ordering std::sort relies on, so it becomes minus infinity,
    // which compares equal to itself and below any finite progress. With a lap of 5000, two
    // crossings and a distance of 300 give 10300.
    return std::isfinite(p) ? p : -std::numeric_limits<double>::infinity();
}

// Adapts a Session to StepTarget for the length of one Field::step call. It holds a reference, so
// the session must outlive it, and the per-car accessors check the index against the session
// vector they use.
class SessionTarget final : public StepTarget {
public:
    explicit SessionTarget(Session& s) : s_(s) {}
    void step_once(std::span<const race::CarInput> inputs, const PerCar& per_car, const Once& once) override {
        s_.step_once(inputs, per_car, once);
    }
    void hold_once(std::span<const race::CarInput> inputs, const PerCar& per_car, const Once& once) override {
        s_.hold_once(inputs, per_car, once);
    }
    std::uint64_t step_count() const override { return s_.step_count; }
    unsigned start_delay(std::size_t i) const override {
        return i < s_.controls.start_holds.size() ? s_.controls.start_holds[i] : 0u;
    }
    void set_line_heading(std::size_t i, F heading, std::uint8_t mode) override {
        s_.set_line_heading(i, heading, mode);
    }
    torv::sim::exact::Car* record(std::size_t i) override { return i < s_.sim_cars.size() ? &s_.sim_cars[i] : nullptr; }
    bool rules_on() const override { return s_.rules_on; }
    void set_pace_byte(std::size_t i, std::uint8_t value) override {
        if (i < s_.extras.size()) s_.extras[i].aid.bvex_level = value;
    }
    void set_shift_factor(std::size_t i, std::uint8_t value) override {
        if (i < s_.extras.size()) s_.extras[i].drive.shift_scale = value;
    }
    // A car beyond the extras answers a zero tank, which makes step fall back to the shift factor
    // 128.
    F tank_size(std::size_t i) const override {
        return i < s_.extras.size() ? s_.extras[i].drive.fuel.tank : F{};
    }

private:
    Session& s_;
};

} // namespace

// The three defaults answer false for "not supplied": begin_step then keeps the place it sorted
// out itself and the clock that step counts.
bool Cars::rank(std::size_t, int&) const { return false; }
bool Cars::clock(unsigned&) const { return false; }
bool Cars::marks(std::size_t, bool& a, bool& b) const {
    a = b = false;
    return false;
}

std::size_t SessionCars::size() const { return s_->states.size(); }
const torv::sim::exact::Car& SessionCars::record(std::size_t i) const { return s_->sim_cars[i]; }
const race::CarState& SessionCars::state(std::size_t i) const { return s_->states[i]; }
const Spec& SessionCars::spec(std::size_t i) const { return s_->specs[i]; }
std::uint8_t SessionCars::loose() const { return s_->course_kind == 2 || s_->course_kind == 3 ? 1 : 0; }
const RoadGround* SessionCars::ground() const { return s_->road.get(); }
const Extra& SessionCars::extra(std::size_t i) const { return s_->extras[i]; }
// The answer is true even for an index beyond car_extras; such a car reports both hits as false
// rather than as unknown.
bool SessionCars::hits(std::size_t i, bool& a, bool& b) const {
    a = b = false;
    if (i < s_->car_extras.size()) {
        a = s_->car_extras[i].hit[0] != 0;
        b = s_->car_extras[i].hit[1] != 0;
    }
    return true;
}
// Answering false makes begin_step run its own filter on the record's a_y.
bool SessionCars::lat_filter(std::size_t, F&) const { return false; }
// With the rules off the session's rate is not used, and begin_step derives one from the change in
// distance instead.
bool SessionCars::course_rate(std::size_t i, F& out) const {
    if (!s_->rules_on || i >= s_->extras.size()) return false;
    out = s_->extras[i].near.course_rate;
    return true;
}
const void* SessionCars::forelap_part(std::size_t i) const {
    return i < s_->forelap_model.car_parts.size() ? &s_->forelap_model.car_parts[i] : nullptr;
}
std::uint8_t SessionCars::course_kind() const { return s_->course_kind; }
bool SessionCars::finished(std::size_t i) const { return i < s_->extras.size() && s_->extras[i].phase.judge_off != 0; }
bool SessionCars::wear_on() const { return s_->wear_on; }
bool SessionCars::japan() const { return s_->japan; }
float SessionCars::lap_length() const {
    // The road ground measured the runway's lap once; a road of RNW4 stores none, and measuring
    // walks its gates.
    if (s_->road && s_->runway && &s_->road->runway() == s_->runway.get()) return s_->road->lap_length();
    // Without a runway the lap is 0: progress then orders cars by distance alone, and the wrap
    // test in begin_step reduces to a plain difference.
    return s_->runway ? course::course_length(*s_->runway) : 0.0f;
}

// Drivetrain 1 gives set 1 whatever the second code says; only drivetrain 2 looks at it. So (2, 3)
// gives 3, (2, 5) gives 0, (2, 0) gives 1 and (2, 4) falls through to 2.
std::int32_t line_set_for(std::uint8_t drivetrain, std::uint8_t four_wheel_kind) {
    if (drivetrain == 1) return 1;
    if (drivetrain == 2) return four_wheel_kind == 0 ? 1 : four_wheel_kind == 3 ? 3 : four_wheel_kind == 5 ? 0 : 2;
    return 0;
}


std::optional<course::AiData> Field::read(Disc& disc, const std::string& course) {
    if (course.empty() || !disc.volume) return std::nullopt;
    const std::string base = "crs/" + course;
    if (const torv::Volume::Entry* entry = disc.volume->find(base + ".ad")) {
        const std::vector<std::uint8_t> bytes = disc.volume->read(*entry);
        // An .ad entry that is present but not recognised ends the search; the course file below
        // is tried only when no such entry exists.
        if (!course::AiData::looks_like(bytes)) return std::nullopt;
        return course::AiData::parse(bytes);
    }
    const torv::Volume::Entry* entry = disc.volume->find(base);
    if (!entry) return std::nullopt;
    const std::vector<std::uint8_t> bytes = disc.volume->read(*entry);
    if (!course::CourseFile::looks_like_course(bytes)) return std::nullopt;
    return course::ai_from_course(course::CourseFile::parse(bytes), bytes);
}

std::unique_ptr<Field> Field::open(Disc& disc, const std::string& course, const Session& session,
                                   std::span<const std::size_t> cars, const Pace& pace) {
    const std::optional<course::AiData> data = read(disc, course);
    if (!data) throw std::runtime_error("ai: no driver file crs/" + course + ".ad");
    // Loaded after the driver data is known to exist. Both data and program end with this call, so
    // the constructor has to copy what it keeps, as init does with the parameter blocks, surface
    // words and wheel layout rows.
    const Program program = Program::load(disc);
    return std::make_unique<Field>(session, *data, program, cars, pace);
}

Field::Field(const Session& session, const course::AiData& data, const Program& program,
             std::span<const std::size_t> cars, const Pace& p)
    : tables(Tables::load(program)), pace(p), owned_view_(std::make_unique<SessionCars>(session)) {
    // view_ must point at the owned view before the next two lines, which read the ground, lap
    // length and cars through it.
    view_ = owned_view_.get();
    lines = CourseLines(data, view_->ground(), view_->lap_length(), tables);
    init(data, program, cars);
}

Field::Field(const Cars& view, const course::AiData& data, const Program& program, std::span<const std::size_t> cars,
             const Pace& p)
    : tables(Tables::load(program)), pace(p), view_(&view) {
    lines = CourseLines(data, view_->ground(), view_->lap_length(), tables);
    init(data, program, cars);
}

// Defined here because the header only declares ForelapDrivers, and unique_ptr needs the complete
// type to delete it.
Field::~Field() = default;

// Null means either an index beyond the slots or a car without a driver, so callers need just the
// one check.
Field::Driver* Field::driver(std::size_t car) { return car < drivers.size() ? drivers[car].get() : nullptr; }

// Sizes the per-car state, turns the pace bytes into balance values and creates the drivers.
// Drivers are created first and planned in a second pass, once their slots are filled.
void Field::init(const course::AiData& data, const Program& program, std::span<const std::size_t> cars) {
    const std::size_t n = view_->size();
    // Whether this pointer is set decides later which code runs: decide_car and request_line both
    // hand over to the Forelap versions when it is.
    if (program.forelap && !program.full_game) forelap = forelap_drivers(*view_, data, program);
    if (pace.draw_keep == 0) {
        tables.tuning.corner_draw = 0;
        tables.tuning.braking_draw = 0;
    }
    stepped = !tables.japan;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        blocks[k].present = data.blocks[k].has_value();
        // A missing block is stored as zeros, so a reader has to test present to tell it from a
        // block that really holds zeros.
        blocks[k].bytes = data.blocks[k] ? *data.blocks[k] : std::array<std::uint8_t, course::kAiBlockBytes>{};
    }
    surface_avoid = {};
    if (program.full_game) {
        for (std::uint32_t k = 0; k < 24; ++k) {
            const std::uint32_t at = kSurfaceAvoid + 4 * k;
            // Joins four bytes, lowest first: 01 02 00 00 becomes 0x0201. Widening each byte to
            // unsigned before the shift keeps the top byte out of a signed int's sign bit.
            surface_avoid[k] = std::uint32_t{program.b(at)} | std::uint32_t{program.b(at + 1)} << 8 |
                               std::uint32_t{program.b(at + 2)} << 16 | std::uint32_t{program.b(at + 3)} << 24;
        }
    } else {
        for (std::size_t k : {2u, 3u, 4u, 6u}) surface_avoid[k] = 1;
    }

    // One slot per car in the view, not per driven car, so a car index can be used directly;
    // undriven slots stay null.
    drivers.resize(n);
    places.assign(n, 0);
    near.assign(n, Near{});
    time_scale.assign(n, kOne);
    marks.clear();
    const auto byte_f = [](std::uint8_t b, F scale) { return b == 0 ? F{} : mul(from_int(b), scale); };
    const auto& bb = pace.balance_bytes;
    // The balance array holds raw words. Entries 0 to 6 are the bits of console floats, so a byte
    // of 25 here is stored as about 0.25, while the same byte scaled by ten in entry 2 would be
    // 250.
    balance[0] = byte_f(bb[2], kHundredth).bits;
    balance[1] = from_int(bb[3]).bits;
    balance[2] = byte_f(bb[4], kTen).bits;
    balance[3] = byte_f(bb[5], kHundredth).bits;
    balance[4] = from_int(bb[6]).bits;
    balance[5] = byte_f(bb[7], kTen).bits;
    // A zero byte counts as 100, so an unset value gives a factor of about 1 instead of 0; a byte
    // of 80 gives about 0.8.
    balance[6] = mul(from_int(bb[0] == 0 ? 100 : bb[0]), kHundredth).bits;
    // Unlike the other entries this is the plain integer, not float bits.
    balance[7] = bb[1];
    // In a Forelap program balancing needs a value that departs from neutral: a nonzero byte 2 or
    // 5, or a byte 0 other than 0 and 100. Otherwise the solo setting alone decides.
    if (program.forelap)
        balance_on = bb[2] != 0 || bb[5] != 0 || (bb[0] != 0 && bb[0] != 100);
    else
        balance_on = pace.solo == 0;
    lat_vel.assign(n, F{});
    lat_pos.assign(n, F{});
    course_rate.assign(n, F{});
    last_distance.resize(n);
    // Starting from the present distances keeps the first begin_step from reading a car's grid
    // position as movement since 0.
    for (std::size_t i = 0; i < n; ++i) last_distance[i] = from_host(view_->state(i).distance);
    order_.resize(n);

    // Indices beyond the view are skipped. A repeated index builds a new driver that replaces the
    // earlier one, so a slot still holds a single driver.
    for (const std::size_t c : cars) {
        if (c >= n) continue;
        auto d = std::make_unique<Driver>();
        d->car = c;
        d->entry = static_cast<std::int32_t>(c);
        const Spec& spec = view_->spec(c);
        d->line_set = line_set_for(spec.u8(spec_at::drive_layout), spec.u8(spec_at::drive_layout + 1));
        if (program.full_game) {
            const std::uint8_t index = spec.u8(spec_at::wheel_layout);
            d->wheel_layout.wheels = rules::wheel_layout(program, index);
            const std::uint32_t row = rules::wheel_layout_row(index);
            for (std::uint32_t k = 0; k < 84; ++k) d->wheel_layout.row[k] = program.b(row + k);
        } else {
            d->wheel_layout.wheels.bytes[43] = d->wheel_layout.wheels.bytes[44] = 1;
            d->wheel_layout.wheels.bytes[45] = d->wheel_layout.wheels.bytes[46] = 0xFF;
            for (std::size_t k : {29u, 31u, 60u, 61u}) d->wheel_layout.row[k] = 1;
        }
        // The driver is not in its slot yet, so setup has to work from this reference and cannot
        // find it through driver().
        setup(*d);
        // Equal line and prev_line mean no line change is under way. A negative result marks a
        // course without this line, and the loop below then skips planning.
        d->line = d->prev_line = lines.resolve(6);
        drivers[c] = std::move(d);
    }
    for (auto& d : drivers) {
        if (!d || d->line < 0) continue;
        // replan searches the line by position, so the position must be set first.
        d->position = from_host(lines.wrap_lap(view_->state(static_cast<std::size_t>(d->car)).distance));
        replan(*d);
    }
}

// Refreshes what the decisions read, in a fixed order: places, filters and rates, the clock,
// driver positions, then rubber_band. With driving set it also runs proximity; step passes false
// because the session runs proximity through its callback.
void Field::begin_step(bool driving) {
    const std::size_t n = std::min(view_->size(), places.size());
    const float lap = view_->lap_length();
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[i] = i;
    // Equal progress keeps car order; the tie on the index keeps this allocation-free sort stable.
    std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
        const double pa = progress(view_->state(a), lap), pb = progress(view_->state(b), lap);
        return pa > pb || (pa == pb && a < b);
    });
    // Inverts the sorted order into places counted from 1: an order of 2, 0, 1 gives cars 0, 1 and
    // 2 the places 2, 3 and 1.
    for (std::size_t k = 0; k < n; ++k) places[order_[k]] = static_cast<std::int32_t>(k + 1);

    // This is the record's step, one bit below the race world's; exchanging the two can change the
    // last bits of the filter.
    const F k{kRecordStepBits};
    const F L = from_host(lap);
    const F h = mul(L, kHalf);
    for (std::size_t i = 0; i < n; ++i) {
        int place = 0;
        // A place supplied by the view replaces the sorted one.
        if (view_->rank(i, place)) places[i] = place;
        F v;
        if (view_->lat_filter(i, v)) {
            lat_pos[i] = v;
        } else {
            // A damped spring pulls lat_pos towards the record's a_y, which smooths it. The
            // velocity is advanced first and its new value moves the position. From rest with an
            // input of 3, the pull is 600, the velocity becomes about 10 and the position about
            // 0.167 after one step.
            const F a = view_->record(i).a_y;
            const F e = mul(sub(a, lat_pos[i]), k200);
            const F g = mul(lat_vel[i], kTwenty);
            lat_vel[i] = add(lat_vel[i], mul(sub(e, g), k));
            lat_pos[i] = add(lat_pos[i], mul(lat_vel[i], k));
        }
        const F d = from_host(view_->state(i).distance);
        if (view_->course_rate(i, v)) {
            course_rate[i] = v;
        } else {
            // A jump of more than half a lap is taken as crossing the line. With a lap of 5000,
            // going from 4999 to 1 counts as 1 + 5000 - 4999 = 2, a rate of 120; going from 1 to
            // 4999 counts as -2. Without this the rate would spike by a whole lap at the line.
            const F c = last_distance[i];
            F x;
            if (compare(d, c) < 0)
                x = compare(add(d, h), c) < 0 ? sub(add(d, L), c) : sub(d, c);
            else
                x = compare(add(c, h), d) < 0 ? sub(d, add(c, L)) : sub(d, c);
            course_rate[i] = mul(x, kSixty);
        }
        // Stored even when the view supplied the rate, so the difference spans a single step if
        // the view stops supplying it.
        last_distance[i] = d;
    }
    unsigned t = 0;
    if (view_->clock(t)) clock = t;
    for (auto& dr : drivers)
        if (dr && dr->car < view_->size())
            dr->position = from_host(lines.wrap_lap(view_->state(static_cast<std::size_t>(dr->car)).distance));
    rubber_band();
    if (driving) proximity();
}

void Field::step(Session& session, std::span<race::CarInput> inputs, int keep, unsigned phase) {
    SessionTarget target(session);
    step(target, inputs, keep, phase);
}

// Runs one step, or one hold when phase is nonzero. Records and input flags are written before the
// session is called, because it receives the inputs as read-only and the decisions run inside its
// step.
void Field::step(StepTarget& session, std::span<race::CarInput> inputs, int keep, unsigned phase) {
    stepped = true;
    begin_step(false);
    hold_phase = phase;
    // Happens once per field, and only if the session has not stepped yet; a field joining a
    // running session keeps its scales. It comes after begin_step, so the first step runs at scale
    // 1 whatever rubber_band left there.
    if (reset_pending && session.step_count() == 0) std::fill(time_scale.begin(), time_scale.end(), kOne);
    reset_pending = false;
    const std::size_t n = view_->size();
    // Covers cars without a driver too, since time scaling belongs to the record and not to the
    // driver.
    for (std::size_t i = 0; i < n; ++i)
        if (torv::sim::exact::Car* rec = session.record(i)) rec->time_scale = i < time_scale.size() ? time_scale[i] : kOne;
    for (std::size_t c = 0; c < drivers.size(); ++c) {
        Driver* d = drivers[c].get();
        if (!d) continue;
        session.set_pace_byte(c, static_cast<std::uint8_t>(d->pace_level));
        torv::sim::exact::Car* rec = session.record(c);
        // Kind 1 on either side leaves the record alone. The next loop reads driver_kind back to
        // set the computer flag, so this write has to come first.
        if (rec && d->kind != 1 && session.rules_on() && rec->driver_kind != 1)
            rec->driver_kind = static_cast<std::uint8_t>(d->kind);
        if (d->control == 1)
            session.set_shift_factor(c, compare(session.tank_size(c), F{}) > 0 ? d->shift_factor : std::uint8_t{128});
    }
    for (std::size_t c = 0; c < drivers.size() && c < inputs.size(); ++c) {
        const Driver* d = drivers[c].get();
        if (!d) continue;
        // Leaves the input of a shadowed player and of the kept car untouched. The signed
        // comparison lets a negative keep match no car.
        if ((d->control == 0 && d->kind == 0) || static_cast<long long>(c) == keep) continue;
        const torv::sim::exact::Car* rec = session.record(c);
        inputs[c].computer = d->control != 0 || (rec && rec->driver_kind == 0) ? 1 : 0;
        inputs[c].control = d->control == 1 ? 1 : 2;
    }
    // One captured reference keeps the callable within std::function's own storage.
    struct Call {
        Field* field;
        int keep;
        StepTarget* session;
    } const call{this, keep, &session};
    // The hook refers to call on this stack frame, so the target must run it before returning and
    // not store it.
    const StepTarget::PerCar hook = [&call](std::size_t i, race::CarInput& input) {
        call.field->per_car(i, input, call.keep, *call.session);
    };
    const StepTarget::Once once = [this] { proximity(); };
    // A hold leaves both the step count and the clock where they are.
    if (phase != 0) {
        session.hold_once(inputs, hook, once);
    } else {
        session.step_once(inputs, hook, once);
        ++steps;
        // Adds 50 units of 1/3000 s, which is 1/60 s, and stops at the limit. Testing before
        // adding avoids an overshoot: 1,079,999,946 goes to 1,079,999,996, and the next step lands
        // on the limit.
        clock = clock >= kClockLimit - 50 ? kClockLimit : clock + 50;
    }
}

// Called by the session for one car inside its step. It fills the input of a car the field drives,
// or updates only the driver state of one it does not, then reports the heading of the driver's
// line.
void Field::per_car(std::size_t i, race::CarInput& input, int keep, StepTarget& session) {
    Driver* d = driver(i);
    if (!d) return;
    if ((d->control != 0 || d->kind != 0) && static_cast<long long>(i) != keep) {
        // decide_car may replace the whole input, so the pad pointer is saved and put back around
        // it.
        const std::uint8_t* pad = input.pad_bytes;
        decide_car(i, input);
        input.pad_bytes = pad;
        if (d->control != 0 && i < view_->size() && view_->record(i).race_hold != 0) {
            // While the race holds the car, the decision just made is overridden. Adding the car's
            // start delay to the hold phase puts cars with different delays at different points of
            // the revving, and pedal then reads the throttle that results.
            blip(*d, hold_phase + session.start_delay(i));
            input.throttle = to_host(pedal(*d));
            input.brake = 0;
            input.steer_angle = 0;
        }
    } else {
        // The decision still runs, so the driver's line, segment and speed suggestion keep up with
        // the car, but its controls go into a scratch input and the real ones stay as they were.
        race::CarInput scratch;
        decide_car(i, scratch);
    }
    F heading;
    std::uint8_t mode = 0;
    if (Driver* still = driver(i); still && i < view_->size()) {
        // Read after the decision, so a line change made in this step already shows in the
        // heading.
        heading = line_heading(*still, still->line, from_host(view_->state(i).distance));
        mode = static_cast<std::uint8_t>(still->last_kind);
    }
    session.set_line_heading(i, heading, mode);
}

// Makes one car's decision and converts the driver's console floats to host inputs. Without a
// driver or a car in the view the input is left unchanged.
void Field::decide_car(std::size_t car, race::CarInput& input) {
    Driver* dp = driver(car);
    if (!dp || car >= view_->size()) return;
    Driver& d = *dp;
    incidents_after(d);
    if (forelap) {
        forelap_decide(d, d.control == 0 && d.kind == 0, input);
        return;
    }
    const torv::sim::exact::Car& rec = view_->record(car);
    // A plain hold or kind 8 idles the car, unless the race hold is on; in that case the normal
    // decision runs and per_car replaces its pedals afterwards. A shadowed player takes the normal
    // path.
    if ((d.control != 0 || d.kind != 0) && rec.race_hold == 0 && (rec.hold != 0 || d.kind == 8))
        idle(d);
    else
        decide(d);
    d.pedal_out = to_host(pedal(d));

    suggest(d);

    // Clears whatever the caller passed in, so fields not set below hold their defaults.
    input = race::CarInput{};
    input.steer_angle = std::bit_cast<float>(0x7FC00000u);
    input.control = 2;

    const float a = to_host(d.steer);
    const float max_lock = to_host(rec.p.max_lock);
    const float hi = to_host(rec.lock_hi);
    const float lo = to_host(rec.lock_lo);
    // The two sides may have different locks. A side whose lock is within 0.01 of zero uses
    // max_lock instead.
    const float positive = hi > 0.01f ? hi : max_lock;
    const float negative = lo < -0.01f ? -lo : max_lock;
    float limit = a >= 0 ? positive : negative;
    // Written as a negated test so that a NaN limit is caught as well as a tiny one; the division
    // below then has a usable divisor.
    if (!(limit >= 0.001f)) limit = 0.001f;
    // The input's sign is opposite to the angle's: an angle of 0.2 with a lock of 0.5 gives -0.4.
    // The ratio is clamped, while steer_angle carries the angle itself.
    input.steer = std::clamp(-a / limit, -1.0f, 1.0f);
    input.steer_angle = a;

    input.throttle = d.pedal_out;
    input.brake = to_host(d.brake);
    input.reverse = d.reverse;
    input.computer = d.control != 0 || rec.driver_kind == 0 ? 1 : 0;
    input.control = d.control == 1 ? 1 : 2;
    input.shift_lockout = static_cast<std::uint8_t>(d.shift_lock);
}

// Moves a driver to another line, at once or as a gradual change, and plans it again. A line that
// does not resolve answers false and leaves the driver as it was.
bool Field::request_line(Driver& d, int line, bool at_once) {
    if (forelap) return forelap_request_line(d, line, at_once);
    const int r = lines.resolve(line);
    if (r < 0) return false;
    if (at_once) {
        d.line = d.prev_line = r;
        d.side_shift = F{};
        d.line_change = F{};
    } else {
        // Asking for the line just left, in the middle of a change, mirrors the remaining share so
        // the blend continues from where it is: 0.3 becomes 0.7. Any other change starts at 1.
        // This must run before prev_line is overwritten.
        d.line_change = d.prev_line == line ? sub(kOne, d.line_change) : kOne;
        d.prev_line = d.line;
        d.line = r;
    }
    replan(d);
    d.incidents.line_changes += 1;
    return true;
}

// Works out from the driver's position which line points lie just behind and ahead, and the kind
// and speed of both. It starts from scratch, so it suits a fresh start or a new line.
void Field::replan(Driver& d) {
    if (d.line < 0 || d.line >= CourseLines::kLines) return;
    const std::vector<LinePoint>& points = lines.lines[static_cast<std::size_t>(d.line)];
    const std::size_t n = points.size();
    if (n == 0) return;
    const float position = to_host(d.position);
    std::size_t segment = n;
    // Finds the first point beyond the position; n means the car is past the last one. With points
    // at 100, 400 and 900, position 500 gives segment 2, and 950 gives 3.
    for (std::size_t i = 0; i < n; ++i)
        if (to_host(points[i].distance) > position) {
            segment = i;
            break;
        }
    d.segment = static_cast<std::int32_t>(segment);
    const torv::sim::exact::Car& rec = view_->record(static_cast<std::size_t>(d.car));
    // The point behind wraps around the lap: segment 0 uses the last point. Adding n first keeps
    // the unsigned subtraction from going below zero. A marker point is stepped over, backwards
    // here and forwards for the point ahead.
    std::size_t b = (segment + n - 1) % n;
    if (points[b].speed_offset == kMarkerOffset) b = (b + n - 1) % n;
    d.next_kind = points[b].mode;
    // Mode 0 sets no corner speed, so the car's top speed stands in for it.
    d.next_speed = points[b].mode != 0 ? corner_speed(d, b) : rec.p.top_speed;
    // Steps the driver's own generator and keeps 15 bits, so 1 becomes 16838. The speed behind is
    // worked out with the old value and the speed ahead with the new one; moving this line would
    // change repeatable results.
    d.random = static_cast<std::uint16_t>(((static_cast<std::uint32_t>(d.random) * 1103515245u + 12345u) >> 16) & 0x7FFFu);
    d.last_kind = d.next_kind;
    d.last_speed = d.next_speed;
    // Past the last point, the next one is the first point of the following lap.
    std::size_t i = segment == n ? 0 : segment;
    if (points[i].speed_offset == kMarkerOffset) i = (i + 1) % n;
    d.next_kind = points[i].mode;
    d.next_speed = points[i].mode != 0 ? corner_speed(d, i) : rec.p.top_speed;
}

// Gives the throttle to apply without changing the driver, so calling it twice in a step does not
// advance it twice. Around kinds 1 and 2 it is rate limited, unless the tuning asks for the direct
// value.
F Field::pedal(const Driver& d) const {
    const F t = d.throttle;
    if (tables.tuning.pedal_direct != 0 || (d.last_kind != 1 && d.last_kind != 2)) return t;
    if (d.car >= view_->size()) return t;
    const torv::sim::exact::Car& rec = view_->record(static_cast<std::size_t>(d.car));
    const F p = rec.throttle_pedal;
    const F s = rec.dt;
    // Moves from the record's present pedal by at most one step time, so a full sweep takes about
    // a second: from 0.5 towards 0.9 it reaches about 0.517. min and max stop it from passing the
    // wanted throttle.
    if (compare(p, t) < 0) return torv::ee::min(t, add(p, s));
    return torv::ee::max(t, sub(p, s));
}

} // namespace kelv::sim::ai
