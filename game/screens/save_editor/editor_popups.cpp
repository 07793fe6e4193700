/*
 * Runs the four popups: pad input enters through `update` and key events through `key`, and both
 * end in shared actions such as `choose`, `press`, `erase` and `finish`. The actions that answer
 * clear `shown` before they call back. `render` draws from the same state and refills the hit
 * list, with sub-ids that fit the argument of `choose` or `press`. Positions are worked out on a
 * 640 by 360 screen.
 */
#include "game/screens/save_editor/editor_popups.h"

#include "engine/input/pad_state.h"
#include "engine/ui/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelv {

namespace {

namespace pc = popup_colors;
using torv::PadButton;
using torv::pad_bit;

bool pressed(const torv::MenuInput& input, PadButton b) { return (input.pressed & pad_bit(b)) != 0; }
bool cancelled(const torv::MenuInput& input) {
    return pressed(input, PadButton::Circle) || pressed(input, PadButton::Triangle);
}
bool is_enter(SDL_Scancode s) { return s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER; }

// ASCII only, as the labels' letters are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `part` is in lower case already; no copy of the label is made.
bool holds(const std::string& label, const std::string& part) {
    return std::search(label.begin(), label.end(), part.begin(), part.end(),
                       [](char a, char b) { return lower(a) == b; }) != label.end();
}

// The buttons and keys the number and text popups share: Cross presses the focused key,
// Square deletes, Start finishes, Circle or Triangle closes; Return or keypad Enter finishes,
// Escape closes, Backspace or Delete deletes (true when the key was one of these).
template <class Popup>
void keypad_buttons(Popup& p, const torv::MenuInput& input) {
    // At most one action per call, so Cross wins when several buttons go down together. The
    // callers move `cursor` first, so a direction and Cross in one input press the key just
    // reached.
    if (pressed(input, PadButton::Cross))
        p.press(p.cursor);
    else if (pressed(input, PadButton::Square))
        p.erase();
    else if (pressed(input, PadButton::Start))
        p.finish();
    else if (cancelled(input))
        p.shown = false;
}

// A template because the two popups share member names but no base class. Callers stop on true, or
// the key would go on to be tested as a character.
template <class Popup>
bool keypad_key(Popup& p, SDL_Scancode s) {
    if (is_enter(s))
        p.finish();
    else if (s == SDL_SCANCODE_ESCAPE)
        p.shown = false;
    else if (s == SDL_SCANCODE_BACKSPACE || s == SDL_SCANCODE_DELETE)
        p.erase();
    else
        return false;
    return true;
}

} // namespace

torv::UiRect popup_panel(torv::Ui& ui, torv::HitList& hits, float width, float height, const std::string& title) {
    // Dropping the old hits first leaves nothing behind the popup to be hit, so callers must add
    // their own hits after this call.
    hits.clear();
    ui.fill(0, 0, 640, 360, pc::kDimming);
    const torv::UiRect r{(640 - width) / 2, (360 - height) / 2 - 6, width, height};
    ui.fill_round(r.x, r.y, r.w, r.h, 5, pc::kPanel);
    ui.frame_round(r.x, r.y, r.w, r.h, 5, 1, pc::kOutline);
    if (!title.empty()) ui.text(r.x + 12, r.y + 9, torv::Ui::elide(title, width - 24), pc::kAccent);
    hits.add(r, kHitPanel, 0);
    return r;
}

void ChoicePopup::open(std::string new_title, std::vector<Item> new_items, int index, std::function<void(int)> cb) {
    title = std::move(new_title);
    items = std::move(new_items);
    on_choose = std::move(cb);
    selected = items.empty() ? 0 : std::clamp(index, 0, count() - 1);
    shown = !items.empty();
    filter.clear();
    // Puts the selection on the eighth visible row where the list allows it: with 40 items, index
    // 20 gives top 13, while index 38 gives 31, cut to 26 so that the last page stays full.
    top = std::clamp(selected - 7, 0, std::max(count() - kRows, 0));
}

// Moves the view by the least that shows the selection: top 3 shows rows 3 to 16, so selecting 20
// gives 20 - 13 = 7.
void ChoicePopup::keep_in_view() {
    top = std::min(top, selected);
    if (selected >= top + kRows) top = selected - (kRows - 1);
    top = std::clamp(top, 0, std::max(count() - kRows, 0));
}

void ChoicePopup::select(int index) {
    selected = std::clamp(index, 0, std::max(count() - 1, 0));
    keep_in_view();
}

void ChoicePopup::update(const torv::MenuInput& input) {
    // Stepping by hand ends the type-ahead, so the next letter starts a new search.
    if (const int v = input.vertical()) {
        select(selected + v);
        filter.clear();
    }
    if (pressed(input, PadButton::L1) || input.horizontal() < 0) select(selected < kRows ? 0 : selected - kRows);
    if (pressed(input, PadButton::R1) || input.horizontal() > 0) select(std::min(selected + kRows, count() - 1));
    if (cancelled(input))
        shown = false;
    else if (pressed(input, PadButton::Cross))
        choose(selected);
}

void ChoicePopup::key(const SDL_KeyboardEvent& event) {
    const SDL_Scancode s = event.scancode;
    if (is_enter(s)) return choose(selected);
    switch (s) {
    case SDL_SCANCODE_ESCAPE: shown = false; return;
    case SDL_SCANCODE_BACKSPACE: filter.clear(); return;
    case SDL_SCANCODE_PAGEUP: select(selected < kRows ? 0 : selected - kRows); return;
    case SDL_SCANCODE_PAGEDOWN: select(std::min(selected + kRows, count() - 1)); return;
    case SDL_SCANCODE_UP: select(selected - 1); return;
    case SDL_SCANCODE_DOWN: select(selected + 1); return;
    default: break;
    }
    if (event.key < 32 || event.key > 126) return;
    filter.push_back(lower(static_cast<char>(event.key)));
    // Looks from the first item each time for a label with the whole filter anywhere in it. With
    // "Red" and "Dark Red", typing d selects "Red", then a makes the filter "da" and moves to
    // "Dark Red".
    for (int i = 0; i < count(); ++i) {
        if (holds(items[static_cast<std::size_t>(i)].label, filter)) {
            select(i);
            return;
        }
    }
    // No label matches, so the character is taken back and a mistyped key does not spoil what was
    // typed before.
    filter.pop_back();
}

void ChoicePopup::choose(int index) {
    shown = false;
    // The callback may call `open`, which assigns `on_choose`; without the copy that would replace
    // the function while it is still running.
    const std::function<void(int)> cb = on_choose;
    if (cb && index >= 0 && index < count()) cb(index);
}

void ChoicePopup::scroll(float amount) {
    // Two rows for each unit, a positive amount going towards the top: from top 10, an amount of 1
    // gives 8. The selection may leave the view until the next `select` brings it back.
    top = std::clamp(top - 2 * static_cast<int>(std::lround(amount)), 0, std::max(count() - kRows, 0));
}

void ChoicePopup::render(torv::Ui& ui, torv::HitList& hits) {
    const bool pictures = !items.empty() && !items.front().picture.empty();
    int rows = std::min(count(), kRows);
    // Seven rows make the panel 7 * 17 + 36 = 155 high, enough for the picture, which starts at 28
    // and is 99 high.
    if (pictures) rows = std::max(rows, 7);
    const float width = pictures ? 560.0f : 420.0f;
    const float picture_width = pictures ? 132.0f : 0.0f;
    const torv::UiRect r = popup_panel(ui, hits, width, static_cast<float>(rows) * 17 + 36, title);
    picture_rect = {r.x + 416, r.y + 28, picture_width, 99};
    if (!filter.empty()) ui.text_right(r.x + 408, r.y + 9, filter, pc::kBright);
    const int end = std::min(top + kRows, count());
    for (int i = top; i < end; ++i) {
        const Item& item = items[static_cast<std::size_t>(i)];
        const float y = r.y + 28 + static_cast<float>(i - top) * 17;
        ui.fill_round(r.x + 8, y - 3, 400, 15, 3, i == selected ? pc::kSelectedRow : pc::kRow);
        float start = r.x + 16;
        if (item.swatch) {
            ui.fill_round(r.x + 16, y - 1, 18, 10, 2, torv::rgba(item.color[0], item.color[1], item.color[2]));
            ui.frame_round(r.x + 16, y - 1, 18, 10, 2, 1, pc::kOutline);
            start = r.x + 40;
        }
        const float note_room = item.note.empty() ? 0.0f : torv::Ui::text_width(item.note, 1) + 10;
        const float room = std::max(r.x + 400 - start - note_room, 80.0f);
        ui.text(start, y, torv::Ui::elide(item.label, room),
                item.marked ? pc::kAccent : i == selected ? pc::kBright : pc::kDim);
        if (!item.note.empty()) ui.text_right(r.x + 400, y, item.note, pc::kDim);
        // The hit is as tall as the row step of 17, though the drawn bar is 15, so no gap is left
        // between rows. Its sub-id is the index in `items`, not the row on screen, so scrolling
        // does not upset it.
        hits.add({r.x + 8, y - 3, 400, 17}, kHitChoiceRow, i);
    }
    if (count() > kRows)
        ui.scrollbar({r.x, r.y + 25, 418, 238}, static_cast<float>(count()) * 17, static_cast<float>(top) * 17);
    ui.footer("{Up/Down}: select  {Left/Right}: a page  {Cross}: choose  {Triangle}: cancel");
}

void QuestionPopup::update(const torv::MenuInput& input) {
    const int n = static_cast<int>(buttons.size());
    selected = std::clamp(selected + input.vertical() + input.horizontal(), 0, std::max(n - 1, 0));
    if (pressed(input, PadButton::Cross))
        choose(selected);
    else if (cancelled(input))
        shown = false;
}

void QuestionPopup::choose(int index) {
    shown = false;
    if (index < 0 || index >= static_cast<int>(buttons.size())) return;
    // The action may refill `buttons` for a further question, which would destroy the function
    // being run if it were not copied.
    const std::function<void()> action = buttons[static_cast<std::size_t>(index)].second;
    if (action) action();
}

void QuestionPopup::render(torv::Ui& ui, torv::HitList& hits) {
    const std::vector<std::string> lines = torv::Ui::wrap(text, 300);
    const float nl = static_cast<float>(lines.size());
    const torv::UiRect r =
        popup_panel(ui, hits, 324, 24 + nl * 12 + static_cast<float>(buttons.size()) * 25, std::string());
    for (std::size_t k = 0; k < lines.size(); ++k)
        ui.text(r.x + 12, r.y + 12 + static_cast<float>(k) * 12, lines[k], pc::kBright);
    const float yb = r.y + 16 + nl * 12;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const torv::UiRect b{r.x + 12, yb + static_cast<float>(i) * 25, r.w - 24, 21};
        ui.button(b, buttons[i].first, static_cast<int>(i) == selected, false, i == 0);
        hits.add(b, kHitButton, static_cast<std::int32_t>(i));
    }
    ui.footer("{Up/Down}: select  {Cross}: choose  {Triangle}: cancel");
}

void NumberPopup::digit(char c) {
    // Seven digits reach 99'59.999 for a time; ten can pass the 32-bit range, which is why
    // `entered` works in long long.
    const std::size_t limit = time ? 7 : 10;
    if (typed.size() >= limit) return;
    // A leading 0 would use up one of the seven places without changing the value.
    if (time && typed.empty() && c == '0') return;
    typed.push_back(c);
}

void NumberPopup::erase() {
    if (!typed.empty()) typed.pop_back();
}

void NumberPopup::press(int k) {
    // The two named keys are taken out first, since a digit key is read as the first character of
    // its label.
    if (k == kOk) return finish();
    if (k == kDelete) return erase();
    if (k >= 0 && k < static_cast<int>(kKeys.size())) digit(kKeys[static_cast<std::size_t>(k)][0]);
}

long long NumberPopup::entered() const {
    if (typed.empty()) return value;
    long long d = 0;
    for (char c : typed) d = d * 10 + (c - '0');
    if (!time) return d;
    // The digits are read from the right as milliseconds, seconds and minutes: 123456 is 456 +
    // 60000 + 23 * 1000 = 83456, shown as 1'23.456. Seconds above 59 count as 59, so 175000
    // becomes 1'59.000.
    return d % 1000 + d / 100000 * 60000 + std::min<long long>(d / 1000 % 100, 59) * 1000;
}

std::string NumberPopup::text(long long v) const {
    char out[48];
    if (time)
        std::snprintf(out, sizeof out, "%lld'%02lld.%03lld", v / 60000, v / 1000 - v / 60000 * 60, v % 1000);
    else
        std::snprintf(out, sizeof out, "%lld", v);
    return out;
}

// Decides only the colour in `render`. An entry outside the range can still be finished and is
// then clamped: 1500 in a range of 0 to 999 hands back 999.
bool NumberPopup::fits() const {
    const long long v = entered();
    return min <= v && v <= max;
}

void NumberPopup::finish() {
    // With `max` below `min` the upper bound becomes `min`, since std::clamp is undefined for
    // reversed bounds.
    const long long v = std::clamp(entered(), min, std::max(min, max));
    shown = false;
    const std::function<void(long long)> cb = on_done;
    if (cb) cb(v);
}

void NumberPopup::update(const torv::MenuInput& input) {
    // The index is split into a column and row of the 3 by 4 grid and stops at the edges: 11 is
    // column 2 of row 3, and one row up gives 2 * 3 + 2 = 8.
    const int column = std::clamp(cursor % 3 + input.horizontal(), 0, 2);
    const int row = std::clamp(cursor / 3 + input.vertical(), 0, 3);
    cursor = row * 3 + column;
    keypad_buttons(*this, input);
}

void NumberPopup::key(const SDL_KeyboardEvent& event) {
    const SDL_Scancode s = event.scancode;
    if (keypad_key(*this, s)) return;
    // Keypad digits go by scancode because SDL gives them key codes apart from '0' to '9'. Its
    // keypad 0 comes after 9, so it needs a test of its own.
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return digit(static_cast<char>('1' + (s - SDL_SCANCODE_KP_1)));
    if (s == SDL_SCANCODE_KP_0) return digit('0');
    if (event.key >= '0' && event.key <= '9') digit(static_cast<char>(event.key));
}

void NumberPopup::render(torv::Ui& ui, torv::HitList& hits) {
    const torv::UiRect r = popup_panel(ui, hits, 220, 176, title);
    ui.fill_round(r.x + 12, r.y + 26, r.w - 24, 20, 3, pc::kRow);
    const std::uint32_t colour = !fits() ? pc::kBad : typed.empty() ? pc::kDim : pc::kBright;
    ui.text_right(r.x + r.w - 20, r.y + 32, text(entered()), colour);
    ui.text(r.x + 12, r.y + 52, text(min) + " to " + text(max), pc::kDim);
    for (int k = 0; k < static_cast<int>(kKeys.size()); ++k) {
        const torv::UiRect b{r.x + 12 + static_cast<float>(k % 3) * 66, r.y + 68 + static_cast<float>(k / 3) * 25, 62,
                             21};
        ui.button(b, kKeys[static_cast<std::size_t>(k)], k == cursor, false, k == kOk);
        hits.add(b, kHitKey, k);
    }
    ui.footer("{Cross}: press  {Square}: delete  {Start}: OK  {Triangle}: cancel");
}

void TextPopup::open(std::string new_title, std::string new_text, std::size_t length,
                     std::function<void(const std::string&)> cb) {
    title = std::move(new_title);
    text = std::move(new_text);
    max_length = length;
    on_done = std::move(cb);
    shown = true;
    cursor = 0;
    upper = text.empty();
}

void TextPopup::erase() {
    if (!text.empty()) text.pop_back();
    upper = text.empty();
}

void TextPopup::put(char c) {
    if (text.size() >= max_length) return;
    text.push_back(c);
    upper = text.empty();
}

void TextPopup::press(int k) {
    if (k < 0) return;
    if (k <= 25) {
        // A capital lasts for one letter: in an empty text key 0 adds 'A', and pressing it again
        // adds 'a'.
        if (text.size() < max_length) text.push_back(static_cast<char>((upper ? 'A' : 'a') + k));
        upper = text.empty();
    } else if (k == kCase) {
        upper = !upper;
    } else if (k == kDelete) {
        erase();
    } else {
        finish();
    }
}

void TextPopup::finish() {
    if (text.empty()) return;
    shown = false;
    const std::function<void(const std::string&)> cb = on_done;
    // The callback takes a reference, and opening the popup again would replace `text` while the
    // callback may still be reading it.
    const std::string done = text;
    if (cb) cb(done);
}

void TextPopup::update(const torv::MenuInput& input) {
    const int column = std::clamp(cursor % 9 + input.horizontal(), 0, 8);
    const int row = std::clamp(cursor / 9 + input.vertical(), 0, 3);
    // The last row has only keys 27 and 28, so going down from 22 gives 3 * 9 + 4 = 31, brought
    // back to 28.
    cursor = std::min(row * 9 + column, kOk);
    keypad_buttons(*this, input);
}

void TextPopup::key(const SDL_KeyboardEvent& event) {
    if (keypad_key(*this, event.scancode)) return;
    // Letters are matched by their lower case key codes, so Shift makes the capital here. Shift
    // with a digit is dropped, as it would mean a symbol and not that digit.
    const bool shift = (event.mod & SDL_KMOD_SHIFT) != 0;
    if (event.key >= 'a' && event.key <= 'z')
        put(static_cast<char>(shift ? event.key - 'a' + 'A' : event.key));
    else if (event.key >= '0' && event.key <= '9' && !shift)
        put(static_cast<char>(event.key));
}

void TextPopup::render(torv::Ui& ui, torv::HitList& hits) {
    const torv::UiRect r = popup_panel(ui, hits, 372, 166, title);
    ui.fill_round(r.x + 12, r.y + 26, r.w - 24, 20, 3, pc::kRow);
    ui.text(r.x + 20, r.y + 32, text + "_", text.empty() ? pc::kBad : pc::kBright);
    // Letter labels follow `upper` and so show what a press will add, while the case key names the
    // set it switches to.
    for (int k = 0; k < kKeyCount; ++k) {
        std::string label;
        if (k <= 25)
            label = std::string(1, static_cast<char>((upper ? 'A' : 'a') + k));
        else if (k == kCase)
            label = upper ? "a-z" : "A-Z";
        else if (k == kDelete)
            label = "Del";
        else
            label = "OK";
        const torv::UiRect b{r.x + 12 + static_cast<float>(k % 9) * 39, r.y + 56 + static_cast<float>(k / 9) * 25, 35,
                             21};
        ui.button(b, label, k == cursor, false, k == kOk);
        hits.add(b, kHitKey, k);
    }
    ui.footer("{Cross}: press  {Square}: delete  {Start}: OK  {Triangle}: cancel");
}

} // namespace kelv
