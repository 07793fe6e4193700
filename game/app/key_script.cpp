// Key scripts: the tokens of --keys and what each frame presses.

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "game/app/app.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kelv {

namespace {

// load_keys() opens an @ file only while its depth is at most this, so a file that names itself
// ends in a warning and not in endless recursion.
constexpr int kMaxKeyFileDepth = 7;
// A chord is down for its first 2 frames and up for the other 6. The gap lets the same button
// named twice in a row count as two presses.
constexpr int kChordFrames = 8;
constexpr int kChordDownFrames = 2;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Limits a scripted value to its control's range: gas=3 gives 1 and steer=-2 gives -1. std::clamp
// would pass NaN through, and atof can produce one from the text "nan".
float clamp_value(double v, float lo, float hi) {
    if (!(v == v)) return 0; // NaN holds nothing
    return static_cast<float>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

// An empty file and an unreadable one both give an empty string; only ok tells them apart.
std::string read_text_file(const std::string& path, bool& ok) {
    auto bytes = torv::read_host_file(path);
    ok = bytes.has_value();
    return ok ? std::string(bytes->begin(), bytes->end()) : std::string();
}

} // namespace

// Splits a script into tokens at line ends and commas, dropping what follows a # on its line.
// Tokens that carry a path or typed text keep their case, the rest become lower case. The split
// comes first, so a comma or # cannot be part of a type: token; text with those can come from a
// file through typefile:.
std::vector<std::string> App::parse_key_script(const std::string& text) {
    std::vector<std::string> tokens;
    for (std::string_view line : torv::split(text, '\n')) {
        line = line.substr(0, line.find('#'));
        for (std::string_view piece : torv::split(line, ',')) {
            piece = torv::trim(piece);
            if (piece.empty()) continue;
            if (starts_with(piece, "@") || starts_with(piece, "drop:") || starts_with(piece, "type:") ||
                starts_with(piece, "typefile:"))
                tokens.emplace_back(piece);
            else
                tokens.push_back(torv::to_lower(piece));
        }
    }
    return tokens;
}

// Appends the tokens to keys in order, and an @ token is replaced on the spot by the tokens of its
// file. With "a, @more, b" the tokens of more land between a and b.
void App::load_keys(const std::string& text, int depth) {
    for (const std::string& token : parse_key_script(text)) {
        // Indexing the first character relies on parse_key_script() dropping empty pieces.
        if (token[0] != '@') {
            keys.push_back(token);
            continue;
        }
        std::string file = token.substr(1);
        bool ok = false;
        std::string content;
        // Beyond the depth limit ok stays false, so the file is reported like one that could not
        // be read.
        if (depth <= kMaxKeyFileDepth) content = read_text_file(file, ok);
        if (!ok) {
            torv::log_message(torv::LogLevel::Warn, "--keys: could not read %s", file.c_str());
            continue;
        }
        load_keys(content, depth + 1);
    }
}

// Turns a pointer token into queued actions and returns true, or returns false so that the caller
// tries the token as something else. Both the word and the number of parts must fit: click:100:50
// is a tap at x 100, y 50, while click:100 is not a pointer token. Parts that are not numbers
// count as 0.
bool App::pointer_token(const std::string& token) {
    auto parts = torv::split(token, ':');
    auto num = [&](std::size_t i) { return static_cast<float>(std::atof(std::string(parts[i]).c_str())); };
    using Action = torv::PointerInput::Action;
    const std::string_view word = parts[0];
    if (parts.size() == 3 && (word == "click" || word == "move" || word == "back")) {
        Action a;
        a.kind = word == "click" ? Action::Tap : word == "move" ? Action::Hover : Action::Secondary;
        a.x = num(1);
        a.y = num(2);
        scripted_actions.push_back(a);
        return true;
    }
    if (parts.size() == 4 && word == "wheel") {
        Action a;
        a.kind = Action::Wheel;
        a.amount = num(1);
        a.x = num(2);
        a.y = num(3);
        scripted_actions.push_back(a);
        return true;
    }
    if (parts.size() == 5 && word == "drag") {
        Action a;
        a.kind = Action::Drag;
        a.start_x = num(1);
        a.start_y = num(2);
        a.x = num(3);
        a.y = num(4);
        scripted_actions.push_back(a);
        // The same action is queued again as the end of the drag, so both carry the same start and
        // end points.
        a.kind = Action::DragEnd;
        scripted_actions.push_back(a);
        return true;
    }
    return false;
}

// Advances the script by one frame and returns the first player's pad, leaving the second player's
// in pad2. The loop first uses up tokens that take no frame, stopping at the first that does. That
// token is then handled: a pointer, drop, type or shot token takes one call, while a chord or wait
// stays current over several calls, counted in key_frames.
torv::PadState App::scripted_keys() {
    torv::PadState p1;
    // Tokens that take no frame.
    while (key_index < keys.size()) {
        const std::string& token = keys[key_index];
        if (token == "f12") {
            screenshot_wanted = true;
        } else if (token == "quit") {
            quit = true;
            ++key_index;
            return p1;
        } else if (token == "enter") {
            // Sends a whole key stroke, down and up, through event() within this one call.
            SDL_Event e{};
            e.type = SDL_EVENT_KEY_DOWN;
            e.key.scancode = SDL_SCANCODE_RETURN;
            e.key.key = SDLK_RETURN;
            e.key.down = true;
            event(e);
            e.type = SDL_EVENT_KEY_UP;
            e.key.down = false;
            event(e);
        } else if (token == "release") {
            // Clears the held controls of both players.
            held = {};
        } else if (token.find('=') != std::string::npos && !starts_with(token, "shot:")) {
            std::size_t eq = token.find('=');
            std::string name = token.substr(0, eq);
            const double value = std::atof(token.c_str() + eq + 1);
            ScriptControls* h = &held[0];
            // A trailing 2 picks the second player, so gas2=1 is that player's gas. The length
            // test leaves two-character names whole: l2=1 stays with the first player, and l22=1
            // means l2 for the second.
            if (name.size() > 2 && name.back() == '2') {
                h = &held[1];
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
                // Buttons set this way stay held until a token sets them to 0 or release clears
                // them, unlike those of a chord.
                if (value != 0)
                    h->buttons |= torv::pad_bit(*b);
                else
                    h->buttons &= static_cast<std::uint16_t>(~torv::pad_bit(*b));
            } else {
                torv::log_message(torv::LogLevel::Warn, "--keys: no control named %s", name.c_str());
            }
            key_frames = 0;
        } else {
            break;
        }
        ++key_index;
    }

    // Starts blank on each frame, so a button that is not pressed again below counts as released,
    // also once the script has run out.
    pad2 = torv::PadState{};
    if (key_index >= keys.size()) return p1;

    // Copied, because the p2: prefix is cut off below and the stored token must stay whole for the
    // chord's later frames.
    std::string token = keys[key_index];
    torv::PadState* target = &p1;
    if (starts_with(token, "p2:")) {
        token = token.substr(3);
        target = &pad2;
    }
    if (pointer_token(token)) {
        ++key_index;
        return p1;
    }
    if (starts_with(token, "drop:")) {
        ++key_index;
        std::string path = token.substr(5);
        SDL_Event e{};
        e.type = SDL_EVENT_DROP_FILE;
        // The event only points at the path, so the string has to stay alive until event()
        // returns.
        e.drop.data = path.c_str();
        event(e);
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
        // Script lines cannot contain a line break, so a backslash followed by n stands for one. A
        // backslash before any other character, or at the very end, is kept as it is.
        std::string typed;
        typed.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
                typed += '\n';
                ++i;
            } else {
                typed += text[i];
            }
        }
        text = std::move(typed);
        ++key_index;
        SDL_Event e{};
        e.type = SDL_EVENT_TEXT_INPUT;
        e.text.text = text.c_str();
        event(e);
        return p1;
    }
    if (starts_with(token, "shot:")) {
        shot_name = token.substr(5);
        ++key_index;
        return p1;
    }
    int length = kChordFrames;
    if (token.size() >= 4 && starts_with(token, "wait")) {
        // wait30 lasts 30 frames. A bare wait, or one with no usable number, reads as 0 and is
        // raised to 1 frame.
        length = std::max(1, std::atoi(token.c_str() + 4));
    } else {
        for (std::string_view name : torv::split(token, '+')) {
            if (auto b = torv::pad_button_from_name(name)) {
                if (key_frames < kChordDownFrames) target->press(*b, 1.0f);
            } else if (key_frames == 0) {
                // Reported only on the chord's first frame; otherwise one wrong name would be
                // logged on all 8.
                torv::log_message(torv::LogLevel::Warn, "--keys: no button named %s", std::string(name).c_str());
            }
        }
        // Waits and the released frames of a chord press nothing and so leave the pad inactive.
        if (target->buttons) target->active = true;
    }
    if (++key_frames >= length) {
        key_frames = 0;
        ++key_index;
    }
    return p1;
}

} // namespace kelv
