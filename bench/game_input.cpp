// The race input of one player by each of its three roads over an input manager with SDL
// virtual devices, the race feel and feedback step of one car, and the port text round trip.

#include "game/input/input_hooks.h"
#include "game/input/port_config.h"
#include "game/input/race_feedback.h"
#include "game/input/race_input.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace kelv::input;
using torv::ee::from_host;

// SDL_INIT_INTERFACE clears the description and records its size, so it has to run before the
// fields are set. The result is the new joystick's id, or 0 when SDL refuses it.
SDL_JoystickID attach(const char* name, Uint16 type) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = type;
    desc.naxes = type == SDL_JOYSTICK_TYPE_GAMEPAD ? 6 : 3;
    desc.nbuttons = 15;
    desc.nhats = 1;
    desc.name = name;
    return SDL_AttachVirtualJoystick(&desc);
}

// Player 0 holds a wheel, player 1 a pad.
struct Setup {
    std::unique_ptr<torv::InputManager> input;
    PortConfig port;
    PortConfig changed;

    // The order matters: SDL's gamepad part starts first, both devices are attached next, and only
    // then is the input manager made. Its single update runs before any benchmark reads a player.
    Setup() {
        SDL_Init(SDL_INIT_GAMEPAD);
        register_extra_controls();
        attach("Bench Wheel", SDL_JOYSTICK_TYPE_WHEEL);
        attach("Bench Pad", SDL_JOYSTICK_TYPE_GAMEPAD);
        input = std::make_unique<torv::InputManager>();
        input->update(0.016);
        // One binding on the pad is all that sets `changed` apart from `port`. road() picks
        // between the two, and that choice separates the console benchmark from the modern one.
        set_button(changed[Device::pad], Device::pad, "DOWN", ButtonAction::ghost);
    }
};

Setup& setup() {
    // Built on first use and shared by the three road benchmarks, so the virtual devices are
    // attached once however many of them run.
    static Setup s;
    return s;
}

void road(benchmark::State& state, int player, bool console) {
    Setup& s = setup();
    const PortConfig& port = console ? s.changed : s.port;
    const WheelSettings wheel;
    for (auto _ : state) benchmark::DoNotOptimize(read_player(*s.input, player, port, wheel, Mode::full));
}

void read_player_wheel(benchmark::State& state) {
    // After SkipWithError the timed loop in road() makes no passes, so going on to call it costs
    // nothing.
    if (!setup().input->wheel_steering(0)) state.SkipWithError("no wheel");
    road(state, 0, false);
}
BENCHMARK(read_player_wheel);

void read_player_console(benchmark::State& state) { road(state, 1, true); }
BENCHMARK(read_player_console);

void read_player_modern(benchmark::State& state) { road(state, 1, false); }
BENCHMARK(read_player_modern);

class BenchSession : public FeelSession {
public:
    FeelCar one;
    std::vector<FeelContact> hits;

    BenchSession() {
        one.speed = from_host(40.0f);
        one.throttle = from_host(0.8f);
        one.brake = from_host(0.3f);
        one.layout = {-1, -1, 1, 1};
        one.shock_divisor = from_host(300.0f);
        one.k1 = {from_host(1.0f), from_host(1.0f)};
        one.k2 = {from_host(2.0f), from_host(2.0f)};
        for (FeelWheel& w : one.wheels) {
            w.contact = from_host(1.0f);
            w.slip = from_host(-0.2f);
            w.side_slip = from_host(0.4f);
            // The entries rise in steps of 0.1 from 0.1, so none of them is zero.
            for (std::size_t i = 0; i < w.w.size(); ++i) w.w[i] = from_host(0.1f * static_cast<float>(i + 1));
            w.surface = 10;
        }
        one.drive_kind2 = 2;
        hits = {{0, 1, from_host(0.05f)}, {0, 0, from_host(2000.0f)}, {1, 0, from_host(9.0f)}};
    }
    std::size_t car_count() const override { return 1; }
    const FeelCar& car(std::size_t) const override { return one; }
    std::span<const FeelContact> contacts() const override { return hits; }
    // The arguments are ignored: any car, wheel or surface gets the same three figures.
    FeelTyre tyre(std::size_t, std::size_t, std::uint8_t) const override {
        return {from_host(-0.25f), from_host(2.0f), from_host(0.5f)};
    }
    bool rules() const override { return true; }
    bool console_rumble() const override { return false; }
};

void car_feel_and_step(benchmark::State& state) {
    const BenchSession session;
    // One feedback object serves the whole run, so each step of 1/60 s follows on from the one
    // before, as in a race. car_feel is worked out anew inside the timed loop.
    RaceFeedback feedback;
    for (auto _ : state) {
        feedback.step(car_feel(session, 0), 1.0f / 60.0f);
        benchmark::DoNotOptimize(feedback.model.high);
    }
}
BENCHMARK(car_feel_and_step);

void port_text_round_trip(benchmark::State& state) {
    PortConfig port;
    // The preset has to be set before the text is made, as the loop only ever sees the text. Each
    // pass reads it into a new port and writes that out again.
    set_preset(port[Device::cheetah], Device::cheetah, 3);
    const std::string text = port_text(port);
    for (auto _ : state) benchmark::DoNotOptimize(port_text(port_from_text(text)));
}
BENCHMARK(port_text_round_trip);

} // namespace
