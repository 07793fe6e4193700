#pragma once

// The save editor's modal popups on one panel look: a choice list with type-ahead, a question
// with a column of buttons, a numeric keypad (also for times in milliseconds) and a letter
// keyboard. Each is a plain object with a `shown` flag that its owner feeds menu input, key
// events and pointer hits while it is shown, and draws. A popup answers only through the
// callback it was opened with, after closing itself and taking a copy of the callback, so the
// callback may open the same popup again; cancelling calls nothing. Closing keeps the
// contents until the next opening. Main thread only.

#include "engine/ui/menu_input.h"
#include "engine/ui/pointer_input.h"

#include <SDL3/SDL_events.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace torv {
class Ui;
}

namespace kelv {

namespace popup_colors {
inline constexpr std::uint32_t kDimming = 0x96000000;
inline constexpr std::uint32_t kPanel = 0xff140f0e;
inline constexpr std::uint32_t kOutline = 0xff76564e;
inline constexpr std::uint32_t kAccent = 0xff28c4ff;
inline constexpr std::uint32_t kBright = 0xffebe6e6;
inline constexpr std::uint32_t kDim = 0xff968c8c;
inline constexpr std::uint32_t kBad = 0xff505af0;
inline constexpr std::uint32_t kRow = 0xff261e1c;
inline constexpr std::uint32_t kSelectedRow = 0xff523a34;
} // namespace popup_colors

// Hit ids the popups add; the sub-id is the row, key or button index (0 for the panel).
inline constexpr std::int32_t kHitChoiceRow = 100;
inline constexpr std::int32_t kHitKey = 101;
inline constexpr std::int32_t kHitButton = 102;
inline constexpr std::int32_t kHitPanel = 103;

// Clears `hits`, dims the whole screen, draws a centred panel of that size with its title and
// adds it as the panel hit; returns the panel rectangle.
torv::UiRect popup_panel(torv::Ui& ui, torv::HitList& hits, float width, float height, const std::string& title);

class ChoicePopup {
public:
    static constexpr int kRows = 14;

    struct Item {
        std::string label;
        std::string note;
        bool swatch = false;
        bool marked = false;
        std::array<std::uint8_t, 3> color{};
        std::string picture;
    };

    bool shown = false;
    std::string title;
    std::vector<Item> items;
    std::int32_t selected = 0;
    std::int32_t top = 0;
    std::function<void(int)> on_choose;
    std::string filter; // lower case
    torv::UiRect picture_rect{};

    // An empty list never opens.
    void open(std::string title, std::vector<Item> items, int selected, std::function<void(int)> on_choose);
    void update(const torv::MenuInput& input);
    void key(const SDL_KeyboardEvent& event);
    void render(torv::Ui& ui, torv::HitList& hits);
    // Closes; calls back only for an index of the list.
    void choose(int index);
    // The wheel over the list: moves the view, not the selection.
    void scroll(float amount);

private:
    int count() const { return static_cast<int>(items.size()); }
    void select(int index);
    void keep_in_view();
};

// Its owner opens it by setting `text`, the buttons, `selected` 0 and `shown`.
class QuestionPopup {
public:
    bool shown = false;
    std::string text;
    std::vector<std::pair<std::string, std::function<void()>>> buttons;
    std::int32_t selected = 0;

    void update(const torv::MenuInput& input);
    void render(torv::Ui& ui, torv::HitList& hits);
    // Closes and runs a copy of that button's action.
    void choose(int index);
};

// Its owner opens it by setting the title, range, mode and callback, `cursor` 11, `typed`
// empty, `value` the current value and `shown`.
class NumberPopup {
public:
    static constexpr std::array<const char*, 12> kKeys = {"7", "8", "9", "4", "5", "6",
                                                          "1", "2", "3", "Delete", "0", "OK"};
    static constexpr int kDelete = 9;
    static constexpr int kOk = 11;

    bool shown = false;
    bool time = false; // the value is milliseconds, typed as minutes, seconds and milliseconds
    std::string title;
    std::string typed;
    long long min = 0;
    long long max = 0;
    std::int32_t cursor = kOk;
    std::function<void(long long)> on_done;
    long long value = 0;

    void update(const torv::MenuInput& input);
    void key(const SDL_KeyboardEvent& event);
    void render(torv::Ui& ui, torv::HitList& hits);
    // What a key of the keypad does: finish, delete or a digit.
    void press(int key);
    // Appends a digit: at most 10 (7 for a time), and no leading 0 for a time.
    void digit(char c);
    void erase();
    // Hands back the entered value clamped to the range.
    void finish();
    // The value now entered: `value` while nothing is typed.
    long long entered() const;
    std::string text(long long v) const;
    bool fits() const;
};

class TextPopup {
public:
    static constexpr int kKeyCount = 29;
    static constexpr int kCase = 26;
    static constexpr int kDelete = 27;
    static constexpr int kOk = 28;

    bool shown = false;
    bool upper = false;
    std::string title;
    std::string text;
    std::size_t max_length = 0;
    std::int32_t cursor = 0;
    std::function<void(const std::string&)> on_done;

    void open(std::string title, std::string text, std::size_t max_length,
              std::function<void(const std::string&)> on_done);
    void update(const torv::MenuInput& input);
    void key(const SDL_KeyboardEvent& event);
    void render(torv::Ui& ui, torv::HitList& hits);
    void press(int key);
    // An empty text keeps the popup open.
    void finish();
    // Deletes the last character; the next letter is a capital when the text is then empty.
    void erase();

private:
    void put(char c);
};

} // namespace kelv
