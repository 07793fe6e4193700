/*
 * Edits a short string through an on-screen keyboard, through key, text and gamepad events, or
 * with the system's text input switched on. open lays out the keys and selects one, draw gives
 * each key its rectangle, and update tests pointer actions against those rectangles, so hits refer
 * to the last drawn frame. Taps and the Cross button go through press. The caller owns the text
 * and passes it to each call that edits or shows it.
 */
#include "engine/ui/text_keyboard.h"

#include <SDL3/SDL_clipboard.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cmath>

namespace torv {

namespace {

constexpr std::string_view kStepAlphabet = "0123456789.:abcdefghijklmnopqrstuvwxyz-_[]";

// The bytes of a multi-byte UTF-8 character are 128 and above, so they fail the upper bound and
// are filtered out.
bool printable(unsigned char c) { return c >= 32 && c <= 126; }

bool has_room(const std::string& text) { return text.size() < kMaxTextLength; }

// Removes one whole UTF-8 character: first the continuation bytes (10xxxxxx), then the byte before
// them. For "é", stored as C3 A9, the loop takes A9 and the last line C3. An empty text stays
// empty.
void remove_last(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

// Adds the keys row by row and from left to right, with Done last. open relies on Done being last
// for its starting cursor, and update relies on the order within a row for left and right moves.
// The spans of each row add up to cols.
void TextKeyboard::build() {
    caps.clear();
    auto add = [&](std::uint8_t kind, char ch, int row, float col, float span = 1) {
        caps.push_back({kind, static_cast<std::uint8_t>(ch), row, col, span, {}});
    };
    if (layout == Layout::letters) {
        rows = 6;
        cols = 10;
        const char* letters[] = {"1234567890", "qwertyuiop", "asdfghjkl-", "zxcvbnm.:_"};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 10; ++c) add(Character, letters[r][c], r, static_cast<float>(c));
        add(Shift, 0, 4, 0, 2);
        add(Character, '[', 4, 2);
        add(Character, ']', 4, 3);
        add(Space, 0, 4, 4, 3);
        add(Delete, 0, 4, 7, 3);
        add(Paste, 0, 5, 0, 3);
        add(Cancel, 0, 5, 3, 3);
        add(Done, 0, 5, 6, 4);
    } else {
        rows = 5;
        cols = 3;
        for (int d = 1; d <= 9; ++d) add(Character, static_cast<char>('0' + d), (d - 1) / 3, static_cast<float>((d - 1) % 3));
        add(Delete, 0, 3, 0);
        add(Character, '0', 3, 1);
        add(Paste, 0, 3, 2);
        add(Cancel, 0, 4, 0);
        add(Done, 0, 4, 1, 2);
    }
    built_ = true;
}

void TextKeyboard::open(std::string_view new_title, std::string_view new_done_label, bool new_shift, Layout new_layout) {
    if (!built_ || new_layout != layout || caps.empty()) {
        layout = new_layout;
        build();
    }
    is_open = true;
    shift = new_shift;
    title = new_title;
    done_label = new_done_label;
    cursor = static_cast<int>(caps.size()) - 1;
}

// Applies the key at an index into caps; an index out of range changes nothing. Only Cancel and
// Done return something other than Nothing. Cancel leaves the text as edited, so going back to an
// earlier value is up to the caller.
int TextKeyboard::press(int key, std::string& text) {
    if (key < 0 || static_cast<std::size_t>(key) >= caps.size()) return Nothing;
    const Cap& cap = caps[static_cast<std::size_t>(key)];
    switch (cap.kind) {
    case Character:
        if (printable(cap.ch) && has_room(text)) text += shift ? upper(static_cast<char>(cap.ch)) : static_cast<char>(cap.ch);
        return Nothing;
    case Shift: shift = !shift; return Nothing;
    case Space:
        if (has_room(text)) text += ' ';
        return Nothing;
    case Delete: remove_last(text); return Nothing;
    case Paste: {
        char* clip = SDL_GetClipboardText();
        if (clip) {
            // Line breaks, tabs and non-ASCII bytes in the clipboard are skipped, and copying
            // stops once the text is full.
            for (const char* p = clip; *p && has_room(text); ++p)
                if (printable(static_cast<unsigned char>(*p))) text += *p;
            SDL_free(clip);
        }
        return Nothing;
    }
    case Cancel: is_open = false; return Cancelled;
    case Done: is_open = false; return Finished;
    default: return Nothing;
    }
}

int TextKeyboard::nearest(int row, float x) const {
    int best = 0;
    float best_distance = 0;
    bool found = false;
    for (std::size_t i = 0; i < caps.size(); ++i) {
        if (caps[i].row != row) continue;
        const float d = std::fabs(caps[i].col + caps[i].span / 2 - x);
        // The strict comparison keeps the earlier key on a tie. Moving up from Shift (column 0,
        // span 2, centre 1) meets centres 0.5 and 1.5, both 0.5 away, and lands on the left one,
        // z.
        if (!found || d < best_distance) {
            best = static_cast<int>(i);
            best_distance = d;
            found = true;
        }
    }
    return best;
}

bool TextKeyboard::clickable(float x, float y) const {
    if (!is_open) return false;
    return std::any_of(caps.begin(), caps.end(), [&](const Cap& c) { return c.rect.contains(x, y); });
}

// Handles one frame: pointer actions first, then one cursor move, then buttons. A Secondary action
// or a tap that closes the keyboard returns at once, so later actions and the menu input of that
// frame are dropped.
int TextKeyboard::update(const MenuInput& menu, const std::vector<PointerInput::Action>& actions, std::string& text) {
    if (!is_open || caps.empty()) return Nothing;
    cursor = std::clamp(cursor, 0, static_cast<int>(caps.size()) - 1);
    for (const auto& a : actions) {
        if (a.kind == PointerInput::Action::Secondary) {
            is_open = false;
            return Cancelled;
        }
        if (a.kind != PointerInput::Action::Hover && a.kind != PointerInput::Action::Tap) continue;
        for (std::size_t i = 0; i < caps.size(); ++i) {
            if (!caps[i].rect.contains(a.x, a.y)) continue;
            cursor = static_cast<int>(i);
            if (a.kind == PointerInput::Action::Tap) {
                const int r = press(cursor, text);
                if (r != Nothing) return r;
            }
            break;
        }
    }
    const Cap& current = caps[static_cast<std::size_t>(cursor)];
    if (const int v = menu.vertical(); v != 0) {
        // The double modulo wraps negative steps: from row 0 with v = -1 and 6 rows, -1 % 6 is -1,
        // and adding 6 gives 5, the bottom row.
        const int row = ((current.row + v) % rows + rows) % rows;
        cursor = nearest(row, current.col + current.span / 2);
    } else if (const int h = menu.horizontal(); h != 0) {
        std::vector<int> row;
        for (std::size_t i = 0; i < caps.size(); ++i)
            if (caps[i].row == current.row) row.push_back(static_cast<int>(i));
        const auto at = std::find(row.begin(), row.end(), cursor) - row.begin();
        const auto n = static_cast<std::ptrdiff_t>(row.size());
        cursor = row[static_cast<std::size_t>(((at + h) % n + n) % n)];
    }
    const auto pressed = [&](PadButton b) { return (menu.pressed & pad_bit(b)) != 0; };
    if (pressed(PadButton::Triangle) || pressed(PadButton::Circle)) {
        is_open = false;
        return Cancelled;
    }
    if (pressed(PadButton::Start)) {
        is_open = false;
        return Finished;
    }
    if (pressed(PadButton::Square)) remove_last(text);
    // The cursor has already moved, so a direction and Cross in the same frame press the newly
    // selected key.
    if (pressed(PadButton::Cross)) return press(cursor, text);
    return Nothing;
}

void TextKeyboard::draw(Ui& ui, const std::string& text) {
    if (!is_open) return;
    const float W = ui.width, H = ui.height;
    const bool L = ui.large;
    const float fcols = static_cast<float>(cols), frows = static_cast<float>(rows);
    ui.fill(0, 0, W, H, rgba(0, 0, 0, 120));
    const float cap = layout == Layout::letters ? (L ? 54.0f : 40.0f) : (L ? 80.0f : 64.0f);
    // Key width is what fits after 40 units of margin and the 4-unit gaps, at most cap. With W =
    // 640 and small letters, floor((600 - 36) / 10) = 56 is cut to 40, so the grid is 10 * 40 + 36
    // = 436 wide.
    const float g = std::min(std::floor(((W - 40) - (fcols - 1) * 4) / fcols), cap);
    const float K = std::max(fcols * g + (fcols - 1) * 4, 200.0f);
    const float k = L ? 30.0f : 22.0f;
    const float panel_w = K + 24, panel_h = frows * k + (frows - 1) * 4 + 64;
    const float x = std::floor((W - panel_w) / 2), y = std::floor((H - 16 - panel_h) / 2);
    ui.fill_round(x, y, panel_w, panel_h, 6, colors::kPanel);
    ui.frame_round(x, y, panel_w, panel_h, 6, 1, colors::kAccent);
    ui.text(x + 12, y + 10, title, colors::kAccent);

    ui.fill_round(x + 12, y + 24, K, 22, 4, rgba(14, 15, 20));
    ui.frame_round(x + 12, y + 24, K, 22, 4, 1, colors::kAccent);
    std::string shown = text + "_";
    // Cuts bytes off the front until the text fits, so the end being typed stays in view. The loop
    // stops at the latest when the whole text has been dropped.
    for (std::size_t drop = 1; Ui::text_width(shown, 1) > K - 16 && drop <= text.size(); ++drop)
        shown = "..." + text.substr(drop) + "_";
    ui.text(x + 20, std::floor(y + 31), shown, colors::kText);

    const float left = x + 12 + std::floor((K - (fcols * g + (fcols - 1) * 4)) / 2), top = y + 54;
    for (std::size_t i = 0; i < caps.size(); ++i) {
        Cap& c = caps[i];
        c.rect = {left + c.col * (g + 4), top + static_cast<float>(c.row) * (k + 4), c.span * g + (c.span - 1) * 4, k};
        std::string label;
        switch (c.kind) {
        case Character: label = std::string(1, shift ? upper(static_cast<char>(c.ch)) : static_cast<char>(c.ch)); break;
        case Shift: label = "Shift"; break;
        case Space: label = "Space"; break;
        case Delete: label = "Delete"; break;
        case Paste: label = "Paste"; break;
        case Cancel: label = "Cancel"; break;
        default: label = done_label; break;
        }
        ui.button(c.rect, label, static_cast<int>(i) == cursor, c.kind == Shift && shift, c.kind == Done);
    }
    std::string footer = layout == Layout::digits ? "{Cross}: type a digit" : "{Cross}: type";
    footer += "   {Square}: delete   {Start}: " + done_label + "   {Triangle}: cancel";
    ui.footer(footer);
}

int text_field_event(const SDL_Event& e, std::string& text, bool pad) {
    switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
        switch (e.key.key) {
        case SDLK_BACKSPACE: remove_last(text); return 0;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return 1;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: return 2;
        default: return 0;
        }
    case SDL_EVENT_TEXT_INPUT:
        if (e.text.text)
            for (const char* p = e.text.text; *p && has_room(text); ++p)
                if (printable(static_cast<unsigned char>(*p))) text += *p;
        return 0;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        if (!pad) return 0;
        switch (e.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_SOUTH:
        case SDL_GAMEPAD_BUTTON_START: return 1;
        case SDL_GAMEPAD_BUTTON_EAST: return 2;
        case SDL_GAMEPAD_BUTTON_DPAD_UP:
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN: {
            // An empty text, or one ending in a byte outside printable ASCII, first gets a 0 to
            // step from, so Up on an empty text gives 1.
            if (text.empty() || !printable(static_cast<unsigned char>(text.back()))) {
                remove_last(text);
                text += '0';
            }
            char last = text.back();
            // The step alphabet has lower case only, so a capital is folded before the lookup.
            if (last >= 'A' && last <= 'Z') last = static_cast<char>(last - 'A' + 'a');
            std::size_t index = kStepAlphabet.find(last);
            if (index == std::string_view::npos) index = 0;
            const std::size_t n = kStepAlphabet.size();
            // Adding n before subtracting keeps the unsigned index from passing below zero: Down
            // from the character 0 is (0 + 42 - 1) % 42 = 41, the character ].
            index = e.gbutton.button == SDL_GAMEPAD_BUTTON_DPAD_UP ? (index + 1) % n : (index + n - 1) % n;
            text.back() = kStepAlphabet[index];
            return 0;
        }
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT: remove_last(text); return 0;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
            if (has_room(text))
                text += text.empty() || !printable(static_cast<unsigned char>(text.back())) ? '0' : text.back();
            return 0;
        default: return 0;
        }
    default: return 0;
    }
}

void start_text_input(SDL_Window* window, bool no_screen_keyboard, SDL_PropertiesID props) {
    if (!window) return;
    // The hint has to be in place before text input starts, when SDL decides about the screen
    // keyboard. Resetting it in the other case keeps an earlier "0" from lasting.
    if (no_screen_keyboard)
        SDL_SetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD, "0");
    else
        SDL_ResetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD);
    SDL_StartTextInputWithProperties(window, props);
}

void stop_text_input(SDL_Window* window) {
    if (window) SDL_StopTextInput(window);
}

bool use_game_keyboard(bool app_switch, bool wanted) { return wanted || app_switch; }

} // namespace torv
