/*
 * Turns a Spec into a Record for the simulation. build_record resets the parameter block, lets
 * convert fill it, empties the car's parameter section and calls load_params, which spreads the
 * block over the exact car and the record's extra copies. The extras hold the longer tables, such
 * as 24 torque points, and the car's driveline, torque curve and tyres are cut down from them, so
 * the extras have to be filled first. The two convert_ functions at the end work on a block alone
 * and leave the Record as it was.
 */
#include "game/sim/record_build.h"

#include "engine/sim/exact/car.h"
#include "game/sim/convert_stages.h"
#include "game/sim/layout.h"
#include "game/sim/rules/drive_start.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/wheel_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace kelv::sim {

namespace {

using torv::ee::F;
using torv::sim::exact::Table;
namespace P = param;

// Any selector other than 1 or 2, 0 included, becomes 3.
int which_records(unsigned which) { return which == 1 ? 1 : which == 2 ? 2 : 3; }

F f(const ParamBlock& b, std::uint32_t at) { return b.f(at); }

// A value with every byte zero, padding included, so that records built here compare and
// digest as bytes.
template <class T>
T zeroed() {
    static_assert(std::is_trivially_copyable_v<T>);
    T t;
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    return t;
}

template <std::size_t N>
void read_fs(const ParamBlock& b, std::uint32_t at, std::array<F, N>& out) {
    // The length of the destination array decides how many consecutive 4-byte values are read, so
    // resizing a member changes which block bytes it takes.
    for (std::size_t i = 0; i < N; ++i) out[i] = b.f(at + 4 * static_cast<std::uint32_t>(i));
}
template <std::size_t N>
void read_u8s(const ParamBlock& b, std::uint32_t at, std::array<std::uint8_t, N>& out) {
    for (std::size_t i = 0; i < N; ++i) out[i] = b.bytes[at + i];
}

// A curve's count and all of its x and y values, the count as the block holds it.
template <int N>
Table<N> read_table(const ParamBlock& b, const P::Curve& c, std::uint32_t within = 0) {
    // `within` is added to all three curve offsets, so one Curve description serves every tyre
    // record. All N points are read whatever the count says, and the count itself may exceed N;
    // code that indexes by it needs limited() or its own bound.
    auto t = zeroed<Table<N>>();
    t.n = b.get<std::int16_t>(within + c.descriptor);
    for (int i = 0; i < N; ++i) {
        t.x[i] = b.f(within + c.x + 4 * static_cast<std::uint32_t>(i));
        t.y[i] = b.f(within + c.y + 4 * static_cast<std::uint32_t>(i));
    }
    return t;
}

// All points of `from`, the count limited to N.
template <int N>
Table<N> limited(const Table<N>& from) {
    Table<N> t = from;
    // Only the upper end is bounded: a count of 9 in a Table<6> becomes 6, and the points stay as
    // they are.
    t.n = static_cast<std::int16_t>(std::min<int>(from.n, N));
    return t;
}

rules::TireCopy tire_copy(const ParamBlock& b, std::uint32_t k) {
    namespace T = P::tire_record;
    // The tire_record offsets count from the start of a record, so each read adds r, and the
    // curves get it as `within`.
    const std::uint32_t r = P::tire(k);
    auto c = zeroed<rules::TireCopy>();
    c.grip = f(b, r + T::grip.offset);
    c.wear_rate = f(b, r + T::wear_rate.offset);
    read_fs(b, r + T::mu.offset, c.mu);
    c.x68 = f(b, r + T::x68.offset);
    c.curve_a = read_table<8>(b, T::curve_a, r);
    c.peak_slip = f(b, r + T::peak_slip.offset);
    c.curve_b = read_table<6>(b, T::curve_b, r);
    c.curve_c = read_table<12>(b, T::curve_c, r);
    c.slip_drive = f(b, r + T::slip_drive.offset);
    c.slip_brake = f(b, r + T::slip_brake.offset);
    c.brake_peak = f(b, r + T::brake_peak.offset);
    read_fs(b, r + T::curve_d_y.offset, c.curve_d);
    c.load_curve = read_table<4>(b, T::load_curve, r);
    c.x1d9 = b.bytes[r + T::x1d9.offset];
    c.x1d8 = b.bytes[r + T::x1d8.offset];
    c.x1da = b.bytes[r + T::x1da.offset];
    return c;
}

// The block's driveline bytes, read once: the record's copy holds them all, and the exact
// car's driveline takes its shared fields from that copy (load_driveline).
void read_drive_copy(const ParamBlock& b, rules::DriveCopy& d) {
    d.layout = b.bytes[P::d_layout.offset];
    d.unequal = b.bytes[P::d_unequal.offset];
    d.gears = b.bytes[P::d_gears.offset];
    d.driven_axle = b.bytes[P::d_driven_axle.offset];
    d.awd_k = f(b, P::d_awd_k.offset);
    d.awd_capacity = f(b, P::d_awd_capacity.offset);
    d.engine_inertia = f(b, P::d_engine_inertia.offset);
    read_u8s(b, P::d_diff_type.offset, d.diff_type);
    d.kind = b.bytes[P::d_kind.offset];
    d.x247 = b.bytes[P::d_x247.offset];
    read_fs(b, P::d_diff_initial.offset, d.diff_initial);
    read_fs(b, P::d_diff_accel.offset, d.diff_accel);
    read_fs(b, P::d_diff_decel.offset, d.diff_decel);
    d.launch_rpm = b.get<std::uint16_t>(P::d_launch_rpm.offset);
    d.up_rpm = b.get<std::uint16_t>(P::d_up_rpm.offset);
    // Eight 16-bit values, 2 bytes apart; the exact car later takes as many of them as its own
    // array holds.
    for (std::uint32_t i = 0; i < 8; ++i) d.down_rpm[i] = b.get<std::uint16_t>(P::d_down_rpm.offset + 2 * i);
    read_fs(b, P::d_ratio.offset, d.ratio);
    read_fs(b, P::d_gear_speed.offset, d.gear_speed);
    d.shift_clutch_torque = f(b, P::d_shift_clutch_torque.offset);
    read_fs(b, P::d_wheel_gain.offset, d.wheel_gain);
    read_fs(b, P::d_axle_inertia.offset, d.axle_inertia);
    d.inv_axle_inertia = f(b, P::d_inv_axle_inertia.offset);
    d.inv_engine_inertia = f(b, P::d_inv_engine_inertia.offset);
}

// The exact car's driveline from the record's copy: every member but the copy's extra
// down-shift, ratio and gear-speed slots and its x247 byte.
void load_driveline(const rules::DriveCopy& d, torv::sim::exact::Driveline& to) {
    to.layout = d.layout;
    to.unequal = d.unequal;
    to.kind = d.kind;
    to.gears = d.gears;
    to.driven_axle = d.driven_axle;
    to.awd_k = d.awd_k;
    to.awd_capacity = d.awd_capacity;
    to.engine_inertia = d.engine_inertia;
    to.diff_type = d.diff_type;
    to.diff_initial = d.diff_initial;
    to.diff_accel = d.diff_accel;
    to.diff_decel = d.diff_decel;
    to.launch_rpm = d.launch_rpm;
    to.up_rpm = d.up_rpm;
    // These three copies are sized by the destination, which keeps the leading entries and drops
    // the rest. The car's arrays must therefore never be longer than the copy's.
    std::copy_n(d.down_rpm.begin(), to.down_rpm.size(), to.down_rpm.begin());
    std::copy_n(d.ratio.begin(), to.ratio.size(), to.ratio.begin());
    std::copy_n(d.gear_speed.begin(), to.gear_speed.size(), to.gear_speed.begin());
    to.shift_clutch_torque = d.shift_clutch_torque;
    to.wheel_gain = d.wheel_gain;
    to.axle_inertia = d.axle_inertia;
    to.inv_axle_inertia = d.inv_axle_inertia;
    to.inv_engine_inertia = d.inv_engine_inertia;
}

// Step 1: the 223 elements whose image bytes the layout map places in the block, but for the
// driveline, which load_driveline fills from the record's copy.
void load_mapped(const ParamBlock& block, torv::sim::exact::Car& car) {
    torv::sim::exact::fields(car, [&](const char* name, int, std::uint32_t image_offset, auto& member) {
        const layout::Place at = layout::place(image_offset);
        // Members placed outside the block and all driveline members are left untouched, so they
        // keep what the car held before; build_record clears the parameter section first for that
        // reason.
        if (at.kind != layout::Kind::params || std::string_view(name).starts_with("p.d.")) return;
        // The sum is taken in 64 bits so that it cannot wrap. A member that would run past the
        // block's end is skipped whole, never copied in part.
        if (std::uint64_t{at.offset} + sizeof member > P::kSize) return;
        // Raw bytes are copied without conversion, so a member's type must have the same size and
        // encoding as its field in the block.
        std::memcpy(&member, block.bytes.data() + at.offset, sizeof member);
    });
}

// Fills the record's own copies straight from the block, with curve counts unlimited.
// load_driveline, reduce_torque and load_tires read these copies afterwards.
void copy_extras(const ParamBlock& b, Extra& x) {
    auto& t = x.tire;
    for (std::uint32_t k = 0; k < P::kTireCount; ++k) t.tire[k] = tire_copy(b, k);
    read_u8s(b, P::tire_index_front.offset, t.tire_index[0]);
    read_u8s(b, P::tire_index_rear.offset, t.tire_index[1]);
    read_fs(b, P::width.offset, t.width);
    t.camber_grip[0] = read_table<4>(b, P::camber_grip_front);
    t.camber_grip[1] = read_table<4>(b, P::camber_grip_rear);
    read_fs(b, P::axle_grip.offset, t.axle_grip);
    read_fs(b, P::xfc8.offset, t.xfc8);

    auto& e = x.drive.e;
    e.torque = read_table<24>(b, P::e_torque);
    e.rev_limit = b.get<std::uint16_t>(P::e_rev_limit.offset);
    e.idle = b.get<std::uint16_t>(P::e_idle.offset);
    e.friction = f(b, P::e_friction.offset);
    for (std::uint32_t i = 0; i < 2; ++i) e.turbo_knee[i] = b.get<std::int16_t>(P::e_turbo_knee.offset + 2 * i);
    read_u8s(b, P::e_turbo_shape.offset, e.turbo_shape);
    e.power_cap_on = b.bytes[P::e_power_cap_on.offset];
    e.power_cap = f(b, P::e_power_cap.offset);
    e.power_cap_soft = f(b, P::e_power_cap_soft.offset);
    read_fs(b, P::e_turbo_peak.offset, e.turbo_peak);
    read_fs(b, P::e_turbo_rate.offset, e.turbo_rate);
    read_fs(b, P::e_turbo_coef.offset, e.turbo_coef);
    e.boost_max = f(b, P::e_boost_max.offset);

    read_drive_copy(b, x.drive.d);

    auto& dr = x.drive;
    read_fs(b, P::tire_radius.offset, dr.tire_radius);
    read_fs(b, P::inv_tire_radius.offset, dr.inv_tire_radius);
    read_fs(b, P::width.offset, dr.width);
    dr.x104c = f(b, P::x104c.offset);
    dr.x10d4 = f(b, P::x10d4.offset);
    dr.x10d8 = f(b, P::x10d8.offset);
    dr.x104b = b.bytes[P::x104b.offset];
    dr.sprung_mass = f(b, P::sprung_mass.offset);
    // The fuel state takes its base mass from the sprung mass read just above, so this line has to
    // follow that read.
    dr.fuel.base_mass = dr.sprung_mass;
    dr.xfe0 = f(b, P::xfe0.offset);
    dr.top_speed = f(b, P::top_speed.offset);

    auto& a = x.aid;
    namespace A = P::aids;
    // Aid fields are offset from kAids, while abs_gain and the other arrays read with plain
    // offsets below are placed from the start of the block.
    auto aid_f = [&](const P::Field& fl) { return f(b, P::kAids + fl.offset); };
    a.aids.a_gain = aid_f(A::a_gain);
    a.aids.a_thr = aid_f(A::a_thr);
    a.aids.d_gain = aid_f(A::d_gain);
    read_u8s(b, P::kAids + A::a_wheels.offset, a.aids.a_wheels);
    read_u8s(b, P::kAids + A::d_wheels.offset, a.aids.d_wheels);
    a.aids.c_gain = aid_f(A::c_gain);
    a.aids.c_thr = aid_f(A::c_thr);
    a.aids.e_gain = aid_f(A::e_gain);
    read_u8s(b, P::kAids + A::c_wheels.offset, a.aids.c_wheels);
    read_u8s(b, P::kAids + A::e_wheels.offset, a.aids.e_wheels);
    a.aids.tcs_gain = aid_f(A::tcs_gain);
    a.aids.tcs_lat_a = aid_f(A::tcs_lat_a);
    a.aids.tcs_lat_b = aid_f(A::tcs_lat_b);
    a.aids.tcs_scale = aid_f(A::tcs_scale);
    read_u8s(b, P::kAids + A::on.offset, a.aids.on);
    read_fs(b, P::abs_gain.offset, a.abs_gain);
    read_fs(b, P::brake_slip_scale.offset, a.brake_slip_scale);
    read_fs(b, P::abs_peak_scale.offset, a.abs_peak_scale);
    a.car_category = b.bytes[P::car_category.offset];

    x.input.steer_b = read_table<6>(b, P::steer_b);
    x.input.steer_c = read_table<6>(b, P::steer_c);
    x.input.steer_a = read_table<6>(b, P::steer_a);
    x.input.x10d3 = b.bytes[P::x10d3.offset];

    // The same category byte is also stored in the aid part; each part carries its own copy, so a
    // change to one does not reach the other.
    x.wear.car_category = b.bytes[P::car_category.offset];

    auto& body = x.body;
    for (std::uint32_t s = 0; s < 2; ++s) {
        const std::uint32_t r = s == 0 ? P::kSuspFront : P::kSuspRear;
        // The braces fill the members by position, so the order x38, x44, x48, x4c must match
        // their declaration order.
        body.susp[s] = {f(b, r + P::susp::x38.offset), f(b, r + P::susp::x44.offset), f(b, r + P::susp::x48.offset),
                        f(b, r + P::susp::x4c.offset)};
    }
    read_fs(b, P::sidewall.offset, body.sidewall);
    body.front_weight = f(b, P::front_weight.offset);
    body.x1060 = f(b, P::x1060.offset);
    body.x1076 = b.bytes[P::x1076.offset];
    body.x1077 = b.bytes[P::x1077.offset];
    body.x1084 = f(b, P::x1084.offset);

    auto& st = x.steer;
    read_fs(b, P::toe.offset, st.toe);
    st.rear_ratio = f(b, P::x10cc.offset);
    st.rear_steer = b.bytes[P::x10d0.offset];
    st.lean_class = b.bytes[P::special_index.offset];
    st.axle_weight = {f(b, P::xe54.offset), f(b, P::xe58.offset)};
    read_fs(b, P::x1050.offset, st.compliance_bias);
    // The values at x1050 form one run: compliance_bias comes first, and inv_axle_load starts 8
    // bytes, or two floats, further on.
    read_fs(b, P::x1050.offset + 8, st.inv_axle_load);

    read_fs(b, P::x1078.offset, x.near.x1078);
}

// Reduces the record's torque curve (up to 24 points) to the exact car's 16 by dropping, one
// at a time, the interior point that the straight line through its neighbours misses least.
void reduce_torque(const Table<24>& from, Table<16>& to) {
    struct Point {
        F x, y;
    };
    std::array<Point, 24> list{};
    int n = 0;
    // The count comes unchecked from the block, so the loop also stops at 24; a zero or negative
    // count gives an empty curve.
    for (int i = 0; i < from.n && i < 24; ++i) list[static_cast<std::size_t>(n++)] = {from.x[i], from.y[i]};
    // Host doubles serve only to compare costs. The points that survive are the original console
    // values, bit for bit.
    auto host = [](F v) { return static_cast<double>(torv::ee::to_host(v)); };
    // A curve of 16 points or fewer skips this loop; one of 24 takes eight passes. Costs are
    // worked out afresh in each pass because a removal gives the points beside it new neighbours.
    while (n > 16) {
        double best = 1e300;
        int drop = 1;
        // j runs from 1 to n - 2, so the first and last points always stay and the curve keeps its
        // rpm range.
        for (int j = 1; j <= n - 2; ++j) {
            const Point& a = list[static_cast<std::size_t>(j - 1)];
            const Point& m = list[static_cast<std::size_t>(j)];
            const Point& c = list[static_cast<std::size_t>(j + 1)];
            const double dx = host(c.x) - host(a.x);
            // Height of the neighbours' line at m's x. When the neighbours share an x, or run
            // backwards, a's height is used, which avoids dividing by zero.
            const double yi = dx > 0 ? (host(c.y) - host(a.y)) * (host(m.x) - host(a.x)) / dx + host(a.y) : host(a.y);
            // The miss is weighted by the span between the neighbours. With (1000, 100), (2000,
            // 210) and (3000, 300), dx is 2000 and yi is 200, so the cost is 2000 x 10 = 20000.
            // The same miss over half the span costs half as much and is dropped sooner.
            const double cost = dx * std::fabs(yi - host(m.y));
            // The strict comparison makes the lowest index win a tie, which keeps the result
            // repeatable.
            if (cost < best) {
                best = cost;
                drop = j;
            }
        }
        // Closes the gap by moving the tail one place left; the ranges overlap, which std::copy
        // allows when the destination starts before the source.
        std::copy(list.begin() + drop + 1, list.begin() + n, list.begin() + drop);
        --n;
    }
    // Starting from zeroed bytes leaves the unused points and any padding at 0, whatever
    // load_mapped put there.
    to = zeroed<Table<16>>();
    to.n = static_cast<std::int16_t>(n);
    for (int i = 0; i < n; ++i) {
        to.x[i] = list[static_cast<std::size_t>(i)].x;
        to.y[i] = list[static_cast<std::size_t>(i)].y;
    }
}

void load_tires(const Extra& x, torv::sim::exact::Params& p) {
    for (std::size_t k = 0; k < p.tire.size(); ++k) {
        const rules::TireCopy& c = x.tire.tire[k];
        auto& t = p.tire[k];
        t.grip = c.grip;
        t.wear_rate = c.wear_rate;
        // The copy is indexed by surface and the car by core row, so each row looks up its
        // surface: row 12 takes mu[20] and row 15 takes mu[12].
        for (int l = 0; l < 16; ++l) t.mu[static_cast<std::size_t>(l)] = c.mu[static_cast<std::size_t>(surface_of_core_row(l))];
        // Row 11 does not keep its surface's mu but takes x68. This must stay after the loop,
        // which would otherwise overwrite it.
        t.mu[11] = c.x68;
        t.curve_a = limited(c.curve_a);
        t.peak_slip = c.peak_slip;
        t.curve_b = limited(c.curve_b);
        t.curve_c = limited(c.curve_c);
        t.slip_drive = c.slip_drive;
        t.slip_brake = c.slip_brake;
        t.brake_peak = c.brake_peak;
        t.curve_d = c.curve_d;
        t.load_curve = limited(c.load_curve);
    }
    for (int l = 0; l < 16; ++l) {
        const auto s = static_cast<std::size_t>(surface_of_core_row(l));
        // One flat array holds both ends, front in 0 to 15 and rear in 16 to 31. Core row 13 is
        // surface 21, so entries 13 and 29 take the front and rear index for surface 21.
        p.tire_index[static_cast<std::size_t>(l)] = x.tire.tire_index[0][s];
        p.tire_index[static_cast<std::size_t>(16 + l)] = x.tire.tire_index[1][s];
    }
}

} // namespace

int surface_of_core_row(int row) {
    // Rows 0 to 11 are their own surface, rows 12 to 14 are surfaces 20 to 22, and row 15 is
    // surface 12. A row outside 0 to 15 gives surface 0, so the result never exceeds 22, and
    // arrays indexed by it need at least 23 entries.
    static constexpr int kSurface[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22, 12};
    return row >= 0 && row < 16 ? kSurface[row] : 0;
}

void clear_param_section(torv::sim::exact::Car& car) {
    torv::sim::exact::fields(car, [](const char*, int, std::uint32_t image_offset, auto& member) {
        // Members are chosen by image offset, not by name; those at or beyond kParamSectionEnd
        // keep their values. The reference has to be stripped because `member` is deduced as one
        // and a value is needed here.
        if (image_offset < kParamSectionEnd) member = std::remove_reference_t<decltype(member)>{};
    });
}

// Does not clear the car first: a member that no step below writes keeps its old value. The steps
// after load_mapped overwrite some of what it copied, so they cannot move ahead of it.
void load_params(const ParamBlock& block, const Program& program, Record& record) {
    auto& p = record.car.p;
    load_mapped(block, record.car);
    copy_extras(block, record.extra);
    load_driveline(record.extra.drive.d, p.d);
    record.layout = rules::wheel_layout(program, block.bytes[P::wheel_layout.offset]);
    reduce_torque(record.extra.drive.e.torque, p.e.torque);
    // The limit applies to the car alone; the record's driveline copy keeps the block's gear
    // count.
    if (p.d.gears > 7) p.d.gears = 7;
    load_tires(record.extra, p);
    // The camber and steering curves replace the versions with unchecked counts that load_mapped
    // may have placed; the extras keep the counts as read.
    for (std::size_t a = 0; a < 2; ++a) p.camber_grip[a] = limited(record.extra.tire.camber_grip[a]);
    p.steer_b = limited(read_table<6>(block, P::steer_b));
    p.steer_a = limited(read_table<6>(block, P::steer_a));
    p.steer_c = limited(read_table<6>(block, P::steer_c));
    // Needs p.mass in place, which in this function is load_mapped's work. The division uses the
    // console's arithmetic, not the host's.
    p.inv_mass = torv::ee::div(conversion::k::one, p.mass);
    const F sprung = block.f(P::sprung_mass.offset);
    // A zero sprung mass gives a default F instead of a division by zero.
    p.inv_sprung_mass = torv::ee::is_zero(sprung) ? F{} : torv::ee::div(conversion::k::one, sprung);
}

void build_record(const Spec& spec, const Program& program, const rules::Tables& tables, const ConvertIn& convert_in,
                  Record& record, ParamBlock* block, ConvertGlobals* globals) {
    ParamBlock local;
    // A caller that passes a block gets the converted parameters back in it; otherwise they live
    // on the stack and are gone on return.
    ParamBlock& b = block != nullptr ? *block : local;
    // A passed block may still hold an earlier conversion. Only the first kConsoleSize bytes are
    // wiped, and the two setters come after the fill so that it cannot undo them.
    std::fill(b.bytes.begin(), b.bytes.begin() + P::kConsoleSize, std::uint8_t{0});
    b.set_first_down_rpm(0);
    b.set_address(P::kAddress);
    convert(spec, program, tables, convert_in, b, globals);
    // Must sit between convert and load_params: a reused record would otherwise keep old values in
    // members the load skips, and clearing later would erase the loaded ones.
    clear_param_section(record.car);
    load_params(b, program, record);
    // Both masses with fuel start at the block's plain values.
    record.extra.chassis.mass_with_fuel = b.f(P::mass.offset);
    record.extra.body.body_mass_with_fuel = b.f(P::sprung_mass.offset);
    record.extra.drive.first_down_rpm = b.first_down_rpm();
    // The driveline copy tested here is filled by load_params, so these starts must follow it. A
    // car with kind 3 and layout 7 runs both on the same hybrid state, motor_start second.
    if (record.extra.drive.d.kind == 3) rules::hybrid_start(record.extra.drive.hybrid);
    if (record.extra.drive.d.layout == 7) rules::motor_start(record.extra.drive.hybrid, tables.drive.motor);
}

// The Spec is taken by value, so whatever the conversion does to it stays away from the caller's.
// A Record shows the new tyre records only once load_params has run on the block again.
void convert_tire_records(Spec spec, const Program& program, ParamBlock& block, unsigned which) {
    conversion::tire_records(spec, program, block, which_records(which));
}

// Takes the same selector as convert_tire_records but no Spec: base grips are worked out from the
// program and the block alone.
void convert_base_grips(const Program& program, ParamBlock& block, unsigned which) {
    conversion::base_grips(program, block, static_cast<unsigned>(which_records(which)));
}

} // namespace kelv::sim
