/*
 * Builds a car's simulation parameters from its spec and equipment, and fits grip tyres from a
 * default parts row. build_car makes the core spec, clears what the caller switched off, converts
 * it to an image, loads that image into a temporary Car and copies only the parameters and aids to
 * the real one. car_part then derives the layout, drive, tyre and chassis extras from car.p, the
 * image and the tables, so it has to come after that copy. wheel_kinds needs a part whose tyre
 * data and layout are already filled.
 */
#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/program/program_tables_forelap.h"
#include "game/sim/record/equipment.h"
#include "game/sim/forelap/core_spec.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/tire.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kelv::sim::forelap {

namespace {

using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;

constexpr F kRightAngle{0x3FC90FD9u};
using torv::ee::constants::kKmh; // 1/3.6
using torv::ee::constants::kOne;

constexpr std::uint32_t kTireBlockAt = 920;
constexpr std::uint32_t kTireBlockSize = 440;
constexpr std::uint32_t kRecordImageAt = 16; // the packed image's place in the car record

constexpr std::uint32_t kHighCarName = 0x50529C;
constexpr std::uint32_t kLowCarName = 0x505298;
constexpr std::size_t kNameMax = 64;

F image_f(const Image& image, std::uint32_t at) {
    std::uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return F{v};
}

template <std::size_t N, std::size_t M>
void copy_front(const std::array<F, N>& from, std::array<F, M>& to) {
    static_assert(N <= M);
    std::copy(from.begin(), from.end(), to.begin());
}

} // namespace

TireKinds tire_kinds(const Image& image) {
    TireKinds kinds{};
    for (std::uint32_t t = 0; t < 6; ++t) {
        // The three bytes sit at 436 to 438 of each 440-byte block, so block 2 is read from 920 +
        // 880 + 436 = 2236. engine_image packs only the first 436 bytes of a block, so these can
        // be had from the unpacked image alone.
        const std::uint32_t at = kTireBlockAt + kTireBlockSize * t + 436;
        kinds[t] = {image[at], image[at + 1], image[at + 2]};
    }
    return kinds;
}

rules::TireExtra tire_extra(const torv::sim::exact::Params& p, const TireKinds& kinds, const Tables& tables) {
    rules::TireExtra x{};
    for (std::size_t t = 0; t < 6; ++t) {
        const auto& c = p.tire[t];
        rules::TireCopy& r = x.tire[t];
        r.grip = c.grip;
        r.wear_rate = c.wear_rate;
        copy_front(c.mu, r.mu);
        r.x68 = c.mu[11]; // core tyre bytes 52..55 again
        r.curve_a = c.curve_a;
        r.peak_slip = c.peak_slip;
        r.curve_b = c.curve_b;
        r.curve_c = c.curve_c;
        r.slip_drive = c.slip_drive;
        r.slip_brake = c.slip_brake;
        r.brake_peak = c.brake_peak;
        r.curve_d = c.curve_d;
        r.load_curve = c.load_curve;
        r.x1d9 = kinds[t][1];
        r.x1d8 = kinds[t][0];
        r.x1da = kinds[t][2];
    }
    for (std::size_t a = 0; a < 2; ++a)
        std::copy_n(p.tire_index.begin() + 16 * a, 16, x.tire_index[a].begin());
    x.width = p.width;
    x.camber_grip = p.camber_grip;
    x.axle_grip = p.axle_grip;
    // The slip speed scale (xfc8[0]) stays zero: the Forelap slip ratio takes its own reference speeds.
    const std::uint8_t v = tables.tire_bytes[0] != 0 ? tables.tire_bytes[0] : 50;
    // The stored scale reaches a right angle at v km/h: the default of 50 gives 13.89 m/s and
    // 1.5708 / 13.89, about 0.113.
    x.xfc8[1] = div(kRightAngle, mul(from_int(v), kKmh));
    return x;
}

rules::DriveExtra drive_extra(const torv::sim::exact::Params& p) {
    rules::DriveExtra x{};
    rules::EngineCopy& e = x.e;
    e.torque.n = p.e.torque.n;
    copy_front(p.e.torque.x, e.torque.x);
    copy_front(p.e.torque.y, e.torque.y);
    e.rev_limit = p.e.rev_limit;
    e.idle = p.e.idle;
    e.friction = p.e.friction;
    e.turbo_knee = p.e.turbo_knee;
    e.turbo_shape = p.e.turbo_shape;
    e.power_cap_on = p.e.power_cap_on;
    e.power_cap = p.e.power_cap;
    e.power_cap_soft = p.e.power_cap_soft;
    e.turbo_peak = p.e.turbo_peak;
    e.turbo_rate = p.e.turbo_rate;
    e.turbo_coef = p.e.turbo_coef;
    e.boost_max = p.e.boost_max;
    rules::DriveCopy& d = x.d;
    d.layout = p.d.layout;
    d.unequal = p.d.unequal;
    d.gears = p.d.gears;
    d.driven_axle = p.d.driven_axle;
    d.awd_k = p.d.awd_k;
    d.awd_capacity = p.d.awd_capacity;
    d.engine_inertia = p.d.engine_inertia;
    d.diff_type = p.d.diff_type;
    // Kind 0 becomes 4 only when special is 8; other combinations pass unchanged.
    d.kind = p.special == 8 && p.d.kind == 0 ? 4 : p.d.kind;
    d.diff_initial = p.d.diff_initial;
    d.diff_accel = p.d.diff_accel;
    d.diff_decel = p.d.diff_decel;
    d.launch_rpm = p.d.launch_rpm;
    d.up_rpm = p.d.up_rpm;
    std::copy(p.d.down_rpm.begin(), p.d.down_rpm.end(), d.down_rpm.begin());
    copy_front(p.d.ratio, d.ratio);
    copy_front(p.d.gear_speed, d.gear_speed);
    d.shift_clutch_torque = p.d.shift_clutch_torque;
    d.wheel_gain = p.d.wheel_gain;
    d.axle_inertia = p.d.axle_inertia;
    d.inv_axle_inertia = p.d.inv_axle_inertia;
    d.inv_engine_inertia = p.d.inv_engine_inertia;
    x.tire_radius = p.tire_radius;
    x.inv_tire_radius = p.inv_tire_radius;
    x.width = p.width;
    x.first_down_rpm = p.d.down_rpm[0];
    x.ratio_factor = kOne;
    x.shift_scale = 128;
    x.hybrid_car = nullptr;
    return x;
}

// engine_image drops the bytes from 3716 to 3735, so this must be given the unpacked image.
void image_part(CarPart& part, const Image& image) {
    part.sidewall = {image_f(image, 652), image_f(image, 656)};
    part.front_share = image_f(image, 36);
    part.body_kind = image[51];
    part.gear_class = image[523];
    part.part_kind = image[3716];
    part.part_low = image_f(image, 3720);
    part.part_high = image_f(image, 3724);
    part.part_rate = image_f(image, 3728);
    part.part_down_coef = image_f(image, 3732);
}

// Uses each wheel's surface at the time of the call, so the modes go stale when a wheel changes
// surface until this runs again.
void wheel_kinds(const Car& car, CarPart& part) {
    for (int i = 0; i < 4; ++i)
        part.tire.combine_mode[static_cast<std::size_t>(i)] =
            rules::tire_record(part.tire, part.layout, i, car.w[static_cast<std::size_t>(i)].surface).x1da;
}

CarPart car_part(const Car& car, const Image& image, const Tables& tables) {
    CarPart part{};
    part.mileage_countdown = 30;
    part.layout = wheel_layout(tables, image[48]);
    part.drive = drive_extra(car.p);
    part.tire = tire_extra(car.p, tire_kinds(image), tables);
    part.chassis = rules::ChassisExtra{};
    part.chassis.mass_with_fuel = car.p.mass;
    part.xe_pair = {car.p.xe54, car.p.xe58};
    image_part(part, image);
    return part;
}

// engine_image moves the curve addresses that lie within the image at `base`, so `base` must be
// the one convert was given.
std::vector<std::uint8_t> car_record(const Image& image, std::uint32_t base) {
    const auto packed = engine_image(image, base);
    std::vector<std::uint8_t> record(torv::sim::exact::kImageSize, 0);
    std::copy(packed.begin(), packed.end(), record.begin() + kRecordImageAt);
    return record;
}

// An id that matches no entry leaves the label empty and the build goes on. The state of `car`
// outside p and aids is kept, and image_out may be null when the caller has no use for the image.
CarPart build_car(db::SpecDb& db, const Spec& spec, const Equipment& equipment, int mode, bool switch_a,
                  bool switch_b, const Tables& tables, std::uint32_t base, Car& car, Image* image_out,
                  const ConvertIn& in) {
    // Car ids are the low word of the part field, as the database's rows are looked up.
    const auto id = static_cast<std::uint32_t>(equipment.part(place::car));
    std::string label;
    for (const db::CarEntry& entry : db.cars())
        if (entry.id == id) {
            label = entry.label;
            break;
        }

    CoreSpec core{};
    core_spec(spec, label, mode, tables.convert, core);
    // With switch_a off, a set keep_flag saves the top two bits and clears the other six, so 0xFF
    // becomes 0xC0; without it the whole byte goes to zero. Both edits must precede convert, which
    // reads these bytes in aero.
    if (!switch_a) core[265] = tables.keep_flag != 0 ? core[265] & 0xC0 : 0;
    if (!switch_b) core[272] = 0;

    Image image{};
    convert(core, tables.convert, in, base, image);
    // A fresh Car takes the load so that the real car's pose and motion are not overwritten.
    const auto fresh = std::make_unique<Car>();
    torv::sim::exact::load_image(*fresh, car_record(image, base));
    car.p = fresh->p;
    car.aids = fresh->aids;

    if (image_out) *image_out = image;
    return car_part(car, image, tables);
}

// Answers false without touching the equipment on each failed check: an unknown level, an
// unrecognized program, a missing table, or an absent or short row. Both part ids are read before
// the first set_part, so a failed lookup can't leave one tyre changed without the other.
bool fit_grip_tires(db::SpecDb& db, const Program& program, const std::string& level, Equipment& equipment) {
    std::uint32_t at;
    if (level == "high") at = kHighCarName;
    else if (level == "low") at = kLowCarName;
    else return false;
    if (!ForelapProgram::locate(program).recognized) return false;

    // `at` holds the address of the name and not the name itself, hence the two reads. The copy
    // stops at a zero byte or after 64 characters.
    const std::uint32_t name_at = program.u32(at);
    std::string name;
    for (std::size_t k = 0; k < kNameMax; ++k) {
        const std::uint8_t c = program.b(name_at + static_cast<std::uint32_t>(k));
        if (c == 0) break;
        name.push_back(static_cast<char>(c));
    }

    const db::Labels* labels = db.labels("ENEMY_CARS");
    const db::Table* cars = db.table("ENEMY_CARS");
    const db::Table* parts = db.table("DEFAULT_PARTS");
    if (!labels || !cars || !parts) return false;
    const auto row_id = labels->id(name);
    if (!row_id) return false;
    const auto car_row = cars->row(*row_id);
    if (car_row.size() <= 15) return false;
    std::uint32_t parts_id;
    std::memcpy(&parts_id, car_row.data() + 8, 4);
    const auto parts_row = parts->row(parts_id);
    // The two 8-byte ids fill bytes 192 to 207, so the row needs at least 208.
    if (parts_row.size() <= 207) return false;
    std::int64_t front, rear;
    std::memcpy(&front, parts_row.data() + 192, 8);
    std::memcpy(&rear, parts_row.data() + 200, 8);
    equipment.set_part(place::grip_front_tire, front);
    equipment.set_part(place::grip_rear_tire, rear);
    return true;
}

} // namespace kelv::sim::forelap
