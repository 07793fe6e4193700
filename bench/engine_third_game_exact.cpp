// The third game's exact car description over 1,024 varied cars of one in-memory database:
// the 994-byte spec of a fully fitted car, the stock equipment (stock settings, clamps and
// the generated ratios) and one generation of gear ratios. Each car is checked once before
// timing: its spec has a weight and a first gear; three in four generate their ratios. The
// host-float spec of each car, its figures and the gear chart are timed on the same cars.

#include "engine/third_game_exact/car_params.h"
#include "engine/third_game_exact/car_spec.h"
#include "engine/third_game_exact/convert_params.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/exact_spec.h"
#include "engine/third_game_exact/gear_chart.h"
#include "engine/third_game_exact/gear_generator.h"
#include "engine/third_game_exact/line_crossings.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/pad_recorder.h"
#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/race_course.h"
#include "engine/third_game_exact/race_record.h"
#include "engine/third_game_exact/race_hash.h"
#include "engine/third_game_exact/ranking.h"
#include "engine/third_game_physics/course_out.h"
#include "engine/third_game_physics/tyre_effect_requests.h"
#include "engine/third_game_exact/solo_recorders.h"
#include "engine/third_game_exact/stock_settings.h"
#include "engine/third_game_exact/exact_race.h"
#include "engine/third_game_exact/tyre_smoke.h"
#include "engine/third_game_exact/corner_speed.h"
#include "engine/third_game_exact/driver_input.h"
#include "engine/third_game_exact/driving_aids.h"
#include "engine/third_game_exact/pad_controls.h"
#include "engine/third_game_exact/pair_rules.h"
#include "engine/third_game_exact/pass_by.h"
#include "engine/third_game_exact/start_placement.h"
#include "engine/third_game_exact/race_field.h"
#include "engine/third_game_exact/pit_lane.h"
#include "engine/third_game_exact/race_tick.h"
#include "bench/allocation_count.h"
#include "tests/support/ai_courses.h"
#include "tests/support/minimal_exact_race.h"
#include "tests/support/race_course_file.h"
#include "tests/support/start_course.h"
#include "tests/support/third_car_database.h"
#include "tests/support/third_pad_frames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace torv::sim::exact;

// Shared input for most of the car benchmarks. cars and equipment are filled in the same order, so
// equipment[i] belongs to cars[i]. generators is shorter, because it takes an entry only where
// gear_generator returns one, so its index does not match a car's index.
struct Garage {
    torv::data::CarDatabase db;
    std::vector<kelv::test::ThirdCar> cars;
    std::vector<Equipment> equipment;
    std::vector<torv::sim::GearGenerator> generators;
    ProgramData program = ProgramData::synthetic(torv::sim::Program::ombrel_first);

    Garage() {
        kelv::test::ThirdCarDatabaseBuilder b;
        // The last argument is false for cars 3, 7, 11 and so on: 256 of the 1,024. That leaves
        // the 768 generators that the constructor insists on at its end.
        for (std::uint32_t i = 0; i < 1024; ++i) cars.push_back(kelv::test::add_full_third_car(b, i, i % 4 != 3));
        // All cars must be added before the build, since the loop below looks each one up in the
        // finished database by its label and parts.
        db = b.build();
        for (const auto& car : cars) {
            equipment.push_back(stock_equipment(db, car.label, car.parts));
            ExactSpec spec{};
            build_spec(db, program, equipment.back(), 0, 0, false, spec);
            // Each pair of bytes is ORed, so the test fails a car only when both bytes of the pair
            // are zero. A pair such as 0x00 and 0x04 passes whichever byte comes first.
            if ((spec[42] | spec[43]) == 0 || (spec[184] | spec[185]) == 0) throw std::runtime_error("a car without weight or gears");
            if (const auto g = torv::sim::gear_generator(db, car.parts)) generators.push_back(*g);
        }
        // 1,024 cars less the 256 added with a false flag gives 768. A different count would mean
        // that the ratio benchmark runs over another mix of cars than intended.
        if (generators.size() != 768) throw std::runtime_error("three cars in four generate their ratios");
    }
};

// The static is built on the first call, and every caller places that call ahead of its timed
// loop, so construction is not measured. If the constructor throws, the static stays unbuilt and
// the next call tries again. Callers get a const reference and copy whatever they need to pass on
// as mutable.
const Garage& garage() {
    static const Garage g;
    return g;
}

void BuildSpec(benchmark::State& state) {
    const Garage& g = garage();
    // A private copy, so that nothing done to an equipment entry during the run can reach the
    // garage shared with the other benchmarks.
    std::vector<Equipment> equipment = g.equipment;
    ExactSpec spec{};
    std::size_t i = 0;
    for (auto _ : state) {
        build_spec(g.db, g.program, equipment[i], 0, 0, false, spec);
        benchmark::DoNotOptimize(spec.data());
        // Stepping through all the cars and wrapping at the end gives each call a different input
        // from the one before, rather than timing one car whose branches and data are already
        // warm.
        i = (i + 1) % equipment.size();
    }
}
BENCHMARK(BuildSpec);

// Host-float car specs of the garage's cars, each checked once: a torque curve, gears and a
// top speed above 50 km/h.
const std::vector<torv::sim::CarSpec>& host_specs() {
    // The lambda runs once, on the first call. A car that fails its check throws out of the
    // initializer, so no partly filled list is ever returned and a later call starts again from
    // the first car.
    static const std::vector<torv::sim::CarSpec> specs = [] {
        const Garage& g = garage();
        std::vector<torv::sim::CarSpec> out;
        for (const auto& car : g.cars) {
            std::string err;
            auto spec = torv::sim::build_car_spec(g.db, car.label, car.parts, &err);
            if (!spec) throw std::runtime_error(err);
            // The emptiness tests come first, so that the top speed is worked out only for a spec
            // that has a curve and ratios. The factor 3.6 turns metres per second into km/h, so
            // the limit of 50 is about 13.9 m/s.
            if (spec->curve_speeds.empty() || spec->ratios.empty() || torv::sim::showroom_top_speed(*spec) * 3.6F < 50.0F)
                throw std::runtime_error("a host spec without curve, gears or speed");
            out.push_back(*spec);
        }
        return out;
    }();
    return specs;
}

// The call to host_specs() is made for its checks alone and its result is dropped. The settings
// are then prepared ahead of the loop, so the timed part is the spec build by itself, including
// the construction and destruction of the returned value.
void HostCarSpec(benchmark::State& state) {
    const Garage& g = garage();
    (void)host_specs();
    std::vector<torv::sim::CarSettings> settings;
    // Filled in car order, so settings[i] goes with g.cars[i] in the loop.
    for (const auto& car : g.cars) settings.push_back(torv::sim::stock_settings(g.db, car.label, car.parts));
    std::size_t i = 0;
    for (auto _ : state) {
        // No error text is asked for here. host_specs() has already built each of these cars
        // through the overload that reports errors, and thrown if one failed.
        auto spec = torv::sim::build_car_spec(g.db, g.cars[i].label, g.cars[i].parts, settings[i], nullptr);
        benchmark::DoNotOptimize(spec);
        i = (i + 1) % g.cars.size();
    }
}
BENCHMARK(HostCarSpec)->Unit(benchmark::kMicrosecond);

// Times the top speed search on a spec shaped to reach 999 km/h. With one ratio of 1 and a final
// drive of 1, the wheel turns at engine speed, so max_rpm and the 0.3 m radius alone fix the speed
// that the loop below aims for.
void ShowroomTopSpeed999(benchmark::State& state) {
    torv::sim::CarSpec spec = host_specs()[0];
    spec.ratios = {1.0F};
    spec.final_drive = 1.0F;
    spec.drive_type = 0;
    spec.rear_tire_radius = 0.3F;
    // The loop has no upper limit and relies on its step being fine enough. One rpm adds about
    // 0.113 km/h, so the one-wide window that truncates to 999 cannot be jumped over. The start at
    // 8,000 rpm gives about 904 km/h, and the search ends at 8,834 rpm, where the speed is about
    // 999.1.
    for (float rpm = 8000.0F;; rpm += 1.0F) {
        spec.max_rpm = rpm;
        // 0.10471976 is 2π/60, which turns rpm into radians per second. Dividing by 1/0.3
        // multiplies by the radius, and 3.6 gives km/h. The cast truncates, so 8,833 rpm at about
        // 998.99 still counts as 998.
        if (static_cast<int>(((rpm * 0.10471976F) / (1.0F / 0.3F)) * 3.6F) == 999) break;
    }
    // Written as a negated comparison so that a NaN is rejected along with zero and negative
    // results.
    if (!(torv::sim::showroom_top_speed(spec) > 0)) throw std::runtime_error("no top speed");
    for (auto _ : state) benchmark::DoNotOptimize(torv::sim::showroom_top_speed(spec));
}
BENCHMARK(ShowroomTopSpeed999)->Unit(benchmark::kMicrosecond);

// Reads the checked specs by reference. host_specs() is called before the loop, so the first use
// pays for building them outside the measurement.
void PeakPowerRpm(benchmark::State& state) {
    const auto& specs = host_specs();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(specs[i].peak_power_rpm());
        i = (i + 1) % specs.size();
    }
}
BENCHMARK(PeakPowerRpm)->Unit(benchmark::kMicrosecond);

void GearChartAfterFirst(benchmark::State& state) {
    const Garage& g = garage();
    // One chart is made before timing, so whatever a first call has to set up once is not charged
    // to the loop.
    const GearChart first = gear_chart(g.db, g.equipment[0]);
    // The gear count is tested first, so entry 1 is examined only when the chart has at least one
    // gear.
    if (first.gears < 1 || first.high_rpm[1] == 0) throw std::runtime_error("a gear chart without gears");
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gear_chart(g.db, g.equipment[i]));
        i = (i + 1) % g.equipment.size();
    }
}
BENCHMARK(GearChartAfterFirst)->Unit(benchmark::kMicrosecond);

// Builds the equipment from the database afresh each time, which is the same call that the garage
// made for each car. The returned object is created and destroyed inside the timed part.
void StockEquipment(benchmark::State& state) {
    const Garage& g = garage();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& car = g.cars[i];
        benchmark::DoNotOptimize(stock_equipment(g.db, car.label, car.parts));
        i = (i + 1) % g.cars.size();
    }
}
BENCHMARK(StockEquipment);

void GenerateGearRatios(benchmark::State& state) {
    const Garage& g = garage();
    std::size_t i = 0;
    // One output buffer serves every iteration, so its contents are those of the latest call.
    short out[8] = {};
    for (auto _ : state) {
        // Both numbers move with the index to vary the work. The first runs from 3,500 to 4,267
        // over the 768 generators, and the second cycles from 15 to 39. For i = 30 they are 3,530
        // and 20.
        torv::sim::generate_gear_ratios(g.generators[i], 3500 + static_cast<int>(i), 15 + static_cast<int>(i % 25), out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % g.generators.size();
    }
}
BENCHMARK(GenerateGearRatios);

// The parameter converter: the garage's specs converted once (each must give a torque curve
// and a first gear), then the curve lookup on their 16-point-wide torque curves in both
// searches, the turbo boost and the engine, driveline and spring blocks of one spec; the
// whole conversion (each image must have a top speed), the engine peak of an image and the
// shown power.
struct Converter {
    // This is a different program from the garage's. The specs are built with the garage's tables
    // and converted with these.
    ProgramData program = ProgramData::synthetic(torv::sim::Program::ntsc_u);
    // Holds a pointer to the program member of the same object. Copying or moving a Converter
    // would leave the copy pointing into the old object, so it is built in place as a static and
    // handed out by reference.
    ConvertInputs inputs;
    std::vector<ExactSpec> specs;
    std::vector<ParamImage> images;
    std::vector<F> speeds;

    Converter() {
        // Gives the first eight entries distinct values, the letters A to H.
        for (std::uint32_t i = 0; i < 8; ++i) program.poke(ProgramData::Table::lsd_types, i, std::uint8_t('A' + i));
        program.poke(ProgramData::Table::static_block, 11, 2);
        inputs.program = &program;
        inputs.image_address = 0x00800010u;
        inputs.physics_globals();
        const Garage& g = garage();
        std::vector<Equipment> equipment = g.equipment;
        for (std::size_t i = 0; i < equipment.size(); ++i) {
            ExactSpec spec{};
            // Has to run before the assignments below. They replace some bytes of the spec it
            // fills, and running it afterwards would put the database's values back.
            build_spec(g.db, g.program, equipment[i], 0, 0, false, spec);
            // Sixteen torque points and a two-stage turbo for every car.
            spec[113] = 16;
            // Fills bytes 114 to 129 with a steadily rising curve. The first point is 8 to 10 and
            // the last is 83 to 85, depending on i % 3, so the values stay well inside a byte.
            for (std::uint32_t j = 0; j < 16; ++j) spec[114 + j] = std::uint8_t(8 + 5 * j + i % 3);
            // This value and the next two vary with periods 5, 20 and 7, and the torque curve with
            // period 3. Together they repeat only after 420 cars, so neighbouring cars give the
            // converter different work.
            spec[167] = 6 + i % 5;
            spec[170] = 30 + i % 20;
            spec[172] = 5 + i % 7;
            spec[174] = 4;
            spec[171] = 50;
            spec[173] = 3;
            spec[175] = 5;
            // Stored before the conversion, so the list holds the spec exactly as prepared,
            // whatever the conversion does to the local one.
            specs.push_back(spec);
            ParamImage image{};
            convert_params(spec, inputs, image);
            // Byte 312 must give back the 16 points set above. The four bytes from 568 are ORed
            // together, which tests the whole word for zero without caring about its alignment or
            // byte order.
            if (image[312] != 16 || (image[568] | image[569] | image[570] | image[571]) == 0)
                throw std::runtime_error("a converted car without its torque curve or first gear");
            std::uint32_t top;
            // Copied out with memcpy because the image is a byte array. Reading it through a cast
            // pointer would break the aliasing rules.
            std::memcpy(&top, image.data() + 3576, 4);
            // The shift binds tighter than the mask, so this extracts the eight exponent bits. A
            // zero exponent means zero or a value too small to count, and bit 31 is the sign. 60.0
            // is 0x42700000, with exponent 0x84 and a clear sign bit, and passes.
            if ((top >> 23 & 0xFF) == 0 || (top >> 31) != 0) throw std::runtime_error("a converted car without a top speed");
            images.push_back(image);
            // Spreads the lookup inputs over 50 to 949. As 37 shares no factor with 900, no value
            // comes back for 900 cars, and consecutive cars land far apart: car 30 gets 50 + 1,110
            // % 900 = 260.
            speeds.push_back(torv::ee::from_int(std::int32_t(50 + (i * 37) % 900)));
        }
    }
};

// Built on first use like garage(), which its constructor calls in turn. The converter benchmarks
// fetch it before their loops, so the 1,024 conversions in the constructor are not timed.
const Converter& converter() {
    static const Converter c;
    return c;
}

void CurveLookup(benchmark::State& state) {
    const Converter& c = converter();
    // The context is built over a spec and an image, so the benchmark gives it copies and leaves
    // the shared converter unchanged for the benchmarks that follow.
    std::vector<ExactSpec> specs = c.specs;
    std::vector<ParamImage> images = c.images;
    const bool bisect = state.range(0) != 0;
    std::size_t i = 0;
    for (auto _ : state) {
        convert::Ctx ctx(specs[i], images[i], c.inputs);
        // 312 is the offset whose first byte the Converter checked to be the point count of 16.
        // speeds[i] is the value looked up for the same car, and the benchmark argument picks the
        // search: 0 passes false and 1 passes true for bisect.
        benchmark::DoNotOptimize(convert::p_lookup(ctx, 312, c.speeds[i], bisect));
        i = (i + 1) % images.size();
    }
}
BENCHMARK(CurveLookup)->Arg(0)->Arg(1);

void Boost(benchmark::State& state) {
    const Converter& c = converter();
    std::vector<ExactSpec> specs = c.specs;
    std::vector<ParamImage> images = c.images;
    std::size_t i = 0;
    std::array<F, 2> parts;
    for (auto _ : state) {
        convert::Ctx ctx(specs[i], images[i], c.inputs);
        // The product is taken before the remainder, and 1,000 is added last, so the range is
        // 1,000 to 8,999. For i = 700 it is 9,100 % 8,000 + 1,000 = 2,100.
        const std::int32_t rpm = 1000 + std::int32_t(i * 13 % 8000);
        benchmark::DoNotOptimize(convert::boost(ctx, rpm, rpm + 200, parts));
        i = (i + 1) % images.size();
    }
}
BENCHMARK(Boost);

void EngineDrivelineSprings(benchmark::State& state) {
    const Converter& c = converter();
    std::vector<ExactSpec> specs = c.specs;
    std::size_t i = 0;
    // One image takes the output of every car and is not cleared between them. Bytes that these
    // steps do not write therefore keep their earlier contents, and the cost of clearing stays out
    // of the figure.
    ParamImage image{};
    for (auto _ : state) {
        convert::Ctx ctx(specs[i], image, c.inputs);
        convert::engine(ctx, 0);
        convert::driveline(ctx);
        // The two spring calls take neighbouring spec bytes, 94 and 95, and work on separate
        // places, 696 and 764.
        convert::spring_block(ctx, 696, 58, specs[i][94]);
        convert::spring_block(ctx, 764, 74, specs[i][95]);
        benchmark::DoNotOptimize(image.data());
        i = (i + 1) % specs.size();
    }
}
BENCHMARK(EngineDrivelineSprings);

void ConvertParams(benchmark::State& state) {
    const Converter& c = converter();
    std::vector<ExactSpec> specs = c.specs;
    std::size_t i = 0;
    ParamImage image{};
    for (auto _ : state) {
        // A fresh copy for each conversion, so nothing written to the spec can carry over to the
        // next round. Both this copy and the clearing of the image are part of the measured time.
        ExactSpec spec = specs[i];
        // Starts each conversion from an all-zero image, as the Converter did when it made its
        // own, so one car's bytes do not remain under the next car's.
        image.fill(0);
        convert_params(spec, c.inputs, image);
        benchmark::DoNotOptimize(image.data());
        i = (i + 1) % specs.size();
    }
}
BENCHMARK(ConvertParams)->Unit(benchmark::kMicrosecond);

void EnginePeakSearch(benchmark::State& state) {
    const Converter& c = converter();
    // Runs the search over all the images before timing. This setup repeats whenever the benchmark
    // library calls the function again to settle its iteration count, while the converter itself
    // is built only once.
    for (const auto& image : c.images)
        if (engine_peak(image, c.inputs).power_rpm <= 0) throw std::runtime_error("an engine without a peak");
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine_peak(c.images[i], c.inputs));
        i = (i + 1) % c.images.size();
    }
}
BENCHMARK(EnginePeakSearch)->Unit(benchmark::kMicrosecond);

void ShownPower(benchmark::State& state) {
    std::vector<F> powers;
    // Powers of 50 to 1,073 in steps of one, so index 1 holds 51, the value that the check below
    // expects back unchanged.
    for (std::int32_t i = 0; i < 1024; ++i) powers.push_back(torv::ee::from_int(50 + i));
    if (shown_power(powers[1], false) != 51) throw std::runtime_error("shown power");
    std::size_t i = 0;
    for (auto _ : state) {
        // The flag follows the parity of the index. Since the list has an even length, a given
        // power meets the same flag on every pass: false for even indexes and true for odd ones.
        benchmark::DoNotOptimize(shown_power(powers[i], (i & 1) != 0));
        i = (i + 1) % powers.size();
    }
}
BENCHMARK(ShownPower);

// A recorded steering sweep of 36,000 frames (ten minutes at 60 a second): each iteration
// writes one frame into one store and reads one back from the sweep's finished recording.
// Checked first: the whole sweep fits the pool and reads back frame for frame.
struct PadTape {
    // The source frames and the finished recording of them. The pool has its full fixed size from
    // the start, because the recorder is handed the whole buffer on each call.
    std::vector<RawPad> frames = kelv::test::raw_pads(kelv::test::third_steering_sweep(36000));
    std::vector<std::uint8_t> recorded = std::vector<std::uint8_t>(kPadPoolBytes);

    // Shows the call order that a recording needs: bind to the pool range, rewind, write every
    // frame, then close. Reading uses a second recorder, bound to the same range and rewound, so
    // it relies on nothing that the writer remembers.
    PadTape() {
        ControlRecorder w;
        w.bind(0, kPadPoolCapacity);
        w.rewind();
        for (const auto& f : frames) {
            w.write(recorded, f);
            // Tested after each write. A recorder that has closed itself has run out of room, and
            // the rest of the sweep would be lost.
            if (w.closed) throw std::runtime_error("the sweep fills the pool");
        }
        w.close(recorded);
        ControlRecorder r;
        r.bind(0, kPadPoolCapacity);
        r.rewind();
        // Compares frames 0 to 35,998. The timed loop restarts at the same point, so each frame it
        // reads is one that was compared here.
        for (std::size_t i = 0; i + 1 < frames.size(); ++i)
            if (r.read(recorded) != frames[i]) throw std::runtime_error("the sweep reads back otherwise");
    }
};

void PadWriteAndRead(benchmark::State& state) {
    // Static, so the recording and its check happen once even though the benchmark library may
    // call this function several times.
    static const PadTape tape;
    // The writer has a buffer of its own and the reader uses the finished tape. Neither disturbs
    // the other, and the read cost is that of a complete, closed recording.
    std::vector<std::uint8_t> store(kPadPoolBytes);
    ControlRecorder w, r;
    w.bind(0, kPadPoolCapacity);
    r.bind(0, kPadPoolCapacity);
    w.rewind();
    r.rewind();
    std::size_t i = 0;
    for (auto _ : state) {
        w.write(store, tape.frames[i]);
        benchmark::DoNotOptimize(r.read(tape.recorded));
        // The frame index and both recorders go back to the start together. If one were left
        // behind, the writer would run on towards the end of its pool or the reader past the
        // frames that were checked.
        if (++i == tape.frames.size() - 1) {
            i = 0;
            w.rewind();
            r.rewind();
        }
    }
}
BENCHMARK(PadWriteAndRead);

// Readings of one controller type (4 digital, 5 analog, 8 pressure, 6 with a wheel), 1,024
// of them with random buttons and analog bytes; each gives a frame that is not empty.
void PadRead(benchmark::State& state) {
    auto program = ProgramData::synthetic(torv::sim::Program::ntsc_u);
    // An identity curve: stick position i maps to i, so the random analog bytes go through the
    // table unchanged.
    for (std::uint32_t i = 0; i < 256; ++i) program.poke(ProgramData::Table::stick_curve, i, static_cast<std::uint8_t>(i));
    const auto type = static_cast<std::uint8_t>(state.range(0));
    // Seeded with the controller type, so a case gets the same 1,024 readings on every run and the
    // cases differ from one another.
    std::mt19937 rng(type);
    std::vector<PadReading> readings(1024);
    for (auto& r : readings) {
        // Case 6 is presented as type 5 with the wheel fields set further down. The tests on the
        // local type still see 6, so the channel set meant for case 5 is not applied to it.
        r.type = type == 6 ? 5 : type;
        // Keeps the top six button bits random and clears the lower ten.
        r.buttons = static_cast<std::uint16_t>(rng() & 0xFC00);
        if (type == 5) r.set_a = ChannelSet{0, 10, 11, 8, 9, 15, 14};
        if (type == 8) type_a_channels(r);
        for (auto& b : r.raw) b = static_cast<std::uint8_t>(rng());
        // Comes after the loop that fills all the raw bytes, and replaces this one by a value from
        // 1 to 255, so that it is non-zero in every reading.
        r.raw[2] = static_cast<std::uint8_t>(1 + rng() % 255);
        if (type == 6) {
            r.wheel = 1;
            r.wheel_angle = static_cast<std::uint16_t>(rng() % 1024);
            r.wheel_accel = static_cast<std::uint8_t>(rng());
            r.wheel_brake = static_cast<std::uint8_t>(rng());
        }
        // The six random button bits are all clear about once in 64 readings. Holding left
        // guarantees that a digital reading has a button down, as the emptiness check below
        // requires.
        if (type == 4) r.buttons |= kPadLeft;
        if (pad_read(r, program).empty()) throw std::runtime_error("an empty frame");
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pad_read(readings[i], program));
        i = (i + 1) % readings.size();
    }
}
BENCHMARK(PadRead)->Arg(4)->Arg(5)->Arg(8)->Arg(6);

// A ten-minute race of 32 cars (36,000 frames): one car idle throughout, the others steering.
void AddFrame32Cars(benchmark::State& state) {
    constexpr std::size_t kFrames = 36000, kCars = 32;
    // 1,024 frames of every car, frame-major, so that a frame of all cars is one span.
    constexpr std::size_t kDistinct = 1024;
    // Entry f * 32 + c is frame f of car c, so frame 2 of car 5 is entry 69. The entries start out
    // as default frames, and those of car 31 stay that way.
    std::vector<ThirdPadFrame> table(kDistinct * kCars);
    // Stops one short of the car count. Car 31 gets no pads and is the idle one.
    for (std::size_t c = 0; c + 1 < kCars; ++c) {
        const auto pads = kelv::test::third_random_pads(static_cast<std::uint32_t>(c), kDistinct);
        for (std::size_t f = 0; f < kDistinct; ++f) table[f * kCars + c] = pads[f];
    }
    // Records a whole race from an empty record, so the growth of the record's storage is part of
    // each iteration, as is its release when the result is dropped.
    const auto race = [&] {
        RaceRecord r;
        r.entries.resize(kCars);
        // Replays the 1,024 prepared frames about 35 times to reach 36,000. Frame 1,030 takes row
        // 6, which starts at entry 192, and the span covers the 32 cars from there without
        // copying.
        for (std::size_t f = 0; f < kFrames; ++f) r.add_frame(std::span(table).subspan((f % kDistinct) * kCars, kCars));
        return r;
    };
    const RaceRecord check = race();
    // Car 0 must have an entry for every frame, while the list of the idle car must stay empty.
    // The benchmark thus covers both a stored and an unstored pad.
    if (check.frames != kFrames || check.pads[0].size() != kFrames || !check.pads[kCars - 1].empty())
        throw std::runtime_error("the race was not recorded");
    for (auto _ : state) benchmark::DoNotOptimize(race());
    // Counts race frames and not car frames: 36,000 for each iteration, whatever the number of
    // cars.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}
BENCHMARK(AddFrame32Cars)->Unit(benchmark::kMillisecond);

// The player recorder over a steering sweep, restarted each minute so that every write lands.
void SoloPlayerFrame(benchmark::State& state) {
    const auto frames = kelv::test::third_steering_sweep(3600);
    SoloRecorders solo(false, false);
    // A full rehearsal of the run, ended before it is inspected. More than eight bytes must have
    // been recorded, and the frame count must match the sweep. start() then opens a new run for
    // the timed loop.
    for (const auto& f : frames) solo.player_frame(f);
    solo.end();
    if (solo.run_recording().size() <= 8 || solo.player.recorder.frames != frames.size())
        throw std::runtime_error("the run was not recorded");
    solo.start();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(solo.player_frame(frames[i]));
        // The restart happens inside the timed loop, once in 3,600 iterations, and is spread over
        // the average cost of a frame.
        if (++i == frames.size()) {
            i = 0;
            solo.start();
        }
    }
}
BENCHMARK(SoloPlayerFrame);

// Every table present at its full size.
void ProgramFingerprint(benchmark::State& state) {
    ProgramData program = ProgramData::synthetic(torv::sim::Program::ombrel_third_asia);
    std::size_t total = 0;
    for (int t = 0; t < ProgramData::kTableCount; ++t) {
        // Every table is resized to its declared size, replacing whatever the synthetic program
        // put there, so the hash runs over the full amount of data.
        auto& bytes = program.tables[static_cast<std::size_t>(t)].bytes;
        bytes.resize(ProgramData::size_of(static_cast<ProgramData::Table>(t)));
        // Since 31 is odd, any 256 consecutive bytes of a table are all different, and the table
        // number shifts the pattern between tables. For table 2 and k = 10 the sum is 312, stored
        // as 56.
        for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 31 + static_cast<std::size_t>(t));
        total += bytes.size();
    }
    const std::uint64_t first = program.fingerprint();
    // Flips one bit in one table, which must change the fingerprint. The bit stays flipped for the
    // timing, where only the amount of data matters.
    program.tables[28].bytes[0] ^= 1;
    if (program.fingerprint() == first || total == 0) throw std::runtime_error("the fingerprint misses a table");
    for (auto _ : state) benchmark::DoNotOptimize(program.fingerprint());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(ProgramFingerprint)->Unit(benchmark::kMicrosecond);

// A course of 65,536 road triangles in 16 segments with a cell grid, and an Env0 block.
void RaceCourseLoad(benchmark::State& state) {
    const auto file = kelv::test::large_race_course_file(256, 128, 16);
    const ProgramData program = ProgramData::synthetic(torv::sim::Program::ntsc_u);
    std::size_t triangles = 0;
    const auto course = RaceCourse::load(file, program);
    // The triangles are spread over the segments, so the total is the sum over them. 65,536 is
    // twice 256 × 128, the first two sizes given to the file builder.
    for (const auto& s : course->road.segments) triangles += s.triangles.size();
    if (course->env0.empty() || !course->query) throw std::runtime_error("the course has its Env0 block and query");
    if (triangles != 65536) throw std::runtime_error("the course holds " + std::to_string(triangles) + " triangles, not 65,536");
    // Each iteration parses the same bytes into a new course and destroys it, so the timing
    // includes allocation and release.
    for (auto _ : state) benchmark::DoNotOptimize(RaceCourse::load(file, program));
}
BENCHMARK(RaceCourseLoad)->Unit(benchmark::kMillisecond);

// 32 cars on mixed laps and progress, ranked from a shuffled order each time.
void RaceRanking32(benchmark::State& state) {
    std::vector<Car> cars(32);
    std::mt19937 random(311);
    for (std::size_t i = 0; i < cars.size(); ++i) {
        // Laps run from 0 to 2, progress from 0 to 3,999, and about one car in eight has finished.
        // The fixed seed repeats the same field on every run.
        cars[i].laps = static_cast<std::int16_t>(random() % 3);
        cars[i].f3e4 = torv::ee::from_int(static_cast<int>(random() % 4000));
        cars[i].finished = random() % 8 == 0 ? 1 : 0;
        cars[i].x530 = random() % 100000;
    }
    std::array<std::int32_t, kFlowCars> shuffled{};
    for (int i = 0; i < kFlowCars; ++i) shuffled[static_cast<std::size_t>(i)] = i;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // The ranking reorders the array in place. The loop restores the shuffled order before each
    // call, since it would otherwise rank a list that is already sorted from the second iteration
    // on.
    auto order = shuffled;
    race_ranking(cars, order, Conductor::single_player);
    // Ranks count from one: the car at order[4] must hold rank 5. The comparison begins with
    // second place.
    for (std::size_t k = 1; k < cars.size(); ++k)
        if (cars[static_cast<std::size_t>(order[k])].rank != static_cast<std::int8_t>(k + 1)) throw std::runtime_error("ranks");
    for (auto _ : state) {
        order = shuffled;
        race_ranking(cars, order, Conductor::single_player);
        benchmark::DoNotOptimize(order);
    }
}
BENCHMARK(RaceRanking32);

// One car's course-out test on all-soft ground (it goes out, then is reset) and its four
// tyre effect requests.
void CourseOutAndRequests(benchmark::State& state) {
    Car car{};
    std::mt19937 random(46210);
    for (int i = 0; i < 4; ++i) {
        car.w[i].hub = {torv::ee::from_int(static_cast<int>(random() % 5)), torv::ee::from_int(2), torv::ee::from_int(-1)};
        car.g[i].normal.y = torv::ee::constants::kOne;
        car.g[i].plane_d = torv::ee::from_int(static_cast<int>(random() % 50));
    }
    // 950 lies inside the pit stretch of 900 to 1,100 set below. The check before the loop still
    // expects course_out to be 2, the value of ground_reaction, and not the 1 of pit_reaction.
    car.f3e4 = torv::ee::from_int(950);
    CourseOut rule;
    rule.on = 1;
    rule.ground_reaction = 2;
    rule.pit_reaction = 1;
    rule.has_pit_stretch = 1;
    // This field takes the raw bit pattern of the number 1,000.0, while the fields around it take
    // the number itself.
    rule.course_word = torv::ee::from_int(1000).bits;
    rule.pit_from = torv::ee::from_int(900);
    rule.pit_to = torv::ee::from_int(1100);
    const GroundCounts counts{4, 4};
    course_out(car, rule, counts);
    if (car.course_out != 2) throw std::runtime_error("the car stays on the course");
    for (auto _ : state) {
        // Puts the car back on the course before each test. Without this, every call after the
        // first would start with a car that is already out.
        car.course_out = 0;
        course_out(car, rule, counts);
        benchmark::DoNotOptimize(tyre_effect_requests(car));
    }
}
BENCHMARK(CourseOutAndRequests);

// One frame of a 32-car single race from zero start images, the cars on a grid of 4 m by 8 m:
// both tick halves and the race's own work (pads, flow, clock, ranking, catch-up) with the
// collision step replaced by one that does nothing, and then with the real collision step.
// Each race is checked to run its flow before timing.
void no_collisions(std::vector<torv::sim::collide::exact::Body>&, std::vector<torv::sim::collide::exact::Response>*, int) {}
void no_walls(std::vector<torv::sim::collide::exact::Body>&, int, std::vector<torv::sim::collide::exact::Response>*, int) {}

void RaceStep32(benchmark::State& state) {
    const kelv::test::MinimalRace fixture;
    ExactRace race(fixture.setup(32, Conductor::single_player));
    // Four cars to a row: car 9 stands at x = 4 and y = -16. The row number is cast to int before
    // it is multiplied by -8, so that the product is computed as a signed number.
    for (std::size_t i = 0; i < race.cars.size(); ++i) {
        race.cars[i].pos.x = torv::ee::from_int(static_cast<int>(4 * (i % 4)));
        race.cars[i].pos.y = torv::ee::from_int(-8 * static_cast<int>(i / 4));
        race.cars[i].dt = torv::ee::from_host(1.0f / 60.0f);
    }
    if (state.range(0) == 0) {
        race.step_all = no_collisions;
        race.step_walls = no_walls;
    }
    std::vector<ThirdPadFrame> frames(32);
    // One step with default pads before timing, after which the flow clock must read 50. The race
    // is not reset later, so the timed iterations go on from here through successive frames.
    race.step(frames);
    if (race.flow.clock != 50 || race.car_inputs.size() != 32) throw std::runtime_error("the race's flow did not run");
    for (auto _ : state) {
        race.step(frames);
        benchmark::DoNotOptimize(race.flow.clock);
    }
}
BENCHMARK(RaceStep32)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The per-car race flow of 32 cars on the lap strip, each car's progress a course query: one
// car in eight crosses the sector line in every step and one in eight moves backwards (a
// square root), the rest drive on within the lap. Checked once before timing.
void RaceFlowCar32(benchmark::State& state) {
    const kelv::test::MinimalRace fixture;
    const auto course = RaceCourse::load(kelv::test::lap_strip_course_file(1), fixture.program);
    std::vector<Car> cars(32);
    std::vector<int> order(32);
    RaceFlowInputs inputs;
    // A plain pointer into the loaded course, which therefore has to stay alive as long as the
    // inputs are used.
    inputs.course = course->query.get();
    inputs.split_line = torv::ee::from_host(12.5f);
    RaceFlow flow;
    std::vector<RaceEvent> events;
    const RaceFlowHooks hooks;
    std::vector<F> before(32);
    for (std::size_t i = 0; i < cars.size(); ++i) {
        order[i] = static_cast<int>(i);
        Car& c = cars[i];
        c.index = static_cast<std::uint8_t>(i);
        c.laps = 1;
        c.speed = torv::ee::from_int(-10);
        // Spreads the cars across the strip from 0.25 to 9.55, so that their course queries fall
        // in different places.
        c.pos.x = torv::ee::from_host(0.25f + 0.3f * static_cast<float>(i));
        // z is where the car stands, and before[i] is the progress it is given as its last. Cars
        // 0, 8, 16 and 24 go from 59.5 to 60.5, and cars 4, 12, 20 and 28 go back from 61.0 to
        // 60.5. The others advance by 0.3, such as car 3 from 42.7 to 43.
        const float z = i % 8 == 0 ? 60.5f : i % 8 == 4 ? 60.5f : 40.0f + static_cast<float>(i % 8);
        c.pos.y = torv::ee::from_host(-z);
        before[i] = torv::ee::from_host(i % 8 == 0 ? 59.5f : i % 8 == 4 ? 61.0f : z - 0.3f);
    }
    // Puts back the old progress and the sector of each car before its flow runs. Without this the
    // crossing and the backward move would happen in the first step alone, and later iterations
    // would time cars that stand still.
    const auto step = [&] {
        events.clear();
        for (std::size_t i = 0; i < cars.size(); ++i) {
            cars[i].f3e4 = before[i];
            cars[i].sector = 0;
            race_flow_car(cars, order, static_cast<int>(i), false, inputs, flow, events, hooks);
        }
    };
    step();
    for (std::size_t i = 0; i < cars.size(); ++i) {
        // A crossing shows as sector 1, and a backward move as bit 0 of x535. Both must hold for
        // exactly the cars set up for them, which also proves that the ordinary cars trigger
        // neither.
        const bool crossed = cars[i].sector == 1, backwards = (cars[i].x535 & 1u) != 0;
        if (crossed != (i % 8 == 0) || backwards != (i % 8 == 4)) throw std::runtime_error("car " + std::to_string(i));
    }
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(cars.data());
    }
}
BENCHMARK(RaceFlowCar32)->Unit(benchmark::kMicrosecond);

// One accepted tyre smoke request of the synthetic course's Env0 block.
void SmokeRequest(benchmark::State& state) {
    const kelv::test::MinimalRace fixture;
    const auto course = RaceCourse::load(kelv::test::RaceCourseFile{}.bytes(), fixture.program);
    std::array<std::uint32_t, 16> kinds{};
    kinds.fill(2);
    std::array<F, 8> scales{};
    scales.fill(torv::ee::from_int(1));
    // Refers to the two local arrays by address and draws on the Env0 block of the course, so all
    // three must outlive the calls.
    const SmokeTables tables{course->env0, &kinds, &scales};
    TyreEffect e{};
    e.smoke = torv::ee::from_int(1);
    e.ground_attr = torv::ee::from_int(1);
    e.normal.y = torv::ee::from_int(1);
    torv::Vu0Random random;
    random.init(0.1f);
    std::vector<SmokePuff> puffs;
    if (!smoke(tables, 0, e, random, puffs) || puffs.size() != 1) throw std::runtime_error("the request makes no puff");
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so adding the puff does not have to allocate
        // again. The random unit is not reset and moves on between requests.
        puffs.clear();
        benchmark::DoNotOptimize(smoke(tables, 0, e, random, puffs));
    }
}
BENCHMARK(SmokeRequest);

// A field of 32 cars on a 60 m stretch, facing along +y at 20 to 40 m/s, half of them
// computer-driven, with varied widths and lengths.
std::vector<Car> pack_of_32() {
    std::vector<Car> cars(32);
    std::mt19937 random(31730);
    for (std::size_t i = 0; i < cars.size(); ++i) {
        Car& c = cars[i];
        c.emulation = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
        // x is drawn first and y second, as the elements of a braced list are evaluated from left
        // to right. x falls between -6.00 and 5.99 and y between 0 and 59.99, in steps of a
        // centimetre.
        c.pos = {torv::ee::from_host(static_cast<float>(random() % 1200) / 100.0f - 6.0f),
                 torv::ee::from_host(static_cast<float>(random() % 6000) / 100.0f), F{}};
        c.fwd = {F{}, torv::ee::constants::kOne, F{}};
        c.lat = {torv::ee::constants::kOne, F{}, F{}};
        c.speed = torv::ee::from_host(20.0f + static_cast<float>(random() % 2000) / 100.0f);
        c.vel = {F{}, c.speed, F{}};
        c.time_scale = torv::ee::constants::kOne;
        c.control = static_cast<std::int8_t>(i % 2);
        c.p.body_front = c.p.body_rear = torv::ee::from_host(2.0f + static_cast<float>(random() % 50) / 100.0f);
        c.p.body_width = torv::ee::from_host(1.7f + static_cast<float>(random() % 30) / 100.0f);
        c.p.body_height = torv::ee::from_host(1.3f);
        c.laps = static_cast<std::int16_t>(random() % 2);
        // Progress equals the position along the road, so the order by progress agrees with where
        // the cars stand. The rank set next simply follows the index and does not reflect that
        // order.
        c.f3e4 = c.pos.y;
        c.rank = static_cast<std::int8_t>(i + 1);
    }
    return cars;
}

// The proximity step over 32 cars (496 pairs); the field's zones, contacts and slipstream
// are checked before timing.
void Proximity32(benchmark::State& state) {
    std::vector<Car> cars = pack_of_32();
    auto prox = std::make_unique<Proximity>();
    proximity(cars, *prox);
    // Counted after one call. All three must occur in the field, or the benchmark would time pairs
    // that are rejected early as too far apart.
    int contacts = 0, zones = 0, slip = 0;
    for (const Car& c : cars) {
        contacts += c.ai.contact.bits != 0 ? 1 : 0;
        slip += c.slip_target.bits != 0 ? 1 : 0;
        for (std::uint8_t z : c.ai.zone) zones += z != 0 ? 1 : 0;
    }
    if (contacts == 0 || zones == 0 || slip == 0) throw std::runtime_error("the pack has no close pairs");
    // Taken after the setup, so the counter covers only the loop. It reports the total over all
    // iterations, so zero means that no step allocated.
    const long long before = allocation_count();
    for (auto _ : state) {
        proximity(cars, *prox);
        benchmark::DoNotOptimize(prox->slipstream[0][1]);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(Proximity32)->Unit(benchmark::kMicrosecond);

// One car's pad step and aids: a pad-driven car with TCS and ASCC on, steering with the
// analog stick and braking, cycling through 64 frames.
void PadInputAndAids(benchmark::State& state) {
    Car car{};
    car.emulation = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
    // Given as raw bits: this is the single-precision number nearest to 1/60, one frame at 60 a
    // second.
    car.dt = F{0x3C888889u};
    car.speed = torv::ee::from_host(30.0f);
    car.lat_speed = torv::ee::from_host(1.5f);
    car.p.max_lock = torv::ee::from_host(0.6f);
    car.p.wheelbase = torv::ee::from_host(2.6f);
    // The three steering tables get the same three points: 0.6 at 0, 0.3 at 20 and 0.1 at 60,
    // falling as the input rises.
    for (auto* t : {&car.p.steer_a, &car.p.steer_b, &car.p.steer_c}) {
        t->n = 3;
        t->x = {F{}, torv::ee::from_host(20.0f), torv::ee::from_host(60.0f)};
        t->y = {torv::ee::from_host(0.6f), torv::ee::from_host(0.3f), torv::ee::from_host(0.1f)};
    }
    car.torque_wot = torv::ee::from_host(300.0f);
    car.yaw_rate = torv::ee::from_host(0.2f);
    car.a_y = torv::ee::from_host(6.0f);
    for (auto& t : car.p.tire) {
        t.grip = torv::ee::from_host(1.1f);
        t.slip_drive = torv::ee::from_host(-0.1f);
        t.slip_brake = torv::ee::from_host(0.12f);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        car.w[i].load = torv::ee::from_host(3000.0f);
        // The last two entries get -0.2, beyond the slip_drive of -0.1 set above, while the first
        // two stay at 0.05, below the slip_brake of 0.12. The check below demands a TCS status
        // that is not zero.
        car.w[i].slip_ratio = torv::ee::from_host(i < 2 ? 0.05f : -0.2f);
        car.w[i].slip_gain = torv::ee::from_host(1.0f);
        car.w[i].peak_force = torv::ee::from_host(0.9f);
        car.t[i].slip_angle = torv::ee::from_host(0.05f);
    }
    car.p.abs_gain = {torv::ee::from_host(3.0f), torv::ee::from_host(3.0f)};
    car.p.abs_peak_scale = car.p.brake_slip_scale = {torv::ee::constants::kOne, torv::ee::constants::kOne};
    car.aids.tcs_gain = torv::ee::from_host(2.0f);
    car.aids.tcs_lat_a = torv::ee::from_host(0.5f);
    car.aids.tcs_lat_b = torv::ee::from_host(0.2f);
    car.aids.tcs_scale = torv::ee::constants::kOne;
    car.aids.on = {1, 1, 1, 1};
    car.aids.a_gain = car.aids.c_gain = car.aids.d_gain = car.aids.e_gain = torv::ee::from_host(0.5f);
    car.aids.a_wheels = car.aids.c_wheels = car.aids.d_wheels = car.aids.e_wheels = {1, 1};
    PadConstants k;
    k.throttle_on = k.throttle_off = k.brake_on = k.brake_off = k.handbrake_on = k.handbrake_off = torv::ee::from_host(0.1f);
    k.steer_gain = torv::ee::from_host(300.0f);
    k.steer_damping = torv::ee::from_host(2.0f);
    k.steer_centring = torv::ee::from_host(4.0f);
    k.pedal_floor = torv::ee::from_host(0.08f);
    k.steer_out_rate.fill(torv::ee::from_host(2.0f));
    k.steer_back_rate.fill(torv::ee::from_host(3.0f));
    k.stick_rate.fill(torv::ee::from_host(4.0f));
    AidInputs in;
    in.bytes = {8, 4, 20, 10, 15, 30, 40};
    std::array<ThirdPadFrame, 64> frames{};
    std::mt19937 random(31731);
    for (ThirdPadFrame& f : frames) {
        f.present = 0x07;
        f.steer_kind = 2;
        // Covers -4,096 to 4,096. The remainder is cast to int before the subtraction, since an
        // unsigned result would wrap round for small draws.
        f.steer = static_cast<std::int16_t>(static_cast<int>(random() % 8193) - 4096);
        f.cross = static_cast<std::uint16_t>(random() % 4097);
        // About one frame in three gets a random value, and the rest get zero, so braking comes
        // and goes over the 64 frames.
        f.square = static_cast<std::uint16_t>(random() % 3 == 0 ? random() % 4097 : 0);
    }
    // The check runs on a copy, so the timed loop starts from the car as set up above. In the loop
    // the car is carried from frame to frame, as it would be while driving.
    Car check = car;
    driver_input_pad(check, k, frames[0], 0);
    aids(check, in);
    if (check.steer_cmd.bits == car.steer_cmd.bits || check.tcs_status == 0 || check.ascc_status == 0)
        throw std::runtime_error("the pad step or the aids did nothing");
    std::size_t n = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        driver_input_pad(car, k, frames[n++ % frames.size()], 0);
        aids(car, in);
        benchmark::DoNotOptimize(car.throttle);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(PadInputAndAids);

// The rubber band over 32 cars in running order, by mode (1: against the leader; 0 and 2:
// against the neighbours around the reference's place 16).
void RubberBand32(benchmark::State& state) {
    std::vector<Car> cars = pack_of_32();
    std::vector<int> order(cars.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // More laps come first, and within a lap the greater progress does. A car on lap 1 at 10 m is
    // placed ahead of one on lap 0 at 55 m.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const Car& x = cars[static_cast<std::size_t>(a)];
        const Car& y = cars[static_cast<std::size_t>(b)];
        return x.laps != y.laps ? x.laps > y.laps : torv::ee::compare(x.f3e4, y.f3e4) > 0;
    });
    // The first car in the order is given rank 16 and the others their place, so the second holds
    // 2 and the last 32.
    for (std::size_t p = 0; p < order.size(); ++p) cars[static_cast<std::size_t>(order[p])].rank = static_cast<std::int8_t>(p == 0 ? 16 : p + 1);
    RubberBand band{};
    band.slow_factor = torv::ee::from_host(0.1f);
    band.slow_from = torv::ee::from_host(0.5f);
    band.slow_full = torv::ee::from_host(20.0f);
    band.speed_factor = torv::ee::from_host(0.2f);
    band.speed_from = torv::ee::from_host(0.5f);
    band.speed_full = torv::ee::from_host(30.0f);
    band.strength = torv::ee::constants::kOne;
    const int mode = static_cast<int>(state.range(0));
    const F lap = torv::ee::from_host(3000.0f);
    rubber_band(cars, order, mode, band, lap, true);
    // pack_of_32 leaves every time scale at exactly one, so each car that differs after one call
    // was scaled by the band. The bits are compared, so even the smallest change counts.
    int scaled = 0;
    for (const Car& c : cars) scaled += c.time_scale.bits != torv::ee::constants::kOne.bits ? 1 : 0;
    if (scaled < 8) throw std::runtime_error("the band scales too few cars");
    const long long before = allocation_count();
    for (auto _ : state) {
        rubber_band(cars, order, mode, band, lap, true);
        benchmark::DoNotOptimize(cars[5].time_scale);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(RubberBand32)->Arg(0)->Arg(1)->Arg(2);

// The race hash of 32 standing cars: 32 image stores and about 190 KB of byte-wise FNV-1a.
void RaceHash32(benchmark::State& state) {
    const kelv::test::MinimalRace fixture;
    ExactRace race(fixture.setup(32, Conductor::single_player));
    const std::uint64_t first = race_hash(race);
    // Changes a single bit of the random state, which must show in the hash. The race keeps the
    // changed bit, and the loop hashes that same state over and over.
    race.random.r ^= 1;
    if (race_hash(race) == first) throw std::runtime_error("the hash misses the random unit");
    for (auto _ : state) benchmark::DoNotOptimize(race_hash(race));
    // The size of the hashed data is asked for once, after the loop, so the reported throughput
    // refers to the bytes that go into the hash.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(detail::race_hash_bytes(race).size()));
}
BENCHMARK(RaceHash32)->Unit(benchmark::kMicrosecond);

// A ten-minute four-car record: 36,000 frames of varied pads a car, a change a second.
RaceRecord ten_minute_record() {
    RaceRecord r;
    r.entries.resize(4);
    std::vector<std::vector<ThirdPadFrame>> pads;
    // Cars 0 and 2 get the same smooth sweep, while cars 1 and 3 get random pads with seeds 2 and
    // 4. The record thus mixes input that changes gradually with input that jumps about.
    for (std::uint32_t c = 0; c < 4; ++c) pads.push_back(c % 2 ? kelv::test::third_random_pads(c + 1, 36000) : kelv::test::third_steering_sweep(36000));
    for (std::size_t k = 0; k < 36000; ++k) {
        const ThirdPadFrame frames[4] = {pads[0][k], pads[1][k], pads[2][k], pads[3][k]};
        // The change is added ahead of the frame with the same number. One every 60 frames makes
        // 600, at frames 0, 60 and so on up to 35,940.
        if (k % 60 == 0) r.add_change(RaceChange{0, 8, 0, static_cast<std::uint32_t>(k), 0, 0});
        r.add_frame(frames);
    }
    return r;
}

void RecordSerialize(benchmark::State& state) {
    const RaceRecord r = ten_minute_record();
    const auto file = r.serialize();
    // The round trip is compared on the pads, which make up the bulk of the record.
    if (RaceRecord::parse(file).pads != r.pads) throw std::runtime_error("the file does not give the record back");
    for (auto _ : state) benchmark::DoNotOptimize(r.serialize());
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(RecordSerialize)->Unit(benchmark::kMillisecond);

// Parse memory: the bytes its allocations ask for against the decoded pad frames.
void RecordParse(benchmark::State& state) {
    const RaceRecord r = ten_minute_record();
    const auto file = r.serialize();
    if (RaceRecord::parse(file).pads != r.pads) throw std::runtime_error("the file does not give the record back");
    std::size_t content = 0;
    for (const auto& list : r.pads) content += list.size() * sizeof(ThirdPadFrame);
    // Brackets one parse on its own, ahead of the timed loop, so the figure does not depend on the
    // iteration count.
    const long long before = allocated_bytes();
    { benchmark::DoNotOptimize(RaceRecord::parse(file)); }
    const long long one = allocated_bytes() - before;
    for (auto _ : state) benchmark::DoNotOptimize(RaceRecord::parse(file));
    // A ratio of 1 would mean that the parse asked for exactly the bytes of the decoded frames,
    // and 2 for twice as many. Storage that grows step by step or temporary buffers push it up.
    state.counters["allocated_per_content"] = static_cast<double>(one) / static_cast<double>(content);
}
BENCHMARK(RecordParse)->Unit(benchmark::kMillisecond);

// The pass-by step over 32 cars whose zones and slipstreams change from step to step; the
// states are checked to move before timing.
void PassByStep32(benchmark::State& state) {
    auto st = std::make_unique<PassByState>();
    auto prox = std::make_unique<Proximity>();
    std::uint32_t seed = 318;
    // A linear congruential generator that wraps at 32 bits. Its lowest bits repeat after very few
    // draws, bit 0 simply alternating, which is why the users below shift right by 16 before
    // taking a remainder.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (auto& row : prox->position)
        for (auto& b : row) b = static_cast<std::uint8_t>((next() >> 16) % 7);
    for (auto& row : prox->slipstream)
        for (auto& f : row) f = (next() >> 16) % 2 ? torv::ee::constants::kOne : F{};
    // Runs 70 steps on unchanged input, so that states which need several steps to develop have
    // time to leave zero.
    for (int i = 0; i < 70; ++i) pass_by_step(*st, *prox, 32, false);
    int moved = 0;
    for (const auto& row : st->states)
        for (const auto s : row) moved += s != 0;
    if (moved < 100) throw std::runtime_error("the pass-by states do not move");
    const long long before = allocation_count();
    std::size_t k = 0;
    for (auto _ : state) {
        // Row and column both depend on k % 32, so 32 cells are visited in turn. For k = 5 the
        // cell is row 5, column 3, with value 5, and at k = 37 the same cell gets 2. As 32 is not
        // a multiple of 7, each visit brings a value different from the last.
        prox->position[k % 32][(k * 7) % 32] = static_cast<std::uint8_t>(k % 7);
        ++k;
        pass_by_step(*st, *prox, 32, false);
        benchmark::DoNotOptimize(st->states[3][4]);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(PassByStep32);

// The driver side of one computer car on a ring course, from the same car each time: arg 1
// with the braking plan moving onto a corner section (its corner speed and braking distance
// computed afresh), arg 0 inside a section, arg 2 the copy of the car alone. Both driving
// cases are checked before timing to decide and to move (or keep) the section.
void DriverInputComputer(benchmark::State& state) {
    using torv::ee::from_host;
    const float radius = 120;
    const AiCourse course = kelv::test::ring_course(radius, 32, 7);
    Car car{};
    kelv::test::ring_driver(car);
    car.dt = F{0x3C888889u};
    car.rpm = 5000;
    car.gear = 3;
    // A flat load curve: both points have the value one, so the load makes no difference to the
    // result.
    for (auto& t : car.p.tire) {
        t.load_curve.n = 2;
        t.load_curve.x[1] = from_host(5000);
        t.load_curve.y[0] = t.load_curve.y[1] = torv::ee::constants::kOne;
    }
    car.p.top_speed = from_host(60);
    // Just past the start of a corner section k, or halfway into the one before.
    const auto& line = course.lines[6];
    std::size_t k = 1;
    // Stops at the first point where it and the next one both carry flag 1 or 2. With flags 0, 0,
    // 3, 1, 2 that is index 3. The length test runs first, so line[k + 1] is not read past the
    // end.
    while (k + 1 < line.size() && (line[k].flags[0] == 0 || line[k].flags[0] > 2 || line[k + 1].flags[0] == 0 ||
                                   line[k + 1].flags[0] > 2))
        ++k;
    const float start = torv::ee::to_host(line[k].distance);
    const float place = state.range(0) == 0 ? start - 5.0f : start + 0.01f;
    // Places the car 2 cm behind its final spot while the line is set. In case 1 this is 1 cm
    // before the section start, and the later move to the final spot, 1 cm past it, carries the
    // car over the boundary. In case 0 both spots lie about 5 m before it.
    car.f3e4 = from_host(place - 0.02f);
    // Arc length divided by radius gives the angle in radians: 60 m along this 120 m ring is 0.5.
    // The position uses its cosine and sine, and the velocity further down is the tangent at the
    // same angle, scaled to 35 m/s.
    const float t = place / radius;
    car.pos = {from_host(radius * std::cos(t)), from_host(radius * std::sin(t)), F{}};
    car.heading = from_host(t);
    ai_set_line(car, course, WearParams{}, 6);
    car.f3e4 = from_host(place);
    car.speed = from_host(35);
    car.vel = {from_host(-std::sin(t) * 35), from_host(std::cos(t) * 35), F{}};
    CoursePlan plan(&course, WearParams{});
    AiInputs in;
    in.clock = 30000;
    const PadConstants pad_constants{};
    const ThirdPadFrame pad{};
    Car check = car;
    driver_input(check, pad_constants, pad, 0, in, plan);
    // Case 1 must move to another section and case 0 must keep its own. Both must also change the
    // steering command, or the driver has not acted.
    const bool moved = check.ai.next != car.ai.next;
    if (state.range(0) != 2 && (moved != (state.range(0) == 1) || check.steer_cmd.bits == car.steer_cmd.bits))
        throw std::runtime_error("the driver did not decide as the case asks");
    const long long before = allocation_count();
    for (auto _ : state) {
        // Every iteration starts from the same car, since a car left to drive on would leave the
        // situation being measured. The copy is inside the timed part, and case 2 gives its cost
        // to subtract from the other two.
        Car c = car;
        if (state.range(0) != 2) driver_input(c, pad_constants, pad, 0, in, plan);
        benchmark::DoNotOptimize(c.throttle);
        // Makes the compiler treat the copy's memory as observed, so that the fields nobody reads
        // are still written.
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(DriverInputComputer)->Arg(1)->Arg(0)->Arg(2);
// A grid slot made behind the course's eight under the current rules, with walls along both
// sides of the road and two across it; slots 8 to 31 in turn. Every slot is checked once to
// be made on the road before timing.
void MadeGridSlotWithWalls(benchmark::State& state) {
    kelv::test::StartCourse c;
    c.slots = 8;
    c.line6_x = 6.25f;
    c.extra_walls = {{0, 700, 4, 700}, {9, 650, 12, 651}};
    const auto built = c.build();
    const torv::sim::exact::StartRace race = built->race();
    // Starts at -1, so a value that is still negative after the first call counts as a failure.
    // The same variable is passed from slot to slot.
    std::int32_t segment = -1;
    F x, y, height, heading;
    for (int slot = 8; slot < 32; ++slot)
        if (!torv::sim::exact::made_grid_slot(race, slot, segment, x, y, height, heading) || segment < 0)
            throw std::runtime_error("a made slot is off the road");
    int slot = 8;
    for (auto _ : state) {
        benchmark::DoNotOptimize(torv::sim::exact::made_grid_slot(race, slot, segment, x, y, height, heading));
        // Goes back to 8 after 31, so the course's own eight slots are left out and the cost is
        // averaged over the 24 made ones.
        slot = slot == 31 ? 8 : slot + 1;
    }
}
BENCHMARK(MadeGridSlotWithWalls)->Unit(benchmark::kMicrosecond);

// The start of a race of 32 cars of one full car on a 3,000 m start course: 4 own slots, the
// rest made by the current rules with walls. One start is checked to build 32 records first.
void StartCars32(benchmark::State& state) {
    kelv::test::StartCourse c;
    c.length = 3000;
    c.slots = 4;
    c.stop_points = 40;
    const auto built = c.build();
    // The counts are written into the program before race() is called on the built course, so the
    // race is made from the completed data.
    kelv::test::put_race_counts(built->program);
    kelv::test::ThirdCarDatabaseBuilder b;
    const kelv::test::ThirdCar car = kelv::test::add_full_third_car(b, 285);
    const torv::data::CarDatabase db = b.build();
    torv::sim::exact::StartRace race = built->race();
    // Stored as a pointer, so the database must outlive every start made from this race.
    race.database = &db;
    race.grid_mode = 2;
    std::vector<torv::sim::exact::StartEntry> entries(32);
    // All the entries use the same car and differ in their slot. Slots 0 to 3 come from the
    // course, and the other 28 have to be made.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].equipment = torv::sim::exact::stock_equipment(db, car.label, car.parts);
        entries[i].grid_slot = static_cast<std::uint32_t>(i);
    }
    if (torv::sim::exact::start_cars(race, entries).images.size() != 32) throw std::runtime_error("the start built 32 cars");
    for (auto _ : state) benchmark::DoNotOptimize(torv::sim::exact::start_cars(race, entries));
}
BENCHMARK(StartCars32)->Unit(benchmark::kMillisecond);

} // namespace

// The race tick of 32 cars over stages that do nothing (the tick's own passes, the chassis
// inputs and the callbacks) and over the real physics stages, on the cars of a 32-car race
// after one step; both first check that the tick reaches every car.
void TickNoOpStages32(benchmark::State& state) {
    const kelv::test::MinimalRace fixture;
    ExactRace race(fixture.setup(32, Conductor::single_player));
    std::vector<ThirdPadFrame> frames(32);
    race.step(frames);
    // Each stage is replaced by a function that returns at once, so what remains is the tick's own
    // looping and the cost of calling through the table.
    TickStages stages{};
    stages.save_previous = [](Car&) {};
    stages.hybrid_step = [](Car&) {};
    stages.rival_level = [](int, int, const RaceInputs&) { return 0; };
    stages.mood_step = [](Car&, const MoodTables&, int, bool) {};
    stages.prep = [](Car&, const RaceInputs&) {};
    stages.driver_input = [](Car&, const PadConstants&, const ThirdPadFrame&, std::uint8_t, const AiInputs&, AiPlan&) {};
    stages.stop_count_step = [](Car&) {};
    stages.wheel_steer = [](Car&) {};
    stages.slip_ratios = [](Car&, const Statics&) {};
    stages.aids = [](Car&, const AidInputs&) {};
    stages.dynamics = [](Car&, const Statics&, const GearSettings&, const ClassGrips&) {};
    stages.brake_heat = [](Car&, const BrakeHeatConsts&) {};
    // The one stage here that leaves a trace. It writes the bit pattern 1, and finding that in the
    // last car after a tick shows that the stage ran for it.
    stages.clear_feedback = [](Car& c) { c.feedback = F{1u}; };
    stages.proximity = [](std::span<Car>, Proximity&) {};
    stages.wing_step = [](Car&) {};
    stages.chassis = [](Car&, const ChassisInputs&) { return ChassisOutputs{}; };
    stages.tire_wear = [](Car&, const WearParams&) {};
    stages.wear_flags = [](Car&, const WearParams&, const PitMode&) {};
    stages.flaps = [](Car&, torv::Vu0Random&) {};
    stages.tick_flow = [](std::span<Car>, FlowStep&, AiPlan&) {};
    CoursePlan plan;
    int chassis_calls = 0;
    const CollideCallback collide = [](std::span<Car>) {};
    const ChassisCallback on_chassis = [&chassis_calls](int, const ChassisOutputs&, torv::Vu0Random&) { ++chassis_calls; };
    tick(race.cars, race.car_inputs, race.inputs, plan, collide, &race.proximity, race.random, on_chassis, nullptr, stages);
    // The callback must have run exactly once for each of the 32 cars after a single tick. The
    // counter goes on rising during the timed loop, where its value no longer matters.
    if (chassis_calls != 32 || race.cars[31].feedback.bits != 1u) throw std::runtime_error("the tick did not reach every car");
    for (auto _ : state) {
        tick(race.cars, race.car_inputs, race.inputs, plan, collide, &race.proximity, race.random, on_chassis, nullptr, stages);
        benchmark::DoNotOptimize(chassis_calls);
    }
}
BENCHMARK(TickNoOpStages32)->Unit(benchmark::kMicrosecond);

void TickRealStages32(benchmark::State& state) {
    const kelv::test::MinimalRace fixture;
    ExactRace race(fixture.setup(32, Conductor::single_player));
    // The same four-wide grid as in RaceStep32, set up before the first step so that the real
    // stages do not work on 32 cars in one spot.
    for (std::size_t i = 0; i < race.cars.size(); ++i) {
        race.cars[i].pos.x = torv::ee::from_int(static_cast<int>(4 * (i % 4)));
        race.cars[i].pos.y = torv::ee::from_int(-8 * static_cast<int>(i / 4));
        race.cars[i].dt = torv::ee::from_host(1.0f / 60.0f);
    }
    std::vector<ThirdPadFrame> frames(32);
    race.step(frames);
    CoursePlan plan{&race.course->ai, race.inputs.wear};
    int chassis_calls = 0;
    const CollideCallback collide = [](std::span<Car>) {};
    const ChassisCallback on_chassis = [&chassis_calls](int, const ChassisOutputs&, torv::Vu0Random&) { ++chassis_calls; };
    // Plants a huge value, about 1.7e38, in the last car's saved progress. After the tick it must
    // equal the car's current progress, which shows that the real stages, used when no table is
    // passed, reached this car.
    race.cars[31].prev.f3e4 = F{0x7F000000u};
    tick(race.cars, race.car_inputs, race.inputs, plan, collide, &race.proximity, race.random, on_chassis, nullptr);
    if (chassis_calls != 32 || race.cars[31].prev.f3e4.bits != race.cars[31].f3e4.bits)
        throw std::runtime_error("the tick did not reach every car");
    for (auto _ : state) {
        tick(race.cars, race.car_inputs, race.inputs, plan, collide, &race.proximity, race.random, on_chassis, nullptr);
        benchmark::DoNotOptimize(race.cars[0].pos.x);
    }
}
BENCHMARK(TickRealStages32)->Unit(benchmark::kMicrosecond);

// One pit-lane step of a car, over cars in each driving state near the pit points of a
// ten-point pit line; checked to move a car into its box before timing.
struct BenchPitPlan : CoursePlan {
    bool request_line(Car&, int, bool) const override { return true; }
    void replan(Car&) const override {}
    int stop_count() const override { return 10; }
    // Gives zero for an index outside 0 to 9. The points rise from 800 to 1,060, and the last
    // three lie beyond the lap length of 1,000 used below.
    F stop_distance(int i) const override {
        static constexpr float kPoints[10] = {800, 850, 860, 870, 880, 900, 950, 1020, 1040, 1060};
        return i >= 0 && i < 10 ? torv::ee::from_host(kPoints[i]) : F{};
    }
};

void PitLaneCar(benchmark::State& state) {
    RaceFlowInputs flow{};
    flow.race_laps = 5;
    PitInputs in{};
    in.flow = &flow;
    in.lap_length = torv::ee::from_host(1000.0f);
    in.pits = 1;
    in.pit_forced = 1;
    BenchPitPlan plan;
    std::vector<PitEvent> events;
    // Space is reserved ahead, and the loop clears the list after each step, so storing a few
    // events does not allocate.
    events.reserve(64);
    std::vector<Car> cars(32);
    for (std::size_t i = 0; i < cars.size(); ++i) {
        cars[i].emulation = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
        cars[i].index = static_cast<std::uint8_t>(i);
        cars[i].pit_box = 5;
        cars[i].x535 = 16;
        cars[i].driver_kind = static_cast<std::uint8_t>(i % 5);
        cars[i].speed = torv::ee::from_host(10.0f + static_cast<float>(i));
    }
    // A copy of the car in state 2, so the check leaves the field as it is. After one call at 880
    // and 870 its state must have become 3.
    Car probe = cars[2];
    pit_lane(probe, torv::ee::from_host(880.0f), torv::ee::from_host(870.0f), false, false, in, plan, events);
    if (probe.driver_kind != 3) throw std::runtime_error("the pit lane did not stop the car");
    std::size_t k = 0;
    for (auto _ : state) {
        Car& c = cars[k & 31];
        // Sweeps from 790 to 1,089 and so past all the stop points. As 7 and 300 share no factor,
        // 300 steps pass before a value repeats. For k = 50 it is 790 + 350 % 300 = 840.
        const float at = 790.0f + static_cast<float>((k * 7) % 300);
        pit_lane(c, torv::ee::from_host(at + 6.0f), torv::ee::from_host(at), false, false, in, plan, events);
        // Sets the state for the car's next turn, 32 steps later, undoing what the call did. As 32
        // % 5 is 2, each turn brings another state: car 0 is given 0, then 2, then 4. Clearing
        // hold keeps a stop from one turn out of the next.
        c.driver_kind = static_cast<std::uint8_t>(k % 5);
        c.hold = 0;
        events.clear();
        ++k;
    }
}
BENCHMARK(PitLaneCar);
