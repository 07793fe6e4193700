#pragma once

// A modal yes/no question drawn over a page. While `open` is true the owner hands its
// input to `update` instead of its rows, and draws the question after everything else.
// Main thread only.

#include "engine/ui/ui.h"

#include <functional>
#include <string>
#include <vector>

namespace kelv {

class App;

struct PageQuestion {
    bool open = false;
    bool yes_focused = false; // the cancel button is highlighted first
    std::string title, yes_label, no_label;
    std::vector<std::string> lines;
    std::function<void()> on_yes;
    torv::UiRect yes_box, no_box; // of the last render

    // Replaces any question; labels in pairs such as "Save"/"Cancel" or "Remove"/"Keep".
    void ask(std::string title, std::vector<std::string> lines, std::string yes_label, std::string no_label,
             std::function<void()> on_yes);
    // Directions move between the buttons; Cross answers the highlighted one, Circle and
    // Triangle say no, a click answers the button under it. An answer closes the question
    // before `on_yes` runs, so the function may ask another.
    void update(App& app);
    // Dims the page and draws the box, 380 wide and 70 + 12 per line high, centred.
    void render(torv::Ui& ui);
};

} // namespace kelv
