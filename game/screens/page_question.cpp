/*
 * Keeps one yes/no question and turns pad and pointer input into a single answer. ask fills it,
 * render draws it and stores the button boxes, and the next update tests taps and hovers against
 * those boxes.
 */
#include "game/screens/page_question.h"

#include "game/app/app.h"

#include <utility>

namespace kelv {

void PageQuestion::ask(std::string new_title, std::vector<std::string> new_lines, std::string yes, std::string no,
                       std::function<void()> function) {
    open = true;
    yes_focused = false;
    title = std::move(new_title);
    lines = std::move(new_lines);
    yes_label = std::move(yes);
    no_label = std::move(no);
    on_yes = std::move(function);
    // Clears the boxes of the last question, so a tap before the next render isn't tested against
    // them.
    yes_box = no_box = {};
}

void PageQuestion::update(App& app) {
    if (!open) return;
    using torv::PadButton;
    using Action = torv::PointerInput::Action;
    const torv::MenuInput& input = app.menu_input();
    // With two buttons any direction means the other one.
    if (input.horizontal() != 0 || input.vertical() != 0) yes_focused = !yes_focused;
    // 1 is yes, -1 no and 0 no answer yet. Later checks overwrite earlier ones: Circle or Triangle
    // beats Cross, and a tap beats the pad.
    int answer = 0;
    if (input.pressed & torv::pad_bit(PadButton::Cross)) answer = yes_focused ? 1 : -1;
    if (input.pressed & (torv::pad_bit(PadButton::Circle) | torv::pad_bit(PadButton::Triangle))) answer = -1;
    for (const Action& a : app.pointer_actions()) {
        if (a.kind == Action::Tap) {
            if (yes_box.contains(a.x, a.y)) answer = 1;
            else if (no_box.contains(a.x, a.y)) answer = -1;
        } else if (a.kind == Action::Hover) {
            if (yes_box.contains(a.x, a.y)) yes_focused = true;
            else if (no_box.contains(a.x, a.y)) yes_focused = false;
        }
    }
    if (answer == 0) return;
    open = false;
    // Moved out first, because the function may call ask, which assigns on_yes; it must not
    // replace the function that is running.
    std::function<void()> function = std::exchange(on_yes, nullptr);
    if (answer > 0 && function) function();
}

void PageQuestion::render(torv::Ui& ui) {
    if (!open) return;
    namespace colors = torv::colors;
    ui.fill(0, 0, ui.width, ui.height, 0xAA000000u);
    // Two lines, for example, make the box 94 high.
    const float w = 380, h = 70 + 12 * static_cast<float>(lines.size());
    const float x = (ui.width - w) / 2, y = (ui.height - h) / 2;
    ui.fill_round(x, y, w, h, 6, colors::kPanel);
    ui.frame_round(x, y, w, h, 6, 1, colors::kOutline);
    ui.text(x + 16, y + 14, torv::Ui::clip(title, 348), colors::kAccent);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ui.text(x + 16, y + 32 + 12 * static_cast<float>(i), torv::Ui::clip(lines[i], 348), colors::kText);
    yes_box = {x + 254, y + h - 28, 110, 18};
    no_box = {x + 136, y + h - 28, 110, 18};
    ui.button(no_box, no_label, !yes_focused, false, false);
    ui.button(yes_box, yes_label, yes_focused, false, false);
}

} // namespace kelv
