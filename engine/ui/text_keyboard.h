#pragma once

// Short texts typed by the player (names, addresses, numbers): the on-screen keyboard driven
// by menu input and pointer actions, key and text events of a real keyboard, and the
// system's own text input. Edited texts hold at most 63 printable ASCII characters. Main
// thread only.

#include "engine/ui/menu_input.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/ui.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_video.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

inline constexpr std::size_t kMaxTextLength = 63;

class TextKeyboard {
public:
    enum class Layout : std::uint8_t { letters = 0, digits = 1 };
    enum Kind : std::uint8_t { Character = 0, Shift, Space, Delete, Paste, Cancel, Done };
    // Results of update and press.
    enum Result : int { Nothing = 0, Finished = 1, Cancelled = 2 };

    struct Cap {
        std::uint8_t kind = Character;
        std::uint8_t ch = 0;
        std::int32_t row = 0;
        float col = 0, span = 1; // key units
        UiRect rect;             // where it was last drawn
    };

    bool is_open = false;
    bool shift = false;
    Layout layout = Layout::letters;
    int rows = 0, cols = 0;
    int cursor = 0;
    std::string title;
    std::string done_label;
    std::vector<Cap> caps;

    // Opens with the cursor on Done; keys are rebuilt only for another layout.
    void open(std::string_view title, std::string_view done_label, bool shift, Layout layout);
    int update(const MenuInput& menu, const std::vector<PointerInput::Action>& actions, std::string& text);
    int press(int key, std::string& text);
    void draw(Ui& ui, const std::string& text);
    bool clickable(float x, float y) const;
    // The key of the row whose centre lies nearest to x (key units); 0 without keys.
    int nearest(int row, float x) const;

private:
    bool built_ = false;
    void build();
};

// Applies a key, text or (with pad) gamepad button event to a text: 0, 1 commit, 2 cancel.
int text_field_event(const SDL_Event& event, std::string& text, bool pad);

// The system's text input; nothing without a window.
void start_text_input(SDL_Window* window, bool no_screen_keyboard, SDL_PropertiesID props);
void stop_text_input(SDL_Window* window);

// Whether a screen should use the on-screen keyboard: when it asks for it, or the
// application's own switch (passed in by the shell) is on.
bool use_game_keyboard(bool app_switch, bool wanted);

} // namespace torv
