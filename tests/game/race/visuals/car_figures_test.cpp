#include "game/race/visuals/car_figures.h"

#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kelv::race {
namespace {

using db::PartTable;
using test::DbBytes;
using test::db_row;
using test::PartDb;
using test::put16;
using test::put8;
using test::put_float;
using torv::ee::F;

DbBytes bytes(std::size_t size) { return DbBytes(size, 0); }

// A car "car" whose every part is found through its table's labels "<prefix>car":
//   CHASSIS 2650 wheelbase, 1500 and 1480 track; RACINGMODIFY 1520 and 1510 track, offsets
//   -10 and 5; SUSPENSION 120 and 135; tyres through TIRESIZE 7 (profile 9, rim 17, width 45)
//   and 8 (profile 8, rim 185 tenths, width 50); ENGINE bytes 109 = 80, 81 = 75.
struct FullCar {
    DbBytes chassis = bytes(37), modify = bytes(21), suspension = bytes(12), engine = bytes(110);
    DbBytes front = db_row(4, {{0, 7}}), rear = db_row(4, {{0, 8}});
    DbBytes front_size{9, 0, 17, 45}, rear_size{8, 0, 185, 50};
    bool tiresize = true;

    FullCar() {
        put16(chassis, 4, 2650);
        put16(chassis, 18, 1500);
        put16(chassis, 20, 1480);
        put16(modify, 2, 1520);
        put16(modify, 4, 1510);
        put8(modify, 19, static_cast<std::uint8_t>(-10));
        put8(modify, 20, 5);
        put16(suspension, 4, 120);
        put16(suspension, 10, 135);
        put8(engine, 109, 80);
        put8(engine, 81, 75);
    }

    void write(PartDb& db) const {
        auto part = [&](unsigned kind, const char* prefix, const DbBytes& row) {
            if (row.empty()) return;
            db.row(kind, 3, row);
            db.labels(db::part_table_name(kind), {{std::string(prefix) + "car", 3}}, kind);
        };
        part(PartTable::Chassis, "ch_", chassis);
        part(PartTable::RacingModify, "rm_", modify);
        part(PartTable::Suspension, "su_", suspension);
        part(PartTable::Engine, "en_", engine);
        part(PartTable::FrontTire, "ft_", front);
        part(PartTable::RearTire, "rt_", rear);
        if (tiresize) {
            db.row(PartTable::TireSize, 7, front_size);
            db.row(PartTable::TireSize, 8, rear_size);
        }
    }
};

void expect_spec(const CarSpec& got, const CarSpec& want, const std::string& name) {
    EXPECT_NEAR(got.wheelbase, want.wheelbase, 1e-6f) << name;
    EXPECT_NEAR(got.front_half_track, want.front_half_track, 1e-6f) << name;
    EXPECT_NEAR(got.rear_half_track, want.rear_half_track, 1e-6f) << name;
    EXPECT_NEAR(got.front_ride_height, want.front_ride_height, 1e-6f) << name;
    EXPECT_NEAR(got.rear_ride_height, want.rear_ride_height, 1e-6f) << name;
    EXPECT_NEAR(got.front_tyre_width, want.front_tyre_width, 1e-6f) << name;
    EXPECT_NEAR(got.rear_tyre_width, want.rear_tyre_width, 1e-6f) << name;
    EXPECT_NEAR(got.front_tyre_radius, want.front_tyre_radius, 1e-7f) << name;
    EXPECT_NEAR(got.rear_tyre_radius, want.rear_tyre_radius, 1e-7f) << name;
    EXPECT_NEAR(got.front_rim_radius, want.front_rim_radius, 1e-7f) << name;
    EXPECT_NEAR(got.rear_rim_radius, want.rear_rim_radius, 1e-7f) << name;
    EXPECT_EQ(got.rpm_low, want.rpm_low) << name;
    EXPECT_EQ(got.rpm_high, want.rpm_high) << name;
    EXPECT_EQ(got.flag, want.flag) << name;
}

// The full car's figures, worked by hand: half tracks (1.52 + 0.02) / 2 and (1.51 - 0.01) / 2;
// rims 17 x 0.0127 and 18.5 x 0.0127; tyre radii 0.2159 + 0.225 x 9 x 0.05 (0.31715, which
// rounds to 0.3172) and 0.23495 + 0.25 x 8 x 0.05.
CarSpec full_spec() {
    CarSpec s;
    s.wheelbase = 2.65f;
    s.front_half_track = 0.77f;
    s.rear_half_track = 0.75f;
    s.front_ride_height = 0.12f;
    s.rear_ride_height = 0.135f;
    s.front_tyre_width = 0.225f;
    s.rear_tyre_width = 0.25f;
    s.front_rim_radius = 0.2159f;
    s.rear_rim_radius = 0.23495f;
    s.front_tyre_radius = 0.31715f;
    s.rear_tyre_radius = 0.33495f;
    s.rpm_low = 8000;
    s.rpm_high = 8500;
    s.flag = true;
    return s;
}

TEST(CarSpec, ACarWithoutPartsGetsExactlyTheDefaults) {
    const CarSpec defaults;
    EXPECT_EQ(defaults.rpm_low, 7000);
    EXPECT_EQ(defaults.rpm_high, 7500);
    PartDb empty;
    const CarSpec none = read_car_spec(empty.db(), "car");
    PartDb other;
    FullCar().write(other);
    const CarSpec stranger = read_car_spec(other.db(), "another");
    for (const CarSpec& s : {none, stranger}) {
        EXPECT_EQ(s.wheelbase, defaults.wheelbase);
        EXPECT_EQ(s.front_half_track, defaults.front_half_track);
        EXPECT_EQ(s.rear_half_track, defaults.rear_half_track);
        EXPECT_EQ(s.front_ride_height, defaults.front_ride_height);
        EXPECT_EQ(s.rear_ride_height, defaults.rear_ride_height);
        EXPECT_EQ(s.front_tyre_width, defaults.front_tyre_width);
        EXPECT_EQ(s.rear_tyre_width, defaults.rear_tyre_width);
        EXPECT_EQ(s.front_tyre_radius, defaults.front_tyre_radius);
        EXPECT_EQ(s.rear_tyre_radius, defaults.rear_tyre_radius);
        EXPECT_EQ(s.front_rim_radius, defaults.front_rim_radius);
        EXPECT_EQ(s.rear_rim_radius, defaults.rear_rim_radius);
        EXPECT_EQ(s.rpm_low, 7000);
        EXPECT_EQ(s.rpm_high, 7500);
        EXPECT_FALSE(s.flag);
    }
}

TEST(CarSpec, EveryFigureComesFromItsTable) {
    PartDb db;
    FullCar().write(db);
    expect_spec(read_car_spec(db.db(), "car"), full_spec(), "full");
}

TEST(CarSpec, MissingOrShortRowsKeepTheirFiguresAndLeaveTheSpecIncomplete) {
    struct Case {
        const char* name;
        void (*change)(FullCar&, PartDb&);
        void (*want)(CarSpec&);
    };
    const std::vector<Case> cases = {
        // The front and rear track from the chassis, less the tyres' widths.
        {"racing_modify_of_20_bytes",
         [](FullCar&, PartDb& db) { db.short_rows(PartTable::RacingModify, 20); },
         [](CarSpec& s) {
             s.front_half_track = (1.5f - 0.225f) * 0.5f;
             s.rear_half_track = (1.48f - 0.25f) * 0.5f;
             s.flag = false;
         }},
        {"racing_modify_track_zero",
         [](FullCar& c, PartDb&) { put16(c.modify, 2, 0); },
         [](CarSpec& s) {
             s.front_half_track = (1.5f - 0.225f) * 0.5f;
             s.flag = false;
         }},
        // Neither track: the defaults stay.
        {"no_racing_modify_and_chassis_of_21_bytes",
         [](FullCar& c, PartDb& db) {
             c.modify.clear();
             db.short_rows(PartTable::Chassis, 21);
         },
         [](CarSpec& s) {
             s.front_half_track = 0.75f;
             s.rear_half_track = 0.75f;
             s.flag = false;
         }},
        // The tyre's size row is missing: its figures stay, and 0.2 stands for its width.
        {"tiresize_id_names_no_row",
         [](FullCar& c, PartDb&) {
             c.front = db_row(4, {{0, 99}});
             c.modify.clear();
         },
         [](CarSpec& s) {
             s.front_tyre_width = 0.2f;
             s.front_rim_radius = 0.2f;
             s.front_tyre_radius = 0.31f;
             s.front_half_track = (1.5f - 0.2f) * 0.5f;
             s.rear_half_track = (1.48f - 0.25f) * 0.5f;
             s.flag = false;
         }},
        {"tiresize_width_zero",
         [](FullCar& c, PartDb&) { c.rear_size[3] = 0; },
         [](CarSpec& s) {
             s.rear_tyre_width = 0.2f;
             s.rear_rim_radius = 0.2f;
             s.rear_tyre_radius = 0.31f;
             s.flag = false;
         }},
        {"no_tiresize_table",
         [](FullCar& c, PartDb&) { c.tiresize = false; },
         [](CarSpec& s) {
             s.front_tyre_width = s.rear_tyre_width = 0.2f;
             s.front_rim_radius = s.rear_rim_radius = 0.2f;
             s.front_tyre_radius = s.rear_tyre_radius = 0.31f;
             s.flag = false;
         }},
        {"suspension_front_zero",
         [](FullCar& c, PartDb&) { put16(c.suspension, 4, 0); },
         [](CarSpec& s) {
             s.front_ride_height = 0.13f;
             s.flag = false;
         }},
        {"suspension_of_11_bytes",
         [](FullCar&, PartDb& db) { db.short_rows(PartTable::Suspension, 11); },
         [](CarSpec& s) {
             s.rear_ride_height = 0.13f;
             s.flag = false;
         }},
        // The wheelbase is still read from a row too short for the rest.
        {"chassis_of_25_bytes",
         [](FullCar&, PartDb& db) { db.short_rows(PartTable::Chassis, 25); },
         [](CarSpec& s) { s.flag = false; }},
        {"chassis_wheelbase_zero",
         [](FullCar& c, PartDb&) { put16(c.chassis, 4, 0); },
         [](CarSpec& s) { s.wheelbase = 2.6f; }},
        // The engine never changes the spec's completeness.
        {"no_engine", [](FullCar& c, PartDb&) { c.engine.clear(); },
         [](CarSpec& s) {
             s.rpm_low = 7000;
             s.rpm_high = 7500;
         }},
        {"engine_70_and_0",
         [](FullCar& c, PartDb&) {
             put8(c.engine, 109, 70);
             put8(c.engine, 81, 0);
         },
         [](CarSpec& s) {
             s.rpm_low = 7000;
             s.rpm_high = 7500;
         }},
        {"engine_60_and_90",
         [](FullCar& c, PartDb&) {
             put8(c.engine, 109, 60);
             put8(c.engine, 81, 90);
         },
         [](CarSpec& s) {
             s.rpm_low = 6000;
             s.rpm_high = 9000;
         }},
        {"engine_of_109_bytes",
         [](FullCar&, PartDb& db) { db.short_rows(PartTable::Engine, 109); },
         [](CarSpec& s) {
             s.rpm_low = 7000;
             s.rpm_high = 7500;
         }},
    };
    for (const Case& c : cases) {
        FullCar car;
        PartDb db;
        c.change(car, db);
        car.write(db);
        CarSpec want = full_spec();
        c.want(want);
        expect_spec(read_car_spec(db.db(), "car"), want, c.name);
    }
}

TEST(CarSpec, TheDefaultPartWinsThenTheSmallestCandidateLabel) {
    auto chassis = [](std::uint16_t wheelbase) {
        DbBytes row = bytes(37);
        put16(row, 4, wheelbase);
        return row;
    };
    {
        PartDb db;
        db.row(PartTable::Chassis, 1, chassis(3100));
        db.row(PartTable::Chassis, 2, chassis(2000));
        db.labels("CHASSIS", {{"ch_car", 2}}, PartTable::Chassis);
        db.car_parts("car", 40, {}, 70, {{PartTable::Chassis, 1}});
        db.labels("DEFAULT_PARTS", {{"df_pt_car", 70}});
        EXPECT_FLOAT_EQ(read_car_spec(db.db(), "car").wheelbase, 3.1f);
    }
    {
        PartDb db;
        db.row(PartTable::Chassis, 2, chassis(2000));
        db.row(PartTable::Chassis, 3, chassis(2500));
        db.row(PartTable::Chassis, 4, chassis(3000));
        // In list order a later candidate replaces the kept one only when it is smaller.
        db.labels("CHASSIS", {{"ch_car_a", 2}, {"ch_carx", 4}, {"ch_car", 3}, {"ch_car_b", 2}}, PartTable::Chassis);
        EXPECT_FLOAT_EQ(read_car_spec(db.db(), "car").wheelbase, 2.5f);
    }
    {
        PartDb db;
        db.row(PartTable::Chassis, 4, chassis(3000));
        db.labels("CHASSIS", {{"ch_carx", 4}, {"ch_ca", 4}}, PartTable::Chassis);
        EXPECT_FLOAT_EQ(read_car_spec(db.db(), "car").wheelbase, 2.6f);
    }
}

// "car" is GENERIC_CAR id 1, whose variation group is VARIATIONamerican id 50.
PartDb& variations(PartDb& db, std::uint32_t group = 50) {
    db.labels("GENERIC_CAR", {{"car", 1}});
    db.table_row("CAR_VARIATION_american", 1, db_row(4, {{0, group}}));
    return db;
}

DbBytes variation(std::size_t size, std::uint32_t paint_word, std::initializer_list<std::uint32_t> chip = {}) {
    DbBytes row = db_row(size, {{4, paint_word}});
    std::size_t at = 36;
    for (std::uint32_t w : chip) {
        for (std::size_t k = 0; k < 4 && at + k < row.size(); ++k) row[at + k] = static_cast<std::uint8_t>(w >> (8 * k));
        at += 4;
    }
    return row;
}

TEST(CarVariations, TheBoxIsTheFirstRowsFloatsInMetres) {
    PartDb db;
    DbBytes first = variation(52, 1), second = variation(52, 2);
    put_float(first, 16, 4510);
    put_float(first, 20, 1800);
    put_float(first, 24, -250);
    put_float(first, 28, 1300);
    put_float(second, 16, 9999);
    variations(db).variation(50, first).variation(50, second).variation(51, second);
    const CarBox box = car_box(db.db(), "car");
    EXPECT_TRUE(box.found);
    EXPECT_FLOAT_EQ(box.figures[0], 4.51f);
    EXPECT_FLOAT_EQ(box.figures[1], 1.8f);
    EXPECT_FLOAT_EQ(box.figures[2], -0.25f);
    EXPECT_FLOAT_EQ(box.figures[3], 1.3f);
    EXPECT_FALSE(car_box(db.db(), "another").found);

    PartDb narrow;
    variations(narrow).variation(50, variation(31, 1));
    EXPECT_FALSE(car_box(narrow.db(), "car").found);
    EXPECT_EQ(car_box(narrow.db(), "car").figures, (std::array<float, 4>{}));
    PartDb empty_group;
    variations(empty_group, 77).variation(50, variation(52, 1));
    EXPECT_FALSE(car_box(empty_group.db(), "car").found);
    EXPECT_TRUE(car_paints(empty_group.db(), "car").empty());
}

TEST(CarVariations, PaintsAreTheGroupsPaintWordsLessOneAscending) {
    PartDb db;
    variations(db).variation(50, variation(8, 3)).variation(50, variation(8, 0)).variation(50, variation(8, 1));
    db.variation(60, variation(8, 9));
    EXPECT_EQ(car_paints(db.db(), "car"), (std::vector<std::int32_t>{0, 2}));
    PartDb short_rows;
    variations(short_rows).variation(50, DbBytes{0, 0, 0, 0, 1, 0, 0});
    short_rows.variation(50, DbBytes{0, 0, 0, 0, 3, 0, 0});
    EXPECT_TRUE(car_paints(short_rows.db(), "car").empty());
}

TEST(CarVariations, PaintChipsByRowLength) {
    using Chip = std::array<std::uint32_t, 4>;
    {
        // 52 bytes: the last match wins; a first word without bit 24 keeps its colour and gains it.
        PartDb db;
        variations(db)
            .variation(50, variation(52, 3, {0x01AABBCCu, 1, 2, 3}))
            .variation(50, variation(52, 2, {0x07070707u, 9, 9, 9}))
            .variation(50, variation(52, 3, {0xEE112233u, 5, 6, 7}))
            .variation(50, variation(52, 4, {0xFF0000FFu, 8, 8, 8}));
        EXPECT_EQ(paint_chip(db.db(), "car", 2), (Chip{0x01112233u, 5, 6, 7}));
        EXPECT_EQ(paint_chip(db.db(), "car", 3), (Chip{0xFF0000FFu, 8, 8, 8}));
        EXPECT_EQ(paint_chip(db.db(), "car", 5), Chip{});
    }
    {
        // 39 to 51 bytes: the first match, its three colour bytes only.
        PartDb db;
        variations(db)
            .variation(50, variation(40, 3, {0xEE332211u}))
            .variation(50, variation(40, 3, {0x00665544u}));
        EXPECT_EQ(paint_chip(db.db(), "car", 2), (Chip{0x01332211u, 0, 0, 0}));
    }
    {
        PartDb db;
        variations(db).variation(50, variation(38, 3));
        EXPECT_EQ(paint_chip(db.db(), "car", 2), Chip{});
    }
}

TEST(RailCar, TakesTheSpecsFiguresThenTheRailsOwn) {
    const CarSpec s = full_spec();
    const RailCar r = rail_car(s);
    EXPECT_EQ(r.wheelbase, s.wheelbase);
    EXPECT_EQ(r.front_half_track, s.front_half_track);
    EXPECT_EQ(r.rear_half_track, s.rear_half_track);
    EXPECT_EQ(r.front_tyre_radius, s.front_tyre_radius);
    EXPECT_EQ(r.rear_tyre_radius, s.rear_tyre_radius);
    EXPECT_EQ(r.speed, 70.0f);
    EXPECT_EQ(r.acceleration, 6.0f);
    EXPECT_EQ(r.rpm_limit, 8500.0f);
    EXPECT_EQ(r.gears, 5);
}

F f(float v) { return torv::ee::from_host(v); }

TEST(AvexPoints, WorkedCases) {
    const std::vector<F> close = {f(0.50f), f(0.60f)}, ahead = {f(0.50f), f(0.45f)};
    EXPECT_EQ(avex_points(close, 0, false, false), 200u);  // G 0.13, H 26, J capped at 200
    EXPECT_EQ(avex_points(ahead, 0, false, false), 8u);    // G -0.02, H 0.8, J 8
    EXPECT_EQ(avex_points(std::vector<F>{f(0.5f)}, 0, false, false), 0u);
    EXPECT_EQ(avex_points(close, 2, false, false), 0u);
    EXPECT_EQ(avex_points(close, 2, true, false), 0u);
    EXPECT_EQ(avex_points(close, 0, true, true), 250u);
    // Far above the field: H stops at its least factor, 10 x 0.099999994 + 0.5 gives 1.
    EXPECT_EQ(avex_points(std::vector<F>{f(5.0f), f(0.5f)}, 0, false, true), 1u);
}

TEST(AvexPoints, FiguresWithoutAHostValueStayInRange) {
    const std::vector<std::uint32_t> patterns = {0x7FFFFFFFu, 0xFFFFFFFFu, 0x7FC00000u, 0x7F800000u,
                                                 0x00000001u, 0x80000000u, 0xFF800000u};
    for (std::uint32_t a : patterns)
        for (std::uint32_t b : patterns) {
            const std::vector<F> list = {F{a}, F{b}, f(0.5f)};
            for (bool wide : {false, true}) {
                const std::uint32_t p = avex_points(list, 0, false, wide);
                EXPECT_GE(p, 1u) << std::hex << a << " " << b;
                EXPECT_LE(p, 200u) << std::hex << a << " " << b;
            }
        }
}

// The points written out once more, one console operation a line, on the long-way models of
// the console's adder, multiplier and divider.
std::uint32_t avex_plain(const std::vector<F>& figures, std::size_t player, bool fixed, bool wide) {
    namespace m = torv::ee::model;
    if (figures.size() < 2) return 0;
    if (player >= figures.size()) return 0;
    if (fixed) return 250;
    F sum = 0x00000000u;
    for (std::size_t k = 0; k < figures.size(); ++k) {
        if (k == player) continue;
        sum = m::add(sum, figures[k]);
    }
    const F count = torv::ee::from_int(static_cast<std::int32_t>(figures.size() - 1));
    const F mean = m::div(sum, count);
    const F margin = wide ? F{0x3D8F5C28u} : F{0x3CF5C28Fu};
    const F raised = m::add(mean, margin);
    const F g = m::add(raised, F{figures[player].bits ^ 0x80000000u});
    F h;
    if (torv::ee::compare(g, F{0u}) >= 0) {
        h = m::mul(g, F{0x43480000u}); // 200
        if (torv::ee::compare(h, F{0x3F800000u}) < 0) h = 0x3F800000u;
    } else {
        const F tenfold = m::mul(g, F{0x41200000u}); // 10
        h = m::add(tenfold, F{0x3F800000u});
        if (torv::ee::compare(h, F{0u}) < 0) h = 0u;
        if ((h.bits & 0x7FFFFFFCu) < 0x3DCCCCCCu) h = 0x3DCCCCCCu;
    }
    F j = m::mul(h, F{0x41200000u});
    if (torv::ee::compare(j, F{0x43480000u}) > 0) j = 0x43480000u;
    const F rounded = m::add(j, F{0x3F000000u});
    return static_cast<std::uint32_t>(torv::ee::to_int(rounded)) & 0xFFu;
}

TEST(AvexPoints, EqualThePlainFormBitForBitOnSeededLists) {
    std::mt19937 random(20261219);
    std::uniform_int_distribution<int> size(2, 16);
    std::uniform_real_distribution<float> near(0.3f, 0.7f);
    std::uniform_int_distribution<std::uint32_t> any;
    int scored[256] = {};
    for (int n = 0; n < 10000; ++n) {
        std::vector<F> list(static_cast<std::size_t>(size(random)));
        for (F& v : list) v = (any(random) % 16 == 0) ? F{any(random)} : f(near(random));
        const std::size_t player = any(random) % (list.size() + 1);
        const bool fixed = any(random) % 50 == 0;
        for (bool wide : {false, true}) {
            const std::uint32_t got = avex_points(list, player, fixed, wide);
            ASSERT_EQ(got, avex_plain(list, player, fixed, wide)) << "list " << n << " wide " << wide;
            ++scored[got];
        }
    }
    // The lists reach both branches and both caps.
    EXPECT_GT(scored[200], 0);
    EXPECT_GT(scored[1], 0);
    EXPECT_GT(scored[0] + scored[250], 0);
    int middle = 0;
    for (int p = 2; p < 200; ++p) middle += scored[p] > 0;
    EXPECT_GT(middle, 100);
}

TEST(AvexPoints, TheMarginsAreTheFloatsAnOutsideToolNames) {
    if (!test::require_program("python3")) return;
    test::TempDir dir;
    const auto out = dir / "floats.txt";
    char command[512];
    std::snprintf(command, sizeof command,
                  "python3 -c \"import struct\nfor h in (0x%08X, 0x%08X, 0x%08X):\n"
                  "  b = struct.pack('>I', h)\n  v = struct.unpack('>f', b)[0]\n"
                  "  print(next(s for s in ('%%.*g' %% (p, v) for p in range(1, 10)) "
                  "if struct.pack('>f', float(s)) == b))\" > '%s'",
                  kAvexWideMargin, kAvexNarrowMargin, kAvexLeast, out.c_str());
    ASSERT_EQ(test::run_command(command), 0);
    EXPECT_EQ(test::read_file(out), "0.06999999\n0.03\n0.099999994\n");
}

} // namespace
} // namespace kelv::race
