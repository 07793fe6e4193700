// The third game's presented vehicle records, their blend and the human pad frames over
// outside bytes: a car record image (as online snapshots and replays hand it over) with mood
// tables, two presented states blended at an input fraction, a pad state and control inputs
// of any bits read into frames under input controller settings, and an event record of the
// input's remaining length read for its start. Every presented float must be finite and
// every frame channel within the console's range; anything else aborts.

#include "engine/third_game_race/exact_adapters.h"
#include "engine/third_game_race/human_pad.h"
#include "engine/third_game_race/race_field.h"
#include "engine/third_game_race/state_blend.h"
#include "engine/third_game_data/car_database.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/vehicle_record_floats.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace torv::sim::exact;
namespace sim = torv::sim;

template <class Record>
void check_finite(const Record& r) {
    for (float v : kelv::test::floats_of(r)) {
        if (!std::isfinite(v)) std::abort();
    }
}

float float_of(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void check_frame(const ThirdPadFrame& f) {
    if (f.steer > 4096 || f.steer < -4096) std::abort();
    for (std::uint16_t w : {f.cross, f.square, f.triangle, f.circle}) {
        if (w > 4096) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    const auto release = static_cast<sim::Program>(in.u8() % 8);

    Car car{};
    std::memset(static_cast<void*>(&car), 0, sizeof car);
    car.emulation = own_behaviour(release);
    std::vector<std::uint8_t> image = in.bytes(kImageSize);
    image.resize(kImageSize, 0);
    load_image(car, image);
    MoodTables moods;
    in.fill(moods);

    const sim::VehicleSetup setup = torv::race::exact_setup(car);
    check_finite(setup);
    sim::VehicleState a, b;
    torv::race::exact_state(car, setup, a, (in.u8() & 1) ? &moods : nullptr);
    check_finite(a);
    // A second state from the same car a step of input bits later.
    car.pos.x = in.un(4);
    car.w[1].spin = in.un(4);
    car.prev.spin[1] = in.un(4);
    car.lat.y = in.un(4);
    torv::race::exact_state(car, setup, b, &moods);
    check_finite(b);
    check_finite(torv::race::interpolate(a, b, float_of(in.un(4))));
    sim::VehicleTelemetry telemetry;
    torv::race::exact_telemetry(car, true, float_of(in.un(4)), telemetry);
    check_finite(telemetry);
    check_finite(torv::race::exact_facts(car));

    torv::PadState pad;
    pad.buttons = static_cast<std::uint16_t>(in.un(2));
    for (auto& p : pad.pressure) p = in.u8();
    for (auto& x : pad.axes) x = in.u8();
    for (auto& f : pad.fine) f = float_of(in.un(4));
    torv::race::ExactHuman human;
    human.wheel_type = in.u8();
    human.pad_option = in.u8();
    ProgramData program = ProgramData::synthetic(release);
    for (std::uint32_t at : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 44u, 45u, 48u, 49u}) {
        program.poke(ProgramData::Table::controller_settings, at, in.u8());
    }
    for (std::uint32_t at = 0; at < 256; at += 17) program.poke(ProgramData::Table::stick_curve, at, in.u8());
    check_frame(torv::race::exact_pad_frame(pad, human, program));

    sim::ControlInputs inputs;
    inputs.steer = float_of(in.un(4));
    inputs.throttle = float_of(in.un(4));
    inputs.brake = float_of(in.un(4));
    const std::uint8_t flags = in.u8();
    inputs.steer_kind = in.u8();
    inputs.handbrake = flags & 1;
    inputs.shift_up = flags & 2;
    inputs.shift_down = flags & 4;
    check_frame(torv::race::exact_inputs_frame(inputs, flags & 8));

    torv::data::Event event;
    event.record = in.bytes(size);
    const torv::race::EventStart start = torv::race::event_start(event);
    if (event.record.size() < 500 && (start.start_type != 2 || start.countdown != 10.0)) std::abort();
    return 0;
}
