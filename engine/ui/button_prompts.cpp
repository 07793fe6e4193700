/*
 * Turns the first player's bindings into the texts that replace {token} placeholders in UI
 * strings. button_prompts picks the profile of the device in use and fills a PromptTable,
 * Ui::set_prompts stores it in one function-local table, and Ui::expand_prompts reads that table.
 * A new table therefore affects only strings expanded after it is set. The glyph functions return
 * an empty string when they have no symbol, and their callers take that as the cue to fall back to
 * a name.
 */
#include "engine/ui/button_prompts.h"

#include "engine/input/input_manager.h"

#include <SDL3/SDL_keyboard.h>

namespace torv {

namespace {

// Entry i is the button behind Prompt value i, so the order must match the first sixteen names of
// kPromptTokens. PadButton itself runs in another order (see ps2_glyph), so a cast from the index
// would pick wrong buttons.
constexpr PadButton kButton[16] = {
    PadButton::Cross, PadButton::Circle, PadButton::Square, PadButton::Triangle, PadButton::L1,    PadButton::R1,
    PadButton::L2,    PadButton::R2,     PadButton::L3,     PadButton::R3,       PadButton::Start, PadButton::Select,
    PadButton::Up,    PadButton::Down,   PadButton::Left,   PadButton::Right,
};

// Before the first table: the token names themselves.
PromptTable initial_table() {
    PromptTable t;
    // With these texts "{Cross}" expands to the word "Cross" until a table is set.
    for (std::size_t i = 0; i < kPromptCount; ++i) t.texts[i] = std::string(kPromptTokens[i]);
    return t;
}

PromptTable& current_table() {
    // Built on the first call and then shared: set_prompts assigns into this object, so a
    // reference from Ui::prompts() shows later tables too.
    static PromptTable table = initial_table();
    return table;
}

std::string glyph(std::uint32_t code) { return ui_font::prompt_glyph(code); }

// Xbox and Generic pads share the default pair.
std::string trigger_glyph(PadFamily family, bool right) {
    switch (family) {
    case PadFamily::PlayStation: return glyph(right ? 0x21B3 : 0x21B2);
    case PadFamily::Nintendo: return glyph(right ? 0x219B : 0x219A);
    default: return glyph(right ? 0x2197 : 0x2196);
    }
}

} // namespace

// In Prompt order, since prompt_token indexes it with the enum value. The first sixteen are single
// buttons, and the last three are combinations that button_prompts builds from the direction
// texts.
const std::array<std::string_view, kPromptCount> kPromptTokens = {
    "Cross", "Circle", "Square", "Triangle", "L1",   "R1",    "L2",      "R2",         "L3",    "R3",
    "Start", "Select", "Up",     "Down",     "Left", "Right", "Up/Down", "Left/Right", "Arrows",
};

std::string_view prompt_token(Prompt prompt) {
    // The unsigned cast turns a negative value into a huge one, so the single comparison below
    // rejects both ends.
    const auto i = static_cast<std::size_t>(prompt);
    return i < kPromptCount ? kPromptTokens[i] : std::string_view();
}

void Ui::set_prompts(const PromptTable& prompts) {
    // If either font check fails, the table keeps its present texts, at the start the plain token
    // names, and takes no glyphs that could not be drawn.
    if (ui_font::available() && ui_font::prompts_available()) current_table() = prompts;
}

bool Ui::prompts_keyboard() { return current_table().keyboard; }

const PromptTable& Ui::prompts() { return current_table(); }

// Replaces each {token} or {token|key}. Pad prompts drop the part after the bar; keyboard prompts
// show that key in place of the table's text. On a keyboard "{Cross|Space}" becomes "Space": SDL
// knows the name, but key_glyph has no symbol for a blank, so the written name is used.
std::string Ui::expand_prompts(std::string_view text) {
    if (text.find('{') == std::string_view::npos) return std::string(text);
    const PromptTable& table = current_table();
    std::string out;
    out.reserve(text.size());
    // First character not yet copied to out. An opening brace without a closing one ends the loop,
    // and the tail from here is copied unchanged.
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find('{', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view token = text.substr(open + 1, close - open - 1);
        const std::size_t bar = token.find('|');
        // Without a bar the length is npos, which takes the whole token.
        const std::string_view name = token.substr(0, bar);
        std::size_t index = kPromptCount;
        for (std::size_t i = 0; i < kPromptCount; ++i)
            if (kPromptTokens[i] == name) index = i;
        if (index == kPromptCount) {
            // Not a token: keep the brace and look for the next one after it.
            out.append(text.substr(pos, open + 1 - pos));
            // Stepping past the brace only, not the whole group, lets "{a{Cross}" still expand its
            // inner token.
            pos = open + 1;
            continue;
        }
        std::string replacement = table.texts[index];
        if (table.keyboard && bar != std::string_view::npos) {
            // SDL needs a terminated string, which a view into the text is not.
            const std::string key(token.substr(bar + 1));
            const SDL_Scancode code = SDL_GetScancodeFromName(key.c_str());
            // A name SDL does not know is shown as written.
            replacement = code == SDL_SCANCODE_UNKNOWN ? key : key_glyph(code);
            if (replacement.empty()) replacement = key;
        }
        out.append(text.substr(pos, open - pos));
        out += replacement;
        pos = close + 1;
    }
    out.append(text.substr(pos));
    return out;
}

PadFamily pad_family(SDL_GamepadType type) {
    switch (type) {
    case SDL_GAMEPAD_TYPE_XBOX360:
    case SDL_GAMEPAD_TYPE_XBOXONE: return PadFamily::Xbox;
    case SDL_GAMEPAD_TYPE_PS3:
    case SDL_GAMEPAD_TYPE_PS4:
    case SDL_GAMEPAD_TYPE_PS5: return PadFamily::PlayStation;
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return PadFamily::Nintendo;
    default: return PadFamily::Generic;
    }
}

// Face buttons go by the printed label first, because one position carries different letters: the
// south button is A on an Xbox pad and B on a Nintendo one. Buttons without a glyph give an empty
// text.
std::string pad_button_glyph(PadFamily family, SDL_GamepadType type, SDL_GamepadButton button,
                             SDL_GamepadButtonLabel label) {
    const bool xbox = family == PadFamily::Xbox, nintendo = family == PadFamily::Nintendo;
    // PS3 pads belong to the PlayStation family but not here, so their Select and Start get
    // symbols, not the words "Share" or "Options".
    const bool playstation_pad = type == SDL_GAMEPAD_TYPE_PS4 || type == SDL_GAMEPAD_TYPE_PS5;
    switch (button) {
    case SDL_GAMEPAD_BUTTON_SOUTH:
    case SDL_GAMEPAD_BUTTON_EAST:
    case SDL_GAMEPAD_BUTTON_WEST:
    case SDL_GAMEPAD_BUTTON_NORTH:
        switch (label) {
        case SDL_GAMEPAD_BUTTON_LABEL_A: return glyph(0x21D3);
        case SDL_GAMEPAD_BUTTON_LABEL_B: return glyph(0x21D2);
        case SDL_GAMEPAD_BUTTON_LABEL_X: return glyph(0x21D0);
        case SDL_GAMEPAD_BUTTON_LABEL_Y: return glyph(0x21D1);
        case SDL_GAMEPAD_BUTTON_LABEL_CROSS: return glyph(0x21E3);
        case SDL_GAMEPAD_BUTTON_LABEL_CIRCLE: return glyph(0x21E2);
        case SDL_GAMEPAD_BUTTON_LABEL_SQUARE: return glyph(0x21E0);
        case SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE: return glyph(0x21E1);
        default: break;
        }
        // The label is unknown, so show the position.
        return glyph(button == SDL_GAMEPAD_BUTTON_SOUTH  ? 0x21A7
                     : button == SDL_GAMEPAD_BUTTON_EAST ? 0x21A6
                     : button == SDL_GAMEPAD_BUTTON_WEST ? 0x21A4
                                                         : 0x21A5);
    case SDL_GAMEPAD_BUTTON_BACK:
        if (type == SDL_GAMEPAD_TYPE_PS4) return "Share";
        if (type == SDL_GAMEPAD_TYPE_PS5) return "Create";
        return glyph(xbox ? 0x21FA : nintendo ? 0x21FD : 0x21F7);
    case SDL_GAMEPAD_BUTTON_GUIDE: return glyph(0x21F9);
    case SDL_GAMEPAD_BUTTON_START:
        if (playstation_pad) return "Options";
        return glyph(xbox ? 0x21FB : nintendo ? 0x21FE : 0x21F8);
    case SDL_GAMEPAD_BUTTON_LEFT_STICK: return glyph(0x21BA);
    case SDL_GAMEPAD_BUTTON_RIGHT_STICK: return glyph(0x21BB);
    case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER:
        return glyph(family == PadFamily::PlayStation ? 0x21B0 : nintendo ? 0x219C : 0x2198);
    case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER:
        return glyph(family == PadFamily::PlayStation ? 0x21B1 : nintendo ? 0x219D : 0x2199);
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return glyph(xbox ? 0x227B : 0x219F);
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return glyph(xbox ? 0x227D : 0x21A1);
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return glyph(xbox ? 0x227A : 0x219E);
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return glyph(xbox ? 0x227C : 0x21A0);
    default: return {};
    }
}

std::string pad_axis_glyph(PadFamily family, SDL_GamepadAxis axis, InputSource::Half half) {
    // negative, positive, whole
    static constexpr std::uint32_t kSticks[4][3] = {
        {0x21BC, 0x21C0, 0x21C4}, {0x21BE, 0x21C2, 0x21C5}, {0x21BD, 0x21C1, 0x21C6}, {0x21BF, 0x21C3, 0x21F5}};
    switch (axis) {
    case SDL_GAMEPAD_AXIS_LEFTX:
    case SDL_GAMEPAD_AXIS_LEFTY:
    case SDL_GAMEPAD_AXIS_RIGHTX:
    case SDL_GAMEPAD_AXIS_RIGHTY: {
        // A half that is neither negative nor positive takes the whole-axis column.
        const std::size_t column = half == InputSource::Half::negative ? 0 : half == InputSource::Half::positive ? 1 : 2;
        // SDL numbers these axes 0 to 3 as left x, left y, right x, right y, which is the row
        // order of kSticks.
        return glyph(kSticks[static_cast<std::size_t>(axis)][column]);
    }
    case SDL_GAMEPAD_AXIS_LEFT_TRIGGER: return trigger_glyph(family, false);
    case SDL_GAMEPAD_AXIS_RIGHT_TRIGGER: return trigger_glyph(family, true);
    default: return {};
    }
}

std::string key_glyph(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return glyph(0x242E);
    case SDL_SCANCODE_ESCAPE: return glyph(0x242F);
    case SDL_SCANCODE_RIGHT: return glyph(0x23F5);
    case SDL_SCANCODE_LEFT: return glyph(0x23F4);
    case SDL_SCANCODE_DOWN: return glyph(0x23F7);
    case SDL_SCANCODE_UP: return glyph(0x23F6);
    default: break;
    }
    // The scancodes F1 to F12 are consecutive, so F5 gives 0x2460 + 4 = 0x2464.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return glyph(0x2460 + static_cast<std::uint32_t>(scancode - SDL_SCANCODE_F1));
    // Asks for the key of the current layout, so the prompt matches the keycap: the scancode named
    // Q gives "a" on a French layout.
    SDL_Keycode key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    // Printable ASCII moves up by a fixed step, so "A" (0x41) becomes 0xFF21. The blank lies below
    // the range and gets no glyph.
    if (key >= '!' && key <= '~') return glyph(0xFEE0 + static_cast<std::uint32_t>(key));
    return {};
}

std::string ps2_glyph(PadButton button) {
    // In PadButton order: Select, L3, R3, Start, Up, Right, Down, Left, L2, R2, L1, R1,
    // Triangle, Circle, Cross, Square.
    static constexpr std::uint32_t kGlyphs[16] = {0x21F7, 0x21BA, 0x21BB, 0x21F8, 0x219F, 0x21A0, 0x21A1, 0x219E,
                                                  0x21B2, 0x21B3, 0x21B0, 0x21B1, 0x21E1, 0x21E2, 0x21E3, 0x21E0};
    const auto i = static_cast<std::size_t>(button);
    return i < 16 ? glyph(kGlyphs[i]) : std::string();
}

// Works in three steps: choose the profile, find a text for each of the sixteen buttons, then
// derive the combined prompts. A null profile means no bindings are searched, so the buttons all
// get ps2_glyph symbols.
PromptTable button_prompts(const InputManager& input, bool touch_shown, bool touch) {
    const InputManager::Player& player = input.player(0);
    // Being allowed to use the keyboard is not enough; it must also be the active device.
    const bool keyboard_in_use =
        (player.keyboard || player.controller == InputManager::kKeyboardOnly || input.keyboard_fallback(0)) &&
        input.keyboard_active();
    PromptTable table;
    const Profile* profile = nullptr;
    SDL_Gamepad* gamepad = nullptr;
    PadFamily family = PadFamily::Generic;
    bool family_glyphs = false;
    if (touch_shown) {
        table.keyboard = false;
    } else if (keyboard_in_use) {
        profile = &player.bindings.set(player.kind, false, BindingSet::keyboard);
        table.keyboard = true;
    } else if (player.kind == DeviceKind::keyboard) {
        // With touch set the profile stays null, so a keyboard player gets console glyphs.
        if (!touch) {
            profile = &player.bindings.set(player.kind, false, BindingSet::keyboard);
            table.keyboard = true;
        }
    } else {
        profile = &player.bindings.set(player.kind, false, BindingSet::controller);
        gamepad = input.gamepad(0);
        // Without an open pad family_glyphs stays false, and pad sources are named by
        // input.describe below.
        if (gamepad) {
            family = pad_family(SDL_GetGamepadType(gamepad));
            family_glyphs = true;
        }
    }
    const SDL_GamepadType type = gamepad ? SDL_GetGamepadType(gamepad) : SDL_GAMEPAD_TYPE_UNKNOWN;

    for (std::size_t i = 0; i < 16; ++i) {
        std::string& text = table.texts[i];
        const Binding* found = nullptr;
        if (profile) {
            for (const Binding& b : profile->bindings) {
                // The first match wins. Bindings tied to a named device are passed over.
                if (b.target.kind == PadTarget::Kind::button && b.target.button == kButton[i] && b.source.device.empty()) {
                    found = &b;
                    break;
                }
            }
        }
        if (!found) {
            text = ps2_glyph(kButton[i]);
            continue;
        }
        const InputSource& s = found->source;
        if (s.kind == InputSource::Kind::pad_button && family_glyphs) {
            const auto button = static_cast<SDL_GamepadButton>(s.code);
            text = pad_button_glyph(family, type, button, SDL_GetGamepadButtonLabel(gamepad, button));
        } else if (s.kind == InputSource::Kind::pad_axis && family_glyphs) {
            text = pad_axis_glyph(family, static_cast<SDL_GamepadAxis>(s.code), s.half);
        } else if (s.kind == InputSource::Kind::key) {
            const auto code = static_cast<SDL_Scancode>(s.code);
            // Only codes inside SDL's scancode range are looked up.
            if (s.code > SDL_SCANCODE_UNKNOWN && s.code < SDL_SCANCODE_COUNT) {
                text = key_glyph(code);
                // Keys without a symbol, such as Left Shift, show SDL's name for them.
                if (text.empty()) text = SDL_GetKeyName(SDL_GetKeyFromScancode(code, SDL_KMOD_NONE, false));
            }
        }
        if (text.empty()) text = input.describe(0, s);
    }

    const bool xbox = family_glyphs && family == PadFamily::Xbox;
    auto& t = table.texts;
    auto at = [&](Prompt p) -> std::string& { return t[static_cast<std::size_t>(p)]; };
    // Two directions merge into one symbol only if both show the d-pad glyphs. Other bindings are
    // joined side by side, so W and S give their two glyphs in a row. The codes must stay equal to
    // those in pad_button_glyph.
    const bool vertical = at(Prompt::Up) == glyph(xbox ? 0x227B : 0x219F) && at(Prompt::Down) == glyph(xbox ? 0x227D : 0x21A1);
    const bool horizontal =
        at(Prompt::Left) == glyph(xbox ? 0x227A : 0x219E) && at(Prompt::Right) == glyph(xbox ? 0x227C : 0x21A0);
    at(Prompt::UpDown) = vertical ? glyph(xbox ? 0x227F : 0x21A3) : at(Prompt::Up) + at(Prompt::Down);
    at(Prompt::LeftRight) = horizontal ? glyph(xbox ? 0x227E : 0x21A2) : at(Prompt::Left) + at(Prompt::Right);
    // All four d-pad directions give one symbol, and so do the four arrow keys, recognised by the
    // codes from key_glyph. A mixed set is joined in the order up, down, left, right.
    if (vertical && horizontal)
        at(Prompt::Arrows) = glyph(xbox ? 0x2284 : 0x21CE);
    else if (at(Prompt::Up) == glyph(0x23F6) && at(Prompt::Down) == glyph(0x23F7) && at(Prompt::Left) == glyph(0x23F4) &&
             at(Prompt::Right) == glyph(0x23F5))
        at(Prompt::Arrows) = glyph(0x2424);
    else
        at(Prompt::Arrows) = at(Prompt::Up) + at(Prompt::Down) + at(Prompt::Left) + at(Prompt::Right);
    return table;
}

} // namespace torv
