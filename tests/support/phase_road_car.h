#pragma once

// The drive tests' car, also the phase road's: a synthetic database car with a front engine and rear drive, a free
// front and a locked rear differential, made by the parameter converter for the release and
// loaded into a car record with the race's inputs, standing in first gear at idle with its
// clutch open and its axes those of its angles. A sprung car drives its front wheels and has a
// road car's tracks, fitted dampers and travel below its static height, for the runs on
// springs: its wheels spinning at the front, it runs straight where a spinning rear axle
// would let it yaw away. Pure code without GoogleTest.

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/car_params.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_physics/body_axes.h"
#include "tests/support/feel_cars.h"
#include "tests/support/third_car_database.h"

#include <cstring>
#include <utility>
#include <vector>

namespace kelv::test {

struct DriveCar {
    torv::sim::exact::Car car{};
    torv::sim::exact::RaceInputs inputs;
};

// The built-in tables hold zeros: the bytes the converter and the steps read, set as a race's
// program would have them; `steps` a second (60, or 50 for a 50 Hz release).
inline torv::sim::exact::ProgramData drive_program(torv::sim::Program release, int steps = 60) {
    using T = torv::sim::exact::ProgramData::Table;
    torv::sim::exact::ProgramData pd = torv::sim::exact::ProgramData::synthetic(release);
    pd.behaviour.steps_per_second = steps;
    const char letters[8] = {'N', 'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    for (std::uint32_t i = 0; i < 8; ++i) pd.poke(T::lsd_types, i, static_cast<std::uint8_t>(letters[i]));
    const std::pair<std::uint32_t, std::uint8_t> bytes[] = {
        {0, 10}, {1, 7},  {2, 9},  {3, 60}, {4, 15}, {5, 5},   {6, 20},  {7, 80},  {8, 20},  {11, 3},
        {12, 0}, {13, 30}, {14, 60}, {20, 10}, {21, 15}, {22, 25}, {142, 100}, {143, 90}};
    for (const auto& [at, v] : bytes) pd.poke(T::static_block, at, v);
    for (std::uint32_t k = 0; k < 16; ++k) pd.poke(T::static_block, 44 + 2 * k, 100);
    const std::uint8_t slip[8] = {5, 5, 1, 1, 40, 60, 30, 20};
    for (std::uint32_t i = 0; i < 8; ++i) pd.poke(T::static_block, 132 + i, slip[i]);
    for (std::uint32_t i = 0; i < 9; ++i) pd.poke(T::static_block, 160 + i, static_cast<std::uint8_t>(10 + 20 * i));
    const std::uint8_t gears[4] = {0, 5, 5, 5};
    for (std::uint32_t i = 0; i < 4; ++i) pd.poke(T::controller_settings, 20 + i, gears[i]);
    return pd;
}

// Gives the car tracks of 1.48 m and 1.46 m, nearly linear bump and rebound dampers on both
// axles, 60 mm of bump travel, the knee 20 mm below the static height and a road car's body
// inertias.
inline void sprung_parts(ThirdCarDatabaseBuilder& builder, const ThirdCar& c) {
    // Pitch and roll inertias of 6000 and 3000: the body's pitch on its springs and dampers
    // then stays well within what one step can follow.
    (*builder.bytes_of(torv::data::TableId::chassis, c.parts[3]))[28] = 60;
    std::vector<std::uint8_t>& modify = *builder.bytes_of(torv::data::TableId::racing_modify, c.parts[5]);
    put16(modify, 50, 1480);
    put16(modify, 52, 1460);
    modify[61] = modify[62] = 0;
    std::vector<std::uint8_t>& susp = *builder.bytes_of(torv::data::TableId::suspension, c.parts[19]);
    // Force bytes (5 g newtons each) equal at every level; speed bytes in hundredths.
    for (int base : {43, 57}) {
        susp[base + 1] = susp[base + 2] = 10; // bump: 490 N at 0.1 m/s
        susp[base + 4] = susp[base + 5] = 46; // 2254 N at 0.5 m/s
        susp[base + 8] = susp[base + 9] = 14; // rebound: 686 N at 0.1 m/s
        susp[base + 11] = susp[base + 12] = 64; // 3136 N at 0.5 m/s
    }
    for (int at : {112, 114, 116, 118}) susp[at] = 10, susp[at + 1] = 50;
    susp[29] = susp[30] = 60;
    susp[120] = susp[121] = 20;
}

// The drive tests' car's rows in `builder`: the full car of seed 731 with its drivetrain and
// differentials replaced, made drivable and, when `sprung`, sprung. The car record the builder
// lists under the label keeps the full car's parts; the parts returned are the driving ones.
inline ThirdCar add_drive_third_car(ThirdCarDatabaseBuilder& builder, bool sprung) {
    const ThirdCar stock = add_full_third_car(builder, 731);
    auto drive = third_record_bytes(34, 5);
    drive[20] = sprung ? 1 : 0; // front engine, rear drive; the sprung car drives its front
    drive[21] = 0;
    put16(drive, 22, 30);  // engine friction
    put16(drive, 24, 100); // wheel inertias, hundredths
    put16(drive, 26, 110);
    put16(drive, 28, 50);  // axle inertias
    put16(drive, 30, 60);
    put16(drive, 32, 180); // engine inertia, thousandths
    ThirdCar c = stock;
    c.parts[13] = builder.add(torv::data::TableId::drivetrain, "drive test fr", drive);
    // A free front differential and a locked rear one (the other way round for the sprung
    // car): an open driven axle spinning one wheel more than the other would yaw the car.
    auto lsd = third_record_bytes(40, 6);
    for (int base : {18, 21, 24, 28, 31, 34}) lsd[base + 1] = 5, lsd[base + 2] = 20;
    lsd[17] = sprung ? 'A' : 'N';
    lsd[27] = sprung ? 'N' : 'A';
    c.parts[17] = builder.add(torv::data::TableId::lsd, "drive test lsd", lsd);
    make_drivable(builder, c);
    if (sprung) sprung_parts(builder, c);
    return c;
}

inline DriveCar drive_car(torv::sim::Program release, bool sprung = false, int steps = 60) {
    using namespace torv::sim::exact;
    namespace ee = torv::ee;
    ProgramData pd = drive_program(release, steps);
    // The tyre wear's load figures: an offset and a gain that grows with the load.
    if (sprung) pd.poke(ProgramData::Table::static_block, 140, 20), pd.poke(ProgramData::Table::static_block, 141, 30);
    ThirdCarDatabaseBuilder builder;
    const ThirdCar c = add_drive_third_car(builder, sprung);
    const torv::data::CarDatabase db = builder.build();
    ConvertInputs in;
    in.image_address = 0x00612340u;
    in.front_grip_percent = {100, 100, 100, 100};
    in.rear_grip_percent = {100, 100, 100, 100};
    const ParamImage image = race_params(db, pd, stock_equipment(db, c.label, c.parts), 0, true, true, in);

    DriveCar d;
    std::vector<std::uint8_t> record(kImageSize, 0);
    std::memcpy(record.data() + 16, image.data(), image.size());
    load_image(d.car, record);
    RaceConfig config{};
    config[44] = 20, config[45] = 40, config[46] = 120, config[47] = 1, config[48] = 5;
    config[49] = 5, config[50] = 10, config[51] = 10, config[52] = 20;
    d.inputs = race_inputs(pd, Conductor::none, config, true, 0);

    Car& car = d.car;
    car.emulation = pd.behaviour;
    car.time_scale = ee::constants::kOne;
    car.x51d = 255;
    car.gear = 1;
    car.clutch = 0;
    car.later.ratio = ee::constants::kOne;
    car.omega = ee::mul(ee::from_int(car.p.e.idle), ee::F{0x3DD6774Eu}); // idle in radians a second
    car.rpm = static_cast<std::int16_t>(car.p.e.idle);
    body_axes(car);
    car.ground_fwd = car.fwd;
    car.ground_lat = car.lat;
    car.ground_up = car.up;
    return d;
}

// The race's tables that the built-in program tables leave at zero, for the phase road: bumps
// on the two surfaces its materials give (3, and 12 for material 7 on ground with flags bit
// 1), one wave kind and ramp switch each, brake heat constants, the steering feel, effect
// tables and the engine sound scales.
inline void phase_road_tables(torv::sim::exact::RaceInputs& in) {
    using torv::ee::from_host;
    in.bumps.scales[3] = from_host(0.004f);
    in.bumps.rates[3] = from_host(1.2f);
    in.bumps.bytes_a[3] = 1;
    in.bumps.scales[12] = from_host(0.006f);
    in.bumps.rates[12] = from_host(2.0f);
    in.bumps.bytes_b[12] = 1;
    in.brake_heat.values = {from_host(0.0002f), from_host(0.02f), from_host(5.0f), from_host(0.1f)};
    in.steer_feel = feel_record();
    in.effects = effect_tables_by_hand();
    in.sound_scales.values = {from_host(0.8f), from_host(0.9f), from_host(0.95f), from_host(0.7f)};
}

// Places the car at (x, y) on the phase road facing along +x, each axle at its ride height
// over the road (which rises by 1 in 100 from 1.0 at x = 0), the body pitched to match, and
// its ground records without a segment (the first query may answer from any).
inline void place_on_phase_road(torv::sim::exact::Car& car, float x, float y) {
    namespace ee = torv::ee;
    car.heading = ee::F{0xBFC90FDBu};
    const float r0 = ee::to_host(car.p.ride_height[0]), r1 = ee::to_host(car.p.ride_height[1]);
    const float df = ee::to_host(car.p.dist_front), dr = ee::to_host(car.p.dist_rear);
    car.pitch = ee::from_host((r0 - r1) / (df + dr) + 0.01f);
    car.pos = {ee::from_host(x), ee::from_host(y), ee::from_host(1.0f + 0.01f * x + r0 - (r0 - r1) * df / (df + dr))};
    torv::sim::exact::body_axes(car);
    for (auto& g : car.g) g.seg = -1;
}

} // namespace kelv::test
