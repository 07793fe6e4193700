/*
 * Checks how a car is built from a spec and fitted with grip tyres. Random images and parameter
 * blocks go through car_part and are compared field by field with the byte offsets they should
 * come from, while build_car is compared with the same steps composed by hand. A digest then pins
 * four fixture cars after building, posing, a standing start and a moving start. Databases and
 * programs are made in memory, and each SpecDb reads from the MemoryDb that opened it, so that
 * object has to stay alive and in place. Random inputs use fixed seeds, so a failing round
 * repeats.
 */
#include "game/sim/forelap/forelap.h"

#include "engine/base/bytes.h"
#include "engine/base/sha256.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/sim/record/equipment.h"
#include "game/sim/forelap/core_spec.h"
#include "game/sim/rules/tire.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>

namespace kelv::sim::forelap {
namespace {

using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;

// Floats are compared here as raw 32-bit words. Random bytes can form NaN, which is unequal to
// itself as a float, and a word compare also tells zero from negative zero.
std::uint32_t get32(std::span<const std::uint8_t> m, std::size_t at) { return torv::ByteView(m).u32(at); }
// Copying with memcpy allows a read at any byte offset without breaking alignment or aliasing
// rules. The word comes out in the host's byte order, just as it lies in the struct.
F word_at(const void* base, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(base) + at, 4);
    return F{v};
}

// Built on first use and shared by the tests as a const reference. A test that needs another
// tire_bytes or keep_flag value changes a copy.
const Tables& located_tables() {
    static const Tables t = [] {
        auto bytes = test::forelap_table_bytes();
        // emplace keeps an entry that already exists, so where both sources hold the same address
        // the forelap table byte wins.
        for (const auto& [a, b] : test::convert_program_bytes()) bytes.emplace(a, b);
        return tables(test::forelap_program(bytes));
    }();
    return t;
}

// A database read from files in memory.
struct MemoryDb {
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::string folder;

    // Both callbacks capture this, so the MemoryDb must outlive the SpecDb and must not be moved
    // while it is in use. Callers therefore keep it in a named local next to the database.
    db::SpecDb open() const {
        return db::SpecDb(
            [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                const auto it = files.find(path);
                // A missing file is reported as nullopt, which stays distinct from a file that
                // exists with no bytes.
                if (it == files.end()) return std::nullopt;
                return it->second;
            },
            [this](const std::string& dir) {
                std::vector<std::string> names;
                // The root lists one folder, marked by its trailing slash. Any other directory
                // lists what follows the prefix: "specdb/TEST/" turns "specdb/TEST/ENEMY_CARS.idi"
                // into "ENEMY_CARS.idi".
                if (dir == "specdb") names.push_back(folder + "/");
                else
                    for (const auto& [path, bytes] : files)
                        if (path.starts_with(dir)) names.push_back(path.substr(dir.size()));
                return names;
            },
            "american", db::ModBuilders{});
    }
};

// The Forelap edition's car labels (the database's car list reads nothing else).
MemoryDb forelap_db(const std::vector<std::pair<std::string, std::uint32_t>>& cars) {
    MemoryDb db;
    db.folder = "VX4_FORELAP1000";
    db.files["specdb/VX4_FORELAP1000/GENERIC_CAR.idi"] = test::label_list(cars, 30);
    return db;
}

// Only the parameter block p is randomised; the rest of the car stays as make_unique
// value-initialised it. One generator draw is spent per byte, so a change in the size of p shifts
// all later random values of a test.
std::unique_ptr<Car> random_params_car(std::mt19937& rng) {
    auto car = std::make_unique<Car>();
    auto* bytes = reinterpret_cast<unsigned char*>(&car->p);
    for (std::size_t k = 0; k < sizeof car->p; ++k) bytes[k] = static_cast<unsigned char>(rng());
    return car;
}
Image random_image(std::mt19937& rng) {
    Image image;
    for (auto& b : image) b = static_cast<std::uint8_t>(rng());
    return image;
}

// The tyre block by the byte rules of its 432-byte records, checked against the core record's
// own bytes.
void check_tire_block(const torv::sim::exact::Params& p, const Image& image, const Tables& tables,
                      const rules::TireExtra& x) {
    for (int t = 0; t < 6; ++t) {
        SCOPED_TRACE(t);
        const auto& core = p.tire[t];
        const rules::TireCopy& r = x.tire[t];
        EXPECT_EQ(r.grip.bits, word_at(&core, 0).bits);
        EXPECT_EQ(r.wear_rate.bits, word_at(&core, 4).bits);
        // The 16 words fill record bytes 8 to 71, since k = 15 reads at 8 + 60 = 68.
        for (int k = 0; k < 16; ++k) EXPECT_EQ(r.mu[k].bits, word_at(&core, 8 + 4 * k).bits) << k;
        // The copy has room for 24 entries but the record supplies 16, so the rest must be zero
        // and not the record bytes that follow.
        for (int k = 16; k < 24; ++k) EXPECT_EQ(r.mu[k].bits, 0u) << k;
        // Offset 52 is 8 + 4 * 11, so x68 repeats the word already copied to mu[11].
        EXPECT_EQ(r.x68.bits, word_at(&core, 52).bits); // bytes 52..55 again
        EXPECT_EQ(r.curve_a.n, core.curve_a.n);
        EXPECT_EQ(std::memcmp(&r.curve_a.x, &core.curve_a.x, sizeof core.curve_a.x), 0);
        EXPECT_EQ(std::memcmp(&r.curve_a.y, &core.curve_a.y, sizeof core.curve_a.y), 0);
        EXPECT_EQ(r.peak_slip.bits, core.peak_slip.bits);
        EXPECT_EQ(r.curve_b.n, core.curve_b.n);
        EXPECT_EQ(std::memcmp(&r.curve_b.y, &core.curve_b.y, sizeof core.curve_b.y), 0);
        EXPECT_EQ(r.curve_c.n, core.curve_c.n);
        EXPECT_EQ(std::memcmp(&r.curve_c.x, &core.curve_c.x, sizeof core.curve_c.x), 0);
        EXPECT_EQ(r.slip_drive.bits, core.slip_drive.bits);
        EXPECT_EQ(r.slip_brake.bits, core.slip_brake.bits);
        EXPECT_EQ(r.brake_peak.bits, core.brake_peak.bits);
        EXPECT_EQ(std::memcmp(&r.curve_d, &core.curve_d, sizeof core.curve_d), 0);
        EXPECT_EQ(r.load_curve.n, core.load_curve.n);
        EXPECT_EQ(std::memcmp(&r.load_curve.y, &core.load_curve.y, sizeof core.load_curve.y), 0);
        // Tyre blocks lie 440 bytes apart in the image, so t = 2 gives 920 + 880 + 436 = 2236. The
        // first two kind bytes are crossed: x1d9 takes the second and x1d8 the first.
        const std::size_t kinds = 920 + 440 * static_cast<std::size_t>(t) + 436;
        EXPECT_EQ(r.x1d9, image[kinds + 1]); // record byte 428
        EXPECT_EQ(r.x1d8, image[kinds]);     // 429
        EXPECT_EQ(r.x1da, image[kinds + 2]); // 430
    }
    // The source is one flat array with 16 entries per axle, the target has rows of 24. Axle 1
    // with k = 3 reads source entry 19. Without the k < 16 test, axle 0 would run on into the
    // entries of axle 1.
    for (int a = 0; a < 2; ++a)
        for (int k = 0; k < 24; ++k)
            EXPECT_EQ(x.tire_index[a][k], k < 16 ? p.tire_index[16 * a + k] : 0) << a << " " << k;
    for (int a = 0; a < 2; ++a) {
        EXPECT_EQ(x.width[a].bits, p.width[a].bits);
        EXPECT_EQ(x.axle_grip[a].bits, p.axle_grip[a].bits);
        EXPECT_EQ(x.camber_grip[a].n, p.camber_grip[a].n);
        EXPECT_EQ(std::memcmp(&x.camber_grip[a].x, &p.camber_grip[a].x, 16), 0);
        EXPECT_EQ(std::memcmp(&x.camber_grip[a].y, &p.camber_grip[a].y, 16), 0);
    }
    EXPECT_EQ(x.xfc8[0].bits, 0u);
    // The byte becomes a divisor below, so a zero byte is replaced by 50 before the division.
    const int v = tables.tire_bytes[0] == 0 ? 50 : tables.tire_bytes[0];
    F rate = from_int(v);
    // The product is formed first and then divided into the constant, through the same emulated
    // float helpers. The result is compared bit for bit, so regrouping the two steps could change
    // the last bit.
    rate = mul(rate, F{0x3E8E38E3u});
    rate = div(F{0x3FC90FD9u}, rate);
    EXPECT_EQ(x.xfc8[1].bits, rate.bits);
    // The values per wheel start at zero whatever the random input was. combine_mode gets its real
    // value later, from wheel_kinds.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(x.combine_mode[i], 0);
        EXPECT_EQ(x.steer_offset[i].bits, 0u);
        EXPECT_EQ(x.slip_curve_value[i].bits, 0u);
        EXPECT_EQ(x.slip_force_term[i].bits, 0u);
    }
    EXPECT_EQ(x.mean_slip.bits, 0u);
}

void check_drive_block(const torv::sim::exact::Params& p, const rules::DriveExtra& x) {
    const auto& e = x.e;
    EXPECT_EQ(e.torque.n, p.e.torque.n);
    // The torque curve widens from 16 points to 24, and the added points must be zero in both x
    // and y.
    for (int k = 0; k < 24; ++k) {
        EXPECT_EQ(e.torque.x[k].bits, k < 16 ? p.e.torque.x[k].bits : 0u) << k;
        EXPECT_EQ(e.torque.y[k].bits, k < 16 ? p.e.torque.y[k].bits : 0u) << k;
    }
    EXPECT_EQ(e.rev_limit, p.e.rev_limit);
    EXPECT_EQ(e.idle, p.e.idle);
    EXPECT_EQ(e.friction.bits, p.e.friction.bits);
    EXPECT_EQ(e.turbo_knee, p.e.turbo_knee);
    EXPECT_EQ(e.turbo_shape, p.e.turbo_shape);
    EXPECT_EQ(e.power_cap_on, p.e.power_cap_on);
    EXPECT_EQ(e.power_cap.bits, p.e.power_cap.bits);
    EXPECT_EQ(e.power_cap_soft.bits, p.e.power_cap_soft.bits);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(e.turbo_peak[k].bits, p.e.turbo_peak[k].bits);
        EXPECT_EQ(e.turbo_rate[k].bits, p.e.turbo_rate[k].bits);
        EXPECT_EQ(e.turbo_coef[k].bits, p.e.turbo_coef[k].bits);
    }
    EXPECT_EQ(e.boost_max.bits, p.e.boost_max.bits);
    const auto& d = x.d;
    EXPECT_EQ(d.layout, p.d.layout);
    EXPECT_EQ(d.unequal, p.d.unequal);
    EXPECT_EQ(d.gears, p.d.gears);
    EXPECT_EQ(d.driven_axle, p.d.driven_axle);
    EXPECT_EQ(d.awd_k.bits, p.d.awd_k.bits);
    EXPECT_EQ(d.awd_capacity.bits, p.d.awd_capacity.bits);
    EXPECT_EQ(d.engine_inertia.bits, p.d.engine_inertia.bits);
    EXPECT_EQ(d.diff_type, p.d.diff_type);
    // One value is not a plain copy: special 8 turns kind 0 into 4. With special 8 and kind 2 the
    // kind stays 2, and with any other special a kind of 0 stays 0.
    EXPECT_EQ(d.kind, p.special == 8 && p.d.kind == 0 ? 4 : p.d.kind);
    EXPECT_EQ(d.x247, 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(d.diff_initial[k].bits, p.d.diff_initial[k].bits);
        EXPECT_EQ(d.diff_accel[k].bits, p.d.diff_accel[k].bits);
        EXPECT_EQ(d.diff_decel[k].bits, p.d.diff_decel[k].bits);
        EXPECT_EQ(d.wheel_gain[k].bits, p.d.wheel_gain[k].bits);
        EXPECT_EQ(d.axle_inertia[k].bits, p.d.axle_inertia[k].bits);
        EXPECT_EQ(x.tire_radius[k].bits, p.tire_radius[k].bits);
        EXPECT_EQ(x.inv_tire_radius[k].bits, p.inv_tire_radius[k].bits);
        EXPECT_EQ(x.width[k].bits, p.width[k].bits);
    }
    EXPECT_EQ(d.launch_rpm, p.d.launch_rpm);
    EXPECT_EQ(d.up_rpm, p.d.up_rpm);
    // Down-shift speeds widen from 6 entries to 8, and the ratios and gear speeds below from 8 to
    // 10. The conditions also keep the test from reading past the shorter source arrays.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(d.down_rpm[k], k < 6 ? p.d.down_rpm[k] : 0) << k;
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(d.ratio[k].bits, k < 8 ? p.d.ratio[k].bits : 0u) << k;
        EXPECT_EQ(d.gear_speed[k].bits, k < 8 ? p.d.gear_speed[k].bits : 0u) << k;
    }
    EXPECT_EQ(d.shift_clutch_torque.bits, p.d.shift_clutch_torque.bits);
    EXPECT_EQ(d.inv_axle_inertia.bits, p.d.inv_axle_inertia.bits);
    EXPECT_EQ(d.inv_engine_inertia.bits, p.d.inv_engine_inertia.bits);
    // The first down-shift speed is held twice, here and in d.down_rpm[0], and both copies must
    // agree after the build.
    EXPECT_EQ(x.first_down_rpm, p.d.down_rpm[0]);
    // From here on the expected values are fixed starting values that do not depend on the random
    // parameters or the image.
    EXPECT_EQ(x.ratio_factor.bits, 0x3F800000u);
    EXPECT_EQ(x.shift_scale, 128);
    EXPECT_EQ(x.hybrid_car, nullptr);
    EXPECT_EQ(x.hybrid.motor_store.bits, 0u);
    EXPECT_EQ(x.top_speed.bits, 0u);
    EXPECT_EQ(x.last_word.bits, 0u);
}

TEST(ForelapCarPart, PiecesFollowTheirByteRulesOnRandomImagesAndParameters) {
    std::mt19937 rng(103);
    // Left as constructed, these tables do not count as located, which makes car_part fall back to
    // the default wheel layout.
    Tables unlocated;
    for (int n = 0; n < 60; ++n) {
        SCOPED_TRACE(n);
        const auto car = random_params_car(rng);
        // Random bytes would seldom give special 8 together with kind 0. Forcing them every third
        // and every fourth round makes both hold at n = 0, 12, 24, 36 and 48, so the rule that
        // yields kind 4 is exercised five times.
        car->p.special = n % 3 == 0 ? 8 : car->p.special;
        car->p.d.kind = n % 4 == 0 ? 0 : car->p.d.kind;
        Image image = random_image(rng);
        // Byte 48 selects the wheel layout row. Even rounds keep it within 0 to 7 so that rows are
        // really used, while odd rounds take any byte and mostly land outside.
        image[48] = static_cast<std::uint8_t>(n % 2 == 0 ? rng() % 8 : rng());
        // Every fifth round, from n = 4 on, runs without located tables. Those rounds expect the
        // default layout even when byte 48 is a valid row.
        const Tables& tables = n % 5 == 4 ? unlocated : located_tables();
        const CarPart part = car_part(*car, image, tables);
        check_tire_block(car->p, image, tables, part.tire);
        check_drive_block(car->p, part.drive);
        EXPECT_EQ(part.chassis.mass_with_fuel.bits, car->p.mass.bits);
        EXPECT_EQ(part.chassis.yaw_lag.bits, 0u);
        EXPECT_EQ(part.xe_pair[0].bits, car->p.xe54.bits);
        EXPECT_EQ(part.xe_pair[1].bits, car->p.xe58.bits);
        EXPECT_EQ(part.sidewall[0].bits, get32(image, 652));
        EXPECT_EQ(part.sidewall[1].bits, get32(image, 656));
        EXPECT_EQ(part.front_share.bits, get32(image, 36));
        EXPECT_EQ(part.body_kind, image[51]);
        EXPECT_EQ(part.gear_class, image[523]);
        EXPECT_EQ(part.part_kind, image[3716]);
        EXPECT_EQ(part.part_low.bits, get32(image, 3720));
        EXPECT_EQ(part.part_high.bits, get32(image, 3724));
        EXPECT_EQ(part.part_rate.bits, get32(image, 3728));
        EXPECT_EQ(part.part_down_coef.bits, get32(image, 3732));
        EXPECT_EQ(part.mileage_countdown, 30);
        EXPECT_EQ(part.mileage, 0);
        EXPECT_EQ(part.fuel_total.bits, 0u);
        EXPECT_EQ(part.side_force.bits, 0u);
        for (const F v : part.steer_offset_rate) EXPECT_EQ(v.bits, 0u);
        // A row is used only if both conditions hold: byte 48 = 7 with located tables takes row 7,
        // byte 48 = 8 takes the default. The test also guards the index into wheel_layouts below.
        const bool table_row = image[48] <= 7 && tables.located == 1;
        const rules::WheelLayout want =
            table_row ? rules::wheel_layout(tables.wheel_layouts[image[48]].data()) : rules::default_wheel_layout();
        EXPECT_EQ(part.layout, want);
    }
}

TEST(ForelapCarPart, AllOnesImageGivesTheDefaultLayoutAndBodyKind255) {
    const auto car = std::make_unique<Car>();
    Image image;
    // Byte 48 becomes 255, beyond the last row 7, so the default layout is expected although the
    // tables are located. Byte 51 is passed on as body_kind without a limit.
    image.fill(0xFF);
    const CarPart part = car_part(*car, image, located_tables());
    EXPECT_EQ(part.layout, rules::default_wheel_layout());
    EXPECT_EQ(part.body_kind, 255);
    // The default layout as a list.
    const auto& l = part.layout;
    // The random test compares against default_wheel_layout() itself and would not notice a change
    // in that function. These literal values pin what the default contains.
    EXPECT_EQ(l.kind(), 0);
    EXPECT_EQ(l.wheels(), 4);
    EXPECT_EQ(l.axles(), 2);
    for (int w = 0; w < 4; ++w) {
        // Wheels 0 and 1 share axle 0, wheels 2 and 3 share axle 1, and the side alternates. Wheel
        // 3 is thus axle 1, side 1, and its partner is wheel 2.
        EXPECT_EQ(l.wheel_axle(w), w / 2);
        EXPECT_EQ(l.wheel_side(w), w % 2);
        constexpr int kPartner[4] = {1, 0, 3, 2};
        EXPECT_EQ(l.wheel_partner(w), kPartner[w]);
        EXPECT_EQ(l.wheel_end_mark(w), 0);
    }
}

TEST(ForelapCarPart, TyreRateOfAZeroByteIsFiftyKmh) {
    const auto car = std::make_unique<Car>();
    // A copy, because located_tables() hands out one shared object that other tests read.
    Tables tables = located_tables();
    tables.tire_bytes[0] = 0;
    const auto x = tire_extra(car->p, TireKinds{}, tables);
    EXPECT_EQ(x.xfc8[1].bits, div(F{0x3FC90FD9u}, mul(from_int(50), F{0x3E8E38E3u})).bits);
    // A nonzero byte is used as it is, which shows that 50 stands in for zero alone and is not a
    // lower limit or a constant.
    tables.tire_bytes[0] = 80;
    EXPECT_EQ(tire_extra(car->p, TireKinds{}, tables).xfc8[1].bits,
              div(F{0x3FC90FD9u}, mul(from_int(80), F{0x3E8E38E3u})).bits);
}

TEST(ForelapCarPart, WheelKindsTakeEachWheelsRecordKindForItsSurface) {
    std::mt19937 rng(9);
    for (int n = 0; n < 50; ++n) {
        const auto car = random_params_car(rng);
        Image image = random_image(rng);
        CarPart part = car_part(*car, image, located_tables());
        // The surfaces are set after car_part has run, so wheel_kinds must read them at the time
        // of its call. Random bytes go far beyond the table width and so exercise the wrapping.
        for (auto& w : car->w) w.surface = static_cast<std::uint8_t>(rng());
        wheel_kinds(*car, part);
        for (int i = 0; i < 4; ++i) {
            // tire[tire_index[end][surface mod 24] mod 6], the front row for an uncounted wheel.
            const int end = i < std::min<int>(part.layout.wheels(), 4) ? part.layout.wheel_axle(i) & 1 : 0;
            // Surface 200 wraps to column 200 - 192 = 8, and an index byte of 200 there wraps to
            // record 200 - 198 = 2. Columns 16 to 23 hold zeros, so surface 20 leads to record 0.
            const int kind = part.tire.tire_index[end][car->w[i].surface % 24] % 6;
            EXPECT_EQ(part.tire.combine_mode[i], part.tire.tire[kind].x1da) << n << " " << i;
        }
    }
}

struct Built {
    CarPart part;
    std::unique_ptr<Car> car;
    Image image;
};

Built build(db::SpecDb& db, const Spec& spec, std::int64_t car_id, bool a, bool b, const Tables& tables,
            std::uint8_t pattern = 0) {
    Built out;
    out.car = std::make_unique<Car>();
    // The fill stops before the member later, which keeps its constructed value. A nonzero pattern
    // lets a test tell bytes that build_car left alone from bytes it set to zero.
    if (pattern) std::memset(static_cast<void*>(out.car.get()), pattern, offsetof(Car, later));
    Equipment e;
    // The car id travels in the equipment. build_car has to look up the car's label from it
    // through the database, whereas by_hand is given the label directly.
    e.set_part(place::car, car_id);
    out.part = build_car(db, spec, e, 2, a, b, tables, 0x1000010u, *out.car, &out.image, ConvertIn{});
    return out;
}

// The image the steps give by hand: core spec, the switch bytes, the conversion.
Image by_hand(const Spec& spec, const std::string& label, const Tables& tables, bool a, bool b) {
    CoreSpec core{};
    core_spec(spec, label, 2, tables.convert, core);
    // With a off, byte 265 is cleared, but keep_flag saves its top two bits: 0xD7 becomes 0xC0
    // with the flag and 0 without. The switches must act before convert, which reads the core
    // record.
    if (!a) core[265] = tables.keep_flag ? core[265] & 0xC0 : 0;
    // The second switch clears its byte whole; keep_flag has no say here.
    if (!b) core[272] = 0;
    Image image{};
    // These arguments repeat the ones build passes to build_car. Changing them in one place only
    // would compare images made from different inputs.
    convert(core, tables.convert, ConvertIn{}, 0x1000010u, image);
    return image;
}

TEST(ForelapBuildCar, WritesOnlyTheParameterBlockAndRepeats) {
    MemoryDb files = forelap_db({{"sl500_02", 5}});
    db::SpecDb db = files.open();
    const Spec spec = test::turbo_car();
    const Built one = build(db, spec, 5, true, true, located_tables(), 0xA5);
    // Progress: the conversion gave a car.
    ASSERT_NE(one.car->p.mass.bits, 0u);
    ASSERT_GT(one.car->p.d.gears, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(one.car.get());
    // The pattern must survive from dt up to later: build_car sets parameters and leaves the
    // running state to the pose and start functions.
    for (std::size_t k = offsetof(Car, dt); k < offsetof(Car, later); ++k) ASSERT_EQ(bytes[k], 0xA5) << k;
    // The parameter block is the loaded record's.
    auto loaded = std::make_unique<Car>();
    // Loading the packed record into a fresh car gives the reference for p and aids, so build_car
    // must agree with the ordinary load path.
    torv::sim::exact::load_image(*loaded, car_record(one.image, 0x1000010u));
    EXPECT_EQ(std::memcmp(&one.car->p, &loaded->p, sizeof loaded->p), 0);
    EXPECT_EQ(std::memcmp(&one.car->aids, &loaded->aids, sizeof loaded->aids), 0);
    // Twice the same; a null image is fine.
    const Built two = build(db, spec, 5, true, true, located_tables(), 0xA5);
    // Comparing whole bytes works because both cars began with the same fill, so even padding and
    // untouched members are equal.
    EXPECT_EQ(std::memcmp(one.car.get(), two.car.get(), offsetof(Car, later)), 0);
    EXPECT_EQ(one.image, two.image);
    auto car = std::make_unique<Car>();
    Equipment e;
    e.set_part(place::car, 5);
    // This car was not filled with 0xA5 beforehand, so equal blocks also show that the result does
    // not depend on what p held before the call.
    const CarPart part = build_car(db, spec, e, 2, true, true, located_tables(), 0x1000010u, *car, nullptr, ConvertIn{});
    EXPECT_EQ(std::memcmp(&car->p, &one.car->p, sizeof car->p), 0);
    EXPECT_EQ(part.layout, one.part.layout);
    // The image is the one the steps give, with the car's label.
    EXPECT_EQ(one.image, by_hand(spec, "sl500_02", located_tables(), true, true));
}

TEST(ForelapBuildCar, AnUnknownCarIdGivesTheEmptyLabel) {
    MemoryDb files = forelap_db({{"sl500_02", 5}});
    db::SpecDb db = files.open();
    const Spec spec = test::turbo_car();
    const Built known = build(db, spec, 5, true, true, located_tables());
    const Built unknown = build(db, spec, 6, true, true, located_tables());
    // Id 6 is not in the list. The build still completes, and its image equals the one made by
    // hand with an empty label.
    EXPECT_EQ(unknown.image, by_hand(spec, "", located_tables(), true, true));
    // The label rule shows: the known car's image differs.
    EXPECT_NE(known.image, unknown.image);
}

TEST(ForelapBuildCar, SwitchesClearTheirCoreBytes) {
    MemoryDb files = forelap_db({{"car_a", 5}});
    db::SpecDb db = files.open();
    for (const Spec& spec : {test::turbo_car(), test::awd_car(), test::hybrid_car()}) {
        CoreSpec core{};
        core_spec(spec, "car_a", 2, located_tables().convert, core);
        // keep_flag only matters when a is false, but all eight combinations of the three values
        // run for each spec. This also shows that the flag has no effect while the switch is on.
        for (const std::uint8_t keep : {0, 1}) {
            Tables tables = located_tables();
            tables.keep_flag = keep;
            for (const bool a : {false, true})
                for (const bool b : {false, true}) {
                    const Built built = build(db, spec, 5, a, b, tables);
                    // The cast to int prints the flag as a digit; a uint8_t would be streamed as a
                    // character.
                    EXPECT_EQ(built.image, by_hand(spec, "car_a", tables, a, b)) << int(keep) << a << b;
                }
        }
    }
}

TEST(ForelapBuildCar, ThePackedRecordHoldsTheImageAndZerosByAnOutsideReader) {
    // The layout is read back by a separate Python process, so the check shares no code with the
    // packer. Where python3 cannot run, the test is skipped and not failed.
    if (std::system("python3 -c 'pass'") != 0) GTEST_SKIP() << "python3 missing";
    MemoryDb files = forelap_db({{"car_a", 5}});
    db::SpecDb db = files.open();
    const Built built = build(db, test::awd_car(), 5, true, true, located_tables());
    const auto record = car_record(built.image, 0x1000010u);
    const auto packed = engine_image(built.image, 0x1000010u);
    ASSERT_EQ(record.size(), 5852u);
    test::TempDir dir;
    const auto write = [&](const char* name, const std::uint8_t* data, std::size_t n) {
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before Python opens it.
        std::ofstream(dir.path() / name, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    };
    write("record.bin", record.data(), record.size());
    write("packed.bin", packed.data(), packed.size());
    // The record is 16 zero bytes, the 3760 packed bytes, then zeros from 16 + 3760 = 3776 to the
    // end at 5852, a tail of 2076 bytes. any(p) rejects a packed image of nothing but zeros, which
    // would otherwise meet the other conditions.
    const std::string cmd = "python3 -c \"import sys; r=open(sys.argv[1],'rb').read(); p=open(sys.argv[2],'rb').read(); "
                            "sys.exit(0 if len(r)==5852 and len(p)==3760 and r[16:3776]==p and not any(r[:16]) and "
                            "not any(r[3776:]) and any(p) else 1)\" " +
                            (dir.path() / "record.bin").string() + " " + (dir.path() / "packed.bin").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// The members of a car part that the digest covers, without padding bytes.
void part_bytes(const CarPart& part, std::vector<std::uint8_t>& out) {
    // Members are appended one by one as words, because padding may differ between runs. The order
    // of the calls below is part of the pinned digest, so moving or adding one changes it.
    const auto f = [&](F v) {
        torv::put_u32(out, v.bits);
    };
    const auto table = [&](const auto& t) {
        // The count is cut to 16 bits before it is widened, so sign bits cannot leak into the
        // upper half: -1 would be written as 0x0000FFFF.
        f(F{static_cast<std::uint32_t>(static_cast<std::uint16_t>(t.n))});
        for (const F v : t.x) f(v);
        for (const F v : t.y) f(v);
    };
    for (const rules::TireCopy& r : part.tire.tire) {
        f(r.grip);
        f(r.wear_rate);
        for (const F v : r.mu) f(v);
        f(r.x68);
        table(r.curve_a);
        f(r.peak_slip);
        table(r.curve_b);
        table(r.curve_c);
        f(r.slip_drive);
        f(r.slip_brake);
        f(r.brake_peak);
        for (const F v : r.curve_d) f(v);
        table(r.load_curve);
        out.insert(out.end(), {r.x1d9, r.x1d8, r.x1da});
    }
    for (const auto& m : part.tire.tire_index) out.insert(out.end(), m.begin(), m.end());
    for (const F v : part.tire.width) f(v);
    for (const auto& t : part.tire.camber_grip) table(t);
    for (const F v : part.tire.axle_grip) f(v);
    for (const F v : part.tire.xfc8) f(v);
    for (const F v : part.tire.steer_offset) f(v);
    for (const F v : part.tire.slip_force_term) f(v);
    for (const F v : part.sidewall) f(v);
    out.insert(out.end(), {part.part_kind, part.gear_class, part.body_kind, part.mileage_countdown});
    for (const F v : {part.part_low, part.part_high, part.part_rate, part.part_down_coef, part.hybrid.motor_store,
                      part.hybrid.charge(), part.front_share, part.xe_pair[0], part.xe_pair[1],
                      part.chassis.mass_with_fuel, part.drive.ratio_factor})
        f(v);
    out.insert(out.end(), part.layout.bytes.begin(), part.layout.bytes.end());
    const auto& e = part.drive.e;
    table(e.torque);
    // Two 16-bit speeds share one word, rev_limit in the low half and idle in the high half. For
    // 8000 and 900 the word is 0x03841F40.
    f(F{std::uint32_t{e.rev_limit} | std::uint32_t{e.idle} << 16});
    for (const F v : {e.friction, e.power_cap, e.power_cap_soft, e.turbo_peak[0], e.turbo_peak[1], e.boost_max}) f(v);
    const auto& d = part.drive.d;
    out.insert(out.end(), {d.layout, d.unequal, d.gears, d.driven_axle, d.kind, d.diff_type[0], d.diff_type[1]});
    for (const F v : d.ratio) f(v);
    for (const F v : d.gear_speed) f(v);
    for (const F v : {d.awd_k, d.awd_capacity, d.engine_inertia, d.shift_clutch_torque, d.inv_engine_inertia}) f(v);
}

TEST(ForelapBuildCar, FixtureCarsBuiltAndPosedArePinned) {
    MemoryDb files = forelap_db({{"car_a", 5}});
    db::SpecDb db = files.open();
    std::vector<std::uint8_t> states;
    const auto add_car = [&](const Car& car) {
        // The buffer starts as zeros, so any byte that store_image does not write still has a
        // fixed value in the digest.
        std::vector<std::uint8_t> image(torv::sim::exact::kImageSize, 0);
        torv::sim::exact::store_image(car, image);
        states.insert(states.end(), image.begin(), image.end());
        // later.ratio is added by itself after the stored image, so a change in it alters the
        // digest too.
        torv::put_u32(states, car.later.ratio.bits);
    };
    int rolling = 0;
    for (const Spec& spec : {test::turbo_car(), test::awd_car(), test::hybrid_car(), test::shifter_car()}) {
        Built built = build(db, spec, 5, true, true, located_tables());
        Car& car = *built.car;
        // The calls run in this order on one car and one part, and the digest pins their combined
        // result. The state is recorded once standing and once more after moving_start.
        pose_wheels(car, built.part, located_tables());
        standing_start(car, built.part);
        hybrid_start(car, built.part);
        add_car(car);
        const F v = mul(from_int(100), F{0x3E8E38E3u});
        car.fwd = {F{0x3F800000u}, F{}, F{}};
        moving_start(car, built.part, v);
        // Progress: the car rolls with its engine turning.
        rolling += car.speed.bits == v.bits && car.omega.bits != 0 && car.gear > 0;
        add_car(car);
        part_bytes(built.part, states);
    }
    EXPECT_EQ(rolling, 4);
    // The digest covers, for each car in turn, the standing state, the moving state and then the
    // part. A single changed bit in any of them, or another order of the specs, gives a different
    // value.
    EXPECT_EQ(torv::sha256_hex(states), "109a6d329d8964018f0f761a4c236aa5ecc219e498271ba86d48d2c20b977c2c");
}

// Grip tyres: a database of the opponent cars and their default parts.
struct GripDb {
    // The defaults describe a complete database in which the fitting succeeds. A test removes one
    // table, shortens one row or renames the car to see that single condition fail.
    std::size_t enemy_row = 24;
    std::size_t parts_row = 208;
    bool labels = true, enemies = true, parts = true;
    std::string name = "grip_car";

    MemoryDb files() const {
        MemoryDb db;
        db.folder = "TEST";
        const std::string f = "specdb/TEST/";
        if (labels) db.files[f + "ENEMY_CARS.idi"] = test::label_list({{name, 3}, {"other", 4}});
        // Car 3 stores 40 at byte 8, the key of its parts row, while car 4 gets no such value and
        // so leads to no parts. The link takes bytes 8 to 11, hence it is written only into rows
        // longer than 11 bytes.
        if (enemies)
            db.files[f + "ENEMY_CARS.dbt"] =
                test::plain_table(static_cast<std::uint32_t>(enemy_row),
                                  {{3, test::db_row(enemy_row, enemy_row > 11 ? std::initializer_list<std::pair<std::size_t, std::uint32_t>>{{8, 40}} : std::initializer_list<std::pair<std::size_t, std::uint32_t>>{})},
                                   {4, test::db_row(enemy_row, {})}});
        if (parts) {
            test::DbBytes row = test::db_row(parts_row, {});
            // The two tyre words take bytes 192 to 199 and 200 to 207, so a row needs 208 bytes to
            // hold them. Distinct bytes, 0x11 to 0x18 and 0x21 to 0x28, expose swapped tyres or a
            // wrong byte order.
            if (parts_row >= 208) {
                for (std::size_t k = 0; k < 8; ++k) {
                    row[192 + k] = static_cast<std::uint8_t>(0x11 + k);
                    row[200 + k] = static_cast<std::uint8_t>(0x21 + k);
                }
            }
            db.files[f + "DEFAULT_PARTS.dbt"] = test::plain_table(static_cast<std::uint32_t>(parts_row), {{40, row}});
        }
        return db;
    }
};

// The edition's two name pointers lead to 0x573A80 (high) and 0x573A68 (low); the program
// holds the names there.
Program grip_program(const std::string& high, const std::string& low, bool located = true) {
    auto bytes = test::forelap_table_bytes();
    // Writes the text and a closing zero, so a name of n characters takes n + 1 bytes. Bytes
    // already present at those addresses are replaced.
    const auto put = [&](std::uint32_t at, const std::string& text) {
        for (std::uint32_t k = 0; k < text.size(); ++k) bytes[at + k] = static_cast<std::uint8_t>(text[k]);
        bytes[at + static_cast<std::uint32_t>(text.size())] = 0;
    };
    // The low name lies 24 bytes below the high one, which leaves room for 23 characters and the
    // zero. A longer low name would be partly overwritten by the next call, so long names belong
    // in the high place.
    put(0x573A68, low);
    put(0x573A80, high);
    // The name bytes are still put into memory in this branch. What differs is that the program's
    // routines are not found, so the fitting has no way to reach the names.
    if (!located) {
        test::ForelapRoutineImage r = test::forelap_routine_image(test::kForelapPlaces);
        r.put_bytes(bytes);
        auto image = std::make_shared<torv::CoreImage>();
        image->entry = image->load = test::kForelapBase;
        image->memory = r.image;
        image->size = static_cast<std::uint32_t>(r.image.size());
        return Program::from_core(image, true); // the shipped routines: not found
    }
    return test::forelap_program(bytes);
}

std::int64_t word64(std::uint8_t first) {
    std::int64_t v = 0;
    // Assembles eight consecutive byte values with the lowest first: word64(0x11) is
    // 0x1817161514131211, matching the bytes that GripDb puts in the parts row.
    for (int k = 0; k < 8; ++k) v |= std::int64_t{static_cast<std::uint8_t>(first + k)} << (8 * k);
    return v;
}

TEST(ForelapGripTires, AGoodRowFitsBothTyresByLevel) {
    const GripDb spec;
    MemoryDb files = spec.files();
    db::SpecDb db = files.open();
    for (const char* level : {"high", "low"}) {
        // The car with parts is placed at the level under test and "other" at the opposite one, so
        // reading the wrong name pointer makes the fitting fail.
        const Program program = std::string(level) == "high" ? grip_program("grip_car", "other") : grip_program("other", "grip_car");
        Equipment e;
        ASSERT_TRUE(fit_grip_tires(db, program, level, e)) << level;
        EXPECT_EQ(e.part(place::grip_front_tire), word64(0x11));
        EXPECT_EQ(e.part(place::grip_rear_tire), word64(0x21));
        // The other level names the car without a parts row.
        Equipment f;
        const Equipment before = f;
        EXPECT_FALSE(fit_grip_tires(db, program, std::string(level) == "high" ? "low" : "high", f));
        // A refused fitting must leave the equipment byte for byte as it was, not merely report
        // false.
        EXPECT_EQ(f.bytes, before.bytes);
    }
}

TEST(ForelapGripTires, EveryMissingPieceReturnsFalseAndChangesNothing) {
    struct Case {
        const char* what;
        GripDb db;
        std::string level = "high";
        bool located = true;
    };
    std::vector<Case> cases;
    // Level names are matched exactly, including case, so "High" is refused just like an unknown
    // word or an empty string.
    cases.push_back({"High", {}, "High"});
    cases.push_back({"medium", {}, "medium"});
    cases.push_back({"empty level", {}, ""});
    cases.push_back({"unlocated", {}, "high", false});
    // d returns to the defaults before each later case, so every database has exactly one defect
    // and a failure points to one cause.
    GripDb d;
    d.labels = false;
    cases.push_back({"no labels", d});
    d = {};
    d.enemies = false;
    cases.push_back({"no enemy table", d});
    d = {};
    d.parts = false;
    cases.push_back({"no parts table", d});
    d = {};
    // A row of 15 bytes still contains the link at bytes 8 to 11, so it is the row length itself
    // that causes the refusal.
    d.enemy_row = 15;
    cases.push_back({"enemy row 15", d});
    d = {};
    d.parts_row = 207;
    cases.push_back({"parts row 207", d});
    d = {};
    d.name = "not_this_car";
    cases.push_back({"unknown name", d});
    for (const Case& c : cases) {
        MemoryDb files = c.db.files();
        db::SpecDb db = files.open();
        const Program program = grip_program("grip_car", "other", c.located);
        Equipment e;
        // The front tyre starts with a value of its own, so a routine that clears or half writes
        // the equipment before giving up would be noticed.
        e.set_part(place::grip_front_tire, 77);
        const Equipment before = e;
        EXPECT_FALSE(fit_grip_tires(db, program, c.level, e)) << c.what;
        EXPECT_EQ(e.bytes, before.bytes) << c.what;
    }
    // Rows just long enough pass.
    d = {};
    // Together with the 15-byte case this fixes the limit at 16 bytes. The default parts row of
    // 208 bytes is likewise the shortest accepted, as 207 fails above.
    d.enemy_row = 16;
    MemoryDb files = d.files();
    db::SpecDb db = files.open();
    Equipment e;
    EXPECT_TRUE(fit_grip_tires(db, grip_program("grip_car", "other"), "high", e));
}

TEST(ForelapGripTires, ANameOf64BytesWithoutAZeroIsCutAt64) {
    const std::string name(64, 'g');
    GripDb spec;
    spec.name = name;
    MemoryDb files = spec.files();
    db::SpecDb db = files.open();
    // 70 bytes of the letter in the program: only the first 64 are the name.
    Equipment e;
    // The program holds 70 letters and the label 64, so they match only if reading stops after 64
    // bytes even though no zero has been met.
    EXPECT_TRUE(fit_grip_tires(db, grip_program(name + "gggggg", "other"), "high", e));
    spec.name = name + "g";
    MemoryDb longer = spec.files();
    db::SpecDb db2 = longer.open();
    Equipment f;
    // With a label of 65 letters the name cut to 64 no longer matches. Both results together fix
    // the limit: a cut at 65 would fail the first check and pass this one.
    EXPECT_FALSE(fit_grip_tires(db2, grip_program(name + "gggggg", "other"), "high", f));
}

} // namespace
} // namespace kelv::sim::forelap
