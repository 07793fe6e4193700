#pragma once

// The key script of a run (--keys): its tokens, the race controls it holds and the pointer
// actions it queues. Each frame `step` takes the script's presses, and `inject` hands the
// pads to the input manager in one place, so the shell reads one menu pad a frame. Main
// thread only.

#include "engine/input/pad_state.h"
#include "engine/ui/pointer_input.h"

#include <SDL3/SDL_events.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torv {
class InputManager;
}

namespace kelv {

// Race controls a key script holds for one player.
struct ScriptControls {
    float steer = 0;
    float throttle = 0;
    float brake = 0;
    float reverse = 0;
    bool handbrake = false;
    float lx = 0, ly = 0, rx = 0, ry = 0;
    std::uint16_t buttons = 0;
};

class ScriptedInput {
public:
    // Receives the events a script makes ("enter", "drop:", "type:"), at once.
    using EventSink = std::function<void(const SDL_Event&)>;

    // The tokens of a script text: comma or line separated, '#' comments, lower-cased except
    // file names and typed text.
    static std::vector<std::string> parse(const std::string& text);
    // Appends the tokens of a text, reading "@file" tokens up to eight files deep.
    void load(const std::string& text, int depth = 0);
    // Puts tokens before the ones not yet played.
    void insert_next(const std::vector<std::string>& tokens);
    // Queues a pointer token ("click:", "move:", "back:", "wheel:", "drag:"); false for any
    // other token.
    bool pointer_token(const std::string& token);

    // One frame of the script: player 1's presses (without the held controls), player 2's
    // into pad2(); the events go to `send` as their tokens come.
    torv::PadState step(const EventSink& send);
    // Writes both players' pads, held controls included, as the input manager's injected pads
    // (player 1's only while the script presses something or no touch controls are on).
    void inject(torv::InputManager& input, torv::PadState player1, bool touch_on) const;

    // What the frame's tokens asked for; each take_ clears it.
    bool take_picture();
    std::string take_shot_name();
    bool quit() const { return quit_; }
    std::vector<torv::PointerInput::Action> take_pointer_actions();

    const std::vector<std::string>& tokens() const { return keys_; }
    const std::array<ScriptControls, 2>& held() const { return held_; }
    const torv::PadState& pad2() const { return pad2_; }

private:
    std::vector<std::string> keys_;
    std::size_t index_ = 0;
    int frames_ = 0;
    std::array<ScriptControls, 2> held_{};
    torv::PadState pad2_;
    std::vector<torv::PointerInput::Action> actions_;
    std::string shot_name_;
    bool picture_ = false;
    bool quit_ = false;
};

} // namespace kelv
