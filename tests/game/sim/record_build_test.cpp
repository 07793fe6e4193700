// The parameter load and the record build: the load's own steps on hand-made blocks, the
// whole build on the conversion's synthetic cars, and the tyre change.

#include "game/sim/record_build.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "game/sim/layout.h"
#include "game/program/program.h"
#include "game/sim/rules/drive_start.h"
#include "game/sim/rules/start.h"
#include "game/sim/rules/tables.h"
#include "game/sim/snapshot.h"
#include "tests/support/byte_pattern.h"
#include "tests/support/temp_dir.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <random>
#include <map>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::sim {
namespace {

using torv::ee::F;
namespace P = param;

// Carries the float over by its bits, so no rounding or conversion comes between a literal and the
// F under test.
F fl(float v) { return F{std::bit_cast<std::uint32_t>(v)}; }

// The program is built on the first call and shared by the tests in this file; the static keeps
// the returned reference valid until the process ends.
const Program& program() {
    static const Program p = test::spec_program(test::convert_program_bytes());
    return p;
}

// Each call starts from a new value-initialised record, so nothing of an earlier load can show
// through.
std::unique_ptr<Record> loaded(const ParamBlock& block) {
    auto r = std::make_unique<Record>();
    load_params(block, program(), *r);
    return r;
}

// The count is written apart from the points, so a test can claim more or fewer than it stores,
// such as 300 with 24 points. No more than 24 points fit: x starts at 320 and y at 416, so a 25th
// x would land on the first y.
void put_torque(ParamBlock& b, std::int16_t count, const std::vector<std::pair<float, float>>& points) {
    b.set<std::int16_t>(P::e_torque.descriptor, count);
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        b.set_f(P::e_torque.x + 4 * i, fl(points[i].first));
        b.set_f(P::e_torque.y + 4 * i, fl(points[i].second));
    }
}

// The 64-bit FNV-1a hash. It depends on the order of the bytes as well as on their values, which
// makes it fit to pin a whole image with one number.
std::uint64_t fnv(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

TEST(LoadParams, ZeroBlockLoadsZerosAndTheTwoInverses) {
    const auto r = loaded(ParamBlock{});
    const auto& p = r->car.p;
    // One divided by zero gives the largest bit pattern in this arithmetic, not an infinity. The
    // sprung mass takes another path and gives 0.
    EXPECT_EQ(p.inv_mass.bits, 0x7FFFFFFFu);
    EXPECT_EQ(p.inv_sprung_mass.bits, 0u);
    int nonzero = 0;
    std::string first;
    torv::sim::exact::fields(r->car, [&](const char* name, int, std::uint32_t at, const auto& m) {
        // Members past the parameter section are not looked at, and inv_mass is left out because
        // its nonzero value was checked above.
        if (at >= kParamSectionEnd || std::string(name) == "p.inv_mass") return;
        std::remove_cvref_t<decltype(m)> zero{};
        // The increment runs only for a nonzero member, and the comparison with 0 then keeps the
        // name of the first one for the failure message.
        if (std::memcmp(&m, &zero, sizeof m) != 0 && nonzero++ == 0) first = name;
    });
    EXPECT_EQ(nonzero, 0) << first;
}

TEST(LoadParams, MapsExactly223FieldsInSlotOrder) {
    ParamBlock block;
    const auto bytes = test::random_bytes(P::kSize, 7);
    std::copy(bytes.begin(), bytes.end(), block.bytes.begin());
    const auto r = loaded(block);
    int mapped = 0;
    int ordered = 0;
    std::uint32_t last_slot = 0;
    torv::sim::exact::fields(r->car, [&](const char*, int, std::uint32_t at, const auto& m) {
        const layout::Place pl = layout::place(at);
        if (pl.kind != layout::Kind::params) return;
        ++mapped;
        ordered += mapped == 1 || at != last_slot;
        last_slot = at;
        (void)m;
    });
    // The same 223 elements that the layout test counts in the parameter block.
    EXPECT_EQ(mapped, 223);
    EXPECT_EQ(ordered, 223);
    // A mapped element outside the load's later steps holds its block bytes.
    EXPECT_EQ(r->car.p.mass, block.f(P::mass.offset));
    EXPECT_EQ(r->car.p.e.rev_limit, block.get<std::uint16_t>(P::e_rev_limit.offset));
}

// The exact car's driveline holds the block bytes the layout map places under each of its
// members (the gear count limited), and the record's copy also holds the slots the car lacks.
TEST(LoadParams, DrivelineHoldsItsBlockBytesInBothRecords) {
    for (unsigned seed : {3u, 11u, 29u}) {
        ParamBlock block;
        const auto bytes = test::random_bytes(P::kSize, seed);
        std::copy(bytes.begin(), bytes.end(), block.bytes.begin());
        const auto r = loaded(block);
        int members = 0;
        torv::sim::exact::fields(r->car, [&](const char* name, int index, std::uint32_t at, const auto& m) {
            if (!std::string_view(name).starts_with("p.d.")) return;
            ++members;
            const layout::Place pl = layout::place(at);
            ASSERT_EQ(pl.kind, layout::Kind::params) << name;
            // Copying m gives want the member's own type, so the memcpy below takes the right
            // number of bytes for each member.
            auto want = m;
            std::memcpy(&want, block.bytes.data() + pl.offset, sizeof want);
            // The car's gear count stops at 7: a block byte of 200 loads as 7, and a byte of 5
            // stays 5.
            if (std::string_view(name) == "p.d.gears") want = std::min<std::uint8_t>(block.bytes[566], 7);
            EXPECT_EQ(std::memcmp(&m, &want, sizeof m), 0) << name << "[" << index << "] seed " << seed;
        });
        EXPECT_EQ(members, 47);
        const auto& d = r->extra.drive.d;
        // The record's copy keeps the raw byte, which with random data can be far above 7.
        EXPECT_EQ(d.gears, block.bytes[566]);
        EXPECT_EQ(d.x247, block.bytes[583]);
        for (std::uint32_t k = 6; k < 8; ++k) EXPECT_EQ(d.down_rpm[k], block.get<std::uint16_t>(612 + 2 * k)) << k;
        // Ratios 8 and 9 come from block bytes 660 and 664, and the speeds beside them from 700
        // and 704.
        for (std::uint32_t k = 8; k < 10; ++k) {
            EXPECT_EQ(d.ratio[k], block.f(628 + 4 * k)) << k;
            EXPECT_EQ(d.gear_speed[k], block.f(668 + 4 * k)) << k;
        }
    }
}

// The count is separate from the points, as the load has to go by the count: the case with count 1
// stores sixteen points and keeps one.
struct TorqueCase {
    const char* name;
    std::int16_t count;
    std::vector<std::pair<float, float>> points;
    std::vector<int> kept; // indices of the block's points that the exact car keeps
};

// On this curve each inner point costs the same to drop. The line between its neighbours passes i
// * i + 1, which is 1 above the point, and the neighbours are 2000 apart, so the cost is 2000.
std::vector<std::pair<float, float>> squares(int n) {
    std::vector<std::pair<float, float>> v;
    for (int i = 0; i < n; ++i) v.emplace_back(1000.0f * static_cast<float>(i), static_cast<float>(i * i));
    return v;
}
// The result stays in rising order, the order in which the reduced curve must hold its points.
std::vector<int> all_but(int n, std::vector<int> gone) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        if (std::find(gone.begin(), gone.end(), i) == gone.end()) v.push_back(i);
    return v;
}

std::vector<TorqueCase> torque_cases() {
    auto on_line = squares(17);
    on_line[9].second = 82.0f; // halfway between its neighbours: cost 0
    auto backwards = squares(17);
    backwards[5].second = 40.0f; // on the line of 4 and 6
    // Point 11 now lies between x 10000 and x 9000, a width of -1000. With no rising span the
    // height is taken from the left neighbour, 100 against its own 121, so the cost is -1000 * 21
    // = -21000 and lies below all the others.
    backwards[12].first = 9000.0f; // x falls around point 11
    // With 17 points one has to go. The end points are never candidates, and of equal costs the
    // first found stays the best, which is why point 1 goes from the plain curve.
    std::vector<TorqueCase> v{
        {"count 0", 0, squares(16), {}},
        {"negative count", -3, squares(16), {}},
        {"one point", 1, squares(16), {0}},
        {"sixteen points", 16, squares(16), all_but(16, {})},
        {"equal costs drop the earliest", 17, squares(17), all_but(17, {1})},
        {"lowest cost goes", 17, on_line, all_but(17, {9})},
        {"falling x goes first", 17, backwards, all_but(17, {11})},
    };
    return v;
}

class TorqueCurve : public ::testing::TestWithParam<TorqueCase> {};

TEST_P(TorqueCurve, ReducesToSixteen) {
    const TorqueCase& c = GetParam();
    ParamBlock block;
    put_torque(block, c.count, c.points);
    const auto r = loaded(block);
    const auto& t = r->car.p.e.torque;
    ASSERT_EQ(t.n, static_cast<std::int16_t>(c.kept.size()));
    // The loop covers all sixteen entries, so those past the kept points must be zero and not left
    // over from the block.
    for (std::size_t i = 0; i < 16; ++i) {
        const F x = i < c.kept.size() ? fl(c.points[static_cast<std::size_t>(c.kept[i])].first) : F{};
        const F y = i < c.kept.size() ? fl(c.points[static_cast<std::size_t>(c.kept[i])].second) : F{};
        EXPECT_EQ(t.x[i], x) << i;
        EXPECT_EQ(t.y[i], y) << i;
    }
    EXPECT_EQ(r->extra.drive.e.torque.n, c.count) << "the record's copy keeps the block's count";
}

INSTANTIATE_TEST_SUITE_P(Cases, TorqueCurve, ::testing::ValuesIn(torque_cases()),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so "count 0"
                             // becomes count_0.
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (ch == ' ') ch = '_';
                             return s;
                         });

TEST(LoadParams, OnlyTheFirst24TorquePointsEnterTheList) {
    ParamBlock a, b;
    put_torque(a, 24, squares(24));
    // Both blocks store the same 24 points, and only the claimed count differs. Reading past 24
    // would take y values as x values and change the curve, so the two loads must match byte for
    // byte.
    put_torque(b, 300, squares(24));
    const auto ra = loaded(a), rb = loaded(b);
    EXPECT_EQ(ra->car.p.e.torque.n, 16);
    EXPECT_EQ(std::memcmp(&ra->car.p.e.torque, &rb->car.p.e.torque, sizeof ra->car.p.e.torque), 0);
    EXPECT_EQ(rb->extra.drive.e.torque.n, 300);
}

TEST(LoadParams, CountsAreLimitedInTheCarAndKeptInTheRecord) {
    // 7 is the highest count the car accepts as it is; 8 and 9 both come out as 7.
    for (std::uint8_t gears : {7, 8, 9}) {
        ParamBlock block;
        block.bytes[P::d_gears.offset] = gears;
        const std::uint32_t t0 = P::tire(0);
        namespace T = P::tire_record;
        // 20 is above the capacity of each curve tested here, so each must stop at its own limit:
        // 8, 6, 12 and 4 in the tyre record, and 4 and 6 for the camber and steering curves.
        block.set<std::int16_t>(t0 + T::curve_a.descriptor, 20);
        block.set<std::int16_t>(t0 + T::curve_b.descriptor, 20);
        block.set<std::int16_t>(t0 + T::curve_c.descriptor, 20);
        block.set<std::int16_t>(t0 + T::load_curve.descriptor, 20);
        block.set<std::int16_t>(P::camber_grip_rear.descriptor, 20);
        block.set<std::int16_t>(P::steer_a.descriptor, 20);
        // The twelfth y is the last one that the limited curve keeps. It shows that the cut does
        // not lose the entry at the edge.
        block.set_f(t0 + T::curve_c.y + 4 * 11, fl(3.0f));
        const auto r = loaded(block);
        EXPECT_EQ(r->car.p.d.gears, std::min<int>(gears, 7));
        EXPECT_EQ(r->extra.drive.d.gears, gears);
        const auto& tire = r->car.p.tire[0];
        EXPECT_EQ(tire.curve_a.n, 8);
        EXPECT_EQ(tire.curve_b.n, 6);
        EXPECT_EQ(tire.curve_c.n, 12);
        EXPECT_EQ(tire.load_curve.n, 4);
        EXPECT_EQ(tire.curve_c.y[11], fl(3.0f));
        EXPECT_EQ(r->car.p.camber_grip[1].n, 4);
        EXPECT_EQ(r->car.p.steer_a.n, 6);
        EXPECT_EQ(r->extra.tire.tire[0].curve_a.n, 20);
        EXPECT_EQ(r->extra.tire.camber_grip[1].n, 20);
        EXPECT_EQ(r->extra.input.steer_a.n, 20);
    }
}

TEST(LoadParams, CoreRowsTakeTheirSurfaces) {
    ParamBlock block;
    // Each value tells its record and its surface: surface 5 of record 2 holds 0x3005. A value
    // taken from the wrong place is therefore visible in the failure message.
    for (std::uint32_t k = 0; k < 6; ++k) {
        for (std::uint32_t s = 0; s < 24; ++s)
            block.set_f(P::tire(k) + P::tire_record::mu.offset + 4 * s, F{0x1000u * (k + 1) + s});
        block.set_f(P::tire(k) + P::tire_record::x68.offset, F{0xABCD00u + k});
    }
    // The rear entries are 100 higher than the front ones, so a mix-up of the axles cannot pass.
    for (std::uint32_t s = 0; s < 24; ++s) {
        block.bytes[P::tire_index_front.offset + s] = static_cast<std::uint8_t>(s);
        block.bytes[P::tire_index_rear.offset + s] = static_cast<std::uint8_t>(100 + s);
    }
    const auto r = loaded(block);
    // Rows 0 to 11 take the surface of the same number, rows 12 to 14 take 20 to 22, and row 15
    // takes 12. The block has 24 surfaces, so the others do not reach the car.
    const int want[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22, 12};
    for (std::uint32_t k = 0; k < 6; ++k) {
        for (int l = 0; l < 16; ++l) {
            // Row 11 is the exception for mu: it takes the record's x68 value instead of surface
            // 11. The index tables below have no such exception.
            const std::uint32_t expect = l == 11 ? 0xABCD00u + k : 0x1000u * (k + 1) + static_cast<std::uint32_t>(want[l]);
            EXPECT_EQ(r->car.p.tire[k].mu[static_cast<std::size_t>(l)].bits, expect) << k << " " << l;
        }
    }
    for (int l = 0; l < 16; ++l) {
        EXPECT_EQ(r->car.p.tire_index[static_cast<std::size_t>(l)], want[l]);
        // The rear half starts at entry 16, so the rear index for row 12 is entry 28 and holds
        // 120.
        EXPECT_EQ(r->car.p.tire_index[static_cast<std::size_t>(16 + l)], 100 + want[l]);
        EXPECT_EQ(surface_of_core_row(l), want[l]);
    }
    // Rows outside 0 to 15 fall back to surface 0 instead of reading past the table.
    EXPECT_EQ(surface_of_core_row(16), 0);
    EXPECT_EQ(surface_of_core_row(-1), 0);
}

TEST(LoadParams, DenormalSprungMassGivesZeroInverse) {
    ParamBlock block;
    // The exponent bits are zero, so the arithmetic counts this value as zero, and the inverse
    // must be 0 and not a huge number.
    block.set_f(P::sprung_mass.offset, F{0x00400000u});
    block.set_f(P::mass.offset, fl(1000.0f));
    const auto r = loaded(block);
    EXPECT_EQ(r->car.p.inv_sprung_mass.bits, 0u);
    EXPECT_EQ(r->car.p.inv_mass, torv::ee::div(F{0x3F800000u}, fl(1000.0f)));
    // An ordinary value in the same block shows that the zero above comes from the value and not
    // from the field being skipped.
    block.set_f(P::sprung_mass.offset, fl(4.0f));
    EXPECT_EQ(loaded(block)->car.p.inv_sprung_mass, fl(0.25f));
}

// Random bytes bring negative and huge counts and floats of any pattern. Whatever they hold, the
// loaded counts must stay within the car's arrays, since later code may index by them.
TEST(LoadParams, AnyBlockLoads) {
    for (unsigned seed = 1; seed <= 64; ++seed) {
        ParamBlock block;
        const auto bytes = test::random_bytes(P::kSize, seed);
        std::copy(bytes.begin(), bytes.end(), block.bytes.begin());
        const auto r = loaded(block);
        EXPECT_LE(r->car.p.e.torque.n, 16);
        EXPECT_GE(r->car.p.e.torque.n, 0);
        EXPECT_LE(r->car.p.d.gears, 7);
    }
}

// --- The record build ---

struct BuildInputs {
    rules::Tables tables;
    ConvertIn in;
    // A nonzero capacity lets the motor start leave a mark in the record; with 0 it could not be
    // told from a start that never ran.
    BuildInputs() { tables.drive.motor.capacity = fl(50.0f); }
};

TEST(BuildRecord, SetsTheFuelStartAndKeepsTheMovingState) {
    BuildInputs inputs;
    auto r = std::make_unique<Record>();
    // These values are planted to see which survive. The time step, the later state, the electric
    // flag and the steering byte must stay, while p.special belongs to the parameters and must be
    // cleared.
    r->car.dt = fl(0.5f);
    r->car.p.special = 1;
    r->car.aids.a_gain = fl(2.0f);
    r->car.later.special[0] = 9;
    r->car.electric.on = 1;
    r->extra.steer_force_byte = 77;
    ParamBlock block;
    // A stray byte in the caller's block must not survive: the block is compared below with one
    // converted from zero.
    block.bytes[10] = 0xEE;
    build_record(test::turbo_car(), program(), inputs.tables, inputs.in, *r, &block, nullptr);
    EXPECT_EQ(r->car.dt, fl(0.5f));
    EXPECT_EQ(r->car.later.special[0], 9);
    EXPECT_EQ(r->car.electric.on, 1);
    EXPECT_EQ(r->car.p.special, 0);
    EXPECT_EQ(r->extra.steer_force_byte, 77);
    EXPECT_EQ(block.address(), P::kAddress);
    EXPECT_EQ(r->extra.chassis.mass_with_fuel, block.f(P::mass.offset));
    EXPECT_EQ(r->extra.body.body_mass_with_fuel, block.f(P::sprung_mass.offset));
    EXPECT_EQ(r->extra.drive.fuel.base_mass, block.f(P::sprung_mass.offset)) << "the second mass figure adds the fuel to it";
    EXPECT_EQ(r->extra.drive.first_down_rpm, block.first_down_rpm());
    EXPECT_NE(block.first_down_rpm(), 0);

    // Converts the same car directly. The address has to be set first, because the comparison
    // covers all bytes of the block, including the address field.
    ParamBlock expect;
    expect.set_address(P::kAddress);
    convert(test::turbo_car(), program(), inputs.tables, inputs.in, expect, nullptr);
    EXPECT_EQ(expect.bytes, block.bytes);

    // Without a block from the caller the car must come out the same. The state that a build keeps
    // is set alike in both records, as it would differ otherwise. p.special and the aids gain are
    // left unset here, so the match also shows that the build overwrites them.
    auto without = std::make_unique<Record>();
    without->car.dt = fl(0.5f);
    without->car.later.special[0] = 9;
    without->car.electric.on = 1;
    without->extra.steer_force_byte = 77;
    build_record(test::turbo_car(), program(), inputs.tables, inputs.in, *without, nullptr, nullptr);
    EXPECT_EQ(torv::sim::exact::first_difference(r->car, without->car), "");
}

TEST(BuildRecord, HybridThenMotorStart) {
    BuildInputs inputs;
    Record r;
    r.extra.drive.hybrid.charge_word = 0x12345678u;
    ParamBlock block;
    build_record(test::hybrid_car(), program(), inputs.tables, inputs.in, r, &block, nullptr);
    const auto& d = r.extra.drive;
    ASSERT_EQ(d.d.kind, 3);
    // Repeats the starts on a separate state in the order the build uses: the hybrid start, then
    // the motor start. The same charge word goes in, so bits that a start leaves alone have to
    // match as well.
    rules::HybridState want;
    want.charge_word = 0x12345678u;
    if (d.d.kind == 3) rules::hybrid_start(want);
    if (d.d.layout == 7) rules::motor_start(want, inputs.tables.drive.motor);
    EXPECT_EQ(d.hybrid.motor_store, want.motor_store);
    EXPECT_EQ(d.hybrid.charge_word, want.charge_word);

    rules::HybridState s;
    rules::hybrid_start(s);
    EXPECT_EQ(s.charge_word, 0x3F800000u);
    rules::motor_start(s, rules::MotorTables{.capacity = fl(50.0f)});
    EXPECT_EQ(s.motor_store, fl(50.0f));
    EXPECT_EQ(s.charge_word, 0x3F800000u);
    // The motor start clears the low 16 bits of the charge word and keeps the high ones:
    // 0x3F80FFFF becomes 0x3F800000.
    s.charge_word = 0x3F80FFFFu;
    rules::motor_start(s, rules::MotorTables{.capacity = F{0x80400000u}});
    EXPECT_EQ(s.motor_store.bits, 0x80000000u) << "a zero-exponent capacity keeps only its sign";
    EXPECT_EQ(s.charge_word, 0x3F800000u);
}

// The spec is held as a function and not as a value, so a car is made only when its test runs.
struct CarPin {
    const char* name;
    Spec (*spec)();
    std::uint64_t image;
    std::uint64_t extra;
};

class BuildPins : public ::testing::TestWithParam<CarPin> {};

TEST_P(BuildPins, ImageAndExtraKeepTheirDigests) {
    BuildInputs inputs;
    auto r = std::make_unique<Record>();
    build_record(GetParam().spec(), program(), inputs.tables, inputs.in, *r, nullptr, nullptr);
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize);
    torv::sim::exact::store_image(r->car, image);
    // The record starts value-initialised (padding zero) and the build writes whole values.
    std::vector<std::uint8_t> extra(sizeof(Extra));
    std::memcpy(extra.data(), static_cast<const void*>(&r->extra), sizeof(Extra));
    // On a mismatch the message prints the new digest in hex, in the form used by the list below.
    EXPECT_EQ(fnv(image), GetParam().image) << std::hex << "0x" << fnv(image);
    EXPECT_EQ(fnv(extra), GetParam().extra) << std::hex << "0x" << fnv(extra);
}

INSTANTIATE_TEST_SUITE_P(Cars, BuildPins,
                         ::testing::Values(CarPin{"turbo", test::turbo_car, 0x4829f1d60ab06edbull, 0xe7e2aba0698eef37ull}, CarPin{"awd", test::awd_car, 0xcd954072f9132568ull, 0xd807315b51199fa9ull},
                                           CarPin{"electric", test::electric_car, 0xb3326f8add7ab342ull, 0x50864d89e3346363ull},
                                           CarPin{"hybrid", test::hybrid_car, 0xa380608adf08d188ull, 0xe904e7870cb3361full},
                                           CarPin{"shifter", test::shifter_car, 0x9e00a3b7b74cb810ull, 0xae07b0502de0bf75ull}),
                         [](const auto& info) { return std::string(info.param.name); });

// A built car stands on its axles' static weights: the start's pose shares each axle's
// converted load among the axle's wheels over the axle's preload.
TEST(BuildRecord, AStandingCarRestsOnItsAxleWeights) {
    // The cars are limited to ones with four wheels, two on each axle, because the share below
    // divides by 2.
    for (Spec (*car)() : {test::turbo_car, test::awd_car, test::shifter_car}) {
        BuildInputs inputs;
        auto r = std::make_unique<Record>();
        ParamBlock block;
        build_record(car(), program(), inputs.tables, inputs.in, *r, &block, nullptr);
        ASSERT_EQ(r->layout.wheel_count(), 4);
        const F axle[2] = {block.f(P::xe54.offset), block.f(P::xe58.offset)};
        // Zero axle loads would let the comparison below pass with the preload alone.
        ASSERT_GT(std::bit_cast<float>(axle[0].bits), 1000.0f) << "the conversion weighed the car";
        ASSERT_GT(std::bit_cast<float>(axle[1].bits), 1000.0f);
        rules::pose_wheels(r->car, r->extra, r->layout, rules::StartTables{});
        for (int i = 0; i < 4; ++i) {
            // The mask keeps the index within the two axles.
            const std::size_t a = r->layout.wheel_axle(i) & 1;
            ASSERT_EQ(r->layout.axle_wheels(static_cast<int>(a)), 2);
            // The expected load takes the same steps in the same arithmetic, since the bits are
            // compared. With an axle load of 6000 and a preload of 500, each wheel carries 6000 /
            // 2 + 500 = 3500.
            F share = torv::ee::div(axle[a], torv::ee::from_int(2));
            F load = torv::ee::add(share, r->car.p.susp[a].preload);
            EXPECT_EQ(r->car.w[i].load.bits, load.bits) << i;
            EXPECT_EQ(r->car.w[i].peak_force.bits, load.bits) << i;
        }
    }
}

// --- Tyre changes ---

TEST(TireChange, RebuildsOneAxleAndLeavesTheSpec) {
    BuildInputs inputs;
    ParamBlock block;
    block.set_address(P::kAddress);
    convert(test::awd_car(), program(), inputs.tables, inputs.in, block, nullptr);
    const ParamBlock before = block;
    // Marks all six tyre records, so that a rebuilt record can be told from one that was left
    // alone.
    for (std::uint32_t k = 0; k < 6; ++k) block.set_f(P::tire(k) + P::tire_record::x68.offset, F{0x11111111u});
    const Spec spec = test::awd_car();
    // The conversion reads the spec; this copy shows that it writes nothing back.
    const Spec kept = spec;
    convert_tire_records(spec, program(), block, 1);
    EXPECT_EQ(std::memcmp(&spec, &kept, sizeof spec), 0);
    convert_base_grips(program(), block, 1);
    for (std::uint32_t k = 0; k < 6; ++k) {
        const auto* got = block.bytes.data() + P::tire(k);
        const auto* was = before.bytes.data() + P::tire(k);
        // With argument 1 the two calls rebuild records 0 to 2, which must then equal the full
        // conversion byte for byte. Records 3 to 5 must still carry the mark.
        if (k < 3) {
            EXPECT_EQ(std::memcmp(got, was, P::kTireSize), 0) << k;
        } else {
            EXPECT_EQ(block.f(P::tire(k) + P::tire_record::x68.offset), F{0x11111111u}) << k;
        }
    }
}

TEST(TireChange, ReloadChangesOnlyTheTyres) {
    BuildInputs inputs;
    auto session = std::make_unique<Record>();
    ParamBlock block;
    build_record(test::awd_car(), program(), inputs.tables, inputs.in, *session, &block, nullptr);
    // A different tyre fitting converted into the kept block.
    convert_tire_records(test::turbo_car(), program(), block, 3);
    // The session's reload: a fresh record with the car, the section zeroed, the block loaded.
    auto fresh = std::make_unique<Record>();
    // The car's other state is copied first, and then the parameter section is cleared. In the
    // other order the old parameters would come back with the copy.
    fresh->car = session->car;
    clear_param_section(fresh->car);
    load_params(block, program(), *fresh);
    // Takes the session as it was and replaces the tyre records and their index tables, in the car
    // and in the record's copy alike.
    auto after = std::make_unique<Record>(*session);
    after->extra.tire.tire = fresh->extra.tire.tire;
    after->extra.tire.tire_index = fresh->extra.tire.tire_index;
    after->car.p.tire = fresh->car.p.tire;
    after->car.p.tire_index = fresh->car.p.tire_index;
    // The new fitting must really differ, or the comparison at the end would hold without any
    // change.
    EXPECT_NE(std::memcmp(&after->car.p.tire, &session->car.p.tire, sizeof session->car.p.tire), 0);
    // Everything but the tyres matches a fresh load of the changed block.
    auto whole = std::make_unique<Record>();
    whole->car = session->car;
    clear_param_section(whole->car);
    load_params(block, program(), *whole);
    whole->extra = session->extra;
    whole->extra.tire.tire = fresh->extra.tire.tire;
    whole->extra.tire.tire_index = fresh->extra.tire.tire_index;
    // One side has only its tyres replaced and the other has all parameters loaded again from the
    // changed block. They can agree only if the tyre conversion altered nothing else that reaches
    // the car.
    EXPECT_EQ(torv::sim::exact::first_difference(after->car, whole->car), "");
}

} // namespace
} // namespace kelv::sim

namespace kelv::sim {
namespace {

TEST(WheelLayoutRow, PacksTheProgramRowOrFallsBack) {
    std::map<std::uint32_t, std::uint8_t> bytes;
    // A row takes 84 bytes, so row 2 starts 168 bytes into the table. Its bytes are numbered from
    // 1, which tells each of them from an unset zero.
    const std::uint32_t row = 0x620478u + 84u * 2u;
    for (std::uint32_t k = 0; k < 84; ++k) bytes[row + k] = static_cast<std::uint8_t>(k + 1);
    const Program full = test::spec_program(bytes);
    const rules::WheelLayout l = rules::wheel_layout(full, 2);
    std::array<std::uint8_t, 67> want{};
    std::size_t at = 0;
    // Seven pieces of the row are packed without gaps: 1 + 2 + 16 + 16 + 8 + 16 + 8 = 67 bytes.
    // They are not in row order: the piece from 36 goes last, so want[59] holds 37. Bytes 3, 52 to
    // 59 and 76 to 83 of the row are left out.
    for (auto [from, size] : {std::pair{0, 1}, {1, 2}, {4, 16}, {20, 16}, {44, 8}, {60, 16}, {36, 8}})
        for (int k = 0; k < size; ++k) want[at++] = static_cast<std::uint8_t>(from + k + 1);
    EXPECT_EQ(l.bytes, want);
    // With both flags off, the row's bytes are present but must not be used.
    const Program neither = test::spec_program(bytes, test::ProgramFlags{false, false, Release::us});
    EXPECT_EQ(rules::wheel_layout(neither, 2), rules::default_wheel_layout());
}

} // namespace
} // namespace kelv::sim

namespace kelv::sim {
namespace {

// Reads lines "x0..xn-1;y0..yn-1;kept indices" (hex patterns) and redoes the reduction in
// double precision.
constexpr const char* kCheckTorque = R"(
import struct, sys
bad = 0
for line in open(sys.argv[1]):
    xs, ys, kept = line.strip().split(';')
    f = lambda h: struct.unpack('<f', struct.pack('<I', int(h, 16)))[0]
    pts = [(i, f(x), f(y)) for i, (x, y) in enumerate(zip(xs.split(), ys.split()))][:24]
    while len(pts) > 16:
        best, drop = 1e300, 1
        for j in range(1, len(pts) - 1):
            (_, x0, y0), (_, x1, y1), (_, x2, y2) = pts[j - 1], pts[j], pts[j + 1]
            dx = x2 - x0
            yi = (y2 - y0) * (x1 - x0) / dx + y0 if dx > 0 else y0
            cost = dx * abs(yi - y1)
            if cost < best:
                best, drop = cost, j
        del pts[drop]
    want = ' '.join(str(p[0]) for p in pts)
    if want != kept:
        print('kept', kept, 'python keeps', want)
        bad += 1
sys.exit(1 if bad else 0)
)";

TEST(LoadParamsOutside, TorqueReductionMatchesPython) {
    if (!test::require_program("python3")) return;
    std::mt19937 rng(5);
    std::string lines;
    for (int c = 0; c < 200; ++c) {
        // Between 17 and 24 points: at least one must be dropped, and none goes past the 24 that
        // the load reads.
        const int n = 17 + static_cast<int>(rng() % 8);
        ParamBlock block;
        std::vector<std::pair<float, float>> pts;
        std::string xs, ys;
        // The index fits in the low five bits because the rest of the pattern is shifted left by
        // 5. The steps are 0x8000 and the random part can reach 0x8FFF, so a point sometimes falls
        // slightly behind the one before it and the case of falling x is met too.
        for (int i = 0; i < n; ++i) {
            // Distinct x patterns (the low bits carry the index), mostly rising.
            const std::uint32_t xb = 0x44000000u + ((static_cast<std::uint32_t>(i) * 0x8000u + rng() % 0x9000u) << 5) + static_cast<std::uint32_t>(i);
            // Gives heights from 32 up to just below 64.
            const std::uint32_t yb = 0x42000000u + rng() % 0x800000u;
            block.set_f(P::e_torque.x + 4 * static_cast<std::uint32_t>(i), F{xb});
            block.set_f(P::e_torque.y + 4 * static_cast<std::uint32_t>(i), F{yb});
            char h[24];
            std::snprintf(h, sizeof h, "%08X ", xb);
            xs += h;
            std::snprintf(h, sizeof h, "%08X ", yb);
            ys += h;
        }
        block.set<std::int16_t>(P::e_torque.descriptor, static_cast<std::int16_t>(n));
        const auto r = loaded(block);
        std::string kept;
        for (int k = 0; k < r->car.p.e.torque.n; ++k) {
            // Reads the point's original index back from the low bits of its x. The two checks
            // below show that x and y were moved together and unchanged.
            const std::uint32_t i = r->car.p.e.torque.x[static_cast<std::size_t>(k)].bits & 31u;
            ASSERT_EQ(r->car.p.e.torque.x[static_cast<std::size_t>(k)], block.f(P::e_torque.x + 4 * i));
            ASSERT_EQ(r->car.p.e.torque.y[static_cast<std::size_t>(k)], block.f(P::e_torque.y + 4 * i));
            kept += (k ? " " : "") + std::to_string(i);
        }
        lines += xs + ";" + ys + ";" + kept + "\n";
    }
    test::TempDir dir;
    test::write_file(dir / "curves.txt", lines);
    test::write_file(dir / "check.py", kCheckTorque);
    // The script works out the kept points on its own and exits with 1 if any line differs. Only
    // the chosen indices are compared, not the costs, so a difference in rounding matters only
    // when it changes the choice.
    EXPECT_EQ(test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "curves.txt").string() + "'"), 0);
}

} // namespace
} // namespace kelv::sim
