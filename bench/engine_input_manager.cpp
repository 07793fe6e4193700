// The input manager's frame step with two players of about sixty bindings each and four
// SDL virtual devices, and one evaluation of the keyboard preset.

#include "engine/input/input_manager.h"
#include "engine/input/presets.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Attaches one virtual joystick and returns its SDL id, which is 0 when SDL refuses the
// descriptor. Setup ignores the id; the devices counter of input_manager_update shows how many the
// manager holds.
SDL_JoystickID attach(const char* name, Uint16 type) {
    SDL_VirtualJoystickDesc desc;
    // This zeroes the descriptor and stores its version, so it has to come before the fields
    // below. SDL rejects a descriptor without a version.
    SDL_INIT_INTERFACE(&desc);
    desc.type = type;
    // Four axes are enough for the wheel: the sections bind joy.axis0 and joy.axis2 at the
    // highest.
    desc.naxes = type == SDL_JOYSTICK_TYPE_GAMEPAD ? 6 : 4;
    desc.nbuttons = 15;
    desc.nhats = 1;
    desc.name = name;
    return SDL_AttachVirtualJoystick(&desc);
}

// A section of thirty controller bindings (buttons, axes and hats of both kinds) and one of
// thirty keyboard bindings, for menus and races alike.
std::string player_sections(const std::string& player) {
    static const char* const kTargets[] = {"Cross", "Square", "Circle", "Triangle", "L1", "R1", "L2", "R2",
                                           "Up", "Down", "Left", "Right", "Start", "Select", "L3"};
    // Runs parallel to kTargets: the same index joins a target to its pad input, as index 4 joins
    // L1 to pad.leftshoulder. Both hold 15 entries, the bound of the loops below, so a change in
    // length must be made in all of them.
    static const char* const kPad[] = {"pad.south", "pad.east", "pad.west", "pad.north", "pad.leftshoulder",
                                       "pad.rightshoulder", "pad.lefttrigger", "pad.righttrigger", "pad.dpup",
                                       "pad.dpdown", "pad.dpleft", "pad.dpright", "pad.start", "pad.back",
                                       "pad.leftstick"};
    std::string text;
    // Fifteen lines with two alternatives each give the thirty bindings; the LX, LY and RX lines
    // come on top.
    for (const char* suffix : {".bindings", ".race", ".wheel.bindings", ".wheel.race"}) {
        text += "[" + player + suffix + "]\n";
        for (int i = 0; i < 15; ++i) {
            text += std::string(kTargets[i]) + " = " + kPad[i] + " | joy.button" + std::to_string(i) + "\n";
        }
        text += "LX = pad.leftx deadzone=0.08 | joy.axis0\nLY = pad.lefty deadzone=0.08\nRX = joy.axis2 pedal\n";
    }
    for (const char* suffix : {".keyboard.bindings", ".keyboard.race"}) {
        text += "[" + player + suffix + "]\n";
        for (int i = 0; i < 15; ++i) {
            // Each target gets two letters ten apart: i = 0 gives A and K, i = 14 gives O and Y. K
            // to O therefore serve two targets each. From i = 16 on the second key would run past
            // Z.
            const char key = static_cast<char>('A' + i);
            text += std::string(kTargets[i]) + " = key." + key + " ramp=0.1 | key." + static_cast<char>(key + 10) +
                    "\n";
        }
    }
    return text;
}

// Keeps the manager alive for both benchmarks. The devices are attached before the manager is
// made, and one update runs after the load, so the first step with these devices and bindings
// falls outside the timed loops.
struct Setup {
    std::unique_ptr<torv::InputManager> input;

    Setup() {
        // The gamepad subsystem brings the joystick subsystem with it, which the virtual devices
        // need.
        SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR);
        attach("Bench Wheel", SDL_JOYSTICK_TYPE_WHEEL);
        attach("Bench Pad 1", SDL_JOYSTICK_TYPE_GAMEPAD);
        attach("Bench Pad 2", SDL_JOYSTICK_TYPE_GAMEPAD);
        attach("Bench Pad 3", SDL_JOYSTICK_TYPE_GAMEPAD);
        input = std::make_unique<torv::InputManager>();
        input->load(torv::IniDocument::parse("[player1]\ncontroller = auto\n[player2]\ncontroller = auto\n" +
                                             player_sections("player1") + player_sections("player2") +
                                             "[player1.actions]\nnext_song = pad.back+pad.start\n"));
        input->update(0.016);
    }
};

// The static is built on the first call and then shared, so whatever state one benchmark leaves in
// the manager is what the next one finds. Both callers fetch it before their timed loop.
Setup& setup() {
    static Setup s;
    return s;
}

// The counters are samples: the menu profile of player 0 and the race profile of player 1, not
// totals over both players.
void input_manager_update(benchmark::State& state) {
    torv::InputManager& input = *setup().input;
    state.counters["menu bindings"] = static_cast<double>(input.player(0).menu.bindings.size());
    state.counters["race bindings"] = static_cast<double>(input.race_profile(1).bindings.size());
    state.counters["devices"] = static_cast<double>(input.devices().size());
    for (auto _ : state) {
        input.update(1.0 / 60.0);
        benchmark::DoNotOptimize(input.any_pad());
    }
}
BENCHMARK(input_manager_update)->Unit(benchmark::kMicrosecond);

// Evaluates one profile for player 0 without the rest of the frame step. The preset is made once,
// before the loop, and levels and pad live across iterations, so building them is not part of the
// time.
void evaluate_keyboard_preset(benchmark::State& state) {
    torv::InputManager& input = *setup().input;
    const torv::Profile preset = torv::make_preset("keyboard");
    std::vector<float> levels;
    torv::PadState pad;
    torv::InputManager::Player& player = input.player(0);
    for (auto _ : state) {
        input.evaluate_profile(player, nullptr, true, preset, levels, pad, 1.0 / 60.0, false);
        benchmark::DoNotOptimize(pad);
    }
}
BENCHMARK(evaluate_keyboard_preset)->Unit(benchmark::kMicrosecond);

} // namespace
