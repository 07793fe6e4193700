#pragma once

// How the menus measure a text widget: a screen that draws texts installs the measurer.

#include <functional>

namespace kelv::menu {

class LiveWidget;

// Measures a text widget: the widget, out width, out height.
using TextMeasurer = std::function<void(const LiveWidget&, float&, float&)>;

struct TextMeasure {
    TextMeasurer measure; // empty until a screen installs one
};

// The one process-wide instance, made on first use (thread-safe) and destroyed at exit.
TextMeasure& text_measure();

} // namespace kelv::menu
