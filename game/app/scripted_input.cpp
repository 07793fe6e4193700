/*
 * Plays a list of text tokens as input. load fills keys_ through parse and follows key files; step
 * first runs the tokens that take no frame, then works on one that does, and returns player 1's
 * pad. What does not fit into a pad waits in members until the take_ methods hand it over and
 * clear it. inject lays the held controls over both pads and writes them to the input manager, so
 * it belongs after step, which sets player 2's pad.
 */
#include "game/app/scripted_input.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/input/input_manager.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kelv {

namespace {

// A key file can name itself; beyond this depth load opens no more files, which ends the recursion
// with a warning.
constexpr int kMaxKeyFileDepth = 7;
// A chord lasts 8 frames and is down for the first 2. The 6 released frames after it let the same
// button in the next token count as a new press.
constexpr int kChordFrames = 8;
constexpr int kChordDownFrames = 2;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

float clamp_value(double v, float lo, float hi) {
    // Only a NaN differs from itself, and std::clamp would not catch it, since its comparisons
    // with a NaN are false.
    if (!(v == v)) return 0; // NaN holds nothing
    return static_cast<float>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

std::string read_text_file(const std::string& path, bool& ok) {
    auto bytes = torv::read_host_file(path);
    ok = bytes.has_value();
    return ok ? std::string(bytes->begin(), bytes->end()) : std::string();
}

} // namespace

std::vector<std::string> ScriptedInput::parse(const std::string& text) {
    std::vector<std::string> tokens;
    for (std::string_view line : torv::split(text, '\n')) {
        // The comment is cut off before the split at commas, so it may hold commas itself. Without
        // a '#' find gives npos, and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        for (std::string_view piece : torv::split(line, ',')) {
            piece = torv::trim(piece);
            if (piece.empty()) continue;
            // Paths and typed text keep their letter case; everything else is lowered. The
            // prefixes are tested before that, so they must be in lower case themselves:
            // "Drop:A.iso" ends up as "drop:a.iso".
            if (starts_with(piece, "@") || starts_with(piece, "drop:") || starts_with(piece, "type:") ||
                starts_with(piece, "typefile:"))
                tokens.emplace_back(piece);
            else
                tokens.push_back(torv::to_lower(piece));
        }
    }
    return tokens;
}

// Puts the tokens of a key file in the place of its @ token, so the order of the script is kept. A
// file that cannot be read is skipped, and the tokens after it still load.
void ScriptedInput::load(const std::string& text, int depth) {
    for (const std::string& token : parse(text)) {
        if (token[0] != '@') {
            keys_.push_back(token);
            continue;
        }
        std::string file = token.substr(1);
        bool ok = false;
        std::string content;
        if (depth <= kMaxKeyFileDepth) content = read_text_file(file, ok);
        if (!ok) {
            torv::log_message(torv::LogLevel::Warn, "--keys: could not read %s", file.c_str());
            continue;
        }
        load(content, depth + 1);
    }
}

// Both the word and the number of parts must fit. "move:1" is refused here, and step goes on to
// try it as the other kinds of token. Accepted actions queue up until take_pointer_actions fetches
// them.
bool ScriptedInput::pointer_token(const std::string& token) {
    auto parts = torv::split(token, ':');
    auto num = [&](std::size_t i) { return static_cast<float>(std::atof(std::string(parts[i]).c_str())); };
    using Action = torv::PointerInput::Action;
    const std::string_view word = parts[0];
    if (parts.size() == 3 && (word == "click" || word == "move" || word == "back")) {
        Action a;
        a.kind = word == "click" ? Action::Tap : word == "move" ? Action::Hover : Action::Secondary;
        a.x = num(1);
        a.y = num(2);
        actions_.push_back(a);
        return true;
    }
    if (parts.size() == 4 && word == "wheel") {
        Action a;
        a.kind = Action::Wheel;
        a.amount = num(1);
        a.x = num(2);
        a.y = num(3);
        actions_.push_back(a);
        return true;
    }
    if (parts.size() == 5 && word == "drag") {
        Action a;
        a.kind = Action::Drag;
        a.start_x = num(1);
        a.start_y = num(2);
        a.x = num(3);
        a.y = num(4);
        actions_.push_back(a);
        // The whole drag is queued at once: one Drag to the end point, then a DragEnd with the
        // same coordinates.
        a.kind = Action::DragEnd;
        actions_.push_back(a);
        return true;
    }
    return false;
}

torv::PadState ScriptedInput::step(const EventSink& send) {
    torv::PadState p1;
    // Tokens that take no frame.
    while (index_ < keys_.size()) {
        const std::string& token = keys_[index_];
        if (token == "f12") {
            picture_ = true;
        } else if (token == "quit") {
            quit_ = true;
            ++index_;
            return p1;
        } else if (token == "enter") {
            // Press and release are both sent within the same step, so Enter takes no frame and
            // cannot stay down.
            SDL_Event e{};
            e.type = SDL_EVENT_KEY_DOWN;
            e.key.scancode = SDL_SCANCODE_RETURN;
            e.key.key = SDLK_RETURN;
            e.key.down = true;
            send(e);
            e.type = SDL_EVENT_KEY_UP;
            e.key.down = false;
            send(e);
        } else if (token == "release") {
            held_ = {};
        } else if (token.find('=') != std::string::npos && !starts_with(token, "shot:")) {
            std::size_t eq = token.find('=');
            std::string name = token.substr(0, eq);
            const double value = std::atof(token.c_str() + eq + 1);
            ScriptControls* h = &held_[0];
            // A 2 at the end names player 2: "gas2" becomes gas for held_[1]. The length test
            // keeps two-letter names such as "l2" whole for player 1; "l22" is the way to reach
            // that name for player 2.
            if (name.size() > 2 && name.back() == '2') {
                h = &held_[1];
                name.pop_back();
            }
            if (name == "gas" || name == "throttle")
                h->throttle = clamp_value(value, 0, 1);
            else if (name == "brake")
                h->brake = clamp_value(value, 0, 1);
            else if (name == "reverse")
                h->reverse = clamp_value(value, 0, 1);
            else if (name == "steer")
                h->steer = clamp_value(value, -1, 1);
            else if (name == "handbrake")
                h->handbrake = value != 0;
            else if (name == "lx")
                h->lx = clamp_value(value, -1, 1);
            else if (name == "ly")
                h->ly = clamp_value(value, -1, 1);
            else if (name == "rx")
                h->rx = clamp_value(value, -1, 1);
            else if (name == "ry")
                h->ry = clamp_value(value, -1, 1);
            else if (auto b = torv::pad_button_from_name(name)) {
                if (value != 0)
                    h->buttons |= torv::pad_bit(*b);
                else
                    h->buttons &= static_cast<std::uint16_t>(~torv::pad_bit(*b));
            } else {
                torv::log_message(torv::LogLevel::Warn, "--keys: no control named %s", name.c_str());
            }
            frames_ = 0;
        } else {
            break;
        }
        ++index_;
    }

    // Player 2's pad lives in a member, unlike p1, so it has to be emptied here or the buttons of
    // the last frame would stay down.
    pad2_ = torv::PadState{};
    if (index_ >= keys_.size()) return p1;

    // A copy, because the "p2:" prefix is cut from it while the list keeps the full token for the
    // chord's later frames.
    std::string token = keys_[index_];
    torv::PadState* target = &p1;
    if (starts_with(token, "p2:")) {
        token = token.substr(3);
        target = &pad2_;
    }
    if (pointer_token(token)) {
        ++index_;
        return p1;
    }
    if (starts_with(token, "drop:")) {
        ++index_;
        std::string path = token.substr(5);
        SDL_Event e{};
        e.type = SDL_EVENT_DROP_FILE;
        // The event carries a bare pointer into path, which is gone after the return, so the sink
        // must use or copy the name during the call.
        e.drop.data = path.c_str();
        send(e);
        return p1;
    }
    if (starts_with(token, "type:") || starts_with(token, "typefile:")) {
        std::string text;
        if (starts_with(token, "type:")) {
            text = token.substr(5);
        } else {
            bool ok = false;
            std::string file = token.substr(9);
            text = std::string(torv::trim(read_text_file(file, ok)));
            if (!ok) torv::log_message(torv::LogLevel::Warn, "--keys: could not read %s", file.c_str());
        }
        std::string typed;
        typed.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A token from parse cannot hold a real newline, as the script is split there, so
            // backslash and n stand for one. Any other backslash is typed as it is.
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
                typed += '\n';
                ++i;
            } else {
                typed += text[i];
            }
        }
        text = std::move(typed);
        ++index_;
        SDL_Event e{};
        e.type = SDL_EVENT_TEXT_INPUT;
        // As with the dropped file, the pointer is good only while send runs.
        e.text.text = text.c_str();
        send(e);
        return p1;
    }
    if (starts_with(token, "shot:")) {
        shot_name_ = token.substr(5);
        ++index_;
        return p1;
    }
    int length = kChordFrames;
    if (token.size() >= 4 && starts_with(token, "wait")) {
        // "wait60" lasts 60 frames. "wait", "wait0" and "wait-5" last one, since atoi gives 0 or
        // less and the minimum lifts it.
        length = std::max(1, std::atoi(token.c_str() + 4));
    } else {
        for (std::string_view name : torv::split(token, '+')) {
            if (auto b = torv::pad_button_from_name(name)) {
                // frames_ counts from 0, so the buttons are down on frames 0 and 1 and the pad
                // stays empty on 2 to 7.
                if (frames_ < kChordDownFrames) target->press(*b, 1.0f);
            } else if (frames_ == 0) {
                // Reported on the first frame only, or one unknown name would be logged on all 8.
                // The other names of the chord are still pressed.
                torv::log_message(torv::LogLevel::Warn, "--keys: no button named %s", std::string(name).c_str());
            }
        }
        if (target->buttons) target->active = true;
    }
    if (++frames_ >= length) {
        frames_ = 0;
        ++index_;
    }
    return p1;
}

// The new tokens go in at index_, so they run before those still waiting. step moves index_ only
// past tokens that exist, which keeps the insert position within the list.
void ScriptedInput::insert_next(const std::vector<std::string>& tokens) {
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(index_), tokens.begin(), tokens.end());
}

void ScriptedInput::inject(torv::InputManager& input, torv::PadState player1, bool touch_on) const {
    auto apply_held = [](torv::PadState& p, const ScriptControls& h) {
        auto press_level = [&](torv::PadButton b, float v) {
            // Written as a negation so that a NaN is turned away together with zero and negative
            // levels.
            if (!(v > 0)) return;
            const auto i = static_cast<std::size_t>(b);
            const std::uint8_t level = torv::PadState::pressure_byte(v);
            p.buttons |= torv::pad_bit(b);
            // The stronger press wins: a scripted cross at full pressure is not weakened by a held
            // gas=0.3.
            p.pressure[i] = std::max(p.pressure[i], level);
        };
        press_level(torv::PadButton::Cross, h.throttle);
        press_level(torv::PadButton::Square, h.brake);
        press_level(torv::PadButton::Triangle, h.reverse);
        if (h.handbrake) p.press(torv::PadButton::Circle, 1.0f);
        // A held lx goes before steer; setting lx=0 gives the axis back to steer.
        p.set_axis(torv::PadAxis::LX, h.lx != 0 ? h.lx : h.steer);
        p.set_axis(torv::PadAxis::LY, h.ly);
        p.set_axis(torv::PadAxis::RX, h.rx);
        p.set_axis(torv::PadAxis::RY, h.ry);
        for (std::size_t b = 0; b < torv::kPadButtonCount; ++b)
            if (h.buttons & (1u << b)) p.press(static_cast<torv::PadButton>(b), 1.0f);
        // Throttle, brake and reverse need no test of their own, since press_level has already set
        // their button bits.
        p.active = p.buttons != 0 || h.steer != 0 || h.lx != 0 || h.ly != 0 || h.rx != 0 || h.ry != 0;
    };
    torv::PadState player2 = pad2_;
    apply_held(player1, held_[0]);
    apply_held(player2, held_[1]);
    // An idle script leaves player 1 to the touch controls, which wrote their pad already.
    if (player1.active || !touch_on) input.touch_pad(0) = player1;
    input.touch_pad(1) = player2;
}

// The exchange hands over the request and resets it in one step, so each f12 token is answered
// once.
bool ScriptedInput::take_picture() {
    return std::exchange(picture_, false);
}

std::string ScriptedInput::take_shot_name() {
    return std::exchange(shot_name_, std::string());
}

std::vector<torv::PointerInput::Action> ScriptedInput::take_pointer_actions() {
    return std::exchange(actions_, {});
}

} // namespace kelv
